// Double complex with A conjugate-transposed and B as stored: one dedicated
// module kernel of 32 x 16 tiles, with an atomic split of k (C prescaled by
// beta) when a single product's tile grid is small.
#include <algorithm>
#include <cstdint>
#include <string>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "gemm/core/scalar_tests.h"
#include "gemm/names/kernel_names.h"
#include "gemm/optimised/full_kernel_launch.h"
#include "gemm/core/beta_scaling.h"

namespace zqblaslt {

// Works in a fixed order: decide the split, find the kernel, prescale C if k is split, then
// launch. Only a product with other operations or a nonzero offset is answered {}; from the kernel
// lookup on, each outcome is final, failures included.
template <bool Batched, class T, class TA, class TD>
GemmKernelStatus DealWithFP64ComplexKernelOpt(zqblasLtContext* handle, zqblasOperation_t transa,
                                              zqblasOperation_t transb, int m, int n, int k, const T* alpha, TA* A,
                                              int lda, long long strideA, long long offsetA, TA* B, int ldb,
                                              long long strideB, long long offsetB, const T* beta, TD* C, int ldc,
                                              long long strideC, long long offsetC, int batchCount)
{
    using optimised::ceil_div;
    if (transa != ZQBLAS_OP_C || transb != ZQBLAS_OP_N || offsetA != 0 || offsetB != 0 || offsetC != 0)
        return {};
    // Example: m = 100, n = 40 gives 4 x 3 = 12 tiles. With k = 2000 the split is min(104 / 12 =
    // 8, ceil(2000 / 896) = 3) = 3 slices, hence 36 blocks.
    const int tilesM = ceil_div(m, 32), tilesN = ceil_div(n, 16);
    // Blocks of all slices at most 104, and no more slices than k has runs of 896.
    int splits = 1;
    // Grid z counts either slices or batch entries, so k can be split only for a single product.
    if (batchCount == 1) {
        // Multiplied in 64 bits, since the tile count of a large C can exceed an int.
        const uint64_t tiles = static_cast<uint64_t>(tilesM) * static_cast<uint64_t>(tilesN);
        splits = static_cast<int>(std::min<uint64_t>(104 / tiles, static_cast<uint64_t>(ceil_div(k, 896))));
    }
    // The integer division gives 0 above 104 tiles and 1 from 53 to 104, and both mean no split. A
    // split therefore needs at most 52 tiles and k > 896.
    const bool split = splits >= 2;
    // Rounded up so that the slices cover k: 2000 over 3 slices gives 667, 667 and 666. An unsplit
    // launch records 0.
    const int kslice = split ? ceil_div(k, splits) : 0;
    const std::string name = SelectZqkKernel("Zqk_zgemm_cn_32x16x224_1m1n1k_256t", Batched, is_zero(*beta),
                                             split ? ZQBLASLT_SPLITK_ATOMIC : ZQBLASLT_SPLITK_NONE);
    ZQBLASLT_LOG(2, "Kernel name: %s, splitkNum: %d\n", name.c_str(), splits);
    const zqFunction_t kernel = FindModuleKernel(name);
    if (kernel == nullptr)
        return optimised::taken(ZQBLAS_STATUS_NOT_SUPPORTED);  // before C is prescaled
    // The slices add atomically into the same elements of C, so beta has to be applied once, ahead
    // of them all. The scaling is enqueued on the handle's stream, the one the launch uses, so it
    // finishes before the first slice adds.
    if (split) {
        if (const zqError_t e = zqblas::CalcBetaMultiDst<T, TD*, TD*, T, 0>(
                handle->call_stream(), C, C, m, n, ldc, ldc, offsetC, offsetC, strideC, strideC, *beta, 1,
                ZQBLAS_FILL_MODE_FULL, false);
            e != zqSuccess)
            return optimised::taken(get_zqblas_status_for_zq_status(e));
    }
    const optimised::FullKernelProduct<T, TA, TD> p{handle, transa, transb, m, n, k, alpha, A, lda, strideA, offsetA,
                                                    B, ldb, strideB, offsetB, beta, C, ldc, strideC, offsetC,
                                                    batchCount};
    // One z layer per slice when k is split, otherwise one per product of the batch.
    const dim3 grid(static_cast<unsigned>(tilesM), static_cast<unsigned>(tilesN),
                    static_cast<unsigned>(split ? splits : batchCount));
    return optimised::taken(
        optimised::launch_full_kernel<T>(handle, kernel, grid, p.record(m, n, k, kslice), *alpha, *beta));
}

// The two operand forms: plain pointers with strides, and arrays of pointers, one per product of
// the batch.
template GemmKernelStatus DealWithFP64ComplexKernelOpt<false, double2, const double2, double2>(
    zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, int, const double2*, const double2*, int,
    long long, long long, const double2*, int, long long, long long, const double2*, double2*, int, long long,
    long long, int);
template GemmKernelStatus DealWithFP64ComplexKernelOpt<true, double2, const double2* const, double2* const>(
    zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, int, const double2*, const double2* const*, int,
    long long, long long, const double2* const*, int, long long, long long, const double2*, double2* const*, int,
    long long, long long, int);

}  // namespace zqblaslt
