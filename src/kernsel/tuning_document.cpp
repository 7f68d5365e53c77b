#include "kernsel/tuning_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/log.h"

namespace Kernsel {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

enum class ReadResult { Read, Unreadable, NotRegular, TooLarge, TooMuchYaml };

// Reads what is left of the file into `into`, at most `limit` bytes.
ReadResult readRest(int fd, size_t limit, std::string& into) {
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadResult::Unreadable;
        if (n == 0) return ReadResult::Read;
        if (into.size() + static_cast<size_t>(n) > limit) return ReadResult::TooMuchYaml;
        into.append(chunk, static_cast<size_t>(n));
    }
}

// Reads a regular file, line by line through the lifter, in pieces of a fixed
// size: a large file costs the rows it holds, not its text as well. Opening
// does not wait (a FIFO without a writer would block it), and the kind of file
// is judged on the opened descriptor, so that the path cannot be swapped
// between the test and the read.
ReadResult readTuningFile(const char* path, LiftedRows& lifted) {
    const FileDescriptor fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return ReadResult::Unreadable;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return ReadResult::Unreadable;
    if (!S_ISREG(st.st_mode)) return ReadResult::NotRegular;
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > kMaxTuningFileBytes)
        return ReadResult::TooLarge;

    PlainRowLifter lifter;
    std::string buffer(size_t{1} << 16, '\0');
    size_t held = 0;   // bytes of a line not ended yet, at the buffer's start
    size_t total = 0;  // bytes read
    for (bool end = false; !end;) {
        if (held == buffer.size()) {
            // A line longer than the buffer is no plain row: it goes to the YAML parser.
            if (buffer.size() > kMaxTuningYamlBytes) return ReadResult::TooMuchYaml;
            buffer.resize(buffer.size() * 2);
        }
        const ssize_t n = ::read(fd.get(), buffer.data() + held, buffer.size() - held);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadResult::Unreadable;
        end = n == 0;
        total += static_cast<size_t>(n);
        if (total > kMaxTuningFileBytes) return ReadResult::TooLarge;
        held += static_cast<size_t>(n);

        const std::string_view text(buffer.data(), held);
        size_t start = 0;
        for (size_t newline; (newline = text.find('\n', start)) != std::string_view::npos; start = newline + 1)
            lifter.line(text.substr(start, newline + 1 - start));
        if (end && start < held) lifter.line(text.substr(start));
        held = end ? 0 : held - start;
        std::memmove(buffer.data(), buffer.data() + start, held);
        if (lifter.lifted().text.size() > kMaxTuningYamlBytes) return ReadResult::TooMuchYaml;
    }
    lifted = lifter.take();
    if (!lifted.namesTag) return ReadResult::Read;
    // The whole file goes to the YAML parser as it stands.
    lifted = LiftedRows{};
    if (total > kMaxTuningYamlBytes) return ReadResult::TooMuchYaml;
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) return ReadResult::Unreadable;
    return readRest(fd.get(), kMaxTuningYamlBytes, lifted.text);
}

}  // namespace

YAML::Node loadTuningYaml(const std::string& path) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    std::string text;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<unsigned long long>(st.st_size) > kMaxTuningFileBytes ||
        readRest(fd.get(), kMaxTuningFileBytes, text) != ReadResult::Read)
        throw YAML::BadFile(path);
    return YAML::Load(text);
}

std::optional<TuningDocument> loadTuningDocument(const TuningFileLines& lines) {
    const char* path = std::getenv(lines.variable);
    if (path == nullptr) {
        ZQBLASLT_LOG(2, "%s", lines.notSet);
        return std::nullopt;
    }
    TuningDocument document{path, {}, {}};
    try {
        LiftedRows lifted;
        switch (readTuningFile(path, lifted)) {
            case ReadResult::Read: break;
            case ReadResult::Unreadable: throw std::runtime_error("unreadable");
            case ReadResult::NotRegular:
                ZQBLASLT_LOG(3, "%scustomer data <%s> is not a regular file\n", lines.prefix, path);
                throw std::runtime_error("not a regular file");
            case ReadResult::TooLarge:
                ZQBLASLT_LOG(3, "%scustomer data <%s> holds more than %llu bytes\n", lines.prefix, path,
                             static_cast<unsigned long long>(kMaxTuningFileBytes));
                throw std::runtime_error("too large");
            case ReadResult::TooMuchYaml:
                ZQBLASLT_LOG(3, "%scustomer data <%s> holds more than %llu bytes besides its plain rows\n",
                             lines.prefix, path, static_cast<unsigned long long>(kMaxTuningYamlBytes));
                throw std::runtime_error("too much YAML");
        }
        document.root = YAML::Load(lifted.text);
        document.rowRuns = std::move(lifted.runs);
    } catch (...) {
        ZQBLASLT_LOG(3, lines.unreadable, path);
        return std::nullopt;
    }
    if (document.root.IsNull()) {
        ZQBLASLT_LOG(3, lines.empty, path);
        return std::nullopt;
    }
    return document;
}

const TuningRowRun* liftedRun(const YAML::Node& item, const std::vector<TuningRowRun>& runs) {
    if (!item.IsScalar() || item.Tag() != kRowRunTag) return nullptr;
    size_t index = 0;
    const std::string& value = item.Scalar();
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), index);
    if (error != std::errc() || end != value.data() + value.size() || index >= runs.size()) return nullptr;
    return &runs[index];
}

}  // namespace Kernsel
