// Modules: loading module files, resolving kernels by name, launching them with
// a packed argument buffer.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "fault_injection.h"
#include "launch_queue.h"
#include "launch_trace.h"
#include "log_service.h"
#include "module_file_check.h"
#include "module_mapping.h"
#include "zq_module_abi.h"

struct ZQfunction_st {
    std::string name;  // the name it was asked for
    const zqModuleKernel* kernel;
};

// Looked up by the name as the caller passes it, without building a string:
// the library asks for a function on every launch.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

struct ZQmodule_st {
    std::string path;
    void* library;
    zqModuleResolveKernelFn resolve;
    // Guarded by the registry.
    std::unordered_map<std::string, std::unique_ptr<ZQfunction_st>, NameHash, std::equal_to<>> functions;
};

namespace zqrt {
namespace {

struct ModuleRegistry {
    std::shared_mutex mutex;
    std::unordered_map<const ZQmodule_st*, std::unique_ptr<ZQmodule_st>> modules;
    std::unordered_set<const ZQfunction_st*> functions;
    // Moves on with every unload, under the lock: a function found while it
    // held a value stays valid until it moves.
    std::atomic<uint64_t> unloads{0};
};

// The functions a thread was given last, by module and name: the library
// asks for a kernel's function on every launch, and while no module has been
// unloaded since, the answer stands without the registry's lock or hashing
// the name.
class RecentFunctions {
public:
    zqFunction_t find(uint64_t unloads, zqModule_t module, const char* name) const {
        for (const Entry& e : entries_)
            if (e.function != nullptr && e.unloads == unloads && e.module == module && e.name == name)
                return e.function;
        return nullptr;
    }
    void keep(uint64_t unloads, zqModule_t module, const char* name, zqFunction_t function) {
        Entry& e = entries_[next_];
        next_ = (next_ + 1) % kEntries;
        e.unloads = unloads;
        e.module = module;
        e.name = name;
        e.function = function;
    }

private:
    static constexpr size_t kEntries = 4;
    struct Entry {
        uint64_t unloads = 0;
        zqModule_t module = nullptr;
        std::string name;
        zqFunction_t function = nullptr;
    };
    Entry entries_[kEntries];
    size_t next_ = 0;
};
thread_local RecentFunctions tRecentFunctions;

ModuleRegistry& registry() {
    static ModuleRegistry* r = new ModuleRegistry;  // immortal: modules are unloaded at exit
    return *r;
}

bool acceptsSize(const zqModuleKernel& k, size_t bytes) {
    return k.acceptsSize != nullptr ? k.acceptsSize(bytes) : bytes == k.argsSize;
}

// Reads the extra list: pairs of (key, value) ending with ZQ_LAUNCH_PARAM_END.
bool parseExtra(void** extra, const void** buffer, size_t* bytes) {
    const size_t* size = nullptr;
    *buffer = nullptr;
    for (int i = 0; extra[i] != ZQ_LAUNCH_PARAM_END; i += 2) {
        if (extra[i] == ZQ_LAUNCH_PARAM_BUFFER_POINTER) {
            *buffer = extra[i + 1];
        } else if (extra[i] == ZQ_LAUNCH_PARAM_BUFFER_SIZE) {
            size = static_cast<const size_t*>(extra[i + 1]);
        } else {
            return false;
        }
    }
    if (size == nullptr || (*buffer == nullptr && *size != 0)) return false;
    *bytes = *size;
    return true;
}

// What a kernel that already runs inside the arena gets for entering it.
void callDirectly(void (*fn)(void* context), void* context) { fn(context); }

}  // namespace
}  // namespace zqrt

using namespace zqrt;

extern "C" {

zqError_t zqModuleLoad(zqModule_t* module, const char* path) {
    ZQ_FAULT_POINT();
    if (module == nullptr || path == nullptr) return zqErrorInvalidValue;
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        platformLog(4, "module file %s not found\n", path);
        return zqErrorFileNotFound;
    }
    // Checked and mapped through one descriptor: the loader maps the bytes
    // that were checked, even when the path is replaced meanwhile.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        platformLog(4, "module file %s is not loadable: it cannot be read: %s\n", path, std::strerror(errno));
        return zqErrorInvalidImage;
    }
    if (const std::string reason = unmappableReason(fd); !reason.empty()) {
        ::close(fd);
        platformLog(4, "module file %s is not loadable: %s\n", path, reason.c_str());
        return zqErrorInvalidImage;
    }
    // The code stays mapped after unload: kernels may still be queued, and
    // exit-time unloading must not run the module's destructors early.
    std::string error;
    void* library = openCheckedFile(fd, path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE, &error);
    if (library == nullptr) {
        platformLog(4, "module file %s is not loadable: %s\n", path, error.c_str());
        return zqErrorInvalidImage;
    }
    auto version = reinterpret_cast<zqModuleAbiVersionFn>(::dlsym(library, ZQ_MODULE_ABI_VERSION_SYMBOL));
    auto resolve = reinterpret_cast<zqModuleResolveKernelFn>(::dlsym(library, ZQ_MODULE_RESOLVE_SYMBOL));
    if (version == nullptr || resolve == nullptr || version() != ZQ_MODULE_ABI_VERSION) {
        platformLog(4, "%s is not a module file of this platform\n", path);
        ::dlclose(library);
        return zqErrorInvalidImage;
    }
    auto m = std::make_unique<ZQmodule_st>();
    m->path = path;
    m->library = library;
    m->resolve = resolve;
    ZQmodule_st* handle = m.get();
    ModuleRegistry& r = registry();
    std::unique_lock lock(r.mutex);
    r.modules.emplace(handle, std::move(m));
    *module = handle;
    return zqSuccess;
}

zqError_t zqModuleUnload(zqModule_t module) {
    ZQ_FAULT_POINT();
    std::unique_ptr<ZQmodule_st> m;
    {
        ModuleRegistry& r = registry();
        std::unique_lock lock(r.mutex);
        auto it = r.modules.find(module);
        if (it == r.modules.end()) return zqErrorInvalidResourceHandle;
        m = std::move(it->second);
        r.modules.erase(it);
        r.unloads.fetch_add(1, std::memory_order_release);
        for (const auto& [name, f] : m->functions) r.functions.erase(f.get());
    }
    // Launches already queued hold what they need (copied arguments, the kernel
    // whose code stays mapped); only the handles die here.
    ::dlclose(m->library);
    return zqSuccess;
}

zqError_t zqModuleGetFunction(zqFunction_t* function, zqModule_t module, const char* name) {
    ZQ_FAULT_POINT();
    if (function == nullptr || name == nullptr) return zqErrorInvalidValue;
    ModuleRegistry& r = registry();
    const uint64_t unloads = r.unloads.load(std::memory_order_acquire);
    if (zqFunction_t known = tRecentFunctions.find(unloads, module, name)) {
        *function = known;
        return zqSuccess;
    }
    const zqModuleKernel* kernel = nullptr;
    {
        std::shared_lock lock(r.mutex);
        auto it = r.modules.find(module);
        if (it == r.modules.end()) return zqErrorInvalidResourceHandle;
        ZQmodule_st& m = *it->second;
        if (auto f = m.functions.find(std::string_view(name)); f != m.functions.end()) {
            *function = f->second.get();
            tRecentFunctions.keep(unloads, module, name, *function);
            return zqSuccess;
        }
        kernel = m.resolve(name);
    }
    if (kernel == nullptr || (kernel->run_block == nullptr && kernel->run_launch == nullptr)) return zqErrorNotFound;
    std::unique_lock lock(r.mutex);
    auto it = r.modules.find(module);
    if (it == r.modules.end()) return zqErrorInvalidResourceHandle;  // unloaded meanwhile
    auto& slot = it->second->functions[name];
    if (!slot) {
        slot = std::make_unique<ZQfunction_st>(ZQfunction_st{name, kernel});
        r.functions.insert(slot.get());
    }
    *function = slot.get();
    tRecentFunctions.keep(unloads, module, name, *function);
    return zqSuccess;
}

zqError_t zqModuleLaunchKernel(zqFunction_t f, unsigned int gridX, unsigned int gridY, unsigned int gridZ,
                               unsigned int blockX, unsigned int blockY, unsigned int blockZ,
                               unsigned int sharedBytes, zqStream_t stream, void** kernelParams, void** extra) {
    ZQ_FAULT_POINT();
    if (f == nullptr) return zqErrorInvalidResourceHandle;
    const zqModuleKernel* kernel = nullptr;
    std::string traceName;
    {
        ModuleRegistry& r = registry();
        std::shared_lock lock(r.mutex);
        if (!r.functions.contains(f)) return zqErrorInvalidResourceHandle;
        kernel = f->kernel;
        if (launchTraceActive()) traceName = f->name;
    }
    // Module kernels take one packed buffer; a per-parameter list carries no sizes.
    if (kernelParams != nullptr || extra == nullptr) return zqErrorInvalidValue;
    const void* buffer = nullptr;
    size_t bytes = 0;
    if (!parseExtra(extra, &buffer, &bytes)) return zqErrorInvalidValue;
    if (!acceptsSize(*kernel, bytes)) {
        platformLog(3, "module kernel %s refuses %zu argument bytes\n", kernel->name, bytes);
        return zqErrorInvalidValue;
    }
    const dim3 grid(gridX, gridY, gridZ), block(blockX, blockY, blockZ);
    if (zqError_t e = checkLaunchConfig(grid, block, sharedBytes)) return e;
    StreamRef s;
    if (zqError_t e = resolveStream(stream, &s)) return e;
    // Work of the stream failed since its last report: this launch answers it.
    if (zqError_t e = answerEarlierFailure(*s)) return e;

    // The caller frees its buffer as soon as this returns.
    ArgBuffer argsCopy;
    if (!argsCopy.reserve(bytes, 16)) return zqErrorMemoryAllocation;
    if (bytes != 0) std::memcpy(argsCopy.data(), buffer, bytes);
    if (launchTraceActive()) recordLaunch(traceName.c_str(), true, grid, block, sharedBytes, stream, buffer, bytes);

    const bool serial = (kernel->flags & ZQ_KERNEL_WAITS_ON_PEERS) != 0;
    if (kernel->run_launch != nullptr) {
        if (serial) {
            const zqModuleLaunch launch{grid, block, sharedBytes, stream, &runInPool};
            return enqueueOnStreamThread(*s, [kernel, bytes, launch, argsCopy = std::move(argsCopy)]() {
                kernel->run_launch(*kernel, argsCopy.data(), bytes, launch);
            });
        }
        const zqModuleLaunch launch{grid, block, sharedBytes, stream, &callDirectly};
        return enqueueOnce(*s, [kernel, bytes, launch, argsCopy = std::move(argsCopy)]() {
            kernel->run_launch(*kernel, argsCopy.data(), bytes, launch);
        });
    }
    return enqueueGrid(*s, grid, block, sharedBytes, serial,
                       [kernel, bytes, argsCopy = std::move(argsCopy)](const zqBlockCoord& coord) {
                           kernel->run_block(*kernel, argsCopy.data(), bytes, coord);
                       });
}

}  // extern "C"
