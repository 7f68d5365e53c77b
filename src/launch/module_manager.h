// The one module file of the process from which module kernels are taken, and
// kernel lookup by name in it. The first caller of GetModule decides the file.
#pragma once

#include <string>

#include <zq_runtime.h>

#include "common/log.h"

namespace zqblaslt {

class ModuleManager {
public:
    // Loads `module_name` from the module directory. A missing or invalid file
    // is logged and leaves the manager without a module; it never throws for that.
    // The name is read only here: callers may free its text right afterwards. A
    // null name counts as empty; the path then names the directory, which no
    // load accepts.
    explicit ModuleManager(const char* module_name)
    {
        const char* name = module_name != nullptr ? module_name : "";
        const std::string path = ModulePath() + "/" + name;
        if (zqModuleLoad(&module_, path.c_str()) == zqSuccess) {
            ZQBLASLT_LOG(2, "load module %s successed\n", name);
        } else {
            module_ = nullptr;
            ZQBLASLT_LOG(4, "load module %s failed\n", name);
        }
    }

    ~ModuleManager()
    {
        if (module_ != nullptr) {
            zqModuleUnload(module_);
            module_ = nullptr;
        }
    }

    ModuleManager(const ModuleManager&) = delete;
    ModuleManager& operator=(const ModuleManager&) = delete;

    // The kernel's function handle, or null. Asks the runtime on every call.
    zqFunction_t GetFunction(const std::string& kernel_name) const
    {
        if (module_ == nullptr) {
            ZQBLASLT_LOG(4, "module is invalid\n");
            return nullptr;
        }
        zqFunction_t function = nullptr;
        if (zqModuleGetFunction(&function, module_, kernel_name.c_str()) == zqSuccess) {
            ZQBLASLT_LOG(2, "module get function %s successed\n", kernel_name.c_str());
            return function;
        }
        ZQBLASLT_LOG(4, "module get function %s failed\n", kernel_name.c_str());
        return nullptr;
    }

    // The process-wide manager, built with `module_name` on the first call; later
    // names are ignored.
    static ModuleManager& GetModule(const char* module_name)
    {
        static ModuleManager g_mod_manager(module_name);
        return g_mod_manager;
    }

    // Directory of the module files, without a closing slash: beside this
    // library, else beside the runtime, else the current directory.
    std::string ModulePath() const;

private:
    zqModule_t module_ = nullptr;
};

}  // namespace zqblaslt
