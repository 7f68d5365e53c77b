#include "fused/int8_quant/int8_quant.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <zq_int8_quant_record.h>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "epilogue/launch_outcome.h"
#include "fused/int8_quant/int8_kernel_name.h"
#include "fused/int8_quant/quant_epilogue.h"
#include "gemm/gemmex.h"
#include "launch/module_kernel_launch.h"

namespace zqblaslt {
namespace {

// A stream-ordered allocation, freed behind the work enqueued while it lived
// (also when a kernel name cannot be built).
struct StreamAllocation {
    void* ptr;
    ZQstream_st* stream;
    StreamAllocation(void* p, ZQstream_st* s) : ptr(p), stream(s) {}
    StreamAllocation(const StreamAllocation&) = delete;
    StreamAllocation& operator=(const StreamAllocation&) = delete;
    ~StreamAllocation()
    {
        if (ptr != nullptr)
            zqFreeAsync(ptr, stream);
    }
};

// Activation of the fused kernels from the epilogue's bits: ReLU wins over GELU, GELU over hardswish.
zqblasLtActType_t fused_activation(zqblasLtEpilogue_t epilogue)
{
    const auto bits = static_cast<uint32_t>(epilogue);
    if (bits & 0x2u)
        return ZQBLASLT_ACT_RELU;
    if (bits & 0x20u)
        return ZQBLASLT_ACT_GELU;
    if (bits & 0x10000u)
        return ZQBLASLT_ACT_HARDSWISH;
    return ZQBLASLT_ACT_NONE;
}

// The fused kernels compute int8 A and B into int32 sums, one batch, in
// COMPUTE_32I, and take the bias matrix's leading dimension as a signed 32-bit
// value: a larger one would be read as another (negative) distance, so the
// default route, which addresses the matrix in 64 bits, serves it.
bool fused_types_served(const Int8QuantRequest& r)
{
    return r.batchCount == 1 && r.compute == ZQBLAS_COMPUTE_32I && r.Atype == R_8I && r.Btype == R_8I &&
           r.Ctype == R_32I && r.ldbias >= 0 && r.ldbias <= INT32_MAX;
}

// Names the kernel, logs its geometry and launches it with its 160-byte
// argument block. 15 when the module lacks the kernel, so that the default
// route serves the request instead.
zqblasStatus_t launch_fused(const Int8QuantRequest& r, const char* base, unsigned tileM)
{
    const std::string name = SelectExtI8GemmOptKernel(
        base, false, true, false, r.Atype, r.Ctype, ZQBLAS_COMPUTE_32I, ZQBLASLT_SPLITK_NONE, r.biasMode,
        fused_activation(r.epilogue), r.isAlphaVector ? ZQBLASLT_QUANT_MODE_ALPHA_VECTOR : ZQBLASLT_QUANT_MODE_SCALAR);
    const dim3 grid((r.m - 1) / static_cast<int>(tileM) + 1, (r.n - 1) / 128 + 1, 1);
    ZQBLASLT_LOG(1, "Kernel name: %s, gridx: %u, gridy: %u, gridz: %u\n", name.c_str(), grid.x, grid.y, 1u);
    zqrec::GemmInt8QuantRecord record;
    record.head = zqrec::GemmRecordHead{.A = r.A,
                                        .B = r.B,
                                        .m = r.m,
                                        .n = r.n,
                                        .lda = r.lda,
                                        .ldb = r.ldb,
                                        .k = r.k,
                                        .strideA = r.strideA,
                                        .strideB = r.strideB,
                                        .C = r.C,
                                        .D = r.D,
                                        .strideC = r.strideC,
                                        .strideD = r.strideD,
                                        .ldc = r.ldc,
                                        .ldd = r.ldc};  // the result takes C's layout
    record.alpha = static_cast<const float*>(r.alpha);
    record.bias = static_cast<const float*>(r.bias);
    record.ldbias = static_cast<int32_t>(r.ldbias);  // in range: fused_types_served
    record.out_scale = r.outScale;
    return LaunchModuleKernel(name, grid, dim3(256, 1, 1), 0, r.handle.call_stream(), record);
}

zqblasStatus_t refuse(const char* route)
{
    ZQBLASLT_LOG(2, "%s() does not support this combination of opA, opB, m and k.\n", route);
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}

zqblasStatus_t finish_fused(const char* route, zqblasStatus_t launched)
{
    if (launched == ZQBLAS_STATUS_SUCCESS)
        ZQBLASLT_LOG(2, "call %s() successfully.\n", route);
    return launched;
}

zqblasStatus_t int8_quant_kelp10(const Int8QuantRequest& r)
{
    constexpr const char* route = "zqblaslt_matmul_int8_quant_Kelp10";
    if (!fused_types_served(r))
        return refuse(route);
    if (r.opA == ZQBLAS_OP_N && r.opB == ZQBLAS_OP_N && r.k % 8 == 0 && r.m % 4 == 0)
        return finish_fused(route, launch_fused(r, "Zqk_i8gemm_flexible_bias_nn_256x128x128_4m1n8k_256t", 256));
    if (r.opA == ZQBLAS_OP_T && r.opB == ZQBLAS_OP_N && r.k % 16 == 0 && r.m % 4 == 0)
        return finish_fused(route, launch_fused(r, "Zqk_i8gemm_flexible_bias_tn_128x128x256_4m1n16k_256t", 128));
    return refuse(route);
}

zqblasStatus_t int8_quant_kelp15(const Int8QuantRequest& r)
{
    constexpr const char* route = "zqblaslt_matmul_int8_quant_Kelp15";
    if (r.opA != ZQBLAS_OP_N || r.opB != ZQBLAS_OP_N || r.m % 4 != 0 || r.k % 4 != 0 || !fused_types_served(r))
        return refuse(route);
    const char* base = r.m % 8 == 0 && r.k % 16 == 0 ? "Zqk_i8gemm_nn_128x128x512_8m1n16k_256t_stage4_q200"
                                                     : "Zqk_i8gemm_nn_128x128x512_4m1n4k_256t_stage4_q200";
    return finish_fused(route, launch_fused(r, base, 128));
}

// Bytes of the int32 temporary: batches of ldc x n elements, strideC apart
// (at least one matrix apart). Zero when the size has no 64-bit value.
int64_t temporary_bytes(const Int8QuantRequest& r)
{
    const int64_t matrix = int64_t{r.ldc} * r.n;  // both 32-bit: no overflow
    int64_t spread = 0, elements = 0, bytes = 0;
    if (r.batchCount < 1 || __builtin_mul_overflow(r.batchCount - 1, std::max<int64_t>(r.strideC, matrix), &spread) ||
        __builtin_add_overflow(spread, matrix, &elements) || __builtin_mul_overflow(elements, int64_t{4}, &bytes))
        return 0;
    return bytes;
}

// The GEMM into an int32 temporary, then the quantising epilogue into C; the
// allocation, both kernels and the free go on the handle's stream in this order.
zqblasStatus_t int8_quant_default(const Int8QuantRequest& r)
{
    // An empty product has nothing to compute or write: no temporary (it
    // would have no elements), no GEMM, no quantiser.
    if (r.m == 0 || r.n == 0 || r.batchCount == 0)
        return ZQBLAS_STATUS_SUCCESS;
    ZQstream_st* stream = r.handle.call_stream();
    const int64_t bytes = temporary_bytes(r);
    if (bytes == 0) {
        ZQBLASLT_LOG(4, "the int32 temporary of %ld batches %ld elements apart has no 64-bit size\n", r.batchCount,
                     r.strideC);
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    void* temp = nullptr;
    if (const zqError_t e = zqMallocAsync(&temp, static_cast<size_t>(bytes), stream); e != zqSuccess)
        return get_zqblas_status_for_zq_status(e);

    const int32_t one = 1;
    const zqblasStatus_t gemm = gemm_strided_batched_ex(
        &r.handle, r.opA, r.opB, r.m, r.n, r.k, &one, r.A, r.Atype, r.lda, r.strideA, r.B, r.Btype, r.ldb, r.strideB,
        r.beta, temp, r.Ctype, r.ldc, r.strideC, static_cast<int>(r.batchCount), r.compute, ZQBLAS_GEMM_DEFAULT);
    if (gemm != ZQBLAS_STATUS_SUCCESS) {
        ZQBLASLT_LOG(4, "failed to call zqblasLtGemmStridedBatchedEx()\n");
        zqFreeAsync(temp, stream);
        return gemm;
    }
    ZQBLASLT_LOG(1, "success to call zqblasLtGemmStridedBatchedEx()\n");

    decltype(&AddFlexibleBiasActQuantInt8<0>) quantise = nullptr;
    switch (static_cast<uint32_t>(r.epilogue)) {
    case ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS: quantise = AddFlexibleBiasActQuantInt8<0>; break;
    case ZQBLASLT_EPILOGUE_INT8_QUANT_RELU_FLEXIBLE_BIAS: quantise = AddFlexibleBiasActQuantInt8<1>; break;
    case ZQBLASLT_EPILOGUE_INT8_QUANT_GELU_FLEXIBLE_BIAS: quantise = AddFlexibleBiasActQuantInt8<2>; break;
    case ZQBLASLT_EPILOGUE_INT8_QUANT_HARDSWISH_FLEXIBLE_BIAS: quantise = AddFlexibleBiasActQuantInt8<3>; break;
    default:
        ZQBLASLT_LOG(4, "Invalid epilogue: %d\n", static_cast<int>(r.epilogue));
        zqFreeAsync(temp, stream);
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // The launcher answers nothing: a quantiser the runtime refused is kept here.
    epilogue::LaunchOutcome outcome;
    quantise(r.D, r.alpha, r.isAlphaVector, r.alphaVectorBatchStride, temp, r.m, r.n, r.ldc, r.strideC,
             static_cast<int>(r.batchCount), r.bias, r.biasBatchStride, r.ldbias, static_cast<unsigned>(r.biasMode),
             r.outScale, stream);
    zqFreeAsync(temp, stream);
    return outcome.status();
}

}  // namespace

zqblasStatus_t matmul_int8_quant(const Int8QuantRequest& request, Int8QuantRoute route)
{
    // Every route writes the result through C with C's leading dimension.
    if (request.C != request.D || request.ldc != request.ldd) {
        ZQBLASLT_LOG(4, "out-of-place GEMM is unsupported\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // The kernels read alpha on the device: one value given on the host goes to
    // device memory for the request, freed in stream order after the last kernel.
    ZQstream_st* stream = request.handle.call_stream();
    StreamAllocation deviceAlpha{nullptr, stream};
    Int8QuantRequest r = request;
    if (!r.isAlphaVector) {
        zqError_t e = zqMallocAsync(&deviceAlpha.ptr, sizeof(float), stream);
        if (e == zqSuccess)
            e = zqMemcpyAsync(deviceAlpha.ptr, r.alpha, sizeof(float), zqMemcpyHostToDevice, stream);
        if (e != zqSuccess)
            return get_zqblas_status_for_zq_status(e);
        r.alpha = deviceAlpha.ptr;
    }
    switch (route) {
    case Int8QuantRoute::kelp10: return int8_quant_kelp10(r);
    case Int8QuantRoute::kelp15: return int8_quant_kelp15(r);
    case Int8QuantRoute::fallback: return int8_quant_default(r);
    case Int8QuantRoute::by_device: break;
    }
    zqblasStatus_t status = ZQBLAS_STATUS_NOT_SUPPORTED;
    if (r.handle.cc_major == 15)
        status = int8_quant_kelp15(r);
    else if (r.handle.cc_major == 10)
        status = int8_quant_kelp10(r);
    if (status == ZQBLAS_STATUS_NOT_SUPPORTED)
        status = int8_quant_default(r);
    return status;
}

}  // namespace zqblaslt
