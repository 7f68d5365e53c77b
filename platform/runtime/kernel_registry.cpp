// Registration of built-in kernels and the launch protocol of their host stubs:
// push/pop of the launch configuration and zqLaunchKernel.
#include <deque>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "fault_injection.h"
#include "launch_queue.h"
#include "launch_trace.h"

namespace zqrt {
namespace {

struct RegisteredKernel {
    void** bundle;
    std::string name;
    zqKernelInfo info;
};

struct KernelRegistry {
    std::shared_mutex mutex;
    std::deque<void*> bundles;  // stable addresses serve as bundle handles
    std::unordered_map<const void*, RegisteredKernel> kernels;
    std::unordered_map<const void*, std::string> variables;
};

KernelRegistry& registry() {
    // Immortal: registration runs in the library's static initialisers and
    // unregistration in its exit-time destructors.
    static KernelRegistry* r = new KernelRegistry;
    return *r;
}

struct CallConfig {
    dim3 grid;
    dim3 block;
    size_t sharedBytes;
    zqStream_t stream;
};
thread_local std::vector<CallConfig> tConfigStack;

}  // namespace
}  // namespace zqrt

using namespace zqrt;

extern "C" {

void** __zqRegisterFatBinary(const void* bundle) {
    KernelRegistry& r = registry();
    std::unique_lock lock(r.mutex);
    r.bundles.push_back(const_cast<void*>(bundle));
    return &r.bundles.back();
}

void __zqUnregisterFatBinary(void** handle) {
    KernelRegistry& r = registry();
    std::unique_lock lock(r.mutex);
    std::erase_if(r.kernels, [handle](const auto& entry) { return entry.second.bundle == handle; });
}

void __zqRegisterFunction(void** handle, const void* hostStub, const char* deviceName, const zqKernelInfo* info) {
    if (hostStub == nullptr || info == nullptr || info->run_block == nullptr) return;
    KernelRegistry& r = registry();
    std::unique_lock lock(r.mutex);
    RegisteredKernel& k = r.kernels[hostStub];
    k.bundle = handle;
    k.name = deviceName != nullptr ? deviceName : (info->name != nullptr ? info->name : "");
    k.info = *info;
    k.info.name = nullptr;  // the copy in `name` is what the platform uses
}

// Host and device variables are the same memory here; the name is kept for diagnostics.
void __zqRegisterVar(void** /*handle*/, void* hostVar, const char* name, size_t /*bytes*/) {
    KernelRegistry& r = registry();
    std::unique_lock lock(r.mutex);
    r.variables[hostVar] = name != nullptr ? name : "";
}

unsigned int __zqPushCallConfiguration(dim3 grid, dim3 block, size_t sharedBytes, ZQstream_st* stream) {
    ZQ_FAULT_POINT();
    if (zqError_t e = checkLaunchConfig(grid, block, sharedBytes)) return e;
    tConfigStack.push_back({grid, block, sharedBytes, stream});
    return zqSuccess;
}

unsigned int __zqPopCallConfiguration(dim3* grid, dim3* block, size_t* sharedBytes, ZQstream_st** stream) {
    if (tConfigStack.empty()) return zqErrorInvalidConfiguration;
    const CallConfig c = tConfigStack.back();
    tConfigStack.pop_back();
    if (grid != nullptr) *grid = c.grid;
    if (block != nullptr) *block = c.block;
    if (sharedBytes != nullptr) *sharedBytes = c.sharedBytes;
    if (stream != nullptr) *stream = c.stream;
    return zqSuccess;
}

int zqLaunchKernel(const void* hostStub, dim3 grid, dim3 block, void** args, size_t sharedBytes,
                   ZQstream_st* stream) {
    ZQ_FAULT_POINT();
    if (zqError_t e = checkLaunchConfig(grid, block, sharedBytes)) return e;
    zqKernelInfo info;
    std::string traceName;
    {
        KernelRegistry& r = registry();
        std::shared_lock lock(r.mutex);
        auto it = r.kernels.find(hostStub);
        if (it == r.kernels.end()) return zqErrorInvalidDeviceFunction;
        info = it->second.info;
        if (launchTraceActive()) traceName = it->second.name;
    }
    StreamRef s;
    if (zqError_t e = resolveStream(stream, &s)) return e;
    if (info.argsSize > 0 && args == nullptr) return zqErrorInvalidValue;
    // Work of the stream failed since its last report: this launch answers it.
    if (zqError_t e = answerEarlierFailure(*s)) return e;

    // The stub's parameters die when it returns: copy them now.
    ArgBuffer argsCopy;
    if (!argsCopy.reserve(info.argsSize, info.argsAlign)) return zqErrorMemoryAllocation;
    if (info.pack != nullptr) info.pack(args, argsCopy.data());
    if (launchTraceActive())
        recordLaunch(traceName.c_str(), false, grid, block, sharedBytes, stream, argsCopy.data(), info.argsSize);

    const bool serial = (info.flags & ZQ_KERNEL_WAITS_ON_PEERS) != 0;
    return enqueueGrid(*s, grid, block, sharedBytes, serial,
                       [run = info.run_block, argsCopy = std::move(argsCopy)](const zqBlockCoord& coord) {
                           run(argsCopy.data(), coord);
                       });
}

}  // extern "C"
