// Texts of enumerations.
#include <gtest/gtest.h>

#include <string>

#include "common/text_forms.h"

namespace {

TEST(TextForms, EnumerationTexts)
{
    struct Case {
        // Held as std::string, so the check below compares characters and not addresses.
        std::string got;
        const char* expected;
    };
    // Data types keep their full name, while the other texts drop the library prefix:
    // ZQBLAS_COMPUTE_16F gives COMPUTE_16F. Values cast from numbers must give the fallback text
    // of their own function. ZQBLASLT_EPILOGUE_RELU_AUX and ZQBLASLT_EPILOGUE_DRELU_BGRAD are
    // named enumerators that still expect the fallback, so giving either a text of its own means
    // changing its row here.
    const Case cases[] = {
        {tovaDataType_to_string(R_32F), "R_32F"},
        {tovaDataType_to_string(R_16BF), "R_16BF"},
        {tovaDataType_to_string(R_8F_E5M2), "R_8F_E5M2"},
        {tovaDataType_to_string(tovaDataType_t(30)), "Unknown data type"},
        {tovaDataType_to_string(tovaDataType_t(31)), "Unknown data type"},
        {zqblaslt_compute_type_to_string(ZQBLAS_COMPUTE_16F), "COMPUTE_16F"},
        {zqblaslt_compute_type_to_string(ZQBLAS_COMPUTE_32F_FAST_16BF), "COMPUTE_32F_FAST_16BF"},
        {zqblaslt_compute_type_to_string(ZQBLAS_COMPUTE_32F_FAST_TF32), "COMPUTE_32F_FAST_TF32"},
        {zqblaslt_compute_type_to_string(zqblasComputeType_t(66)), "Unknown compute type"},
        {zqblaslt_compute_type_to_string(zqblasComputeType_t(76)), "Unknown compute type"},
        {zqblaslt_compute_type_to_string(zqblasComputeType_t(78)), "Unknown compute type"},
        {zqblaslt_compute_type_to_string(zqblasComputeType_t(0)), "Unknown compute type"},
        {zqblasOperation_to_string(ZQBLAS_OP_C), "OP_C"},
        {zqblasOperation_to_string(zqblasOperation_t(3)), "Unknown OP"},
        {zqblaslt_epilogue_to_string(ZQBLASLT_EPILOGUE_DEFAULT), "EPILOGUE_DEFAULT"},
        {zqblaslt_epilogue_to_string(ZQBLASLT_EPILOGUE_DGELU_BGRAD), "EPILOGUE_DGELU_BGRAD"},
        {zqblaslt_epilogue_to_string(ZQBLASLT_EPILOGUE_INT8_QUANT_HARDSWISH_FLEXIBLE_BIAS),
         "EPILOGUE_INT8_QUANT_HARDSWISH_FLEXIBLE_BIAS"},
        {zqblaslt_epilogue_to_string(ZQBLASLT_EPILOGUE_RELU_AUX), "Unknown epilogue"},
        {zqblaslt_epilogue_to_string(ZQBLASLT_EPILOGUE_DRELU_BGRAD), "Unknown epilogue"},
    };
    // Several rows expect the same fallback text, so a failure there is told apart by the text
    // that was returned, not by the expected one.
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

}  // namespace
