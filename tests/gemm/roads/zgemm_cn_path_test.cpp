// Double complex with A conjugate-transposed: the dedicated kernel, its atomic
// split of k for a single product with few tiles, and what it declines.
#include "gemm/core/roads.h"
#include "gemm/roads/roads_test_support.h"

namespace {

using namespace roads_test;

// GoogleTest builds a fresh fixture for each test, so no test inherits handle state from another.
struct ZgemmCN : ::testing::Test {
    Handle handle = make_handle_with_memory();
};

TEST_F(ZgemmCN, AtomicSplitOfASmallGrid)
{
    // 2 x 2 tiles: min(104 / 4, ceil(10000 / 896)) = 12 slices of 834.
    Product<double2> p{C, N, 64, 32, 10000};
    zqtest::LogCapture capture(2);
    zqtest::LaunchTrace trace;
    ASSERT_EQ(p.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
    const auto records = trace.records();
    // Order matters here: the slices add into C atomically, so C must be multiplied by beta once,
    // in a launch of its own, before the kernel runs.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "zqblas::CalcBetaMultiDevDst<double2, double2*, double2*, double2, 0>");
    EXPECT_EQ(records[1].name, "zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_atomic");
    expect_grid(records[1], 2, 2, 12);
    // 10000 / 12 is 833.3, and rounding down would cover only 9996 of k, so the slice rounds up to
    // 834 and the last one is shorter.
    EXPECT_EQ(field(record_of<zqrec::GemmRecord<double2>>(records[1]).head.kslice), 834);
    EXPECT_TRUE(logged(capture, 2, "Kernel name: zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_atomic, splitkNum: 12\n"));

    // A kernel that the module lacks is known before C is scaled: 15, nothing
    // launched, C as it was.
    Product<double2> missing{C, N, 64, 32, 10000};
    // Drops the two launches of the first product, so that the empty trace below speaks for the
    // refused call alone.
    trace.clear();
    zqtest::injectFault("zqModuleGetFunction", zqErrorNotFound);
    EXPECT_EQ(missing.run(handle.get()), ZQBLAS_STATUS_NOT_SUPPORTED);
    zqtest::clearFaults();
    EXPECT_TRUE(same_bytes(missing.result, missing.before));
    EXPECT_TRUE(trace.records().empty());
}

TEST_F(ZgemmCN, UnsplitForms)
{
    struct Case {
        Product<double2> product;
        bool zeroBeta;
        const char* kernel;
        unsigned x, y, z;
        int logged;  // splitkNum in the log line
    };
    // Tiles are 32 x 16, so 40 x 20 needs 2 x 2 and n = 1 needs one column. Without a split, the
    // grid's z is the batch count. By the formula above, k = 2000 would give ceil(2000 / 896) = 3
    // slices, but as a batch of two it stays whole.
    const Case cases[] = {
        {{C, N, 40, 20, 64}, true, "zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_SB_0", 2, 2, 1, 1},
        {{C, N, 40, 20, 64, 3}, false, "zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_SB_1", 2, 2, 3, 1},
        {{C, N, 40, 20, 2000, 2, true}, false, "zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_B_1", 2, 2, 2, 1},
        {{C, N, 40, 1, 64, 1, true}, true, "zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_B_0", 2, 1, 1, 1},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.kernel);
        // Negative zero differs from zero in its bits but compares equal to it, so it must still
        // pick the kernel ending in 0.
        if (c.zeroBeta)
            c.product.beta = double2{-0.0, 0.0};
        zqtest::LogCapture capture(2);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(c.product.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(trace.records().size(), 1u);
        EXPECT_EQ(trace.records()[0].name, c.kernel);
        expect_grid(trace.records()[0], c.x, c.y, c.z);
        // An unsplit launch carries a k slice of 0 in its record, although the log line reports a
        // split count of 1.
        EXPECT_EQ(field(record_of<zqrec::GemmRecord<double2>>(trace.records()[0]).head.kslice), 0);
        EXPECT_TRUE(logged(capture, 2,
                           std::string("Kernel name: ") + c.kernel + ", splitkNum: " + std::to_string(c.logged) + "\n"));
    }
    // A grid of more than 104 tiles allows no slice: 104 / 8192 = 0 is logged.
    zqtest::LogCapture capture(2);
    zqtest::injectFault("zqModuleLaunchKernel", zqErrorInvalidValue);  // operands never read
    const double2 one{1, 0};
    // 2048 / 32 by 2048 / 16 is 64 x 128 = 8192 tiles. The log line is expected even though the
    // launch fails.
    const zqblaslt::GemmKernelStatus s = zqblaslt::DealWithFP64ComplexKernelOpt<false, double2, const double2, double2>(
        handle.get(), C, N, 2048, 2048, 64, &one, nullptr, 64, 0, 0, nullptr, 64, 0, 0, &one, nullptr, 2048, 0, 0, 1);
    zqtest::clearFaults();
    // A failed launch still counts as handled; the error travels in the status.
    EXPECT_TRUE(s.handled);
    EXPECT_EQ(s.status, ZQBLAS_STATUS_INTERNAL_ERROR);
    EXPECT_TRUE(logged(capture, 2, "Kernel name: zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_SB_1, splitkNum: 0\n"));
}

TEST_F(ZgemmCN, DeclinesOtherOperationsAndOffsets)
{
    const double2 one{1, 0};
    struct Case {
        zqblasOperation_t ta, tb;
        long long offsetA, offsetB, offsetC;
    };
    // The first three cases vary only the operations; the others keep C, N and set one offset
    // each.
    for (const Case c : {Case{T, N, 0, 0, 0}, Case{C, C, 0, 0, 0}, Case{N, N, 0, 0, 0}, Case{C, N, 1, 0, 0},
                         Case{C, N, 0, 2, 0}, Case{C, N, 0, 0, 3}}) {
        zqtest::LaunchTrace trace;
        // The extra parentheses keep the macro from splitting its argument at the template commas.
        EXPECT_FALSE((zqblaslt::DealWithFP64ComplexKernelOpt<false, double2, const double2, double2>(
                          handle.get(), c.ta, c.tb, 8, 8, 8, &one, nullptr, 8, 0, c.offsetA, nullptr, 8, 0, c.offsetB,
                          &one, nullptr, 8, 0, c.offsetC, 1))
                         .handled);
        EXPECT_TRUE(trace.records().empty());
    }
}

}  // namespace
