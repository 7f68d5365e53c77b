// Module kernel names: the worked examples of every builder as one table, the
// not-found lines, and the exceptions of the completions and records.
#include <gtest/gtest.h>

#include <zq_gemm_kernel_name.h>
#include <zq_testing.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "gemm/names/kernel_names.h"
#include "gemm/splitk/splitk_database.h"

namespace {

using namespace zqblaslt;
using Kernsel::cgemmFullRepoTest;
using Kernsel::dgemmFullRepoTest;
using Kernsel::sgemm2m2nFullRepo;
using Kernsel::sgemmFullRepoTest;
using Kernsel::stf32gemmFullRepoTest;
using Kernsel::zgemmFullRepoTest;

// Real-typed names write ZQBLAS_OP_C as T and complex names keep it: the pair (C, N) gives
// 256TN256x64 for double but 256CN128x32 for float2.
constexpr zqblasOperation_t N = ZQBLAS_OP_N, T = ZQBLAS_OP_T, C = ZQBLAS_OP_C;
// The name families write kFuse differently. Full-tile names treat it like kNone, the
// double-complex CN kernel ends in reduc for it as for kReduction, and tagged names give it a
// digit of its own, 3 after 0 for none, 1 for atomic and 2 for reduction.
constexpr zqblasLtSplitkType kNone = ZQBLASLT_SPLITK_NONE, kAtomic = ZQBLASLT_SPLITK_ATOMIC,
                             kReduction = ZQBLASLT_SPLITK_REDUCTION, kFuse = ZQBLASLT_SPLITK_FUSE;
// Base of the full-tile names. The builder puts zqblas__ in front and appends block size,
// transposes and tile, so 256, 256, 96 with N, N gives _256NN256x96 before the flags.
const std::string kSgemm = "Zqk_sgemm_full_1m1n1k_xt";
const std::string kTf32gemm = "Zqk_tf32gemm_full_1m1n1k_xt";
// The tile is already part of this base, so SelectZqkKernel takes no tile sizes and adds just the
// ending, such as _SB_1 or _atomic.
const std::string kZgemmCN = "Zqk_zgemm_cn_32x16x224_1m1n1k_256t";
// The type tags that follow such a base come from the arguments and are not matched against the
// base: a dgemm base completed with R_16F, R_32F and 32F compute ends in _fp16_fp32_fp32.
const std::string kDgemmQ200 = "Zqk_dgemm_nn_128x128x16_1m1n1k_256t_q200";

// Builds the name of a split-k record. The math mode and the compute type are separate inputs
// because they steer different parts of the name: tf32gemm needs ZQBLAS_TF32_TENSOR_OP_MATH
// together with a single-precision type, while the tag after the data types follows the compute
// type. Tf32 compute in default mode therefore gives sgemm with the tag tf32.
std::string split_record_name(const char* cfg, int splitk_type, tovaDataType_t a, tovaDataType_t c, bool batched,
                              bool zero_beta, zqblasComputeType_t compute, zqblasMath_t mode)
{
    // The sizes after the split type are the same for every row, so differences between the
    // expected names come from cfg, the split type and the arguments of GenKernelName.
    KernelSplitkInfo info(cfg, splitk_type, 1, 256, 64, 64, 0, 0, 1, 0, 0);
    // The last two strings surround the type letters: Zqk_, then s, h or tf32, then gemm_, then
    // the cfg text. GenKernelName stores its result in the record, which is why the name is read
    // from there afterwards.
    info.GenKernelName(a, c, batched, zero_beta, compute, mode, "Zqk_", "gemm_");
    return info.kernel_name;
}

// Builds the name of a Q200 record. Here the compute type alone turns sgemm into tf32gemm, since
// no math mode is passed, unlike in the split-k helper above.
std::string q200_record_name(zqblasLtEpilogue_t epilogue, tovaDataType_t type, bool batched, bool zero_beta,
                             zqblasComputeType_t compute, const char* cfg = "nn_128x128x128_4m1n8k_256t")
{
    KernelInfo info(cfg, kNone, epilogue, 0, 256, 128, 128, 128, 0, 0, 1, 0, 0);
    // The epilogue in the name is the one given to the constructor. This call passes the default
    // one, yet a record built with RELU_BIAS still ends in _relu_bias, so the rows prove that the
    // record's own field is used.
    info.GenKernelName(type, type, batched, zero_beta, compute, ZQBLASLT_EPILOGUE_DEFAULT, "Zqk_", "gemm_");
    return info.kernel_name;
}

// Compares each built name with its full expected text, so a change in a separator, a letter or
// the order of flags shows up in the row that covers it.
TEST(KernelNames, WorkedExamples)
{
    struct Case {
        const char* what;
        // The builders have different signatures, so each row wraps its call in a lambda without
        // captures. The call then runs inside the loop, where a mismatch can be reported with the
        // row's label.
        std::function<std::string()> build;
        const char* name;
    };
    // Mind the order of the two flags when adding rows. SelectGemmKernelName takes zero beta and
    // then batched, while SelectZqkKernel and SelectMixGemmOptKernel take batched and then zero
    // beta; GenMixedGemmKernelName puts zero beta before the output type and batched after the
    // compute type. Swapped flags still compile. Thus (true, false) gives _ZB in the first group,
    // but false, true gives SB_0 for the CN kernel.
    const Case cases[] = {
        // Full-tile kernels of single, double and complex types.
        {"s NN ZB", [] { return SelectGemmKernelName<float>(kSgemm, sgemmFullRepoTest, 256, 256, 96, N, N, true, false, kNone, false); },
         "zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN256x96_ZB"},
        {"tf32 TN batched", [] { return SelectGemmKernelName<float>(kTf32gemm, stf32gemmFullRepoTest, 256, 256, 96, T, N, false, true, kNone, false); },
         "zqblas__Zqk_tf32gemm_full_1m1n1k_xt_256TN256x96_Batched"},
        {"d CN writes T", [] { return SelectGemmKernelName<double>("Zqk_dgemm_full_1m1n1k_xt", dgemmFullRepoTest, 256, 256, 64, C, N, false, false, kNone, false); },
         "zqblas__Zqk_dgemm_full_1m1n1k_xt_256TN256x64"},
        {"c CN keeps C", [] { return SelectGemmKernelName<float2>("Zqk_cgemm_full_1m1n1k_xt", cgemmFullRepoTest, 256, 128, 32, C, N, true, false, kNone, false); },
         "zqblas__Zqk_cgemm_full_1m1n1k_xt_256CN128x32_ZB"},
        {"z NC keeps C", [] { return SelectGemmKernelName<double2>("Zqk_zgemm_full_1m1n1k_xt", zgemmFullRepoTest, 256, 128, 32, N, C, false, true, kNone, false); },
         "zqblas__Zqk_zgemm_full_1m1n1k_xt_256NC128x32_Batched"},
        {"s atomic drops ZB", [] { return SelectGemmKernelName<float>(kSgemm, sgemmFullRepoTest, 256, 64, 32, N, T, true, false, kAtomic, false); },
         "zqblas__Zqk_sgemm_full_1m1n1k_xt_256NT64x32_AtomicAdd"},
        {"tf32 reduction", [] { return SelectGemmKernelName<float>(kTf32gemm, stf32gemmFullRepoTest, 256, 128, 128, N, N, true, true, kReduction, false); },
         "zqblas__Zqk_tf32gemm_full_1m1n1k_xt_256NN128x128_Reduction"},
        {"fuse named like none", [] { return SelectGemmKernelName<float>(kSgemm, sgemmFullRepoTest, 256, 64, 64, N, N, true, true, kFuse, false); },
         "zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN64x64_ZB_Batched"},
        {"swap last", [] { return SelectGemmKernelName<float>(kSgemm, sgemmFullRepoTest, 256, 64, 64, N, N, true, true, kNone, true); },
         "zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN64x64_ZB_Batched_Swap"},
        {"swap after split", [] { return SelectGemmKernelName<float>(kSgemm, sgemmFullRepoTest, 256, 64, 64, N, N, false, false, kReduction, true); },
         "zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN64x64_Reduction_Swap"},
        {"2m2n NT set", [] { return SelectGemmKernelName<float, 0>("Zqk_sgemm_full_2m2n2k_xt", sgemm2m2nFullRepo.data(), 256, 32, 128, N, T, true, true, kNone, false); },
         "zqblas__Zqk_sgemm_full_2m2n2k_xt_256NT32x128_ZB_Batched"},
        {"2m2n TN set", [] { return SelectGemmKernelName<float, 0>("Zqk_sgemm_full_2m2n2k_xt", sgemm2m2nFullRepo.data(), 256, 64, 64, T, N, false, false, kAtomic, false); },
         "zqblas__Zqk_sgemm_full_2m2n2k_xt_256TN64x64_AtomicAdd"},
        // The double-complex CN kernel.
        {"zqk SB_1", [] { return SelectZqkKernel(kZgemmCN, false, false, kNone); }, "zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_SB_1"},
        {"zqk SB_0", [] { return SelectZqkKernel(kZgemmCN, false, true, kNone); }, "zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_SB_0"},
        {"zqk B_1", [] { return SelectZqkKernel(kZgemmCN, true, false, kNone); }, "zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_B_1"},
        {"zqk B_0", [] { return SelectZqkKernel(kZgemmCN, true, true, kNone); }, "zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_B_0"},
        {"zqk atomic", [] { return SelectZqkKernel(kZgemmCN, true, true, kAtomic); }, "zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_atomic"},
        {"zqk reduction", [] { return SelectZqkKernel(kZgemmCN, false, false, kReduction); }, "zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_reduc"},
        {"zqk fuse", [] { return SelectZqkKernel(kZgemmCN, false, true, kFuse); }, "zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_reduc"},
        {"suffix plain", [] { return genKernelSuffix(false, false); }, "SB_1"},
        {"suffix both", [] { return genKernelSuffix(true, true); }, "B_0"},
        // Half-precision full-tile kernels.
        {"h NN HH", [] { return GenMixedGemmKernelName<__half>(256, 256, 96, N, N, false, R_16F, ZQBLAS_COMPUTE_16F, false, kNone); },
         "zqblas__Zqk_hgemm_full_1m1n1k_256t_256_256x96_NN_HH"},
        {"h TC ZB batched", [] { return GenMixedGemmKernelName<__half>(256, 256, 96, T, C, true, R_16F, ZQBLAS_COMPUTE_16F, true, kNone); },
         "zqblas__Zqk_hgemm_full_1m1n1k_256t_256_256x96_ZB_TT_HH_Batched"},
        {"h NT SS", [] { return GenMixedGemmKernelName<__half>(256, 256, 96, N, T, false, R_32F, ZQBLAS_COMPUTE_32F, false, kNone); },
         "zqblas__Zqk_hgemm_full_1m1n1k_256t_256_256x96_NT_SS"},
        {"h reduction", [] { return GenMixedGemmKernelName<__half>(256, 64, 32, N, N, false, R_16F, ZQBLAS_COMPUTE_16F, true, kReduction); },
         "zqblas__Zqk_hgemm_full_1m1n1k_256t_256_64x32_NN_HH_Reduction"},
        {"h BF16S", [] { return GenMixedGemmKernelName<__half>(256, 256, 64, N, N, false, R_16BF, ZQBLAS_COMPUTE_32F, false, kNone); },
         "zqblas__Zqk_hgemm_full_1m1n1k_256t_256_256x64_NN_BF16S"},
        {"h no letters", [] { return GenMixedGemmKernelName<__half>(256, 64, 16, N, N, false, R_64F, ZQBLAS_COMPUTE_32F_FAST_TF32, false, kFuse); },
         "zqblas__Zqk_hgemm_full_1m1n1k_256t_256_64x16_NN_"},
        // bf16 and int8 full-tile kernels.
        {"bf16 NN SS", [] { return GenMixedGemmKernelName<__tova_bfloat16>(256, 256, 96, N, N, false, R_32F, ZQBLAS_COMPUTE_32F, false, kNone); },
         "zqblas__Zqk_bf16gemm_full_1m1n1k_256t_256_256x96_NN_SS"},
        {"bf16 ZB TN batched", [] { return GenMixedGemmKernelName<__tova_bfloat16>(256, 256, 96, T, N, true, R_16BF, ZQBLAS_COMPUTE_32F, true, kNone); },
         "zqblas__Zqk_bf16gemm_full_1m1n1k_256t_256_256x96_ZB_TN_BF16S_Batched"},
        {"bf16 atomic", [] { return GenMixedGemmKernelName<__tova_bfloat16>(256, 64, 64, N, T, false, R_32F, ZQBLAS_COMPUTE_32F, true, kAtomic); },
         "zqblas__Zqk_bf16gemm_full_1m1n1k_256t_256_64x64_NT_SS_AtomicAdd"},
        {"i8 NT II", [] { return GenMixedGemmKernelName<int8_t>(256, 128, 128, N, T, false, R_32I, ZQBLAS_COMPUTE_32I, false, kNone); },
         "zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_256_128x128_NT_II"},
        {"i8 ZB TT reduction", [] { return GenMixedGemmKernelName<int8_t>(256, 128, 128, T, T, true, R_32F, ZQBLAS_COMPUTE_32F, false, kReduction); },
         "zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_256_128x128_ZB_TT_SS_Reduction"},
        {"h CN fuse batched", [] { return GenMixedGemmKernelName<__half>(256, 256, 96, C, N, false, R_16F, ZQBLAS_COMPUTE_16F, true, kFuse); },
         "zqblas__Zqk_hgemm_full_1m1n1k_256t_256_256x96_TN_HH_Batched"},
        // Completion of chosen names.
        {"mix strided", [] { return SelectMixGemmOptKernel(kDgemmQ200, false, false, R_64F, R_64F, ZQBLAS_COMPUTE_64F, kNone); },
         "zqblas__Zqk_dgemm_nn_128x128x16_1m1n1k_256t_q200_fp64_fp64_fp64_sb_1_0"},
        {"mix batched ZB", [] { return SelectMixGemmOptKernel(kDgemmQ200, true, true, R_64F, R_64F, ZQBLAS_COMPUTE_64F, kNone); },
         "zqblas__Zqk_dgemm_nn_128x128x16_1m1n1k_256t_q200_fp64_fp64_fp64_b_0_0"},
        {"mix batched reduction", [] { return SelectMixGemmOptKernel("Zqk_dgemm_tn_128x128x32_1m1n1k_256t_q200", true, false, R_16F, R_32F, ZQBLAS_COMPUTE_32F, kReduction); },
         "zqblas__Zqk_dgemm_tn_128x128x32_1m1n1k_256t_q200_fp16_fp32_fp32_sb_0_2"},
        {"mix batched fuse", [] { return SelectMixGemmOptKernel("Zqk_dgemm_tn_128x128x32_1m1n1k_256t_q200", true, false, R_16F, R_32F, ZQBLAS_COMPUTE_32F, kFuse); },
         "zqblas__Zqk_dgemm_tn_128x128x32_1m1n1k_256t_q200_fp16_fp32_fp32_sb_1_3"},
        {"mix tf32", [] { return SelectMixGemmOptKernel("X", false, true, R_32F, R_32F, ZQBLAS_COMPUTE_32F_FAST_TF32, kNone); },
         "zqblas__X_fp32_fp32_tf32_sb_0_0"},
        {"mix atomic any beta", [] { return SelectMixGemmOptKernel("X", true, false, R_32F, R_32F, ZQBLAS_COMPUTE_32F, kAtomic); },
         "zqblas__X_fp32_fp32_fp32_sb_0_1"},
        {"mix split 7", [] { return SelectMixGemmOptKernel("X", false, false, R_16BF, R_16BF, ZQBLAS_COMPUTE_32F, static_cast<zqblasLtSplitkType>(7)); },
         "zqblas__X_bf16_bf16_fp32_sb_0_0"},
        {"mix default", [] { return SelectMixGemmOptKernel("X", false, false, R_8I, R_32I, static_cast<zqblasComputeType_t>(-1), kNone); },
         "zqblas__X_i8_i32_default_sb_1_0"},
        {"epilogue relu bias", [] { return SelectMixGemmOptKernel("X", false, R_16F, R_16F, ZQBLAS_COMPUTE_32F, kNone, ZQBLASLT_EPILOGUE_RELU_BIAS); },
         "zqblas__X_fp16_fp16_fp32_sb_0_relu_bias"},
        {"epilogue batched", [] { return SelectMixGemmOptKernel("X", true, R_16F, R_16F, ZQBLAS_COMPUTE_32F, kNone, ZQBLASLT_EPILOGUE_GELU_BIAS); },
         "zqblas__X_fp16_fp16_fp32_b_0_gelu_bias"},
        {"epilogue relu wins", [] { return SelectMixGemmOptKernel("X", false, R_16F, R_16F, ZQBLAS_COMPUTE_32F, kFuse, static_cast<zqblasLtEpilogue_t>(0x22)); },
         "zqblas__X_fp16_fp16_fp32_sb_3_relu"},
        {"epilogue dgelu", [] { return SelectMixGemmOptKernel("X", true, R_16F, R_16F, ZQBLAS_COMPUTE_32F, kAtomic, ZQBLASLT_EPILOGUE_DGELU); },
         "zqblas__X_fp16_fp16_fp32_sb_1"},
        // Database records.
        {"split tf32", [] { return split_record_name("nt_64x64x128_4m4n1k_256t", 2, R_32F, R_32F, false, true, ZQBLAS_COMPUTE_32F_FAST_TF32, ZQBLAS_TF32_TENSOR_OP_MATH); },
         "zqblas__Zqk_tf32gemm_nt_64x64x128_4m4n1k_256t_fp32_fp32_tf32_sb_0_2"},
        {"split fp32", [] { return split_record_name("nt_64x64x128_4m4n1k_256t", 2, R_32F, R_32F, false, false, ZQBLAS_COMPUTE_32F, ZQBLAS_DEFAULT_MATH); },
         "zqblas__Zqk_sgemm_nt_64x64x128_4m4n1k_256t_fp32_fp32_fp32_sb_0_2"},
        {"split fuse", [] { return split_record_name("nt_64x64x128_4m4n1k_256t", 3, R_32F, R_32F, false, false, ZQBLAS_COMPUTE_32F, ZQBLAS_DEFAULT_MATH); },
         "zqblas__Zqk_sgemm_nt_64x64x128_4m4n1k_256t_fp32_fp32_fp32_sb_1_3"},
        {"split 77 in mode 0", [] { return split_record_name("nt_64x64x128_4m4n1k_256t", 1, R_32F, R_32F, true, false, ZQBLAS_COMPUTE_32F_FAST_TF32, ZQBLAS_DEFAULT_MATH); },
         "zqblas__Zqk_sgemm_nt_64x64x128_4m4n1k_256t_fp32_fp32_tf32_sb_0_1"},
        {"split half in mode 3", [] { return split_record_name("nn_64x64x64_1m1n1k_256t", 0, R_16F, R_16F, false, false, ZQBLAS_COMPUTE_16F, ZQBLAS_TF32_TENSOR_OP_MATH); },
         "zqblas__Zqk_hgemm_nn_64x64x64_1m1n1k_256t_fp16_fp16_fp16_sb_1_0"},
        {"q200 relu bias", [] { return q200_record_name(ZQBLASLT_EPILOGUE_RELU_BIAS, R_16F, false, false, ZQBLAS_COMPUTE_32F); },
         "zqblas__Zqk_hgemm_nn_128x128x128_4m1n8k_256t_fp16_fp16_fp32_sb_0_relu_bias"},
        {"q200 batched", [] { return q200_record_name(ZQBLASLT_EPILOGUE_RELU_BIAS, R_16F, true, false, ZQBLAS_COMPUTE_32F); },
         "zqblas__Zqk_hgemm_nn_128x128x128_4m1n8k_256t_fp16_fp16_fp32_b_0"},
        {"q200 double", [] { return q200_record_name(ZQBLASLT_EPILOGUE_RELU_BIAS, R_64F, false, false, ZQBLAS_COMPUTE_64F); },
         "zqblas__Zqk_dgemm_nn_128x128x128_4m1n8k_256t_fp64_fp64_fp64_sb_1_0"},
        {"q200 tf32 by compute type", [] { return q200_record_name(ZQBLASLT_EPILOGUE_DEFAULT, R_32F, false, true, ZQBLAS_COMPUTE_32F_FAST_TF32); },
         "zqblas__Zqk_tf32gemm_nn_128x128x128_4m1n8k_256t_fp32_fp32_tf32_sb_0"},
        {"q200 empty cfg", [] { return q200_record_name(ZQBLASLT_EPILOGUE_BIAS, R_8I, false, false, ZQBLAS_COMPUTE_32I, ""); },
         "zqblas__Zqk_i8gemm__i8_i8_i32_sb_0_bias"},
        {"base without prefix", [] { return DatabaseKernelBaseName("", R_32F, false, "", "nt_64x64x128_4m4n1k_256t"); },
         "snt_64x64x128_4m4n1k_256t"},
    };
    // EXPECT keeps the loop going after a mismatch, so one run lists all differing rows. An
    // exception thrown by a builder would still end the test at that row.
    for (const Case& c : cases) EXPECT_EQ(c.build(), c.name) << c.what;
}

// Each builder's names parse with the name contract of their form and compose
// back to the same bytes.
TEST(KernelNames, BuiltNamesComposeBackFromTheirFields)
{
    // The parameter is generic because each name form has its own parser type. The round trip
    // catches a field that parsing loses or composing reorders; whether the name itself is the
    // right one is settled by the table above.
    const auto back = [](auto parsed, const std::string& name) {
        // ASSERT leaves the lambda and not the test, so a name that does not parse is reported
        // without being dereferenced, and the loop moves on to the next name.
        ASSERT_TRUE(parsed.has_value()) << name;
        EXPECT_EQ(parsed->compose(), name);
    };
    // These names cover the flags in combination: ZB, Batched and Swap together, a split with
    // Swap, and C kept on both operands of a complex type. The last builder receives no base name
    // from the test and has to choose one itself from the type and the math mode.
    for (const std::string& name :
         {SelectGemmKernelName<float>(kSgemm, sgemmFullRepoTest, 256, 256, 96, N, N, true, true, kNone, true),
          SelectGemmKernelName<double2>("Zqk_zgemm_full_1m1n1k_xt", zgemmFullRepoTest, 256, 128, 32, C, C, false,
                                        false, kAtomic, false),
          SelectGemmKernelName<float, 0>("Zqk_sgemm_full_2m2n2k_xt", sgemm2m2nFullRepo.data(), 256, 64, 64, T, N,
                                         false, true, kReduction, true),
          SelectKernelGemmFull<true, float, ZQBLASLT_SPLITK_NONE>(256, 256, 96, T, T, true,
                                                                  ZQBLAS_TF32_TENSOR_OP_MATH, R_32F,
                                                                  ZQBLAS_COMPUTE_32F)})
        back(zqname::GemmLevel3KernelName::parse(name), name);
    // In this form the tile comes before the transposes and ZB stands between them, as in
    // 256x96_ZB_TT_HH_Batched, so it needs another parser than the level 3 form. The last name
    // pairs an R_8I output with 64F compute, a combination the table does not list.
    for (const std::string& name :
         {GenMixedGemmKernelName<__half>(256, 256, 96, T, N, true, R_16F, ZQBLAS_COMPUTE_16F, true, kNone),
          GenMixedGemmKernelName<__tova_bfloat16>(256, 64, 64, N, C, false, R_16BF, ZQBLAS_COMPUTE_32F, false,
                                                  kReduction),
          GenMixedGemmKernelName<int8_t>(256, 128, 128, N, N, false, R_32I, ZQBLAS_COMPUTE_32I, false, kAtomic),
          GenMixedGemmKernelName<__half>(256, 256, 96, N, N, false, R_8I, ZQBLAS_COMPUTE_64F, false, kNone)})
        back(zqname::GemmMixedKernelName::parse(name), name);
    // One name for each kind of ending: SB_1, B_0, atomic and reduc. The text cannot tell kFuse
    // from kReduction, so the check asks for equal bytes and not for the original split type.
    for (const std::string& name :
         {SelectZqkKernel(kZgemmCN, false, false, kNone), SelectZqkKernel(kZgemmCN, true, true, kNone),
          SelectZqkKernel(kZgemmCN, false, true, kAtomic), SelectZqkKernel(kZgemmCN, true, false, kFuse)})
        back(zqname::GemmSuffixedKernelName::parse(name), name);
    // Completed names and split-k records share one form: three type tags, sb or b, a beta digit
    // and a split digit. The first record pairs tf32 math with plain 32F compute, the reverse of
    // the table's row with tf32 compute in default mode.
    for (const std::string& name :
         {SelectMixGemmOptKernel(kDgemmQ200, true, false, R_64F, R_64F, ZQBLAS_COMPUTE_64F, kNone),
          SelectMixGemmOptKernel(kDgemmQ200, false, false, R_64F, R_64F, ZQBLAS_COMPUTE_64F, kReduction),
          split_record_name("nt_64x64x128_4m4n1k_256t", 3, R_32F, R_32F, false, false, ZQBLAS_COMPUTE_32F,
                            ZQBLAS_TF32_TENSOR_OP_MATH),
          split_record_name("nn_64x64x128_4m4n1k_256t", 1, R_16F, R_32F, true, true, ZQBLAS_COMPUTE_32F,
                            ZQBLAS_DEFAULT_MATH)})
        back(zqname::GemmTaggedKernelName::parse(name), name);
    // Here a single digit for the split follows sb or b, and then the epilogue text if there is
    // one. Double precision is left out because its Q200 records take the two-digit form, as in
    // fp64_fp64_fp64_sb_1_0.
    for (const std::string& name :
         {q200_record_name(ZQBLASLT_EPILOGUE_RELU_BIAS, R_16F, false, true, ZQBLAS_COMPUTE_32F),
          q200_record_name(ZQBLASLT_EPILOGUE_DEFAULT, R_16BF, true, false, ZQBLAS_COMPUTE_32F)})
        back(zqname::GemmEpilogueKernelName::parse(name), name);
}

// A tile missing from a builder's list is reported by a log line and by the returned string,
// without an exception. Each family has its own wording, and the transposes count for the 2m2n
// sets.
TEST(KernelNames, UnlistedTilesLogOneLineAndGiveNoName)
{
    struct Case {
        const char* what;
        // The call must be deferred: the builder has to run while the loop's log capture is alive,
        // or its line would be missed.
        std::function<std::string()> build;
        // Compared byte for byte. The long run of blanks before tile_m in the first two rows
        // belongs to the message, while the per-transpose rows have a single blank there, so the
        // texts must not be evened out.
        const char* line;
    };
    // Listed tiles differ between families: 256x96 is found for half and bf16 but missing for
    // int8, and 64x32 is found for float but missing for double2. Before adding a tile to a set,
    // check that no row here relies on its absence.
    const Case cases[] = {
        {"single set", [] { return SelectGemmKernelName<float>(kSgemm, sgemmFullRepoTest, 256, 64, 96, N, N, false, false, kNone, false); },
         "could not find the kernel name according to the params of block_size(256),             tile_m(64), tile_n(96)\n"},
        {"complex set", [] { return SelectGemmKernelName<double2>("Zqk_zgemm_full_1m1n1k_xt", zgemmFullRepoTest, 256, 64, 32, C, N, false, false, kNone, false); },
         "could not find the kernel name according to the params of block_size(256),             tile_m(64), tile_n(32)\n"},
        // (256, 64, 64) is in the NN and TN sets only.
        {"per-transpose set", [] { return SelectGemmKernelName<float, 0>("Zqk_sgemm_full_2m2n2k_xt", sgemm2m2nFullRepo.data(), 256, 64, 64, N, T, false, false, kNone, false); },
         "could not find the kernel name according to the params of block_size(256), tile_m(64), tile_n(64)\n"},
        {"per-transpose TT", [] { return SelectGemmKernelName<float, 0>("Zqk_sgemm_full_2m2n2k_xt", sgemm2m2nFullRepo.data(), 256, 64, 64, T, T, false, false, kNone, false); },
         "could not find the kernel name according to the params of block_size(256), tile_m(64), tile_n(64)\n"},
        {"half", [] { return GenMixedGemmKernelName<__half>(256, 128, 96, N, N, false, R_16F, ZQBLAS_COMPUTE_16F, false, kNone); },
         "could not find the Hgemm kernel name according to the params of block_size(256), tile_m(128), tile_n(96)\n"},
        {"bf16", [] { return GenMixedGemmKernelName<__tova_bfloat16>(256, 128, 96, N, N, false, R_32F, ZQBLAS_COMPUTE_32F, false, kNone); },
         "could not find the BF16gemm kernel name according to the params of block_size(256), tile_m(128), tile_n(96)\n"},
        {"int8", [] { return GenMixedGemmKernelName<int8_t>(256, 256, 96, N, N, false, R_32I, ZQBLAS_COMPUTE_32I, false, kNone); },
         "could not find the I8gemm kernel name according to the params of block_size(256), tile_m(256), tile_n(96)\n"},
    };
    for (const Case& c : cases) {
        // A new capture for each row keeps the count below to the lines of this one call.
        zqtest::LogCapture capture(1);
        EXPECT_EQ(c.build(), "") << c.what;
        const auto records = capture.records("ZQBLASLT");
        // ASSERT guards the indexing that follows. With no record, records[0] would read past the
        // end of an empty list, so the test stops here instead.
        ASSERT_EQ(records.size(), 1u) << c.what;
        EXPECT_EQ(records[0].level, 4) << c.what;
        EXPECT_EQ(records[0].text, c.line) << c.what;
    }
    // Counterpart to the misses: the same block, tile and set as the per-transpose row, but with
    // T, N instead of N, T, so the lookup succeeds.
    zqtest::LogCapture capture(1);
    const std::string found =
        SelectGemmKernelName<float, 0>("B", sgemm2m2nFullRepo.data(), 256, 64, 64, T, N, false, false, kNone, false);
    // The base B matches no real kernel and is still accepted, which shows that the lookup depends
    // on block, tile and transposes and not on the base text.
    EXPECT_EQ(found, "zqblas__B_256TN64x64");
    // The loop above exercises misses alone, so this is the check that would notice a line logged
    // on a successful lookup.
    EXPECT_TRUE(capture.records("ZQBLASLT").empty());
}

// Covers values that have no text form and what a record looks like after such a failure. Callers
// that catch the exception depend on which fields have changed by then.
TEST(KernelNames, ConversionsThatFailThrow)
{
    // Runs a call and turns its outcome into text, so message and occurrence are checked in one
    // comparison. An exception of another type is not caught here and fails the test.
    auto message = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const std::runtime_error& e) {
            // The declared std::string return type matters: what() points into the exception
            // object, which is gone after the handler, so the text has to be copied here.
            return e.what();
        }
        return "no exception";
    };
    // No blank before the compute type's number; A is converted before the compute type.
    EXPECT_EQ(message([] { SelectMixGemmOptKernel("X", false, false, R_32F, R_32F, ZQBLAS_COMPUTE_32F_PEDANTIC, kNone); }),
              "Can't convert zqblasComputeType_t69 to string.");
    EXPECT_EQ(message([] { SelectMixGemmOptKernel("X", false, false, C_16F, R_32F, ZQBLAS_COMPUTE_16F_PEDANTIC, kNone); }),
              "Can't convert tovaDataType_t 6 to string.");
    // The overload with an epilogue converts the output type too. R_32F converts without trouble,
    // so the 8 in the message can come from R_8U alone.
    EXPECT_EQ(message([] { SelectMixGemmOptKernel("X", false, R_32F, R_8U, ZQBLAS_COMPUTE_32F, kNone, ZQBLASLT_EPILOGUE_BIAS); }),
              "Can't convert tovaDataType_t 8 to string.");
    // The constructor itself checks the range, and 4 is the first value above the accepted 0 to 3.
    // SelectMixGemmOptKernel is more lenient: the table passes it split type 7 and expects
    // _sb_0_0.
    EXPECT_EQ(message([] { KernelSplitkInfo("c", 4, 0, 0, 0, 0, 0, 0, 0, 0, 0); }),
              "Can't convert 4 to zqblasLtSplitkType.");
    // The lower bound needs its own check, since a test against the upper limit alone would let a
    // negative number through.
    EXPECT_EQ(message([] { KernelSplitkInfo("c", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0); }),
              "Can't convert -1 to zqblasLtSplitkType.");
    EXPECT_EQ(message([] { DatabaseTypePrefix(static_cast<tovaDataType_t>(30), false); }),
              "Can't convert tovaDataType_t 30 to string.");

    // The record keeps its old name when the completion fails; the Q200 record
    // keeps the resets made before it.
    KernelSplitkInfo split("nn_1x1x1_1m1n1k_1t", 2, 1, 1, 1, 1, 0, 0, 1, 0, 0);
    // A recognisable old value tells an untouched name apart from one that was cleared or partly
    // rebuilt.
    split.kernel_name = "before";
    // Both data types have a text form, so the failure comes from the compute type, after the
    // types were acceptable.
    EXPECT_THROW(split.GenKernelName(R_32F, R_32F, false, false, ZQBLAS_COMPUTE_16F_PEDANTIC, ZQBLAS_DEFAULT_MATH,
                                     "Zqk_", "gemm_"),
                 std::runtime_error);
    // This holds as long as the new name is stored after the last conversion that can throw.
    // Appending to kernel_name piece by piece would break it.
    EXPECT_EQ(split.kernel_name, "before");
    // Starts with a split type and an epilogue that both differ from the defaults, so that the
    // resets can be seen. The call below is batched, and batched Q200 names carry no epilogue
    // text.
    KernelInfo q200("nn_1x1x1_1m1n1k_1t", kReduction, ZQBLASLT_EPILOGUE_GELU, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0);
    EXPECT_THROW(q200.GenKernelName(R_16F, R_32F, true, false, ZQBLAS_COMPUTE_32F_FAST_16F, ZQBLASLT_EPILOGUE_DEFAULT,
                                    "Zqk_", "gemm_"),
                 std::runtime_error);
    // The failed call has still changed the record: the reduction and GELU given at construction
    // are gone. Code that catches the exception cannot treat this record as unmodified.
    EXPECT_EQ(q200.splitk_type, kNone);
    EXPECT_EQ(q200.epilogue, ZQBLASLT_EPILOGUE_DEFAULT);
    // The name was not set before the call, so any partly built text would show up here.
    EXPECT_TRUE(q200.kernel_name.empty());
    // Double precision leaves its record with the default epilogue.
    KernelInfo dbl("nn_1x1x1_1m1n1k_1t", kNone, ZQBLASLT_EPILOGUE_RELU_BIAS, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0);
    // RELU_BIAS is given both to the constructor and to this call, so the default epilogue found
    // afterwards can come from neither argument and must be set for the double type.
    dbl.GenKernelName(R_64F, R_64F, false, true, ZQBLAS_COMPUTE_64F, ZQBLASLT_EPILOGUE_RELU_BIAS, "Zqk_", "gemm_");
    EXPECT_EQ(dbl.epilogue, ZQBLASLT_EPILOGUE_DEFAULT);
    // Traced from the end: the last 0 means no split, the 0 before it zero beta, sb not batched,
    // and the three fp64 tags are A, the output and the compute type.
    EXPECT_EQ(dbl.kernel_name, "zqblas__Zqk_dgemm_nn_1x1x1_1m1n1k_1t_fp64_fp64_fp64_sb_0_0");
}

}  // namespace
