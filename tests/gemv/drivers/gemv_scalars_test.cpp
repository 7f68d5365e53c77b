// Device-resident alpha and beta brought to the host for the selector route:
// the copy itself, its failures, and what the driver makes of them.
#include <gtest/gtest.h>

#include <string>

#include "gemv/drivers/gemv_scalars.h"
#include "gemv/gemv_test_support.h"
#include "gemv/gemv.h"

namespace gemv_test {
namespace {

using zqblaslt::copy_alpha_beta_to_host_if_on_device_gemv;

// Device scalars 2 and 3, the caller's pointers to them and two host floats.
struct ScalarCopy : ::testing::Test {
    Handle h;
    DeviceArray<float> alpha{1, 2.0f}, beta{1, 3.0f};
    const float* a = alpha.data;
    const float* b = beta.data;
    float ha = -1, hb = -1;

    zqblasStatus_t copy() { return copy_alpha_beta_to_host_if_on_device_gemv(h.ctx(), a, b, ha, hb); }
};

TEST_F(ScalarCopy, HostModeLeavesThePointers)
{
    EXPECT_EQ(copy(), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(a, alpha.data);
    EXPECT_EQ(b, beta.data);
    EXPECT_EQ(ha, -1.0f);
}

TEST_F(ScalarCopy, DeviceModeCopiesWhatIsThere)
{
    h.ctx()->pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
    EXPECT_EQ(copy(), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(a, &ha);
    EXPECT_EQ(b, &hb);
    EXPECT_EQ(ha, 2.0f);
    EXPECT_EQ(hb, 3.0f);
    // A null pointer is skipped and stays null.
    a = nullptr, b = beta.data, hb = -1;
    EXPECT_EQ(copy(), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, &hb);
    EXPECT_EQ(hb, 3.0f);
}

TEST_F(ScalarCopy, FailuresStopAtTheFirstCopy)
{
    h.ctx()->pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
    zqtest::LogCapture capture(4);
    zqtest::injectFault("zqMemcpyAsync", static_cast<zqError_t>(700));
    EXPECT_EQ(copy(), ZQBLAS_STATUS_INTERNAL_ERROR);
    EXPECT_TRUE(capture.contains("zqruntime error 700 : copy_alpha_beta_to_host_if_on_device_gemv:1106\n"));
    EXPECT_EQ(a, alpha.data);
    EXPECT_EQ(b, beta.data);
    EXPECT_EQ(hb, -1.0f);

    capture.clear();
    zqtest::injectFault("zqMemcpyAsync", zqErrorMemoryAllocation, 2);
    EXPECT_EQ(copy(), ZQBLAS_STATUS_MAPPING_ERROR);
    zqtest::clearFaults();
    EXPECT_TRUE(capture.contains("zqruntime error 2 : copy_alpha_beta_to_host_if_on_device_gemv:1113\n"));
    EXPECT_EQ(a, &ha);
    EXPECT_EQ(b, beta.data);
}

// On the selector route a failing copy ends the request with its mapped
// status: nothing launched, y untouched, the pointer mode as it was.
TEST(GemvScalarCopy, DriverReturnsTheMappedStatus)
{
    const struct {
        int code;
        zqblasStatus_t status;
    } kCodes[] = {{2, ZQBLAS_STATUS_MAPPING_ERROR},     {701, ZQBLAS_STATUS_MAPPING_ERROR},
                  {17, ZQBLAS_STATUS_INVALID_VALUE},    {101, ZQBLAS_STATUS_INVALID_VALUE},
                  {400, ZQBLAS_STATUS_INVALID_VALUE},   {700, ZQBLAS_STATUS_INTERNAL_ERROR}};
    Handle h;
    DeviceArray<float> alpha(1, 2.0f), beta(1, 3.0f), A(16, 1.0f), x(4, 1.0f), y(4, 5.0f);
    for (const auto& row : kCodes) {
        SCOPED_TRACE(row.code);
        h.ctx()->pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
        zqtest::LogCapture capture(4);
        zqtest::LaunchTrace trace;
        zqtest::injectFault("zqMemcpyAsync", static_cast<zqError_t>(row.code));
        const zqblasStatus_t status = zqblaslt::zqblaslt_gemv_template<float, float, float, float>(
            h.ctx(), ZQBLAS_OP_N, 4, 4, alpha.data, 0, A.data, 0, 4, 0, x.data, 0, 1, 0, beta.data, 0, y.data, 0, 1, 0,
            1);
        zqtest::clearFaults();
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(h.ctx()->pointer_mode, ZQBLAS_POINTER_MODE_DEVICE);
        EXPECT_TRUE(capture.contains("zqblas error: " + std::to_string(int(row.status)) + "\n"));
        h.sync();
        EXPECT_TRUE(trace.records().empty());
        EXPECT_TRUE(same_values(std::vector<float>(4, 5.0f), y.copy()));
    }
}

// Half scalars: the copy brings the two bytes of each, and the half drivers
// map a failing copy on the selector route the same way.
TEST(GemvScalarCopy, HalfScalars)
{
    Handle h;
    DeviceArray<__half> scalars(3, __half{0x7BFF});
    scalars[0] = __half{0x3555}, scalars[1] = __half{0x8001};
    const __half* a = scalars.data;
    const __half* b = scalars.data + 1;
    __half ha{0xFFFF}, hb{0xFFFF};
    h.ctx()->pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
    EXPECT_EQ(copy_alpha_beta_to_host_if_on_device_gemv(h.ctx(), a, b, ha, hb), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(a, &ha);
    EXPECT_EQ(b, &hb);
    EXPECT_EQ(ha.bits, 0x3555);
    EXPECT_EQ(hb.bits, 0x8001);

    DeviceArray<__half> A(16, __half{0x3C00}), x(4, __half{0x3C00}), y(4, __half{0x4500});
    for (bool allHalf : {true, false}) {
        zqtest::LogCapture capture(4);
        zqtest::LaunchTrace trace;
        zqtest::injectFault("zqMemcpyAsync", zqErrorMemoryAllocation, 2);
        const zqblasStatus_t status =
            allHalf ? zqblaslt::zqblaslt_gemv_template<__half, __half, __half, __half>(
                          h.ctx(), ZQBLAS_OP_N, 4, 4, scalars.data, 0, A.data, 0, 4, 0, x.data, 0, 1, 0,
                          scalars.data + 1, 0, y.data, 0, 1, 0, 1)
                    : zqblaslt::zqblaslt_gemv_template<float, __half, __half, __half>(
                          h.ctx(), ZQBLAS_OP_N, 4, 4, scalars.data, 0, A.data, 0, 4, 0, x.data, 0, 1, 0,
                          scalars.data + 1, 0, y.data, 0, 1, 0, 1);
        zqtest::clearFaults();
        EXPECT_EQ(status, ZQBLAS_STATUS_MAPPING_ERROR);
        EXPECT_TRUE(capture.contains("zqruntime error 2 : copy_alpha_beta_to_host_if_on_device_gemv:1113\n"));
        EXPECT_TRUE(capture.contains("zqblas error: 11\n"));
        h.sync();
        EXPECT_TRUE(trace.records().empty());
        for (size_t i = 0; i < y.count; ++i) EXPECT_EQ(y[i].bits, 0x4500);
    }
    h.ctx()->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
}

}  // namespace
}  // namespace gemv_test
