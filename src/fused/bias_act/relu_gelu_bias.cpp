// The fused ReLU/GELU/bias GEMM: one module kernel computes
// D = act(alpha * A * B + beta * C + bias) for 16-bit NN products on devices of
// major 10 and 15. Whatever a variant does not take answers 15 before anything
// is enqueued, so that the matmul falls back to the GEMM and an epilogue launcher.
#include "fused/bias_act/relu_gelu_bias.h"

#include <cstring>
#include <string>

#include <zq_bias_act_record.h>
#include <zq_gemm_record.h>

#include "common/log.h"
#include "context/handle.h"
#include "fused/product_record.h"
#include "gemm/names/kernel_names.h"
#include "kernsel/type_text.h"
#include "launch/module_kernel_launch.h"

namespace zqblaslt {
namespace {

struct Tile {
    const char* config;
    int rows, cols, threads;
};

// Major 10: three shapes have tiles of their own, every other shape the last one.
struct ShapedTile {
    int m, n, k;
    Tile tile;
};
constexpr ShapedTile kKelp10Shapes[] = {
    {3072, 512, 768, {"ext_nn_128x128x128_8m1n8k_256t_4stage", 128, 128, 256}},
    {3072, 195, 768, {"ext_nn_128x64x128_4m1n8k_256t", 128, 64, 256}},
    {5120, 4096, 1280, {"ext_nn_256x160x64_8m1n4k_512t", 256, 160, 512}},
};
constexpr Tile kKelp10Default{"ext_nn_256x128x64_4m1n4k_256t", 256, 128, 256};
constexpr Tile kKelp15Wide{"ext_nn_256x256x128_8m1n8k_512t_stage4_q200", 256, 256, 512};
constexpr Tile kKelp15Narrow{"ext_nn_256x256x128_2m1n2k_512t_stage4_q200", 256, 256, 512};

const Tile& kelp10_tile(int m, int n, int k)
{
    for (const ShapedTile& s : kKelp10Shapes)
        if (s.m == m && s.n == n && s.k == k) return s.tile;
    return kKelp10Default;
}

// NN, with A and B both half or both bf16, and m and k multiples of `align`.
bool shape_taken(zqblasOperation_t opA, zqblasOperation_t opB, int m, int k, tovaDataType_t Atype,
                 tovaDataType_t Btype, int align)
{
    const bool sixteen = (Atype == R_16F && Btype == R_16F) || (Atype == R_16BF && Btype == R_16BF);
    return opA == ZQBLAS_OP_N && opB == ZQBLAS_OP_N && sixteen && m % align == 0 && k % align == 0;
}

// The module has kernels for C of A's type or single precision, with half or
// single-precision scalars. The tags are converted first, so that a code without
// one still throws as the name would.
bool combination_served(tovaDataType_t Atype, tovaDataType_t Ctype, zqblasComputeType_t computeType)
{
    Kernsel::DataType2Str(Atype);
    Kernsel::DataType2Str(Ctype);
    Kernsel::ComputeType2Str(computeType);
    const bool c_served = Ctype == Atype || Ctype == R_32F;
    return c_served && (computeType == ZQBLAS_COMPUTE_16F || computeType == ZQBLAS_COMPUTE_32F);
}

std::string family(tovaDataType_t Atype)
{
    return Atype == R_16BF ? "Zqk_bf16gemm_" : "Zqk_hgemm_";
}

dim3 fused_grid(const GemmProblem& p, const Tile& t)
{
    return dim3(static_cast<unsigned>((p.m - 1) / t.rows + 1), static_cast<unsigned>((p.n - 1) / t.cols + 1),
                static_cast<unsigned>(p.batchCount));
}

// A host scalar as the kernels take it: the float at the pointer for
// COMPUTE_32F, else the two bytes at it as they stand.
template <class S>
S host_scalar(const void* p)
{
    S value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Major 10: head, bias, bias stride, alpha, beta. Major 15: head, bias, bias
// stride, two zero ints (no swizzle, no swap), alpha, beta.
template <class S>
zqblasStatus_t launch_fused(int major, const std::string& name, const dim3& grid, int threads, ZQstream_st* stream,
                            const zqrec::GemmRecordHead& head, const void* bias, long biasBatchStride,
                            const void* alpha, const void* beta)
{
    const dim3 block(static_cast<unsigned>(threads), 1, 1);
    if (major == 10) {
        zqrec::GemmBiasActRecord<S> r;
        r.head = head, r.bias = bias, r.strideBias = biasBatchStride;
        r.alpha = host_scalar<S>(alpha), r.beta = host_scalar<S>(beta);
        return LaunchModuleKernel(name, grid, block, 0, stream, r);
    }
    zqrec::GemmBiasRecord<S> r;
    r.head = head, r.bias = bias, r.strideBias = biasBatchStride;
    r.alpha = host_scalar<S>(alpha), r.beta = host_scalar<S>(beta);
    return LaunchModuleKernel(name, grid, block, 0, stream, r);
}

// Logs the name line, launches, and logs the variant's success line once the
// kernel is enqueued. A name the module lacks answers 15, so the caller's
// fall-back still computes D; a refused launch answers its mapped status.
zqblasStatus_t run_variant(int major, const char* variant, const std::string& name, const Tile& tile,
                           const ReluGeluBiasRequest& r)
{
    const GemmProblem& p = r.product;
    const dim3 grid = fused_grid(p, tile);
    ZQBLASLT_LOG(1, "Kernel name: %s, gridx: %u, gridy: %u, gridz: %u\n", name.c_str(), grid.x, grid.y, grid.z);
    ZQstream_st* const stream = r.handle.call_stream();
    const zqrec::GemmRecordHead head = product_record_head(p);
    const zqblasStatus_t status =
        p.compute == ZQBLAS_COMPUTE_32F
            ? launch_fused<float>(major, name, grid, tile.threads, stream, head, r.bias, r.biasBatchStride, p.alpha,
                                  p.beta)
            : launch_fused<__half>(major, name, grid, tile.threads, stream, head, r.bias, r.biasBatchStride, p.alpha,
                                   p.beta);
    if (status == ZQBLAS_STATUS_SUCCESS) ZQBLASLT_LOG(2, "call %s() successfully.\n", variant);
    return status;
}

zqblasStatus_t refuse(const char* variant)
{
    ZQBLASLT_LOG(2, "%s() does not support this combination of opA, opB, m and k.\n", variant);
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}

}  // namespace

zqblasStatus_t matmul_relu_gelu_bias_Kelp10(const ReluGeluBiasRequest& r)
{
    static constexpr const char* kVariant = "zqblaslt_matmul_relu_gelu_bias_Kelp10";
    const GemmProblem& p = r.product;
    if (!shape_taken(p.opA, p.opB, p.m, p.k, p.A.type, p.B.type, 4) ||
        !combination_served(p.A.type, p.C.type, p.compute))
        return refuse(kVariant);
    const uint32_t bits = static_cast<uint32_t>(r.epilogue);
    const zqblasLtActType_t act = (bits & ZQBLASLT_EPILOGUE_RELU)   ? ZQBLASLT_ACT_RELU
                                  : (bits & ZQBLASLT_EPILOGUE_GELU) ? ZQBLASLT_ACT_GELU
                                                                    : ZQBLASLT_ACT_NONE;
    const zqblasLtBiasMode_t biasMode =
        (bits & ZQBLASLT_EPILOGUE_BIAS) ? ZQBLASLT_BIAS_MODE_ROW : ZQBLASLT_BIAS_MODE_NONE;
    const Tile& tile = kelp10_tile(p.m, p.n, p.k);
    const std::string name = SelectExtFp16GemmOptKernel(family(p.A.type) + tile.config, false, r.betaIsZero, false,
                                                        p.A.type, p.C.type, p.compute, ZQBLASLT_SPLITK_NONE, biasMode,
                                                        act);
    return run_variant(10, kVariant, name, tile, r);
}

zqblasStatus_t matmul_relu_gelu_bias_Kelp15(const ReluGeluBiasRequest& r)
{
    static constexpr const char* kVariant = "zqblaslt_matmul_relu_gelu_bias_Kelp15";
    // The major-15 names carry no beta mark.
    const GemmProblem& p = r.product;
    if (!shape_taken(p.opA, p.opB, p.m, p.k, p.A.type, p.B.type, 2) ||
        !combination_served(p.A.type, p.C.type, p.compute))
        return refuse(kVariant);
    const Tile& tile = (p.m % 8 == 0 && p.k % 8 == 0) ? kKelp15Wide : kKelp15Narrow;
    const std::string name = SelectMixGemmOptKernel(family(p.A.type) + tile.config, false, p.A.type, p.C.type,
                                                    p.compute, ZQBLASLT_SPLITK_NONE, r.epilogue);
    return run_variant(15, kVariant, name, tile, r);
}

zqblasStatus_t matmul_relu_gelu_bias(const ReluGeluBiasRequest& r)
{
    auto* const variant = r.handle.cc_major == 15   ? &matmul_relu_gelu_bias_Kelp15
                          : r.handle.cc_major == 10 ? &matmul_relu_gelu_bias_Kelp10
                                                    : nullptr;
    if (variant == nullptr) return ZQBLAS_STATUS_NOT_SUPPORTED;
    return variant(r);
}

}  // namespace zqblaslt
