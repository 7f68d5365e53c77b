/*
 * Packs the flat argument lists of two matmul paths into a GemmProblem and passes it to
 * run_gemmex_by_types, which picks the kernel by types. The default path passes C, beta and the
 * descriptor through. The bias path puts the bias where C would be and passes neither beta nor
 * descriptor. Both send the resulting status through report, which logs the outcome and returns
 * it.
 */
#include "api/matmul_default.h"

#include "common/log.h"
#include "gemm/front/gemmex_type_table.h"

namespace {

// Any status but success logs the unsupported text, whatever the cause, and goes back unchanged,
// so callers should judge by the status and not by the log line.
zqblasStatus_t report(zqblasStatus_t status, const char* unsupported, const char* done)
{
    if (status != ZQBLAS_STATUS_SUCCESS) {
        ZQBLASLT_LOG(2, "%s", unsupported);
        return status;
    }
    ZQBLASLT_LOG(2, "%s", done);
    return ZQBLAS_STATUS_SUCCESS;
}

}  // namespace

// There is no separate type for D: it is written as Ctype, so C and D must share a type even when
// their addresses, leading dimensions and strides differ. The dispatcher calls this with the
// pointer mode set to host, so alpha and beta are host addresses by then.
zqblasStatus_t zqblaslt_matmul_default(zqblasLtContext& handle, zqblasOperation_t opA, zqblasOperation_t opB, long m,
                                       long n, long k, const void* alpha, const void* A, tovaDataType_t Atype,
                                       long lda, long strideA, const void* B, tovaDataType_t Btype, long ldb,
                                       long strideB, const void* beta, const void* C, tovaDataType_t Ctype, long ldc,
                                       long strideC, void* D, long ldd, long strideD, int batchCount,
                                       zqblasComputeType_t computeType, _zqblaslt_impl_matmul_desc* desc)
{
    const zqblaslt::GemmProblem problem{.opA = opA, .opB = opB, .m = m, .n = n, .k = k, .alpha = alpha,
                                        .beta = beta,
                                        .A = {.data = A, .type = Atype, .ld = lda, .stride = strideA},
                                        .B = {.data = B, .type = Btype, .ld = ldb, .stride = strideB},
                                        .C = {.data = C, .type = Ctype, .ld = ldc, .stride = strideC},
                                        .D = {.data = D, .type = Ctype, .ld = ldd, .stride = strideD},
                                        .batchCount = batchCount, .compute = computeType};
    return report(zqblaslt::run_gemmex_by_types(handle, problem, desc, false),
                  "zqblaslt_matmul_default() does not support this combination of Atype, Btype, Ctype and "
                  "compute_type.\n",
                  "call zqblaslt_matmul_default() successfully.\n");
}

// Has no parameter for the bias type, since the bias is read as Dtype; the dispatcher picks this
// path only when the two types match and beta is zero. The caller's C is not passed at all, as a
// zero beta leaves it without effect.
zqblasStatus_t zqblaslt_addmm_with_zero_beta(zqblasLtContext& handle, zqblasOperation_t opA, zqblasOperation_t opB,
                                             long m, long n, long k, const void* alpha, const void* A,
                                             tovaDataType_t Atype, long lda, long strideA, const void* B,
                                             tovaDataType_t Btype, long ldb, long strideB, void* D,
                                             tovaDataType_t Dtype, long ldd, long strideD, const void* bias,
                                             long biasBatchStride, int batchCount, zqblasComputeType_t computeType)
{
    ZQBLASLT_LOG(2, "use out-of-place gemm interface when epilogue is bias-only and beta is zero.\n");
    // The bias takes C's place: ldc 0 repeats it in every column, beta is one.
    const zqblaslt::GemmProblem problem{.opA = opA, .opB = opB, .m = m, .n = n, .k = k, .alpha = alpha,
                                        .beta = nullptr,
                                        .A = {.data = A, .type = Atype, .ld = lda, .stride = strideA},
                                        .B = {.data = B, .type = Btype, .ld = ldb, .stride = strideB},
                                        .C = {.data = bias, .type = Dtype, .ld = 0, .stride = biasBatchStride},
                                        .D = {.data = D, .type = Dtype, .ld = ldd, .stride = strideD},
                                        .batchCount = batchCount, .compute = computeType};
    // The final true goes with the null beta and the bias in C's place; the default path passes
    // false with a real beta. Change these together.
    return report(zqblaslt::run_gemmex_by_types(handle, problem, nullptr, true),
                  "zqblaslt_addmm_with_zero_beta() does not support this combination of Atype, Btype, Ctype and "
                  "compute_type.\n",
                  "call zqblaslt_addmm_with_zero_beta() successfully.\n");
}
