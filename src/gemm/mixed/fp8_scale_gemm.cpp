/*
 * Launches one module kernel for a block-scaled fp8 product. The descriptor's scale modes pick a
 * base name, the name is completed for the output type, and a record of operands, scalars, scales
 * and bias goes to the handle's stream. The long argument list of LaunchScaleGemmQ200 is only
 * packed into a request for run_scale_gemm, which does the work.
 */
#include "gemm/mixed/fp8_scale_gemm.h"

#include <cstdint>
#include <string>

#include <zq_gemm_record.h>

#include "common/log.h"
#include "context/handle.h"
#include "context/matmul_desc.h"
#include "gemm/core/gemm_record.h"
#include "gemm/core/operand_record.h"
#include "gemm/names/kernel_names.h"

namespace zqblaslt {

const char* scale_gemm_base_name(const _zqblaslt_impl_matmul_desc& desc)
{
    // Both kernels need this mode for B, so it is settled first and only A's mode chooses between
    // them.
    if (desc.B_scale_mode != ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F)
        return nullptr;
    if (desc.A_scale_mode == ZQBLASLT_MATMUL_MATRIX_SCALE_BLK128x128_32F)
        return "Zqk_scale_2D1D_f8gemm_tn_256x128x256_4m1n16k_512t";
    if (desc.A_scale_mode == ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F)
        return "Zqk_scale_1D1D_f8gemm_tn_256x128x256_4m4n16k_512t";
    return nullptr;
}

template <bool Batched, class Ti, class To, class Tc, class TA, class TD>
zqblasStatus_t LaunchScaleGemmQ200(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb,
                                   int m, int n, int k, const Tc* alpha, TA* A, long long offsetA, int lda,
                                   long long strideA, TA* B, long long offsetB, int ldb, long long strideB,
                                   const Tc* beta, const To* C, long long offsetC, int ldc, long long strideC, TD* D,
                                   long long offsetD, int ldd, long long strideD, int batchCount,
                                   tovaDataType_t Ctype, zqblasComputeType_t computeType,
                                   _zqblaslt_impl_matmul_desc* matmulDesc)
{
    // Instantiating the pointer-array form stops the build here.
    static_assert(!Batched, "strided form");
    return run_scale_gemm(GemmRequest<false, Ti, To, Tc>{
        .handle = handle, .transa = transa, .transb = transb, .m = m, .n = n, .k = k, .alpha = alpha, .beta = beta,
        .A = {A, offsetA, lda, strideA}, .B = {B, offsetB, ldb, strideB}, .C = {C, offsetC, ldc, strideC},
        .D = {D, offsetD, ldd, strideD}, .batchCount = batchCount, .Ctype = Ctype, .compute = computeType,
        .desc = matmulDesc});
}

template <class To>
zqblasStatus_t run_scale_gemm(const GemmRequest<false, __tova_fp8_e4m3, To, float>& r)
{
    ZQBLASLT_LOG(2, "using LaunchScaleGemmQ200U.\n");
    // A null descriptor and an unsupported mode pair both end as a null base, so past the return
    // below desc can be dereferenced.
    const char* base = r.desc != nullptr ? scale_gemm_base_name(*r.desc) : nullptr;
    if (base == nullptr)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    // The output type comes from the run-time r.Ctype, not from To, so the two must agree.
    const std::string name = SelectMixGemmOptKernel(base, false, R_8F_E4M3, r.Ctype, ZQBLAS_COMPUTE_32F,
                                                    ZQBLASLT_SPLITK_NONE, ZQBLASLT_EPILOGUE_DEFAULT);
    zqrec::GemmFp8Record record;
    record.body.head = operand_record(r);
    record.body.bias = r.desc->bias_pointer;
    record.body.strideBias = r.desc->bias_batch_stride;
    // Both scalars are read on the host at launch, so alpha and beta must be non-null host
    // pointers.
    record.body.alpha = *r.alpha;
    record.body.beta = *r.beta;
    record.scaleA = static_cast<const float*>(r.desc->scaleA);
    record.scaleB = static_cast<const float*>(r.desc->scaleB);
    // Every member of an unfolded batch gets its own grid layer.
    const dim3 grid(static_cast<unsigned>((r.m - 1) / 256 + 1), static_cast<unsigned>((r.n - 1) / 128 + 1),
                    static_cast<unsigned>(r.batchCount));
    // The tile counts round up: m = 300, n = 128 and batchCount = 2 give a grid of (2, 1, 2),
    // since 299 / 256 + 1 = 2 and 127 / 128 + 1 = 1.
    return LaunchModuleKernel(name, grid, dim3(512, 1, 1), 0, r.handle->call_stream(), record);
}

// The empty first argument drops the header's extern, which turns the same declaration into the
// instance's definition.
#define ZQ_SCALE_GEMM_INSTANCE(To) ZQ_SCALE_GEMM_DECLARE(, To)
ZQ_SCALE_GEMM_INSTANCE(float)
ZQ_SCALE_GEMM_INSTANCE(__tova_bfloat16)
#undef ZQ_SCALE_GEMM_INSTANCE

}  // namespace zqblaslt
