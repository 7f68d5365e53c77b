// The tf32 paths of single precision in math mode 3 taken before the GEMV and
// split-k steps: a single column on the built-in tf32 matrix-vector kernel,
// small-m shapes on the tf32 full kernels with a reduction split of k, and the
// shapes of the tf32 high-level database on the built-in unaligned kernels.
#include <string>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "gemm/builtin/cpp_gemm_1m1n1k.h"
#include "gemm/core/scalar_tests.h"
#include "gemm/names/kernel_names.h"
#include "gemm/optimised/full_kernel_launch.h"
#include "gemm/optimised/tf32_gemv_kernel.h"
#include "gemm/splitk/splitk_database.h"
#include "kernsel/tile_repositories.h"

namespace zqblaslt {

// Answers {} for a shape it does not take and leaves it to the caller. The caller must have
// established n == 1, since n is neither named nor tested here; B and C come without leading
// dimensions because one column needs none. Once the shape passes, the product counts as taken
// even if the launch fails.
GemmKernelStatus DealTF32WithGemvHighLevelNN(zqblasLtContext* handle, zqblasOperation_t transa,
                                             zqblasOperation_t transb, int m, int /*n: 1*/, int k, float alpha,
                                             const float* A, int lda, const float* B, float beta, float* C)
{
    // m must be a multiple of 4 because each kernel thread owns four consecutive rows. The last
    // test turns away m <= 2048 combined with k >= 4096: m = 1024, k = 8192 is declined, while m =
    // 4096, k = 8192 and m = 1024, k = 2048 go on.
    if (transa != ZQBLAS_OP_N || transb != ZQBLAS_OP_N || m % 4 != 0 || k % 4 != 0 || !(m > 2048 || k < 4096))
        return {};
    ZQBLASLT_LOG(2, "TF32 n == 1 with Kernel name: sgemvn_kernel\n");
    // y = C, x = B: C = alpha * A * B (+ beta * C) over the k columns of A.
    return {true, get_zqblas_status_for_zq_status(static_cast<zqError_t>(
                      LaunchTf32GemvKernel(handle->call_stream(), m, k, alpha, A, lda, B, 1, beta, C, 1)))};
}

GemmKernelStatus zqblasGemm_tf32_splitk_opt_full_kernel(zqblasLtContext* handle, zqblasOperation_t transa,
                                                        zqblasOperation_t transb, int m, int n, int k,
                                                        const float* alpha, const float* A, int lda,
                                                        long long strideA, long long offsetA, const float* B, int ldb,
                                                        long long strideB, long long offsetB, const float* beta,
                                                        float* C, int ldc, long long strideC, long long offsetC,
                                                        int batchCount)
{
    if (transa != ZQBLAS_OP_N || transb == ZQBLAS_OP_N)
        return {};
    const bool smallM = (m == 3 && n == 64 && (k == 16000 || k == 4800)) || (m == 5 && n == 64 && k == 168960) ||
                        (m == 7 && n == 64 && k == 64000);
    const bool deep = m == 16 && n == 5 && k >= 9000;
    if (!smallM && !deep)
        return {};
    // The tile goes both into the name lookup and into the launch, so the two must agree. The
    // slices come from k alone: k = 16000 gives kslice = ceil(16000 / 104) = 154 and ceil(16000 /
    // 154) = 104 slices.
    const int tileM = smallM ? 128 : 256;
    const std::string name =
        SelectGemmKernelName<float>("Zqk_tf32gemm_full_1m1n1k_xt", Kernsel::stf32gemmFullRepoTest,
                                    optimised::kBlockSize, tileM, 128, ZQBLAS_OP_N, transb, is_zero(*beta), false,
                                    ZQBLASLT_SPLITK_REDUCTION, false);
    if (name.empty())
        return {};
    ZQBLASLT_LOG(2, "tf32 use full kernel with splitk and Kernel name: %s\n", name.c_str());
    // Filled by position: each operand is pointer, leading dimension, stride, offset. Stride and
    // offset are both long long, so swapping them would still compile.
    const optimised::FullKernelProduct<float, const float, float> p{
        handle, transa,  transb, m,       n,    k,   alpha,   A,       lda,     strideA, offsetA,
        B,      ldb,     strideB, offsetB, beta, C,   ldc,     strideC, offsetC, batchCount};
    return optimised::reduction_split_k(p, name, tileM, 128);
}

GemmKernelStatus Tf32HighLevelSplitkRoad(const GemmRequest<false, float, float, float>& r)
{
    HighLevelKernelInfo info;
    KernelSplitkDBManage::search(info, r.transa, r.transb, r.m, r.n, r.k, R_32F, ZQBLAS_TF32_TENSOR_OP_MATH);
    // An empty cfg means the database has no entry for this shape, so nothing has been launched
    // and the product is still open to other paths.
    if (info.cfg.empty())
        return {};
    const TypedOperand<float>& C = r.D;  // in place
    // C is passed twice, as the input and as the output, because the product is in place. The
    // number of k slices is the database's, not computed here.
    const zqblasStatus_t status = LaunchCppGemm_1m1n1k<false, float, float, float, const float, float>(
        r.handle, r.transa, r.transb, r.m, r.n, r.k, r.alpha, r.A.data, r.A.offset, r.A.ld, r.A.stride, r.B.data,
        r.B.offset, r.B.ld, r.B.stride, r.beta, C.data, C.offset, C.ld, C.stride, C.data, C.offset, C.ld, C.stride,
        r.batchCount, R_32F, ZQBLAS_COMPUTE_32F_FAST_TF32, info.splitk_num, nullptr);
    return {true, status};
}

}  // namespace zqblaslt
