// The GemmEx template's rows of 16-bit, int8, complex int8 and fp8 operands on
// devices of major 10: the in-place roads in their order (GEMV, the address
// test and the deterministic switch, the built-in 1m1n1k kernels, the
// selector), the pointer mode on every way out, the complex int8 refusal and
// the fp8 road without a descriptor.
#include <cstring>
#include <stdexcept>

#include "context/matmul_desc.h"
#include "gemm/builtin/cpp_gemm_1m1n1k.h"
#include "gemm/core/compute_type_mapping.h"
#include "gemm/gemm_test_support.h"
#include "gemm/gemmex.h"

namespace {

using namespace gemm_test;

constexpr zqblasOperation_t N = ZQBLAS_OP_N, T = ZQBLAS_OP_T;

template <class V>
V field(const std::vector<uint8_t>& args, size_t offset)
{
    V v;
    std::memcpy(&v, args.data() + offset, sizeof v);
    return v;
}

struct MixedRowsTest : ::testing::Test {
    Handle handle = make_handle();
};

// One in-place product of m x n x k with A, B and C given by the caller.
template <class Ti, class To, class Tc>
zqblasStatus_t in_place(zqblasLtContext* h, int m, int n, int k, const Ti* A, const Ti* B, To* C, Tc alpha, Tc beta,
                        int lda, int ldb, int ldc, zqblasComputeType_t compute, tovaDataType_t Ctype,
                        zqblasOperation_t ta = N, zqblasOperation_t tb = N)
{
    return zqblaslt::zqblaslt_gemmex_template<false, Ti, To, Tc, const Ti, To>(
        h, ta, tb, m, n, k, &alpha, A, 0, lda, 0, B, 0, ldb, 0, &beta, C, 0, ldc, 0, C, 0, ldc, 0, 1, Ctype, compute,
        nullptr);
}

// A C two bytes off a 4-byte boundary sends a 16-bit output to the
// deterministic kernel with the message; otherwise the selector runs unless
// the switch reads exactly "1".
TEST_F(MixedRowsTest, AddressTestAndDeterministicSwitch)
{
    DeviceArray<__tova_bfloat16> A(64 * 64), B(64 * 64), C16(64 * 64 + 2);
    DeviceArray<float> C32(64 * 64 + 2);
    struct Case {
        const char* env;
        bool misalignedC, floatOut;
        const char* kernel;  // expected deterministic kernel, or null for the selector
    };
    const Case cases[] = {
        {nullptr, true, false, "zqblas__Zqk_bf16gemm_full_1m1n1k_256t_256_256x96_NN_BF16S"},
        {nullptr, false, true, nullptr},
        {"1", false, true, "zqblas__Zqk_bf16gemm_full_1m1n1k_256t_256_256x96_NN_SS"},
        {"1 ", false, false, nullptr},
        {"11", false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.env ? c.env : "unset") << (c.misalignedC ? " misaligned C" : "")
                                        << (c.floatOut ? " float out" : ""));
        ScopedEnv env("ENABLE_BLAS_DETERMINISTIC_MODE", c.env);
        zqtest::LaunchTrace trace;
        zqtest::LogCapture capture(2);
        const int m = 40, n = 24, k = 16;
        zqblasStatus_t status;
        if (c.floatOut)
            status = in_place<__tova_bfloat16, float, float>(handle.get(), m, n, k, A.get(), B.get(),
                                                             C32.get(), 1.0f, 1.0f, m, k,
                                                             m, ZQBLAS_COMPUTE_32F, R_32F);
        else {
            auto* C = reinterpret_cast<__tova_bfloat16*>(reinterpret_cast<char*>(C16.get()) + (c.misalignedC ? 2 : 0));
            status = in_place<__tova_bfloat16, __tova_bfloat16, float>(handle.get(), m, n, k, A.get(), B.get(), C, 1.0f,
                                                                       1.0f, m, k, m, ZQBLAS_COMPUTE_32F, R_16BF);
        }
        ASSERT_EQ(status, ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(logged(capture, 2, "Address is not 4byte aligned\n"), c.misalignedC && !c.floatOut);
        const auto records = trace.records();
        ASSERT_FALSE(records.empty());
        if (c.kernel) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].name, c.kernel);
            EXPECT_EQ(records[0].grid.x, 1u);
            EXPECT_EQ(records[0].grid.y, 1u);
            EXPECT_EQ(records[0].block.x, 256u);
            // 144 bytes: C in both slots, float scalars at 136 and 140.
            ASSERT_EQ(records[0].args.size(), 144u);
            EXPECT_EQ(field<const void*>(records[0].args, 68), field<const void*>(records[0].args, 76));
            EXPECT_EQ(field<float>(records[0].args, 136), 1.0f);
        } else {
            EXPECT_EQ(records[0].name.find("full_1m1n1k_256t_256_256x96"), std::string::npos);
        }
    }
}

// int8 into int32 on the deterministic kernel: 128 x 128 tiles, int scalars.
TEST_F(MixedRowsTest, Int8DeterministicKernel)
{
    ScopedEnv env("ENABLE_BLAS_DETERMINISTIC_MODE", "1");
    const int m = 129, n = 16, k = 8;
    DeviceArray<int8_t> A(m * k, 1), B(k * n, 2);
    DeviceArray<int32_t> C(m * n, 5);
    zqtest::LaunchTrace trace;
    ASSERT_EQ((in_place<int8_t, int32_t, int32_t>(handle.get(), m, n, k, A.get(), B.get(), C.get(), 3, -1, m, k, m,
                                                  ZQBLAS_COMPUTE_32I, R_32I)),
              ZQBLAS_STATUS_SUCCESS);
    const auto records = trace.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_256_128x128_NN_II");
    EXPECT_EQ(records[0].grid.x, 2u);
    EXPECT_EQ(field<int32_t>(records[0].args, 136), 3);
    EXPECT_EQ(field<int32_t>(records[0].args, 140), -1);
    for (int32_t v : C.download())
        EXPECT_EQ(v, 3 * 2 * k - 5);
}

// One column in place goes to the GEMV driver of the row's types; the pointer
// mode is the caller's again after success, failure and an exception.
TEST_F(MixedRowsTest, GemvRoadAndPointerMode)
{
    DeviceArray<__half> A(64, __half{0x3C00}), B(64, __half{0x4000}), C(64);
    {
        // The float-scalar half member: its kernels take float scalars, half A, x and y.
        zqtest::LaunchTrace trace;
        EXPECT_EQ((in_place<__half, __half, float>(handle.get(), 8, 1, 8, A.get(), B.get(), C.get(), 1.0f, 0.0f, 8, 8,
                                                   8, ZQBLAS_COMPUTE_32F, R_16F, T)),
                  ZQBLAS_STATUS_SUCCESS);
        const auto records = trace.records();
        ASSERT_FALSE(records.empty());
        const std::string suffix = "float, __half, __half>";
        const std::string& name = records.back().name;
        EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix) << name;
        const std::vector<__half> c = C.download();
        for (int i = 0; i < 8; ++i) EXPECT_EQ(c[i].bits, 0x4C00) << i;  // 8 * 1 * 2 = 16
    }

    // Device scalars: copied, the mode forced to host for the call and restored.
    DeviceArray<float> scalars(std::vector<float>{1.0f, 0.0f});
    handle->pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
    const auto run = [&](int m, zqblasComputeType_t compute) {
        return zqblaslt::zqblaslt_gemmex_template<false, __half, float, float, const __half, float>(
            handle.get(), N, N, m, 4, 4, scalars.get(), A.get(), 0, 8, 0, B.get(), 0, 8, 0, scalars.get() + 1,
            reinterpret_cast<float*>(C.get()), 0, 8, 0, reinterpret_cast<float*>(C.get()) + 16, 0, 8, 0, 1, R_32F,
            compute, nullptr);
    };
    EXPECT_EQ(run(4, ZQBLAS_COMPUTE_32F), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(handle->pointer_mode, ZQBLAS_POINTER_MODE_DEVICE);
    EXPECT_EQ(run(-1, ZQBLAS_COMPUTE_32F), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(handle->pointer_mode, ZQBLAS_POINTER_MODE_DEVICE);
    EXPECT_THROW(run(4, static_cast<zqblasComputeType_t>(76)), std::runtime_error);
    EXPECT_EQ(handle->pointer_mode, ZQBLAS_POINTER_MODE_DEVICE);
    handle->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
}

// Complex int8 reaches no selection: the selection problem has no code for it.
TEST_F(MixedRowsTest, ComplexInt8OnTheSelectorRoadThrows)
{
    DeviceArray<char2> A(64), B(64);
    DeviceArray<float2> C(64), D(64);
    const float2 alpha{1, 0}, beta{0, 0};
    zqtest::LaunchTrace trace;
    try {
        zqblaslt::zqblaslt_gemmex_template<false, char2, float2, float2, const char2, float2>(
            handle.get(), N, N, 4, 4, 4, &alpha, A.get(), 0, 4, 0, B.get(), 0, 4, 0, &beta, C.get(), 0, 4, 0, D.get(),
            0, 4, 0, 1, C_32F, ZQBLAS_COMPUTE_32F, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Kernsel::can not transport 5char2 data type to tovaDataType");
    }
    EXPECT_TRUE(trace.records().empty());
    EXPECT_EQ(handle->pointer_mode, ZQBLAS_POINTER_MODE_HOST);
}

// fp8 in place on major 10: the selector's block-scaled road needs the
// descriptor's scales; without a descriptor the request is refused.
TEST_F(MixedRowsTest, Fp8InPlaceNeedsTheDescriptor)
{
    DeviceArray<__tova_fp8_e4m3> A(64), B(64);
    DeviceArray<float> C(64), scales(64, 1.0f);
    const float alpha = 1.0f, beta = 0.0f;
    const auto run = [&](_zqblaslt_impl_matmul_desc* desc) {
        return zqblaslt::zqblaslt_gemmex_template<false, __tova_fp8_e4m3, float, float, const __tova_fp8_e4m3, float>(
            handle.get(), T, N, 4, 4, 16, &alpha, A.get(), 0, 16, 0, B.get(), 0, 16, 0, &beta, C.get(), 0, 4, 0,
            C.get(), 0, 4, 0, 1, R_32F, ZQBLAS_COMPUTE_32F, desc);
    };
    zqtest::LaunchTrace trace;
    EXPECT_EQ(run(nullptr), ZQBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_TRUE(trace.records().empty());
    _zqblaslt_impl_matmul_desc desc;
    desc.A_scale_mode = desc.B_scale_mode = ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F;
    desc.scaleA = desc.scaleB = scales.get();
    EXPECT_EQ(run(&desc), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(trace.records().size(), 1u);
    EXPECT_FALSE(trace.records()[0].module);
}

// When the product should run on the built-in kernels.
TEST(UseGemm1m1n1k, WorkedExamples)
{
    struct Case {
        zqblasOperation_t ta, tb;
        int m, n, k, lda, ldb, ldc;
        bool expected;
    };
    const Case cases[] = {
        {N, N, 64, 64, 64, 64, 64, 64, false}, {N, N, 63, 64, 64, 64, 64, 64, true},
        {T, N, 64, 128, 128, 64, 64, 63, false}, {T, N, 64, 130, 128, 64, 64, 63, true},
        {N, T, 64, 64, 64, 64, 63, 64, true},  {T, T, 64, 64, 63, 64, 64, 64, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zqblaslt::useGemm_1m1n1k(c.ta, c.tb, c.m, c.n, c.k, c.lda, c.ldb, c.ldc), c.expected)
            << c.ta << c.tb << " " << c.m << " " << c.n << " " << c.k << " " << c.lda << " " << c.ldb << " " << c.ldc;
}

TEST(KernselTypes, ComputeFoldingAndTypeCodes)
{
    using zqblaslt::kernsel_computetype;
    EXPECT_EQ(kernsel_computetype(static_cast<zqblasComputeType_t>(65)), ZQBLAS_COMPUTE_16F);
    EXPECT_EQ(kernsel_computetype(ZQBLAS_COMPUTE_32F_FAST_16BF), ZQBLAS_COMPUTE_32F);
    EXPECT_EQ(kernsel_computetype(ZQBLAS_COMPUTE_32I_PEDANTIC), ZQBLAS_COMPUTE_32I);
    EXPECT_EQ(kernsel_computetype(ZQBLAS_COMPUTE_32F_FAST_TF32), ZQBLAS_COMPUTE_32F_FAST_TF32);
    EXPECT_THROW(kernsel_computetype(static_cast<zqblasComputeType_t>(66)), std::runtime_error);
    EXPECT_EQ(zqblaslt::kernsel_datatype<__tova_bfloat16>(), R_16BF);
    EXPECT_EQ(zqblaslt::kernsel_datatype<int8_t>(), R_8I);
}

}  // namespace
