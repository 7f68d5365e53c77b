// The default and zero-beta bias products: which GEMM instance each type
// combination reaches with which compute type (as the swapped GemmEx service
// entries see them; the instances' arithmetic is tested with the GEMM), the one of
// each scalar type, and the host-scalar routines.
#include <gtest/gtest.h>

#include "api/matmul_default.h"
#include "context/matmul_scalars.h"
#include "matmul_test_support.h"

namespace {

using namespace matmul_test;

// Calls the internal product routines below the public API and inspects what they hand to the GEMM
// services, then tests the helpers that read host scalars. The fixture supplies buffers and
// scalars, a ServiceRecorder stands in for the services and keeps each call's arguments, and a
// LogCapture holds the messages. A supported combination must produce exactly one service call; an
// unsupported one must return before making any. The scalar tests need no recorder: they check
// bytes, redirected pointers and the log.
struct DefaultProductTest : MatmulFixture {
    zqblasStatus_t runDefault(tovaDataType_t ab, tovaDataType_t c, zqblasComputeType_t compute)
    {
        // One untransposed, tightly packed product: A is kM rows high and B is kK. The strides are
        // 0 because the batch count is 1. C and D are separate buffers, so the recorded C shows
        // which one was passed.
        return zqblaslt_matmul_default(*handle, ZQBLAS_OP_N, ZQBLAS_OP_N, kM, kN, kK, &alpha, A.ptr, ab, kM, 0,
                                       B.ptr, ab, kK, 0, &beta, C.ptr, c, kM, 0, D.ptr, kM, 0, 1, compute, &desc);
    }
    zqblasStatus_t runBias(tovaDataType_t ab, tovaDataType_t c, zqblasComputeType_t compute)
    {
        // This routine takes a bias where the default one takes beta and C, so the caller has no
        // beta to supply.
        return zqblaslt_addmm_with_zero_beta(*handle, ZQBLAS_OP_N, ZQBLAS_OP_N, kM, kN, kK, &alpha, A.ptr, ab, kM,
                                             0, B.ptr, ab, kK, 0, D.ptr, c, kM, 0, bias.ptr, 0, 1, compute);
    }
};

TEST_F(DefaultProductTest, InstanceTable)
{
    struct Case {
        tovaDataType_t ab, c;
        zqblasComputeType_t compute;
        const char* instance;  // null: unsupported
        int computePassed;
    };
    // The third template type follows the compute type, not the matrices: R_16F in and out runs
    // with __half scalars for 16F but with float for 32F. The compute number must reach the
    // service unchanged, pedantic variants included.
    const Case cases[] = {
        {R_16F, R_16F, ZQBLAS_COMPUTE_16F, "__half, __half, __half", 64},
        {R_16F, R_16F, ZQBLAS_COMPUTE_16F_PEDANTIC, "__half, __half, __half", 65},
        {R_16F, R_16F, ZQBLAS_COMPUTE_32F, "__half, __half, float", 68},
        {R_16F, R_32F, ZQBLAS_COMPUTE_32F_PEDANTIC, "__half, float, float", 69},
        {R_8I, R_32I, ZQBLAS_COMPUTE_32I, "signed char, int, int", 72},
        {R_8I, R_32F, ZQBLAS_COMPUTE_32F, "signed char, float, float", 68},
        {R_16BF, R_16BF, ZQBLAS_COMPUTE_32F, "__tova_bfloat16, __tova_bfloat16, float", 68},
        {R_16BF, R_32F, ZQBLAS_COMPUTE_32F, "__tova_bfloat16, float, float", 68},
        {C_8I, C_32F, ZQBLAS_COMPUTE_32F, "char2, float2, float2", 68},
        {R_8F_E4M3, R_32F, ZQBLAS_COMPUTE_32F, "__tova_fp8_e4m3, float, float", 68},
        {R_16F, R_16F, ZQBLAS_COMPUTE_64F, nullptr, 0},
        {R_16BF, R_16BF, ZQBLAS_COMPUTE_16F, nullptr, 0},
        {R_8I, R_8I, ZQBLAS_COMPUTE_32I, nullptr, 0},
        {R_8F_E4M3, R_16F, ZQBLAS_COMPUTE_32F, nullptr, 0},
        {R_8F_E5M2, R_32F, ZQBLAS_COMPUTE_32F, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ab << "/" << c.c << "/" << c.compute);
        // Made anew for each case, so the call count below belongs to this case alone.
        ServiceRecorder rec;
        rec.answerAll(ZQBLAS_STATUS_SUCCESS);
        zqtest::LogCapture capture(2);
        if (c.instance == nullptr) {
            EXPECT_EQ(runDefault(c.ab, c.c, c.compute), ZQBLAS_STATUS_NOT_SUPPORTED);
            // The refusal has to come before any service is reached, not from a service's own
            // answer.
            EXPECT_TRUE(rec.calls.empty());
            EXPECT_TRUE(logged(capture, 2,
                               "zqblaslt_matmul_default() does not support this combination of Atype, Btype, Ctype "
                               "and compute_type.\n"));
            // There is no recorded call to look at, and the checks below index calls[0].
            continue;
        }
        ASSERT_EQ(runDefault(c.ab, c.c, c.compute), ZQBLAS_STATUS_SUCCESS);
        EXPECT_TRUE(logged(capture, 2, "call zqblaslt_matmul_default() successfully.\n"));
        // ASSERT, because the following lines would read past an empty vector.
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].service, std::string("zqblaslt_gemmex_template<") + c.instance + ">");
        EXPECT_EQ(rec.calls[0].compute, c.computePassed);
        EXPECT_EQ(rec.calls[0].Ctype, c.c);
        // Only the 8-bit float instance receives the descriptor; the other types get null.
        EXPECT_EQ(rec.calls[0].desc, c.ab == R_8F_E4M3 ? &desc : nullptr);
        // Compared by address: the caller's pointer is passed on, not a converted copy.
        EXPECT_EQ(rec.calls[0].beta, &beta);
        EXPECT_EQ(rec.calls[0].C, C.ptr);
    }
    // A and B of different types have no instance.
    ServiceRecorder rec;
    EXPECT_EQ(zqblaslt_matmul_default(*handle, ZQBLAS_OP_N, ZQBLAS_OP_N, kM, kN, kK, &alpha, A.ptr, R_16F, kM, 0,
                                      B.ptr, R_32F, kK, 0, &beta, C.ptr, R_32F, kM, 0, D.ptr, kM, 0, 1,
                                      ZQBLAS_COMPUTE_32F, &desc),
              ZQBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(DefaultProductTest, BiasProductBetaIsOneOfTheScalarType)
{
    struct Case {
        tovaDataType_t ab, c;
        zqblasComputeType_t compute;
        std::vector<uint8_t> one;
    };
    // Turns a value into its raw bytes, so that ones of different types and widths fit in a single
    // table column.
    const auto bytes = [](auto v) {
        std::vector<uint8_t> b(sizeof v);
        std::memcpy(b.data(), &v, sizeof v);
        return b;
    };
    // The one has the type of the scalars, not of the matrices: R_16F uses the two-byte 0x3C00
    // with 16F but a four-byte 1.0f with 32F.
    const Case cases[] = {
        {R_16F, R_16F, ZQBLAS_COMPUTE_16F, bytes(uint16_t{0x3C00})},
        {R_16F, R_16F, ZQBLAS_COMPUTE_32F, bytes(1.0f)},
        {R_8I, R_32I, ZQBLAS_COMPUTE_32I, bytes(int32_t{1})},
        {R_16BF, R_16BF, ZQBLAS_COMPUTE_32F, bytes(1.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ab);
        ServiceRecorder rec;
        rec.answerAll(ZQBLAS_STATUS_SUCCESS);
        zqtest::LogCapture capture(2);
        ASSERT_EQ(runBias(c.ab, c.c, c.compute), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(rec.calls.size(), 1u);
        // Read after runBias has returned, so the one that beta points at must outlive that call.
        EXPECT_EQ(std::memcmp(rec.calls[0].beta, c.one.data(), c.one.size()), 0);
        EXPECT_EQ(rec.calls[0].C, bias.ptr);
        // The bias takes the place of C. With a leading dimension of 0, column j starts at offset
        // j * 0, so every column of the product gets the same bias vector.
        EXPECT_EQ(rec.calls[0].ldc, 0);
        EXPECT_TRUE(logged(capture, 2, "call zqblaslt_addmm_with_zero_beta() successfully.\n"));
    }
    ServiceRecorder rec;
    zqtest::LogCapture capture(2);
    EXPECT_EQ(runBias(R_8F_E4M3, R_16BF, ZQBLAS_COMPUTE_32F), ZQBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(logged(capture, 2,
                       "zqblaslt_addmm_with_zero_beta() does not support this combination of Atype, Btype, Ctype "
                       "and compute_type.\n"));
}

TEST(IsValueZero, ReadsTheScalarTypeOfTheComputeAndScaleTypes)
{
    // 0x8000 is a half with only its sign bit set. It equals zero although its bits are not all
    // zero, so the check has to be numeric; dZero below does the same for double.
    const __half negZero{0x8000}, halfOne{0x3C00};
    const float fZero = 0.0f, fOne = 1.0f;
    const int32_t iZero = 0, iOne = 1;
    const double dZero = -0.0, dOne = 1.0;
    // The real part is zero and the imaginary part is not, so both must be tested. zReal covers
    // the opposite case.
    const float2 cZero{0.0f, 0.0f}, cImag{0.0f, 1.0f};
    const double2 zZero{0.0, 0.0}, zReal{1.0, 0.0};
    struct Case {
        const void* value;
        zqblasComputeType_t compute;
        tovaDataType_t scale;
        bool zero;
    };
    // Both types matter: with 32I the scale type chooses between float and int, while with 16F the
    // value is read as a half even when the scale type is R_32F.
    const Case cases[] = {
        {&negZero, ZQBLAS_COMPUTE_16F, R_32F, true},    {&halfOne, ZQBLAS_COMPUTE_16F_PEDANTIC, R_16F, false},
        {&fZero, ZQBLAS_COMPUTE_32F_FAST_TF32, R_32F, true}, {&fOne, ZQBLAS_COMPUTE_32F, R_32F, false},
        {&fZero, ZQBLAS_COMPUTE_32I, R_32F, true},       {&iZero, ZQBLAS_COMPUTE_32I_PEDANTIC, R_32I, true},
        {&iOne, ZQBLAS_COMPUTE_32I, R_32I, false},       {&dZero, ZQBLAS_COMPUTE_64F, R_64F, true},
        {&dOne, ZQBLAS_COMPUTE_64F, R_64F, false},       {&cZero, ZQBLAS_COMPUTE_32F_FAST_16F, C_32F, true},
        {&cImag, ZQBLAS_COMPUTE_32F, C_32F, false},      {&zZero, ZQBLAS_COMPUTE_64F_PEDANTIC, C_64F, true},
        {&zReal, ZQBLAS_COMPUTE_64F, C_64F, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.compute << "/" << c.scale);
        zqtest::LogCapture capture;
        EXPECT_EQ(IsValueZero(c.value, c.compute, c.scale), c.zero);
        // A quiet log separates a real "not zero" from the false that unknown pairs return.
        EXPECT_TRUE(capture.records("ZQBLASLT").empty());
    }
    for (const auto& [compute, scale] : {std::pair{ZQBLAS_COMPUTE_32F, R_64F}, std::pair{ZQBLAS_COMPUTE_32I, R_16F},
                                         std::pair{zqblasComputeType_t(66), R_32F}}) {
        zqtest::LogCapture capture;
        // The value is zero, yet the answer is false: an unknown pair counts as not zero, and the
        // log line is the only hint.
        EXPECT_FALSE(IsValueZero(&fZero, compute, scale));
        EXPECT_TRUE(logged(capture, 4, "Can not recognize what data type the ptr points to\n"));
    }
}

struct ScalarCopyTest : MatmulFixture {};

TEST_F(ScalarCopyTest, CopiesTheMemberThatTheTypesName)
{
    DeviceBuffer scalars(64);
    auto* dev = static_cast<unsigned char*>(scalars.ptr);
    // Gives bytes 1 to 64, so alpha at offset 0 begins with 1 and beta at offset 32 with 33. None
    // of them equals 0 or the 0xEE filler, which makes a wrong source or a missing copy visible.
    for (int i = 0; i < 64; ++i)
        dev[i] = static_cast<unsigned char>(i + 1);
    struct Case {
        zqblasComputeType_t compute;
        tovaDataType_t scale;
        size_t bytes;
    };
    // The size follows the pair: 16F copies 2 bytes even with R_32F, and 64F copies 8 for a real
    // scale type but 16 for a complex one.
    const Case cases[] = {
        {ZQBLAS_COMPUTE_32I, R_32F, 4},  {ZQBLAS_COMPUTE_32I, R_32I, 4}, {ZQBLAS_COMPUTE_16F, R_32F, 2},
        {ZQBLAS_COMPUTE_32F, C_32F, 8},  {ZQBLAS_COMPUTE_32F_FAST_TF32, R_32F, 4},
        {ZQBLAS_COMPUTE_64F, C_64F, 16}, {ZQBLAS_COMPUTE_64F_PEDANTIC, R_64F, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.compute << "/" << c.scale);
        // With k 0 the product term is empty, so alpha is expected as zeros instead of the device
        // bytes.
        for (int k : {4, 0}) {
            ScaleAnyType hostAlpha, hostBeta;
            std::memset(&hostAlpha, 0xEE, sizeof hostAlpha);
            std::memset(&hostBeta, 0xEE, sizeof hostBeta);
            // Set inside the loop because the call redirects both pointers to the host copies; a
            // second pass would otherwise start from those.
            const void* alphaP = dev;
            const void* betaP = dev + 32;
            ASSERT_EQ(copy_alpha_beta_to_host_lt(handle, alphaP, betaP, hostAlpha, hostBeta, k, c.compute, c.scale),
                      ZQBLAS_STATUS_SUCCESS);
            EXPECT_EQ(alphaP, &hostAlpha);
            EXPECT_EQ(betaP, &hostBeta);
            const std::vector<uint8_t> zeros(c.bytes, 0);
            EXPECT_EQ(std::memcmp(&hostAlpha, k == 0 ? zeros.data() : dev, c.bytes), 0);
            EXPECT_EQ(std::memcmp(&hostBeta, dev + 32, c.bytes), 0);  // beta is copied also with k 0
            // Bytes beyond the member stay as they were.
            if (c.bytes < 16) {
                // For 16F, bytes 0 and 1 of hostBeta hold 33 and 34, and byte 2 must still be
                // 0xEE.
                EXPECT_EQ(reinterpret_cast<const unsigned char*>(&hostBeta)[c.bytes], 0xEE);
            }
        }
    }
}

TEST_F(ScalarCopyTest, UnknownPairsAndFailingCopies)
{
    DeviceBuffer scalars(16);
    ScaleAnyType hostAlpha{}, hostBeta{};
    const void* alphaP = scalars.ptr;
    const void* betaP = scalars.ptr;
    {
        zqtest::LogCapture capture;
        EXPECT_EQ(copy_alpha_beta_to_host_lt(handle, alphaP, betaP, hostAlpha, hostBeta, 1, ZQBLAS_COMPUTE_64F,
                                             R_32F),
                  ZQBLAS_STATUS_NOT_SUPPORTED);
        EXPECT_TRUE(logged(capture, 4, "Can not recognize the compute_type or scale_type.\n"));
    }
    struct Case {
        zqError_t code;
        int nth;
        zqblasStatus_t status;
        std::string line;
    };
    // The first copy is alpha's and the second beta's. The two log lines end in different numbers,
    // so they tell which copy failed, and the two runtime errors map to different statuses.
    const Case cases[] = {
        {zqErrorInvalidValue, 1, ZQBLAS_STATUS_INTERNAL_ERROR, "zqruntime error 1 : copy_alpha_beta_to_host:171\n"},
        {zqErrorMemoryAllocation, 2, ZQBLAS_STATUS_MAPPING_ERROR, "zqruntime error 2 : copy_alpha_beta_to_host:179\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        alphaP = betaP = scalars.ptr;
        const int* a = static_cast<const int*>(alphaP);
        const int* b = static_cast<const int*>(betaP);
        int ha = 0, hb = 0;
        zqtest::injectFault("zqMemcpyAsync", c.code, c.nth);
        zqtest::LogCapture capture;
        // k is 1 so that alpha is copied as well. The pointers are passed by reference, and each
        // moves to its host value only once its own copy has succeeded.
        EXPECT_EQ(copy_alpha_beta_to_host(handle, a, b, ha, hb, 1), c.status);
        // Cleared before the remaining checks, so the fault cannot reach the next case.
        zqtest::clearFaults();
        EXPECT_TRUE(logged(capture, 4, c.line));
        // The pointer whose copy failed still points at device memory.
        EXPECT_EQ(c.nth == 1 ? static_cast<const void*>(a) : static_cast<const void*>(b), scalars.ptr);
    }
}

}  // namespace
