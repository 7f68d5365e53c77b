// The bodies of the services that are not built yet, behind the headers the
// dispatcher calls. Each reports its call (see matmul_seam.h) and answers
// ZQBLAS_STATUS_NOT_SUPPORTED; when a service lands, its body leaves this file.
#include <string>
#include <utility>

#include "api/matmul_seam.h"
#include "context/handle.h"
#include "fused/bias_act/relu_gelu_bias.h"
#include "gemm/gemmex.h"
#include "gemm/mixed/gemmex_rows.h"

namespace zqblaslt {

namespace {

// Starts a record with the fields both kinds of service share; the callers fill in the rest, and
// what they leave out keeps SeamCall's defaults.
SeamCall with_handle(std::string seam, zqblasLtContext* handle)
{
    SeamCall call;
    call.seam = std::move(seam);
    call.handle = handle;
    // gemmex_unbuilt_row passes its handle pointer on unchecked, so null has to be handled here.
    // It gives -1, the same value as the field's default.
    call.math_mode = handle != nullptr ? static_cast<int>(handle->call_math_mode()) : -1;
    return call;
}

}  // namespace

// ---------------------------------------------------------------- GEMM
bool gemmex_calls_observed()
{
    // The same switch serves relu_gelu_bias_calls_observed, so GEMM and fused calls are observed
    // together or not at all.
    return observe_built_services();
}

// Atype, Btype and epilogue are not parameters, so they stay at -1, -1 and 0 in the record; the
// input types can be told only from the instance name.
zqblasStatus_t gemmex_unbuilt_row(const char* instance, zqblasLtContext* handle, zqblasOperation_t transa,
                                  zqblasOperation_t transb, int m, int n, int k, const void* alpha, const void* A,
                                  long long offsetA, int lda, long long strideA, const void* B, long long offsetB,
                                  int ldb, long long strideB, const void* beta, const void* C, long long offsetC,
                                  int ldc, long long strideC, void* D, long long offsetD, int ldd, long long strideD,
                                  int batchCount, tovaDataType_t Ctype, zqblasComputeType_t computeType,
                                  _zqblaslt_impl_matmul_desc* matmulDesc)
{
    // The name is copied into a std::string, so instance must not be null.
    SeamCall call = with_handle(instance, handle);
    call.opA = transa, call.opB = transb, call.m = m, call.n = n, call.k = k;
    call.alpha = alpha, call.beta = beta, call.A = A, call.B = B, call.C = C, call.D = D;
    call.offsetA = offsetA, call.offsetB = offsetB, call.offsetC = offsetC, call.offsetD = offsetD;
    call.lda = lda, call.ldb = ldb, call.ldc = ldc, call.ldd = ldd;
    call.strideA = strideA, call.strideB = strideB, call.strideC = strideC, call.strideD = strideD;
    // Operands, scalars and descriptor are recorded as bare pointers, not copied, so the record is
    // good only while the caller's objects live.
    call.batchCount = batchCount, call.Ctype = Ctype, call.compute = computeType, call.desc = matmulDesc;
    // The record is given up to report_unbuilt, whose answer becomes the status of the call; call
    // must not be read afterwards.
    return report_unbuilt(std::move(call));
}

// ---------------------------------------------------------------- fused operations
namespace {

// The operands common to the fused services.
SeamCall fused_call(const char* seam, zqblasLtContext& handle, zqblasOperation_t opA, zqblasOperation_t opB, int m,
                    int n, int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, long strideA,
                    const void* B, tovaDataType_t Btype, int ldb, long strideB, const void* beta, const void* C,
                    tovaDataType_t Ctype, int ldc, long strideC, void* D, int ldd, long strideD, const void* bias,
                    long biasBatchStride, long batchCount, zqblasComputeType_t computeType,
                    zqblasLtEpilogue_t epilogue)
{
    // The handle arrives as a reference, so the math mode is always read here. Offsets stay 0 and
    // biasType stays -1, since neither is a parameter; SeamCall has no field for D's type.
    SeamCall call = with_handle(seam, &handle);
    call.opA = opA, call.opB = opB, call.m = m, call.n = n, call.k = k;
    call.alpha = alpha, call.beta = beta, call.A = A, call.B = B, call.C = C, call.D = D;
    call.Atype = Atype, call.Btype = Btype, call.Ctype = Ctype;
    call.lda = lda, call.ldb = ldb, call.ldc = ldc, call.ldd = ldd;
    call.strideA = strideA, call.strideB = strideB, call.strideC = strideC, call.strideD = strideD;
    call.bias = bias, call.biasBatchStride = biasBatchStride;
    call.batchCount = batchCount, call.compute = computeType, call.epilogue = epilogue;
    return call;
}

}  // namespace

bool relu_gelu_bias_calls_observed()
{
    return observe_built_services();
}

// The parameter list comes from the macro, and the body uses its names directly: renaming or
// dropping a parameter there means changing this call too.
zqblasStatus_t relu_gelu_bias_observed_call(ZQ_RELU_GELU_BIAS_PARAMS)
{
    SeamCall call = fused_call("zqblaslt_matmul_relu_gelu_bias", handle, opA, opB, m, n, k, alpha, A, Atype, lda,
                               strideA, B, Btype, ldb, strideB, beta, C, Ctype, ldc, strideC, D, ldd, strideD, bias,
                               biasBatchStride, batchCount, computeType, epilogue);
    // Set separately because fused_call does not take it; without this line the record would show
    // false even for a zero beta.
    call.betaIsZero = betaIsZero;
    return report_unbuilt(std::move(call));
}

}  // namespace zqblaslt
