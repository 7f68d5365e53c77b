// The one module file of the process from which module kernels are taken, and
// kernel lookup by name in it. The first caller of GetModule decides the file;
// a failed load is tried again when a later handle is created.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include <zq_runtime.h>

#include "common/log.h"

namespace zqblaslt {

class ModuleManager {
public:
    // Loads `module_name` from the module directory. A missing or invalid file
    // is logged and leaves the manager without a module; it never throws for that.
    // The manager keeps its own copy of the name: callers may free their text
    // right afterwards. A null name counts as empty; the path then names the
    // directory, which no load accepts.
    explicit ModuleManager(const char* module_name) : name_(module_name != nullptr ? module_name : "") { Load(); }

    ~ModuleManager()
    {
        if (zqModule_t module = module_.exchange(nullptr); module != nullptr)
            zqModuleUnload(module);
    }

    ModuleManager(const ModuleManager&) = delete;
    ModuleManager& operator=(const ModuleManager&) = delete;

    // The kernel's function handle, or null. Asks the runtime on every call.
    zqFunction_t GetFunction(const std::string& kernel_name) const
    {
        const zqModule_t module = module_.load(std::memory_order_acquire);
        if (module == nullptr) {
            ZQBLASLT_LOG(4, "module is invalid\n");
            return nullptr;
        }
        zqFunction_t function = nullptr;
        if (zqModuleGetFunction(&function, module, kernel_name.c_str()) == zqSuccess) {
            ZQBLASLT_LOG(2, "module get function %s successed\n", kernel_name.c_str());
            return function;
        }
        ZQBLASLT_LOG(4, "module get function %s failed\n", kernel_name.c_str());
        return nullptr;
    }

    // The process-wide manager, built with `module_name` on the first call; later
    // names are ignored. With `retry_failed_load` (a handle being created), a
    // manager built earlier whose load failed loads its file again, so that a
    // transient failure at the first handle does not leave the process without
    // module kernels; launches never retry.
    static ModuleManager& GetModule(const char* module_name, bool retry_failed_load = false)
    {
        bool built_now = false;
        static ModuleManager g_mod_manager((built_now = true, module_name));
        if (retry_failed_load && !built_now)
            g_mod_manager.RetryFailedLoad();
        return g_mod_manager;
    }

    // Directory of the module files, without a closing slash: beside this
    // library, else beside the runtime, else the current directory.
    std::string ModulePath() const;

private:
    // Loads the kept file again unless a module is loaded; serialised with
    // other retries. Lookups meanwhile see no module or the loaded one.
    void RetryFailedLoad()
    {
        if (module_.load(std::memory_order_acquire) != nullptr)
            return;
        const std::lock_guard<std::mutex> lock(load_mutex_);
        if (module_.load(std::memory_order_relaxed) == nullptr)
            Load();
    }

    // With no module loaded, under load_mutex_ or while constructing.
    void Load()
    {
        const std::string path = ModulePath() + "/" + name_;
        zqModule_t module = nullptr;
        if (zqModuleLoad(&module, path.c_str()) == zqSuccess && module != nullptr) {
            module_.store(module, std::memory_order_release);
            ZQBLASLT_LOG(2, "load module %s successed\n", name_.c_str());
        } else {
            ZQBLASLT_LOG(4, "load module %s failed\n", name_.c_str());
        }
    }

    const std::string name_;
    std::mutex load_mutex_;
    // Set once by a successful load, cleared only by the destructor.
    std::atomic<zqModule_t> module_{nullptr};
};

}  // namespace zqblaslt
