// What the GEMM module-kernel tests share: the module, device buffers, packing
// a GEMM argument record and launching a kernel by name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zq_gemm_record.h"
#include "zq_runtime.h"

namespace gemmtest {

// The module file, loaded once for the process (handles stay valid to the end).
inline zqModule_t gemmModule() {
    static zqModule_t module = [] {
        zqModule_t m = nullptr;
        const std::string path = std::string(ZQ_TEST_LIB_DIR) + "/zqblas_kelp1000.zqfb";
        EXPECT_EQ(zqModuleLoad(&m, path.c_str()), zqSuccess);
        return m;
    }();
    return module;
}

// The kernel of that name, or null when the module has none.
inline zqFunction_t kernel(const std::string& name) {
    zqFunction_t f = nullptr;
    return zqModuleGetFunction(&f, gemmModule(), name.c_str()) == zqSuccess ? f : nullptr;
}

// Device memory of a fixed byte size, filled from and read back to host bytes.
class DeviceBuffer {
public:
    explicit DeviceBuffer(size_t bytes) : bytes_(bytes) { EXPECT_EQ(zqMalloc(&ptr_, bytes), zqSuccess); }
    explicit DeviceBuffer(const std::vector<uint8_t>& host) : DeviceBuffer(host.size()) { upload(host); }
    ~DeviceBuffer() { zqFree(ptr_); }
    DeviceBuffer(const DeviceBuffer&) = delete;
    DeviceBuffer& operator=(const DeviceBuffer&) = delete;

    void upload(const std::vector<uint8_t>& host) {
        ASSERT_EQ(host.size(), bytes_);
        ASSERT_EQ(zqMemcpy(ptr_, host.data(), bytes_, zqMemcpyHostToDevice), zqSuccess);
    }
    std::vector<uint8_t> download() const {
        std::vector<uint8_t> host(bytes_);
        EXPECT_EQ(zqMemcpy(host.data(), ptr_, bytes_, zqMemcpyDeviceToHost), zqSuccess);
        return host;
    }
    void* get() const { return ptr_; }

private:
    void* ptr_ = nullptr;
    size_t bytes_;
};

// The record's bytes: the plain form, or the form with the workspace pair
// (filled with junk that the kernel must never use).
template <class S>
std::vector<uint8_t> packRecord(const zqrec::GemmRecordHead& head, S alpha, S beta, bool workspaceForm) {
    std::vector<uint8_t> bytes;
    auto append = [&](const auto& record) {
        bytes.resize(sizeof record);
        std::memcpy(bytes.data(), &record, sizeof record);
    };
    if (workspaceForm) {
        zqrec::GemmBiasRecord<S> r;
        r.head = head;
        r.bias = reinterpret_cast<const void*>(uintptr_t(0xDEAD0000BEEF0000ull));
        r.strideBias = -77;
        r.swizzle_log_tile = 3;
        r.is_swap = 1;
        r.alpha = alpha;
        r.beta = beta;
        append(r);
    } else {
        zqrec::GemmRecord<S> r;
        r.head = head;
        r.swizzle_log_tile = 2;
        r.is_swap = 1;
        r.alpha = alpha;
        r.beta = beta;
        append(r);
    }
    return bytes;
}

// Launches with a grid whose x and y describe some tiling (ignored by the
// kernels) and `gridZ` batch entries or k slices.
inline zqError_t launch(zqFunction_t f, unsigned gridZ, std::vector<uint8_t> bytes, zqStream_t stream = nullptr) {
    size_t size = bytes.size();
    void* extra[] = {ZQ_LAUNCH_PARAM_BUFFER_POINTER, bytes.data(), ZQ_LAUNCH_PARAM_BUFFER_SIZE, &size,
                     ZQ_LAUNCH_PARAM_END};
    return zqModuleLaunchKernel(f, 3, 2, gridZ, 256, 1, 1, 0, stream, nullptr, extra);
}

}  // namespace gemmtest
