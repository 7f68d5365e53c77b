// The names of the fused 16-bit bias/activation kernels and of the outside
// framework's int8 kernels.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <zq_bias_act_kernel_name.h>
#include <zq_int8_jrt_kernel_name.h>
#include <zq_int8_quant_kernel_name.h>

#include "fused/int8_quant/int8_kernel_name.h"
#include "gemm/names/kernel_names.h"

namespace {

using zqblaslt::GenInt8GemmKernelName_JRT;
using zqblaslt::SelectExtFp16GemmOptKernel;
using zqblaslt::SelectMixGemmOptKernel;
using zqblaslt::SelectMixGemmOptKernel_JRT;

// A name parsed by its family's contract composes back to the same bytes.
template <class Contract>
void expectRoundTrip(const std::vector<std::string>& names)
{
    // ASSERT_TRUE returns from this helper only, so a name that does not parse ends the check for
    // its own family while the calling test goes on to the next one. That return is also why the
    // helper has to be void.
    for (const std::string& name : names) {
        const auto fields = Contract::parse(name);
        ASSERT_TRUE(fields.has_value()) << name;
        // Bytes are compared rather than the selector's arguments, because different arguments can
        // yield the same text: GenInt8GemmKernelName_JRT, for one, writes both ZQBLAS_OP_T and
        // ZQBLAS_OP_C as T.
        EXPECT_EQ(fields->compose(), name);
    }
}

// Each row pins a whole name, so a change in the order, spelling or separator of a single field
// fails here. Codes without a name of their own get rows too.
TEST(FusedKernelNames, ExtFp16Names)
{
    const std::string base = "Zqk_hgemm_ext_nn_256x128x64_4m1n4k_256t";
    // The enum arguments that take out-of-range values are held as plain int, so a row can carry
    // codes such as -1, 4 or 9 and the call casts them.
    struct Case {
        std::string base;
        bool batched, zeroBeta, flag;
        tovaDataType_t a, c;
        int compute, splitk, bias, act;
        std::string name;
    };
    // The tag is b only for a batched name with splitk 0; a batched row with splitk 3 still reads
    // sb. The first digit is 1 when zeroBeta is false and splitk is 0 or 3, and 0 for splitk 1, 2,
    // 4 and -1. The second digit repeats splitk from 0 to 3 and falls back to 0 for 4 and -1. The
    // third is flag. An empty base leaves three underscores in a row.
    const Case cases[] = {
        {base, false, true, false, R_16F, R_16F, ZQBLAS_COMPUTE_32F, 0, 2, 1,
         "zqblas__" + base + "_fp16_fp16_fp32_sb_0_0_0_vector_bias_relu"},
        {"Zqk_bf16gemm_ext_nn_256x128x64_4m1n4k_256t", false, false, false, R_16BF, R_16BF, ZQBLAS_COMPUTE_32F, 0, 0,
         2, "zqblas__Zqk_bf16gemm_ext_nn_256x128x64_4m1n4k_256t_bf16_bf16_fp32_sb_1_0_0_no_bias_gelu"},
        {"", false, true, false, R_16F, R_32F, -1, 0, 0, 0, "zqblas___fp16_fp32_default_sb_0_0_0_no_bias_no_act"},
        {base, true, false, true, R_8I, R_32I, ZQBLAS_COMPUTE_32I, 0, 1, 3,
         "zqblas__" + base + "_i8_i32_i32_b_1_0_1_scale_bias_hardswish"},
        {base, true, false, false, R_16F, R_16F, ZQBLAS_COMPUTE_32F_FAST_TF32, 3, 3, 0,
         "zqblas__" + base + "_fp16_fp16_tf32_sb_1_3_0_matrix_bias_no_act"},
        {base, false, false, false, R_16F, R_16F, ZQBLAS_COMPUTE_16F, 1, 2, 2,
         "zqblas__" + base + "_fp16_fp16_fp16_sb_0_1_0_vector_bias_gelu"},
        {base, false, false, false, R_16F, R_16F, ZQBLAS_COMPUTE_16F, 2, 4, -1,
         "zqblas__" + base + "_fp16_fp16_fp16_sb_0_2_0_unknown_bias_unknown_act"},
        {base, true, false, false, R_16F, R_16F, ZQBLAS_COMPUTE_16F, 4, 0, 0,
         "zqblas__" + base + "_fp16_fp16_fp16_sb_0_0_0_no_bias_no_act"},
        {base, false, false, false, R_16F, R_16F, ZQBLAS_COMPUTE_16F, -1, 0, 0,
         "zqblas__" + base + "_fp16_fp16_fp16_sb_0_0_0_no_bias_no_act"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SelectExtFp16GemmOptKernel(c.base, c.batched, c.zeroBeta, c.flag, c.a, c.c,
                                             zqblasComputeType_t(c.compute), zqblasLtSplitkType(c.splitk),
                                             zqblasLtBiasMode_t(c.bias), zqblasLtActType_t(c.act)),
                  c.name);
    }
}

// Types without a tag throw, unlike bias, activation and compute -1, which the test above sees
// turned into unknown_bias, unknown_act and default.
TEST(FusedKernelNames, UntaggedCodesThrowInOrder)
{
    struct Case {
        int a, c, compute;
        const char* message;
    };
    // The last two rows hold several bad codes at once and so fix the order of conversion: with 6
    // and a pedantic compute type the first data type is reported, and with 30 and the same
    // compute type the second data type is.
    const Case cases[] = {
        {R_16F, R_16F, ZQBLAS_COMPUTE_32F_PEDANTIC, "Can't convert zqblasComputeType_t69 to string."},
        {R_16F, R_16F, ZQBLAS_COMPUTE_32F_FAST_16F, "Can't convert zqblasComputeType_t74 to string."},
        {6, 7, ZQBLAS_COMPUTE_32F_PEDANTIC, "Can't convert tovaDataType_t 6 to string."},
        {R_16F, 30, ZQBLAS_COMPUTE_32F_PEDANTIC, "Can't convert tovaDataType_t 30 to string."},
    };
    for (const Case& c : cases) {
        // Only std::runtime_error is caught, so an exception of another kind leaves the test body
        // and gtest reports it as a failure. ADD_FAILURE is not fatal, so the remaining rows still
        // run when one does not throw.
        try {
            SelectExtFp16GemmOptKernel("b", false, true, false, tovaDataType_t(c.a), tovaDataType_t(c.c),
                                       zqblasComputeType_t(c.compute), ZQBLASLT_SPLITK_NONE, ZQBLASLT_BIAS_MODE_NONE,
                                       ZQBLASLT_ACT_NONE);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Two naming schemes are covered, and they read the variant differently: for the tile names 0
// gives QT and both 2 and -1 give QC, while for the full names 0 gives QT, 1 gives QC and 2 leaves
// the tag out.
TEST(FusedKernelNames, OutsideFrameworkInt8Names)
{
    const std::string tile = "Zqk_i8gemm_tn_64x64x256_1m1n16k_256t_jrt";
    EXPECT_EQ(SelectMixGemmOptKernel_JRT(tile, false, 0, false, ZQBLASLT_SPLITK_NONE), "zqblas__" + tile + "_QT_SB");
    EXPECT_EQ(SelectMixGemmOptKernel_JRT(tile, true, 2, false, ZQBLASLT_SPLITK_NONE),
              "zqblas__" + tile + "_swap_QC_SB");
    EXPECT_EQ(SelectMixGemmOptKernel_JRT(tile, false, -1, true, ZQBLASLT_SPLITK_NONE), "zqblas__" + tile + "_QC_B");
    // A split-k suffix takes the place of the batch suffix: batched is true here, yet the name
    // ends in _atomic with no _B.
    EXPECT_EQ(SelectMixGemmOptKernel_JRT(tile, false, 0, true, ZQBLASLT_SPLITK_ATOMIC),
              "zqblas__" + tile + "_QT_atomic");
    EXPECT_EQ(SelectMixGemmOptKernel_JRT(tile, false, 0, false, ZQBLASLT_SPLITK_FUSE), "zqblas__" + tile + "_QT_reduc");

    const std::string full = "Zqk_i8gemm_full_128x128x64_1m1n1k_256t_jrt";
    // The block size and tile_m x tile_n become part of the name, here 256 and 128x128, ahead of
    // the variant and the operations.
    const std::string named = "zqblas__" + full + "_256_128x128";
    struct Case {
        zqblasOperation_t ta, tb;
        int variant;
        bool batched;
        zqblasLtSplitkType splitk;
        std::string name;
    };
    // Conjugate transpose is spelled T, as in the third row, where C and T give TT. In the fifth
    // row _Reduction replaces _Batched although batched is true.
    const Case cases[] = {
        {ZQBLAS_OP_N, ZQBLAS_OP_N, 0, false, ZQBLASLT_SPLITK_NONE, named + "_QT_NN"},
        {ZQBLAS_OP_T, ZQBLAS_OP_N, 1, false, ZQBLASLT_SPLITK_NONE, named + "_QC_TN"},
        {ZQBLAS_OP_C, ZQBLAS_OP_T, 2, false, ZQBLASLT_SPLITK_NONE, named + "_TT"},
        {ZQBLAS_OP_N, ZQBLAS_OP_T, 0, true, ZQBLASLT_SPLITK_NONE, named + "_QT_NT_Batched"},
        {ZQBLAS_OP_N, ZQBLAS_OP_N, 0, true, ZQBLASLT_SPLITK_REDUCTION, named + "_QT_NN_Reduction"},
        {ZQBLAS_OP_N, ZQBLAS_OP_N, 1, false, ZQBLASLT_SPLITK_ATOMIC, named + "_QC_NN_AtomicAdd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GenInt8GemmKernelName_JRT(full, 256, 128, 128, c.ta, c.tb, c.variant, c.batched, c.splitk), c.name);

    // The capture has to exist before the call whose message it is to hold.
    zqtest::LogCapture capture(4);
    // A tile of 128x64 has no name. The function does not throw but returns the prefix, the base
    // and a lone underscore, and it logs the three sizes it was given.
    EXPECT_EQ(GenInt8GemmKernelName_JRT(full, 256, 128, 64, ZQBLAS_OP_N, ZQBLAS_OP_N, 0, false, ZQBLASLT_SPLITK_NONE),
              "zqblas__" + full + "_");
    EXPECT_TRUE(capture.contains("could not find the I8gemm kernel name according to the params of block_size(256), "
                                 "tile_m(128), tile_n(64)\n"));
}

// The inputs come from the selectors themselves, so a change to a name's format that is not
// carried over to its contract's parser fails here.
TEST(FusedKernelNames, ProducedNamesParseBackToThemselves)
{
    const std::string ext = "Zqk_hgemm_ext_nn_256x128x64_4m1n4k_256t";
    // The awkward inputs are deliberate: an empty base with codes that have no name, and a base
    // that itself ends in _sb_1, so that a parser splitting at the first _sb_ would put the fields
    // in the wrong place.
    expectRoundTrip<zqname::ExtGemmKernelName>({
        SelectExtFp16GemmOptKernel(ext, false, false, false, R_16F, R_32F, ZQBLAS_COMPUTE_16F, ZQBLASLT_SPLITK_NONE,
                                   ZQBLASLT_BIAS_MODE_ROW, ZQBLASLT_ACT_GELU),
        SelectExtFp16GemmOptKernel("", true, false, true, R_8I, R_32I, zqblasComputeType_t(-1), ZQBLASLT_SPLITK_FUSE,
                                   zqblasLtBiasMode_t(9), zqblasLtActType_t(9)),
        SelectExtFp16GemmOptKernel(ext + "_sb_1", false, true, false, R_16BF, R_16BF, ZQBLAS_COMPUTE_32F,
                                   ZQBLASLT_SPLITK_ATOMIC, ZQBLASLT_BIAS_MODE_NONE, ZQBLASLT_ACT_NONE),
    });
    const std::string q200 = "Zqk_hgemm_ext_nn_256x256x128_8m1n8k_512t_stage4_q200";
    // Flags joined with | arrive as int, hence the parameter type and the cast back to the enum.
    const auto epilogue = [&](bool batched, zqblasLtSplitkType splitk, int bits) {
        return SelectMixGemmOptKernel(q200, batched, R_16F, R_32F, ZQBLAS_COMPUTE_32F, splitk,
                                      zqblasLtEpilogue_t(bits));
    };
    expectRoundTrip<zqname::GemmEpilogueKernelName>({
        epilogue(false, ZQBLASLT_SPLITK_NONE, ZQBLASLT_EPILOGUE_DEFAULT),
        epilogue(false, ZQBLASLT_SPLITK_REDUCTION, ZQBLASLT_EPILOGUE_RELU | ZQBLASLT_EPILOGUE_BIAS),
        epilogue(true, ZQBLASLT_SPLITK_NONE, ZQBLASLT_EPILOGUE_GELU),
        epilogue(true, ZQBLASLT_SPLITK_ATOMIC, ZQBLASLT_EPILOGUE_RELU | ZQBLASLT_EPILOGUE_GELU),
    });
    const std::string i8 = "Zqk_i8gemm_flexible_bias_nn_256x128x128_4m1n8k_256t";
    const auto quant = [&](bool batched, zqblasLtSplitkType splitk, int bias, int act, int mode) {
        return SelectExtI8GemmOptKernel(i8, batched, true, false, R_8I, R_32I, ZQBLAS_COMPUTE_32I, splitk,
                                        zqblasLtBiasMode_t(bias), zqblasLtActType_t(act), zqblasLtQuantMode_t(mode));
    };
    // The last row uses 4 for both bias and activation, one past 3, the highest code that
    // ExtFp16Names sees named.
    expectRoundTrip<zqname::Int8QuantKernelName>({
        quant(false, ZQBLASLT_SPLITK_NONE, 2, 1, 1),
        quant(false, ZQBLASLT_SPLITK_NONE, 3, 3, 0),
        quant(true, ZQBLASLT_SPLITK_REDUCTION, 4, 4, 1),
    });
    const std::string tile = "Zqk_i8gemm_tn_64x64x256_1m1n16k_256t_jrt";
    expectRoundTrip<zqname::Int8JrtTileKernelName>({
        SelectMixGemmOptKernel_JRT(tile, true, 1, false, ZQBLASLT_SPLITK_NONE),
        SelectMixGemmOptKernel_JRT(tile, false, 0, true, ZQBLASLT_SPLITK_NONE),
        SelectMixGemmOptKernel_JRT(tile, false, 0, false, ZQBLASLT_SPLITK_ATOMIC),
        SelectMixGemmOptKernel_JRT(tile, true, 0, false, ZQBLASLT_SPLITK_REDUCTION),
    });
    const std::string full = "Zqk_i8gemm_full_128x128x64_1m1n1k_256t_jrt";
    // The rows include a conjugate transpose, whose C is lost in the name, and variant 2, which
    // has no tag between the tile size and the operations.
    expectRoundTrip<zqname::Int8JrtFullKernelName>({
        GenInt8GemmKernelName_JRT(full, 256, 128, 128, ZQBLAS_OP_T, ZQBLAS_OP_N, 0, false, ZQBLASLT_SPLITK_NONE),
        GenInt8GemmKernelName_JRT(full, 256, 128, 128, ZQBLAS_OP_N, ZQBLAS_OP_C, 1, true, ZQBLASLT_SPLITK_NONE),
        GenInt8GemmKernelName_JRT(full, 256, 128, 128, ZQBLAS_OP_T, ZQBLAS_OP_T, 2, false, ZQBLASLT_SPLITK_ATOMIC),
        GenInt8GemmKernelName_JRT(full, 256, 128, 128, ZQBLAS_OP_N, ZQBLAS_OP_N, 0, true, ZQBLASLT_SPLITK_REDUCTION),
    });
}

}  // namespace
