// The outside framework's int8 GEMM: checks, then one module kernel, the TN
// tile kernel where its shape rules allow and the full kernel otherwise.
#include "gemm/front/int8_jrt_gemm.h"

#include <algorithm>
#include <string>

#include <zq_int8_jrt_record.h>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "gemm/names/kernel_names.h"
#include "gemm/core/beta_scaling.h"
#include "launch/module_kernel_launch.h"

namespace zqblaslt {
namespace {

constexpr const char* kTileBase = "Zqk_i8gemm_tn_64x64x256_1m1n16k_256t_jrt";
constexpr const char* kFullBase = "Zqk_i8gemm_full_128x128x64_1m1n1k_256t_jrt";
const dim3 kBlock(256, 1, 1);

bool args_valid(zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k, int lda, int ldb, int ldc)
{
    // The unsigned cast turns a negative operation code into a large number, so one comparison
    // rejects both ends of the range.
    if (static_cast<unsigned>(transa) >= 3u || static_cast<unsigned>(transb) >= 3u) return false;
    if (m < 0 || n < 0 || k < 0) return false;
    // A leading dimension must cover the rows of the matrix as stored: m for an untransposed A, k
    // for a transposed one. The floor of 1 holds even when that size is 0.
    return lda >= std::max(1, transa == ZQBLAS_OP_N ? m : k) && ldb >= std::max(1, transb == ZQBLAS_OP_N ? k : n) &&
           ldc >= std::max(1, m);
}

// Conjugation does nothing to real int8 data, so a conjugate transpose can take the same kernels
// as a plain one.
zqblasOperation_t real_op(zqblasOperation_t op)
{
    return op == ZQBLAS_OP_C ? ZQBLAS_OP_T : op;
}

zqblasStatus_t launch_named(const std::string& name, const dim3& grid, ZQstream_st* stream, const auto& record)
{
    ZQBLASLT_LOG(2, "Kernel name: %s\n", name.c_str());
    return LaunchModuleKernel(name, grid, kBlock, 0, stream, record);
}

}  // namespace

zqblasStatus_t gemm_ex_internal_int8_jrt(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb,
                                         int m, int n, int k, const float* alpha, const signed char* A, int lda,
                                         const signed char* B, int ldb, signed char* C, int ldc, int variant,
                                         const float* bias)
{
    ZQBLASLT_LOG(2, "zqblasGemmEx_internal_int8_JRT %d %d %d %d %d %d %d %d %d\n", static_cast<int>(transa),
                 static_cast<int>(transb), m, n, k, lda, ldb, ldc, variant);
    if (handle == nullptr) return ZQBLAS_STATUS_NOT_INITIALIZED;
    // A size query succeeds before the pointer mode or any argument is checked, and launches
    // nothing.
    if (handle->is_size_query) return ZQBLAS_STATUS_SUCCESS;
    // The host never reads alpha; its address goes into the kernel record as it is, so host
    // pointer mode is refused.
    if (handle->call_pointer_mode() != ZQBLAS_POINTER_MODE_DEVICE) {
        ZQBLASLT_LOG(4, "Sorry, the memory pointed by pointer alpha must be on device and handle pointer mode must be "
                        "ZQBLAS_POINTER_MODE_DEVICE\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
    if (!args_valid(transa, transb, m, n, k, lda, ldb, ldc)) return ZQBLAS_STATUS_INVALID_VALUE;
    // An empty C succeeds before the null checks, so its pointers may be null. The grid formulas
    // below rely on m and n being at least 1.
    if (m == 0 || n == 0) {
        ZQBLASLT_LOG(1, "m or n or batch_count is zero in validateArgs.\n");
        return ZQBLAS_STATUS_SUCCESS;
    }
    // Every kernel below writes C from bias; the product also reads alpha, A and B.
    if (C == nullptr || bias == nullptr || (k != 0 && (alpha == nullptr || A == nullptr || B == nullptr)))
        return ZQBLAS_STATUS_INVALID_VALUE;
    // With no product to add, C is written from bias alone, and alpha, A and B may be null.
    if (k == 0) {
        return get_zqblas_status_for_zq_status(zqblas::CalcDstReduction_JRT<signed char>(
            handle->call_stream(), C, nullptr, bias, 0, m, n, ldc, ldc, 0, 0, 0, true));
    }

    // Each stride is the leading dimension times the stored column count. The product is formed in
    // 64 bits because lda = 65536 with 65536 columns gives 2^32, too large for an int.
    const long long strideA = static_cast<long long>(lda) * (transa == ZQBLAS_OP_N ? k : m);
    const long long strideB = static_cast<long long>(ldb) * (transb == ZQBLAS_OP_N ? n : k);
    const long long strideC = static_cast<long long>(ldc) * n;
    // This must come before the tile test, which compares with ZQBLAS_OP_T only.
    transa = real_op(transa);
    transb = real_op(transb);

    // With k = 64 and lda = ldb = 64 the tile kernel runs; k = 72 leaves a remainder of 8 and goes
    // to the full kernel.
    if (transa == ZQBLAS_OP_T && transb == ZQBLAS_OP_N && k % 16 == 0 && lda % 4 == 0 && ldb % 4 == 0) {
        const std::string name = SelectMixGemmOptKernel_JRT(kTileBase, m > n, variant, false, ZQBLASLT_SPLITK_NONE);
        // The grid counts 64-wide tiles, rounded up, with the smaller of m and n along x: m = 1000
        // and n = 100 give 2 by 16. The record keeps m and n unswapped; the m > n flag went into
        // choosing the kernel name.
        const dim3 grid(static_cast<unsigned>((std::min(m, n) - 1) / 64 + 1),
                        static_cast<unsigned>((std::max(m, n) - 1) / 64 + 1), 1);
        const zqrec::Int8JrtTileRecord record{.A = A, .B = B, .m = m, .n = n, .lda = lda, .ldb = ldb, .k = k,
                                              .strideA = strideA, .strideB = strideB, .C = C, .strideC = strideC,
                                              .ldc = ldc, .bias = bias, .alpha = alpha};
        return launch_named(name, grid, handle->call_stream(), record);
    }

    const std::string name =
        GenInt8GemmKernelName_JRT(kFullBase, 256, 128, 128, transa, transb, variant, false, ZQBLASLT_SPLITK_NONE);
    // An empty name means there is no kernel for this combination, so the call ends before
    // anything is launched.
    if (name.empty()) {
        ZQBLASLT_LOG(4, "Sorry, using unrealized kernel error, kernel is null\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
    // Here x always follows m and y follows n, in blocks of 128 rounded up: m = 300 and n = 128
    // give 3 by 1.
    const dim3 grid(static_cast<unsigned>((m - 1) / 128 + 1), static_cast<unsigned>((n - 1) / 128 + 1), 1);
    const zqrec::Int8JrtFullRecord record{.A = A, .B = B, .m = m, .n = n, .lda = lda, .ldb = ldb, .k = k,
                                          .strideA = strideA, .strideB = strideB, .C = C, .strideC = strideC,
                                          .ldc = ldc, .bias = bias, .alpha = alpha};
    return launch_named(name, grid, handle->call_stream(), record);
}

}  // namespace zqblaslt
