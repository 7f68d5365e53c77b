// Names of the module GEMM kernels the GEMM front launches. Pure functions of
// their arguments: a name is built from a base name, a tile, the operations and
// the flags of the launch; nothing here checks that the module file holds a
// kernel of that name (a missing kernel shows when the caller launches it).
#pragma once

#include <string>

#include <zqblasLt.h>
#include <zq_bias_act_kernel_name.h>

#include "kernsel/tile_repositories.h"

namespace zqblaslt {

// ---------------------------------------------------------------- full-tile kernels
// "zqblas__" + base + "_" + block size + op letters + tile rows "x" tile columns,
// then "_Reduction" | "_AtomicAdd" | ["_ZB"]["_Batched"], then ["_Swap"]. The
// tile must be listed in `tiles`; otherwise a level-4 line names it and the
// result is empty. T is float, double, float2 or double2: the real types write
// OP_C as "T", the complex ones as "C".
template <class T>
std::string SelectGemmKernelName(const std::string& base, const Kernsel::TileRepo& tiles, int block_size, int tile_m,
                                 int tile_n, zqblasOperation_t transA, zqblasOperation_t transB, bool zero_beta,
                                 bool batched, zqblasLtSplitkType splitk, bool swap);

// The per-transpose form of single precision: `tile_sets` points to four sets
// (NN, NT, TN, TT) and the one at 2 * transA + transB is used, so both
// operations must be OP_N or OP_T (callers map OP_C to OP_T first).
template <class T, int PerTranspose>
std::string SelectGemmKernelName(const std::string& base, const Kernsel::TileRepo* tile_sets, int block_size,
                                 int tile_m, int tile_n, zqblasOperation_t transA, zqblasOperation_t transB,
                                 bool zero_beta, bool batched, zqblasLtSplitkType splitk, bool swap);

extern template std::string SelectGemmKernelName<float>(const std::string&, const Kernsel::TileRepo&, int, int, int,
                                                        zqblasOperation_t, zqblasOperation_t, bool, bool,
                                                        zqblasLtSplitkType, bool);
extern template std::string SelectGemmKernelName<double>(const std::string&, const Kernsel::TileRepo&, int, int, int,
                                                         zqblasOperation_t, zqblasOperation_t, bool, bool,
                                                         zqblasLtSplitkType, bool);
extern template std::string SelectGemmKernelName<float2>(const std::string&, const Kernsel::TileRepo&, int, int, int,
                                                         zqblasOperation_t, zqblasOperation_t, bool, bool,
                                                         zqblasLtSplitkType, bool);
extern template std::string SelectGemmKernelName<double2>(const std::string&, const Kernsel::TileRepo&, int, int,
                                                          int, zqblasOperation_t, zqblasOperation_t, bool, bool,
                                                          zqblasLtSplitkType, bool);
extern template std::string SelectGemmKernelName<float, 0>(const std::string&, const Kernsel::TileRepo*, int, int,
                                                           int, zqblasOperation_t, zqblasOperation_t, bool, bool,
                                                           zqblasLtSplitkType, bool);

// The single-precision full-tile kernel of a tile: the tf32 family
// ("Zqk_tf32gemm_full_1m1n1k_xt", stf32gemmFullRepoTest) in math mode 3, the
// single-precision one ("Zqk_sgemm_full_1m1n1k_xt", sgemmFullRepoTest)
// otherwise; Batched marks the pointer-array form. The data and compute types
// do not enter the name. Instances: Batched false and true, float, no split-k.
template <bool Batched, class T, zqblasLtSplitkType Splitk>
std::string SelectKernelGemmFull(int block_size, int tile_m, int tile_n, zqblasOperation_t transA,
                                 zqblasOperation_t transB, bool zero_beta, zqblasMath_t math_mode,
                                 tovaDataType_t data_type, zqblasComputeType_t compute_type);

extern template std::string SelectKernelGemmFull<false, float, ZQBLASLT_SPLITK_NONE>(
    int, int, int, zqblasOperation_t, zqblasOperation_t, bool, zqblasMath_t, tovaDataType_t, zqblasComputeType_t);
extern template std::string SelectKernelGemmFull<true, float, ZQBLASLT_SPLITK_NONE>(
    int, int, int, zqblasOperation_t, zqblasOperation_t, bool, zqblasMath_t, tovaDataType_t, zqblasComputeType_t);

// ---------------------------------------------------------------- fixed-tile kernel suffixes
// "SB" (strided) or "B" (pointer arrays), "_", then "0" when beta is zero, else "1".
std::string genKernelSuffix(bool batched, bool zero_beta);

// "zqblas__" + base + "_" + genKernelSuffix without split-k, "atomic" for
// ATOMIC, "reduc" for any other split-k kind.
std::string SelectZqkKernel(const std::string& base, bool batched, bool zero_beta, zqblasLtSplitkType splitk);

// ---------------------------------------------------------------- mixed-precision full-tile kernels
// Prefix + block size "_" tile rows "x" tile columns, ["_ZB"], "_" + op letters
// (OP_C written as T), "_" + output-type letters + compute letters, then
// "_Reduction" | "_AtomicAdd" | ["_Batched"]. The tile must be listed in the
// tile set of Ti; otherwise a level-4 line names it and the result is empty.
// Ti = __half ("Zqk_hgemm_full_1m1n1k_256t_"), __tova_bfloat16
// ("Zqk_bf16gemm_full_1m1n1k_256t_", the half tile set) or int8_t
// ("Zqk_i8gemm_full_128x128x64_1m1n1k_256t_", one 256 x 128 x 128 tile).
template <class Ti>
std::string GenMixedGemmKernelName(int block_size, int tile_m, int tile_n, zqblasOperation_t transA,
                                   zqblasOperation_t transB, bool zero_beta, tovaDataType_t out_type,
                                   zqblasComputeType_t compute_type, bool batched, zqblasLtSplitkType splitk);

extern template std::string GenMixedGemmKernelName<__half>(int, int, int, zqblasOperation_t, zqblasOperation_t, bool,
                                                           tovaDataType_t, zqblasComputeType_t, bool,
                                                           zqblasLtSplitkType);
extern template std::string GenMixedGemmKernelName<__tova_bfloat16>(int, int, int, zqblasOperation_t,
                                                                    zqblasOperation_t, bool, tovaDataType_t,
                                                                    zqblasComputeType_t, bool, zqblasLtSplitkType);
extern template std::string GenMixedGemmKernelName<int8_t>(int, int, int, zqblasOperation_t, zqblasOperation_t, bool,
                                                           tovaDataType_t, zqblasComputeType_t, bool,
                                                           zqblasLtSplitkType);

// ---------------------------------------------------------------- completion of chosen names
// "zqblas__" + base + "_" A tag + "_" C tag + "_" compute tag, then "_b" (pointer
// arrays without split-k) or "_sb", the beta mark "_0"/"_1" and "_" + the
// split-k digit. Tags are the type catalogue's (R_32F always "fp32"); compute
// tags "fp16", "fp32", "fp64", "i32", "tf32" and "default" for -1. A type or
// compute type without a tag throws std::runtime_error (A before C before the
// compute type).
std::string SelectMixGemmOptKernel(std::string base, bool batched, bool zero_beta, tovaDataType_t a_type,
                                   tovaDataType_t c_type, zqblasComputeType_t compute_type,
                                   zqblasLtSplitkType splitk);

// The epilogue form: the same tags, then "_b_0" (pointer arrays without split-k)
// or "_sb_" + the split-k digit, then "_relu" (bit 2) or else "_gelu" (bit
// 0x20), then "_bias" (bit 4). No beta mark.
std::string SelectMixGemmOptKernel(std::string base, bool batched, tovaDataType_t a_type, tovaDataType_t c_type,
                                   zqblasComputeType_t compute_type, zqblasLtSplitkType splitk,
                                   zqblasLtEpilogue_t epilogue);

// The fused 16-bit bias/activation form: the same tags, "_b" (pointer arrays
// without split-k) or "_sb", the beta mark ("_1" only without split-k or with
// FUSE when beta is not zero), "_" + the split-k digit, "_1"/"_0" for
// `ext_flag`, then the bias piece ("_no_bias", "_scale_bias", "_vector_bias",
// "_matrix_bias", else "_unknown_bias") and the activation piece ("_no_act",
// "_relu", "_gelu", "_hardswish", else "_unknown_act").
std::string SelectExtFp16GemmOptKernel(std::string base, bool batched, bool zero_beta, bool ext_flag,
                                       tovaDataType_t a_type, tovaDataType_t c_type, zqblasComputeType_t compute_type,
                                       zqblasLtSplitkType splitk, zqblasLtBiasMode_t bias_mode,
                                       zqblasLtActType_t act_type);

// The fields of that fused form's name, for the families that extend it.
zqname::ExtGemmKernelName ExtGemmNameFields(std::string base, bool batched, bool zero_beta, bool ext_flag,
                                            tovaDataType_t a_type, tovaDataType_t c_type,
                                            zqblasComputeType_t compute_type, zqblasLtSplitkType splitk,
                                            zqblasLtBiasMode_t bias_mode, zqblasLtActType_t act_type);

// ---------------------------------------------------------------- int8 kernels of the outside framework
// "zqblas__" + base, ["_swap"], "_QT" (variant 0) or "_QC" (any other), then
// "_atomic" (ATOMIC), "_B"/"_SB" (no split-k, pointer arrays or not), else "_reduc".
std::string SelectMixGemmOptKernel_JRT(std::string base, bool swap, int variant, bool batched,
                                       zqblasLtSplitkType splitk);

// "zqblas__" + base + "_" + block size "_" tile rows "x" tile columns, "_QT"
// (variant 0), "_QC" (variant 1) or nothing, "_" + op letters (OP_C as T), then
// "_Reduction" | "_AtomicAdd" | ["_Batched"]. A tile outside
// i8gemm128x128x64Repo gets a level-4 line and only "zqblas__" + base + "_".
std::string GenInt8GemmKernelName_JRT(const std::string& base, int block_size, int tile_m, int tile_n,
                                      zqblasOperation_t transA, zqblasOperation_t transB, int variant, bool batched,
                                      zqblasLtSplitkType splitk);

// ---------------------------------------------------------------- database kernels
// The type prefix of a database kernel's base name, by the A type: "s" (or
// "tf32" when `tf32`), "d", "h", "i8", "c", "z", "i32", "bf16", "fp8", "bf8".
// Any other type throws std::runtime_error "Can't convert tovaDataType_t <n> to string.".
std::string DatabaseTypePrefix(tovaDataType_t a_type, bool tf32);

// prefix + type prefix + middle + configuration, e.g. "Zqk_" "s" "gemm_"
// "nt_64x64x128_4m4n1k_256t": the base name of a database kernel.
std::string DatabaseKernelBaseName(const std::string& prefix, tovaDataType_t a_type, bool tf32,
                                   const std::string& middle, const std::string& config);

}  // namespace zqblaslt
