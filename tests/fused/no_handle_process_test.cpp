// The stream entries need no handle: in a process that has created none, the
// first launch loads the base module file, whatever the device (run as its own
// process on a device of another generation).
#include <zqblasLt.h>

#include "fused_test_support.h"

namespace {

TEST(NoHandle, DISABLED_FirstLaunchLoadsTheBaseModuleFile)
{
    zqtest::LogCapture log(2);
    // One token, one expert, one slot: C[0][nn] = sum_kk A[0][kk] * B[nn][kk] = 8 * 1 * 0.5.
    fusedtest::DeviceArray<uint16_t> A(8, fusedtest::half_of(1.0)), B(4 * 8, fusedtest::half_of(0.5)), C(4, 0);
    fusedtest::DeviceArray<int> r0({0}), r1({0}), r2({1});
    ASSERT_EQ(zqblasFusedMoe(nullptr, A.get(), B.get(), C.get(), r0.get(), r1.get(), r2.get(), 4, 8, 1, 1, 8, 1, 0,
                             1, 8, 4, 1, 1, false, nullptr, R_16F, 0),
              ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(C.download(), std::vector<uint16_t>(4, fusedtest::half_of(4.0)));
    EXPECT_TRUE(log.contains("load module zqblas_kelp1000.zqfb successed\n"));
}

}  // namespace
