// Helpers of the matmul tests: a handle with a small float problem in device
// memory, descriptor and layout records, a recorder of the paths a request
// reaches, and checks on the captured log.
#pragma once

#include <gtest/gtest.h>
#include <zq_testing.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "context/handle.h"
#include "context/matmul_desc.h"
#include "context/matrix_layout.h"
#include "support/log_lines.h"
#include "support/service_recorder.h"

namespace matmul_test {

using zqblaslt::ServiceCall;
using zqblaslt::ServiceRecorder;

inline bool logged(const zqtest::LogCapture& capture, int level, const std::string& text)
{
    for (const auto& r : capture.records("ZQBLASLT"))
        if (r.level == level && r.text == text)
            return true;
    return false;
}

inline std::string ptrText(const void* p)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// A device buffer of `bytes`, filled with 0x5A so that writes are visible.
struct DeviceBuffer {
    void* ptr = nullptr;
    size_t bytes = 0;
    explicit DeviceBuffer(size_t n) : bytes(n)
    {
        EXPECT_EQ(zqMalloc(&ptr, n), zqSuccess);
        std::memset(ptr, 0x5A, n);
    }
    ~DeviceBuffer() { zqFree(ptr); }
    DeviceBuffer(const DeviceBuffer&) = delete;
    DeviceBuffer& operator=(const DeviceBuffer&) = delete;
    bool untouched() const
    {
        const auto* p = static_cast<const unsigned char*>(ptr);
        for (size_t i = 0; i < bytes; ++i)
            if (p[i] != 0x5A)
                return false;
        return true;
    }
};

// A float problem of m x n x k = 8 x 6 x 4 with column-major layouts, run
// through the exported zqblasLtMatmul.
struct MatmulFixture : ::testing::Test {
    static constexpr int kM = 8, kN = 6, kK = 4;

    void SetUp() override
    {
        ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(zqblaslt_matmul_desc_init(&desc, ZQBLAS_COMPUTE_32F, R_32F), ZQBLAS_STATUS_SUCCESS);
        setShape(R_32F, kM, kN, kK);
    }
    void TearDown() override { EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS); }

    void setShape(tovaDataType_t type, uint64_t m, uint64_t n, uint64_t k)
    {
        zqblaslt_impl_matrix_layout_init(&Al, type, m, k, static_cast<int64_t>(m));
        zqblaslt_impl_matrix_layout_init(&Bl, type, k, n, static_cast<int64_t>(k));
        zqblaslt_impl_matrix_layout_init(&Cl, type, m, n, static_cast<int64_t>(m));
        zqblaslt_impl_matrix_layout_init(&Dl, type, m, n, static_cast<int64_t>(m));
    }
    // Members laid out one after another, so that no two members of D meet.
    void setBatch(int32_t count)
    {
        for (auto* l : {&Al, &Bl, &Cl, &Dl}) {
            l->batch_count = count;
            l->strided_batch_offset = l->ld * static_cast<int64_t>(l->cols);
        }
    }

    zqblasStatus_t run(const void* C, void* D, void* workspace = nullptr, size_t workspaceBytes = 0,
                       zqStream_t stream = nullptr)
    {
        return zqblasLtMatmul(handle, reinterpret_cast<zqblasLtMatmulDesc_t>(&desc), alphaPtr, A.ptr,
                              reinterpret_cast<zqblasLtMatrixLayout_t>(&Al), B.ptr,
                              reinterpret_cast<zqblasLtMatrixLayout_t>(&Bl), betaPtr, C,
                              reinterpret_cast<zqblasLtMatrixLayout_t>(&Cl), D,
                              reinterpret_cast<zqblasLtMatrixLayout_t>(&Dl), nullptr, workspace, workspaceBytes,
                              stream);
    }
    // In place: C == D.
    zqblasStatus_t run() { return run(D.ptr, D.ptr); }

    zqblasLtHandle_t handle = nullptr;
    _zqblaslt_impl_matmul_desc desc{};
    _zqblaslt_impl_matrix_layout Al{}, Bl{}, Cl{}, Dl{};
    DeviceBuffer A{4096}, B{4096}, C{4096}, D{4096}, bias{1024}, aux{4096};
    float alpha = 2.0f, beta = 0.0f;
    const void* alphaPtr = &alpha;
    const void* betaPtr = &beta;
};

}  // namespace matmul_test
