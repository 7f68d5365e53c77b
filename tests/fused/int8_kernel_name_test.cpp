// Names of the fused int8 GEMM kernels.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "fused/int8_quant/int8_kernel_name.h"

namespace {

struct NameCase {
    bool batched, zeroBeta, flag;
    tovaDataType_t a, c;
    int compute, splitk, bias, act, quant;
    const char* tail;
};

TEST(Int8KernelName, PiecesByTheirConditions)
{
    const std::string base = "Zqk_i8gemm_flexible_bias_nn_256x128x128_4m1n8k_256t";
    const NameCase cases[] = {
        {false, true, false, R_8I, R_32I, ZQBLAS_COMPUTE_32I, 0, 2, 1, 1, "_i8_i32_i32_sb_0_0_0_vector_bias_relu_alpha_vec"},
        {false, true, false, R_8I, R_32I, ZQBLAS_COMPUTE_32I, 0, 0, 0, 0, "_i8_i32_i32_sb_0_0_0_no_bias_no_act"},
        {false, false, false, R_16F, R_32F, ZQBLAS_COMPUTE_32F, 0, 0, 0, 0, "_fp16_fp32_fp32_sb_1_0_0_no_bias_no_act"},
        {true, false, true, R_8I, R_32I, -1, 0, 3, 3, 2, "_i8_i32_default_b_1_0_1_matrix_bias_hardswish"},
        {true, false, false, R_8I, R_32I, ZQBLAS_COMPUTE_32I, 1, 1, 2, 0, "_i8_i32_i32_sb_0_1_0_scale_bias_gelu"},
        {true, false, false, R_8I, R_32I, ZQBLAS_COMPUTE_32I, 2, 0, 0, 0, "_i8_i32_i32_sb_0_2_0_no_bias_no_act"},
        {true, false, false, R_8I, R_32I, ZQBLAS_COMPUTE_32I, 3, 0, 0, 0, "_i8_i32_i32_sb_1_3_0_no_bias_no_act"},
        {true, false, false, R_8I, R_32I, ZQBLAS_COMPUTE_32I, 4, 4, 4, 0, "_i8_i32_i32_sb_0_0_0_unknown_bias_unknown_act"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.tail);
        std::string given = base;
        EXPECT_EQ(SelectExtI8GemmOptKernel(given, c.batched, c.zeroBeta, c.flag, c.a, c.c,
                                           zqblasComputeType_t(c.compute), zqblasLtSplitkType(c.splitk),
                                           zqblasLtBiasMode_t(c.bias), zqblasLtActType_t(c.act),
                                           zqblasLtQuantMode_t(c.quant)),
                  "zqblas__" + base + c.tail);
        EXPECT_EQ(given, base);
    }
    EXPECT_EQ(SelectExtI8GemmOptKernel("", false, true, false, R_8I, R_32I, ZQBLAS_COMPUTE_32I,
                                       ZQBLASLT_SPLITK_NONE, ZQBLASLT_BIAS_MODE_NONE, ZQBLASLT_ACT_NONE,
                                       ZQBLASLT_QUANT_MODE_SCALAR),
              "zqblas___i8_i32_i32_sb_0_0_0_no_bias_no_act");
}

TEST(Int8KernelName, TypesWithoutTagsThrowInOrder)
{
    const auto message = [](tovaDataType_t a, tovaDataType_t c, int compute) {
        try {
            SelectExtI8GemmOptKernel("x", false, true, false, a, c, zqblasComputeType_t(compute),
                                     ZQBLASLT_SPLITK_NONE, ZQBLASLT_BIAS_MODE_NONE, ZQBLASLT_ACT_NONE,
                                     ZQBLASLT_QUANT_MODE_SCALAR);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    EXPECT_EQ(message(C_16F, R_32I, 65), "Can't convert tovaDataType_t 6 to string.");
    EXPECT_EQ(message(R_8I, C_16F, 65), "Can't convert tovaDataType_t 6 to string.");
    EXPECT_EQ(message(R_8I, R_32I, 65), "Can't convert zqblasComputeType_t65 to string.");
    EXPECT_EQ(message(R_8I, R_32I, 74), "Can't convert zqblasComputeType_t74 to string.");
}

}  // namespace
