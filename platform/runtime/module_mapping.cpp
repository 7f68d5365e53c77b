#include "module_mapping.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <utility>

namespace zqrt {
namespace {

// The loader is given the file through its descriptor's name in /proc. It
// knows an object by every name it was opened by, and answers a name it knows
// with that object without opening anything: a name that came to name another
// file (a descriptor closed, its number reused) would give the old module for
// the new file. So each file's descriptor stays open for good, as its mapping
// does (modules are opened RTLD_NODELETE), a file loaded again goes through
// the name it was first loaded by, and a new file never gets a number whose
// name the loader knows for another one. The process id, rather than "self",
// keeps the name valid for the tools that read it from outside (debuggers,
// the sanitizers' symbolizer). The descriptors are those of distinct module
// files, a handful per process.
struct KeptFiles {
    std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, int> fds;

    bool numberKnown(int fd) const {
        for (const auto& [file, kept] : fds)
            if (kept == fd) return true;
        return false;
    }
};

std::string procName(int fd) { return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd); }

}  // namespace

void* openCheckedFile(int fd, const char* path, int flags, std::string* error) {
    static KeptFiles* kept = new KeptFiles;  // immortal, as the mappings
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        *error = "it cannot be read";
        return nullptr;
    }
    const std::pair<dev_t, ino_t> file{st.st_dev, st.st_ino};
    std::lock_guard lock(kept->mutex);
    if (auto it = kept->fds.find(file); it != kept->fds.end()) {
        ::close(fd);
        fd = it->second;
    } else {
        while (kept->numberKnown(fd)) {
            const int higher = ::fcntl(fd, F_DUPFD_CLOEXEC, fd + 1);
            ::close(fd);
            if (higher < 0) {
                *error = "no file descriptor is left";
                return nullptr;
            }
            fd = higher;
        }
    }
    // Without /proc (a bare chroot) only the path is left.
    const std::string name = procName(fd);
    void* library = ::dlopen(::access(name.c_str(), F_OK) == 0 ? name.c_str() : path, flags);
    if (library == nullptr) {
        // The loader's message starts with the name it was given, which says
        // less than the path the caller logs beside it.
        *error = ::dlerror();
        if (error->starts_with(name + ": ")) error->erase(0, name.size() + 2);
        if (!kept->fds.contains(file)) ::close(fd);
        return nullptr;
    }
    kept->fds.emplace(file, fd);
    return library;
}

}  // namespace zqrt
