// The two functions every module file exports to the runtime.
#include "kernel_registry.h"

#define ZQ_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

ZQ_MODULE_EXPORT unsigned int zqModuleAbiVersion(void) { return ZQ_MODULE_ABI_VERSION; }

ZQ_MODULE_EXPORT const zqModuleKernel* zqModuleResolveKernel(const char* name) {
    return name != nullptr ? zqmod::resolveKernel(name) : nullptr;
}
