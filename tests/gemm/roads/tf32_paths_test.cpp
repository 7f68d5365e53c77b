// The tf32 paths of math mode 3: a single column on the built-in tf32
// matrix-vector kernel, small-m shapes with a reduction split, and the
// high-level database's shapes handed to the built-in unaligned kernels.
#include "gemm/core/roads.h"
#include "gemm/roads/roads_test_support.h"

namespace {

using namespace roads_test;

constexpr double kTf32 = 0x1p-10;

struct Tf32Paths : ::testing::Test {
    Handle handle = make_handle_with_memory();
    void SetUp() override { handle->math_mode = ZQBLAS_TF32_TENSOR_OP_MATH; }
};

TEST_F(Tf32Paths, SingleColumnOnTheMatrixVectorKernel)
{
    for (bool betaZero : {false, true}) {
        Product<float> p{N, N, 2052, 1, 8};
        if (betaZero)
            p.beta = 0.0f;
        zqtest::LogCapture capture(2);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(p.run(handle.get(), true, kTf32), ZQBLAS_STATUS_SUCCESS);
        const auto records = trace.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name, betaZero ? "sgemvn_kernel<true, 512, 128, 4, 3>" : "sgemvn_kernel<false, 512, 128, 4, 3>");
        expect_grid(records[0], 17, 1, 1);
        EXPECT_EQ(records[0].block.x, 512u);
        EXPECT_TRUE(logged(capture, 2, "TF32 n == 1 with Kernel name: sgemvn_kernel\n"));
    }
    // Declined: m not above 2048 with k from 4096, m or k not a multiple of 4, a transpose.
    struct Case {
        zqblasOperation_t ta, tb;
        int m, k;
        bool taken;
    };
    for (const Case c : {Case{N, N, 2048, 8192, false}, Case{N, N, 6, 8, false}, Case{N, N, 8, 6, false},
                         Case{T, N, 8, 8, false}, Case{N, T, 8, 8, false}}) {
        zqtest::LaunchTrace trace;
        const zqblaslt::GemmKernelStatus s = zqblaslt::DealTF32WithGemvHighLevelNN(
            handle.get(), c.ta, c.tb, c.m, 1, c.k, 1.0f, nullptr, c.m, nullptr, 0.0f, nullptr);
        EXPECT_EQ(s.handled, c.taken) << c.m << " " << c.k;
        EXPECT_TRUE(trace.records().empty());
    }
}

TEST_F(Tf32Paths, SmallMReductionSplit)
{
    struct Case {
        Product<float> product;
        const char* kernel;
        unsigned x, y, z;
        int kslice;
    };
    // m > n exchanges the grid's tile counts; 104 slices of 87 cover k = 9000.
    const Case cases[] = {
        {{N, T, 16, 5, 9000}, "zqblas__Zqk_tf32gemm_full_1m1n1k_xt_256NT256x128_Reduction", 1, 1, 104, 87},
        {{N, C, 3, 64, 4800}, "zqblas__Zqk_tf32gemm_full_1m1n1k_xt_256NT128x128_Reduction", 1, 1, 103, 47},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.kernel);
        zqtest::LogCapture capture(2);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(c.product.run(handle.get(), true, kTf32), ZQBLAS_STATUS_SUCCESS);
        const auto launches = module_launches(trace.records());
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].name, c.kernel);
        expect_grid(launches[0], c.x, c.y, c.z);
        EXPECT_EQ(field(record_of<zqrec::GemmRecord<float>>(launches[0]).head.kslice), c.kslice);
        EXPECT_TRUE(logged(capture, 2, std::string("tf32 use full kernel with splitk and Kernel name: ") + c.kernel + "\n"));
    }
    // B not transposed, or another shape: declined.
    EXPECT_FALSE(zqblaslt::zqblasGemm_tf32_splitk_opt_full_kernel(handle.get(), N, N, 16, 5, 9000, nullptr, nullptr,
                                                                  16, 0, 0, nullptr, 9000, 0, 0, nullptr, nullptr, 16,
                                                                  0, 0, 1)
                     .handled);
    EXPECT_FALSE(zqblaslt::zqblasGemm_tf32_splitk_opt_full_kernel(handle.get(), N, T, 16, 5, 8999, nullptr, nullptr,
                                                                  16, 0, 0, nullptr, 5, 0, 0, nullptr, nullptr, 16, 0,
                                                                  0, 1)
                     .handled);
}

// A high-level hit runs on the built-in unaligned kernels with the hit's split
// count (k below 4096: one pass); a shape outside the database goes on to the
// selector's module kernel.
TEST_F(Tf32Paths, HighLevelDatabaseHandsOnItsSplitCount)
{
    const auto launched = [&](Product<float>& p) {
        zqtest::LaunchTrace trace;
        EXPECT_EQ(p.run(handle.get(), true, kTf32), ZQBLAS_STATUS_SUCCESS);
        return trace.records();
    };
    Product<float> hit{T, N, 3, 3, 3};
    auto records = launched(hit);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].module);
    EXPECT_NE(records[0].name.find("unalign_gemm_kernel<false, float, float, float"), std::string::npos)
        << records[0].name;
    EXPECT_EQ(records[0].grid.z, 1u);

    Product<float> miss{T, N, 4, 3, 3};
    records = launched(miss);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].module);
}

}  // namespace
