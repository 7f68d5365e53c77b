// A kernel that fails while it runs on the caller's stream (out of memory on
// the host, or any other fault): the call that queued it answers success,
// since the work is asynchronous, and the failure reaches the caller at the
// next call on that stream, which refuses before queuing anything; nothing
// outside D is ever written.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include <thread>
#include <vector>

#include "matmul_test_support.h"

namespace {

using matmul_test::DeviceBuffer;
using matmul_test::MatmulFixture;

struct KernelFailureTest : MatmulFixture {
    void fill()
    {
        auto* a = static_cast<float*>(A.ptr);
        auto* b = static_cast<float*>(B.ptr);
        for (int i = 0; i < kM * kK; ++i)
            a[i] = float(i % 7 - 3);
        for (int i = 0; i < kK * kN; ++i)
            b[i] = float(i % 5 - 2);
    }
    // alpha * A * B in double, column-major m x n.
    std::vector<double> reference() const
    {
        const auto* a = static_cast<const float*>(A.ptr);
        const auto* b = static_cast<const float*>(B.ptr);
        std::vector<double> d(size_t(kM) * kN, 0.0);
        for (int j = 0; j < kN; ++j)
            for (int i = 0; i < kM; ++i) {
                double s = 0;
                for (int p = 0; p < kK; ++p)
                    s += double(a[i + p * kM]) * double(b[p + j * kK]);
                d[size_t(i + j * kM)] = alpha * s;
            }
        return d;
    }
    // The bytes of D past its m x n values keep the fill pattern.
    bool tailUntouched(const DeviceBuffer& d) const
    {
        const auto* p = static_cast<const unsigned char*>(d.ptr);
        for (size_t i = sizeof(float) * kM * kN; i < d.bytes; ++i)
            if (p[i] != 0x5A)
                return false;
        return true;
    }
};

TEST_F(KernelFailureTest, TheNextCallOnTheStreamAnswersTheFailureAndWritesNothing)
{
    fill();
    const std::vector<double> expected = reference();
    struct Case {
        zqError_t runFailure;  // what the stream records for the failed kernel
        zqblasStatus_t status; // what the next call answers
    } cases[] = {
        {zqErrorMemoryAllocation, ZQBLAS_STATUS_ALLOC_FAILED},         // e.g. std::bad_alloc on the host
        {zqErrorLaunchFailure, ZQBLAS_STATUS_INTERNAL_ERROR},   // any other fault of the kernel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.runFailure));
        zqStream_t stream = nullptr;
        ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
        DeviceBuffer failed(4096), refused(4096), computed(4096);
        zqtest::injectFault("zqKernelRun", c.runFailure);
        EXPECT_EQ(run(C.ptr, failed.ptr, nullptr, 0, stream), ZQBLAS_STATUS_SUCCESS) << "queued";
        // Let the failure happen before the next call starts (a query reports none).
        while (zqStreamQuery(stream) == zqErrorNotReady)
            std::this_thread::yield();
        EXPECT_EQ(run(C.ptr, refused.ptr, nullptr, 0, stream), c.status);
        EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess) << "answered once";
        zqtest::clearFaults();
        EXPECT_TRUE(tailUntouched(failed));
        EXPECT_TRUE(refused.untouched()) << "a refused call queues nothing";
        EXPECT_TRUE(C.untouched()) << "C is read only";
        // The stream works again.
        ASSERT_EQ(run(C.ptr, computed.ptr, nullptr, 0, stream), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
        const auto* d = static_cast<const float*>(computed.ptr);
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(double(d[i]), expected[i]) << "at " << i;  // small integers: exact
        EXPECT_TRUE(tailUntouched(computed));
        EXPECT_EQ(zqStreamDestroy(stream), zqSuccess);
    }
}

}  // namespace
