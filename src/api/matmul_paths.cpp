// The bodies of the services that are not built yet, behind the headers the
// dispatcher calls. Each reports its call (see matmul_seam.h) and answers
// ZQBLAS_STATUS_NOT_SUPPORTED; when a service lands, its body leaves this file.
#include <initializer_list>
#include <string>
#include <utility>

#include "api/matmul_seam.h"
#include "context/handle.h"
#include "fused/bias_act/flexible_bias.h"
#include "fused/bias_act/relu_gelu_bias.h"
#include "fused/int8_quant/int8_quant.h"
#include "gemm/gemmex.h"
#include "gemm/mixed/gemmex_rows.h"

namespace zqblaslt {

namespace {

std::string flag_name(const char* service, std::initializer_list<long> values)
{
    std::string name = std::string(service) + "<";
    const char* sep = "";
    for (long v : values) {
        name += sep;
        name += std::to_string(v);
        sep = ", ";
    }
    return name + ">";
}

SeamCall with_handle(std::string seam, zqblasLtContext* handle)
{
    SeamCall call;
    call.seam = std::move(seam);
    call.handle = handle;
    call.math_mode = handle != nullptr ? static_cast<int>(handle->math_mode) : -1;
    return call;
}

}  // namespace

// ---------------------------------------------------------------- GEMM
bool gemmex_calls_observed()
{
    return observe_built_services();
}

zqblasStatus_t gemmex_unbuilt_row(const char* instance, zqblasLtContext* handle, zqblasOperation_t transa,
                                  zqblasOperation_t transb, int m, int n, int k, const void* alpha, const void* A,
                                  long long offsetA, int lda, long long strideA, const void* B, long long offsetB,
                                  int ldb, long long strideB, const void* beta, const void* C, long long offsetC,
                                  int ldc, long long strideC, void* D, long long offsetD, int ldd, long long strideD,
                                  int batchCount, tovaDataType_t Ctype, zqblasComputeType_t computeType,
                                  _zqblaslt_impl_matmul_desc* matmulDesc)
{
    SeamCall call = with_handle(instance, handle);
    call.opA = transa, call.opB = transb, call.m = m, call.n = n, call.k = k;
    call.alpha = alpha, call.beta = beta, call.A = A, call.B = B, call.C = C, call.D = D;
    call.offsetA = offsetA, call.offsetB = offsetB, call.offsetC = offsetC, call.offsetD = offsetD;
    call.lda = lda, call.ldb = ldb, call.ldc = ldc, call.ldd = ldd;
    call.strideA = strideA, call.strideB = strideB, call.strideC = strideC, call.strideD = strideD;
    call.batchCount = batchCount, call.Ctype = Ctype, call.compute = computeType, call.desc = matmulDesc;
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

zqblasStatus_t matmul_relu_gelu_bias(zqblasLtContext& handle, zqblasOperation_t opA, zqblasOperation_t opB, int m,
                                     int n, int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda,
                                     long strideA, const void* B, tovaDataType_t Btype, int ldb, long strideB,
                                     const void* beta, const void* C, tovaDataType_t Ctype, int ldc, long strideC,
                                     void* D, int ldd, long strideD, const void* bias, long biasBatchStride,
                                     long batchCount, zqblasComputeType_t computeType, zqblasLtEpilogue_t epilogue,
                                     bool betaIsZero)
{
    SeamCall call = fused_call("zqblaslt_matmul_relu_gelu_bias", handle, opA, opB, m, n, k, alpha, A, Atype, lda,
                               strideA, B, Btype, ldb, strideB, beta, C, Ctype, ldc, strideC, D, ldd, strideD, bias,
                               biasBatchStride, batchCount, computeType, epilogue);
    call.betaIsZero = betaIsZero;
    return report_unbuilt(std::move(call));
}

zqblasStatus_t matmul_int8_quant(zqblasLtContext& handle, zqblasOperation_t opA, zqblasOperation_t opB, int m, int n,
                                 int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, long strideA,
                                 const void* B, tovaDataType_t Btype, int ldb, long strideB, const void* beta,
                                 const void* C, tovaDataType_t Ctype, int ldc, long strideC, void* D, int ldd,
                                 long strideD, const void* bias, long biasBatchStride, zqblasLtBiasMode_t biasMode,
                                 long ldbias, bool isAlphaVector, long alphaVectorBatchStride, float outScale,
                                 long batchCount, zqblasComputeType_t computeType, zqblasLtEpilogue_t epilogue)
{
    SeamCall call = fused_call("zqblaslt_matmul_int8_quant", handle, opA, opB, m, n, k, alpha, A, Atype, lda, strideA,
                               B, Btype, ldb, strideB, beta, C, Ctype, ldc, strideC, D, ldd, strideD, bias,
                               biasBatchStride, batchCount, computeType, epilogue);
    call.biasMode = biasMode, call.ldbias = ldbias;
    call.isAlphaVector = isAlphaVector, call.alphaVectorBatchStride = alphaVectorBatchStride;
    call.outScale = outScale;
    return report_unbuilt(std::move(call));
}

// ---------------------------------------------------------------- flexible-bias epilogue
bool flexible_bias_launchers_built()
{
    SeamCall call;
    call.seam = "FlexibleBiasLaunchersBuilt";
    return report_unbuilt(std::move(call)) == ZQBLAS_STATUS_SUCCESS;
}

namespace {

SeamCall launcher_call(std::string seam, void* C, long m, long n, tovaDataType_t Ctype, long ldc, long strideC,
                       int batchCount, void* bias, long biasBatchStride, zqStream_t stream)
{
    SeamCall call;
    call.seam = std::move(seam);
    call.C = C, call.D = C, call.m = m, call.n = n, call.Ctype = Ctype, call.ldc = ldc, call.strideC = strideC;
    call.batchCount = batchCount, call.bias = bias, call.biasBatchStride = biasBatchStride, call.stream = stream;
    return call;
}

}  // namespace

template <int Act>
void add_flexible_bias_act_forward(void* C, long m, long n, tovaDataType_t Ctype, long ldc, long strideC,
                                   int batchCount, void* bias, tovaDataType_t biasType, long biasBatchStride,
                                   long ldbias, unsigned biasMode, void* coef, tovaDataType_t coefType,
                                   zqStream_t stream)
{
    SeamCall call = launcher_call(flag_name("AddFlexibleBiasActForward", {Act}), C, m, n, Ctype, ldc, strideC,
                                  batchCount, bias, biasBatchStride, stream);
    call.biasType = biasType, call.ldbias = ldbias, call.biasMode = static_cast<int>(biasMode);
    call.coef = coef, call.coefType = coefType;
    report_unbuilt(std::move(call));
}

template void add_flexible_bias_act_forward<0>(void*, long, long, tovaDataType_t, long, long, int, void*,
                                               tovaDataType_t, long, long, unsigned, void*, tovaDataType_t,
                                               zqStream_t);
template void add_flexible_bias_act_forward<1>(void*, long, long, tovaDataType_t, long, long, int, void*,
                                               tovaDataType_t, long, long, unsigned, void*, tovaDataType_t,
                                               zqStream_t);
template void add_flexible_bias_act_forward<2>(void*, long, long, tovaDataType_t, long, long, int, void*,
                                               tovaDataType_t, long, long, unsigned, void*, tovaDataType_t,
                                               zqStream_t);
template void add_flexible_bias_act_forward<3>(void*, long, long, tovaDataType_t, long, long, int, void*,
                                               tovaDataType_t, long, long, unsigned, void*, tovaDataType_t,
                                               zqStream_t);

}  // namespace zqblaslt
