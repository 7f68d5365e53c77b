// The logging service: registered components, per-tag thresholds, output to
// standard error or ZQ_LOG_FILE, and in-memory capture for tests.
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log_service.h"
#include "zq_log.h"
#include "zq_testing.h"

namespace {

constexpr int kMaxLoggers = 256;
constexpr int kDefaultThreshold = 4;  // errors only

// Levels are read without going through envUnsigned, which itself logs.
int levelFromEnv(const char* name, int fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return fallback;
    char* end = nullptr;
    const long level = std::strtol(v, &end, 10);
    // The whole value must be a number from 0 to 4: "3" is taken, while "3x" and "5" give the
    // fallback.
    if (*end != '\0' || level < 0 || level > 4) return fallback;
    return int(level);
}

// The tag is set before the logger is published and stays fixed, so it is read without the lock;
// the threshold can change at any time and is therefore atomic.
struct Logger {
    std::string tag;
    std::atomic<int> threshold;
};

// Messages pass through find, wanted and write. The first two take no lock, which keeps rejected
// messages cheap; registration, output and the capture list share one mutex.
class LogService {
public:
    static LogService& instance() {
        // Immortal: the library logs from its exit-time destructors.
        static LogService* service = new LogService;
        return *service;
    }

    // A handle is the slot index plus one, leaving 0 for "no logger". Registering a known tag
    // again returns its existing handle, even when the table is full, because the search comes
    // before the capacity check.
    zqLoggerHandle registerTag(const char* tag) {
        const std::string name = tag != nullptr ? tag : "";
        std::lock_guard lock(mutex_);
        const int n = count_.load(std::memory_order_relaxed);
        for (int i = 0; i < n; ++i)
            if (loggers_[i]->tag == name) return zqLoggerHandle(i + 1);
        if (n == kMaxLoggers) return 0;
        auto logger = std::make_unique<Logger>();
        logger->tag = name;
        logger->threshold.store(initialThreshold(name), std::memory_order_relaxed);
        loggers_[n] = std::move(logger);
        // Published last, with release order: a thread that reads the new count in find also sees
        // the filled slot.
        count_.store(n + 1, std::memory_order_release);
        return zqLoggerHandle(n + 1);
    }

    const Logger* find(zqLoggerHandle handle) const {
        if (handle == 0 || handle > zqLoggerHandle(count_.load(std::memory_order_acquire))) return nullptr;
        return loggers_[handle - 1].get();
    }

    bool wanted(int level, const Logger& logger) const {
        const int threshold = logger.threshold.load(std::memory_order_relaxed);
        const int capture = captureLevel_.load(std::memory_order_relaxed);
        // Output and capture decide separately, and 0 switches either off. With threshold 4 and
        // capture level 2, a level 3 message is captured but not printed.
        return (threshold != 0 && level >= threshold) || (capture != 0 && level >= capture);
    }

    void write(const Logger& logger, int level, std::string text) {
        const int threshold = logger.threshold.load(std::memory_order_relaxed);
        const int capture = captureLevel_.load(std::memory_order_relaxed);
        std::lock_guard lock(mutex_);
        if (threshold != 0 && level >= threshold) {
            // Printing under the mutex keeps a message and its added newline together when several
            // threads log.
            std::fprintf(out_, "[%s][%d] %s", logger.tag.c_str(), level, text.c_str());
            if (text.empty() || text.back() != '\n') std::fputc('\n', out_);
            std::fflush(out_);
        }
        // Captured text stays as formatted, without the newline added for output. The move has to
        // come after printing, which still needs the text.
        if (capture != 0 && level >= capture) captured_.push_back({logger.tag, level, std::move(text)});
    }

    void setAllThresholds(int level) {
        std::lock_guard lock(mutex_);
        // Remembered so that tags registered later start at this level too, ahead of their
        // environment variables.
        override_ = level;
        for (int i = 0; i < count_.load(std::memory_order_relaxed); ++i)
            loggers_[i]->threshold.store(level, std::memory_order_relaxed);
    }

    void beginCapture(int level) {
        std::lock_guard lock(mutex_);
        captured_.clear();
        // Raised to at least 1, since 0 means that capture is off.
        captureLevel_.store(level < 1 ? 1 : level, std::memory_order_relaxed);
    }
    void endCapture() {
        std::lock_guard lock(mutex_);
        captureLevel_.store(0, std::memory_order_relaxed);
        captured_.clear();
    }
    std::vector<zqtest::LogRecord> captured() const {
        std::lock_guard lock(mutex_);
        return captured_;
    }
    void clearCaptured() {
        std::lock_guard lock(mutex_);
        captured_.clear();
    }

private:
    LogService() : global_(levelFromEnv("ZQ_LOG_LEVEL", kDefaultThreshold)) {
        out_ = stderr;
        if (const char* file = std::getenv("ZQ_LOG_FILE"); file != nullptr && *file != '\0') {
            // If the file cannot be opened, output stays on standard error.
            if (FILE* f = std::fopen(file, "a")) out_ = f;  // kept open for the life of the process
        }
    }

    int initialThreshold(const std::string& tag) const {
        if (override_ >= 0) return override_;
        std::string var = "ZQ_LOG_LEVEL_";
        // Characters other than letters and digits become underscores: tag "net.io" reads
        // ZQ_LOG_LEVEL_NET_IO. An unset or invalid value gives the global level.
        for (char c : tag) var += std::isalnum(static_cast<unsigned char>(c)) ? char(std::toupper(c)) : '_';
        return levelFromEnv(var.c_str(), global_);
    }

    mutable std::mutex mutex_;
    // Slots are filled in order and never emptied or replaced, so a pointer returned by find stays
    // valid without the lock.
    std::unique_ptr<Logger> loggers_[kMaxLoggers];
    std::atomic<int> count_{0};
    const int global_;
    // Negative means no override; 0 is a real override that silences output.
    int override_ = -1;
    FILE* out_;
    std::atomic<int> captureLevel_{0};
    std::vector<zqtest::LogRecord> captured_;
};

std::string vformat(const char* fmt, va_list args) {
    if (fmt == nullptr) return {};
    va_list copy;
    // The first pass consumes the copy, leaving `args` intact for a second one when the text does
    // not fit.
    va_copy(copy, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return {};
    // The buffer also holds the terminator: 511 characters fit, 512 take the second pass.
    if (size_t(n) < sizeof small) return std::string(small, size_t(n));
    std::string text(size_t(n), '\0');
    std::vsnprintf(text.data(), size_t(n) + 1, fmt, args);
    return text;
}

// The C entry points must not throw: a message that cannot be formatted or
// kept for want of memory is dropped.
void vlog(zqLoggerHandle handle, int level, const char* fmt, va_list args) noexcept {
    try {
        LogService& service = LogService::instance();
        const Logger* logger = service.find(handle);
        if (logger == nullptr || !service.wanted(level, *logger)) return;
        // Formatting waits until the message is known to be wanted, so a rejected one costs no
        // formatting.
        service.write(*logger, level, vformat(fmt, args));
    } catch (...) {
    }
}

}  // namespace

extern "C" {

// 0 (no logger) when the registration cannot be stored.
zqLoggerHandle registerLogger(const char* tag, int /*number*/) {
    try {
        return LogService::instance().registerTag(tag);
    } catch (...) {
        return 0;
    }
}

bool shouldLog(int level, zqLoggerHandle handle) {
    try {
        LogService& service = LogService::instance();
        const Logger* logger = service.find(handle);
        return logger != nullptr && service.wanted(level, *logger);
    } catch (...) {
        return false;  // the service could not be built
    }
}

void zqLog(zqLoggerHandle handle, int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vlog(handle, level, fmt, args);
    va_end(args);
}

}  // extern "C"

namespace zqrt {

void platformLog(int level, const char* fmt, ...) {
    // Registered once, on first use. If that yields 0, find rejects the handle and the runtime's
    // messages are dropped from then on.
    static const zqLoggerHandle handle = registerLogger("ZQRUNTIME", 0);
    va_list args;
    va_start(args, fmt);
    vlog(handle, level, fmt, args);
    va_end(args);
}

}  // namespace zqrt

namespace zqtest {

LogCapture::LogCapture(int level) { LogService::instance().beginCapture(level); }
LogCapture::~LogCapture() { LogService::instance().endCapture(); }

std::vector<LogRecord> LogCapture::records() const { return LogService::instance().captured(); }

std::vector<LogRecord> LogCapture::records(std::string_view tag) const {
    std::vector<LogRecord> out;
    // captured() returns a copy, so moving records out of it leaves the service's own list
    // untouched.
    for (auto& r : LogService::instance().captured())
        if (r.tag == tag) out.push_back(std::move(r));
    return out;
}

bool LogCapture::contains(std::string_view text) const {
    for (const auto& r : LogService::instance().captured())
        if (r.text == text) return true;
    return false;
}

void LogCapture::clear() { LogService::instance().clearCaptured(); }

// Negative levels become 0 because a negative override would count as none for tags registered
// later.
void setLogLevel(int level) { LogService::instance().setAllThresholds(level < 0 ? 0 : level); }

}  // namespace zqtest
