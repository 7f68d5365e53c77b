// The optimised single-precision full-kernel path: the atomic special shape,
// the odd-size decomposition, even shapes (atomic split, n = 7680), the small-m
// reduction split, with their launches, logs, leases and results.
#include <limits>

#include "gemm/core/roads.h"
#include "gemm/optimised/fp32_full_kernel.h"
#include "gemm/roads/roads_test_support.h"

namespace {

using namespace roads_test;

struct Fp32FullKernel : ::testing::Test {
    Handle handle = make_handle_with_memory();
};

TEST_F(Fp32FullKernel, AtomicSpecialShape)
{
    Product<float> p{N, T, 50, 50, 49921};
    zqtest::LogCapture capture(2);
    zqtest::LaunchTrace trace;
    ASSERT_EQ(p.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
    const auto records = trace.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "zqblas::CalcBetaMultiDevDst<float, float*, float*, float, 0>");
    EXPECT_EQ(records[1].name, "zqblas__Zqk_sgemm_full_1m1n1k_xt_256NT64x32_AtomicAdd");
    expect_grid(records[1], 1, 2, 52);
    EXPECT_EQ(field(record_of<zqrec::GemmRecord<float>>(records[1]).head.kslice), 961);
    EXPECT_TRUE(logged(capture, 2, "splitkNum = 52,  kslice = 961\n"));

    // In a batch the shape is not special: k is odd and nothing else matches.
    const float one = 1.0f;
    trace.clear();
    EXPECT_FALSE((zqblaslt::DealWithFP32FullKernelOpt<false, float, const float, float>(
                      handle.get(), N, T, 50, 50, 49921, &one, nullptr, 50, 0, 0, nullptr, 50, 0, 0, &one, nullptr,
                      50, 0, 0, 2))
                     .handled);
    EXPECT_TRUE(trace.records().empty());
}

TEST_F(Fp32FullKernel, OddSizeDecompositionPlans)
{
    // 50 x 49921 x 49921: the even block, the odd last column, the odd k's update.
    const auto parts = zqblaslt::odd_size_parts(N, N, 50, 49921, 49921, 60, 49930, 70, 128);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_STREQ(parts[0].line, "RUN m1 x n1 ====================\n");
    EXPECT_EQ(parts[0].grid.y, 390u);
    EXPECT_EQ(parts[0].m, 50);
    EXPECT_EQ(parts[0].n, 49920);
    EXPECT_EQ(parts[0].k, 49920);
    EXPECT_STREQ(parts[1].line, "RUN m1 x n2 ====================\n");
    EXPECT_TRUE(parts[1].tail);
    EXPECT_EQ(parts[1].grid.x, 1u);
    EXPECT_EQ(parts[1].n, 1);
    EXPECT_EQ(parts[1].moveB, 49920LL * 49930);  // B moves along n by ldb
    EXPECT_EQ(parts[1].moveC, 70LL * 49920);
    EXPECT_STREQ(parts[2].line, "RUN m x k2 x n =================\n");
    EXPECT_TRUE(parts[2].betaOne);
    EXPECT_EQ(parts[2].grid.x, 1u);
    EXPECT_EQ(parts[2].grid.y, 1561u);
    EXPECT_EQ(parts[2].k, 1);
    EXPECT_EQ(parts[2].moveA, 49920LL * 60);  // A along k by lda; B along k by 1
    EXPECT_EQ(parts[2].moveB, 49920);
    // Odd m and n (not among the shapes that reach it, but the plan covers them):
    // the corner, the last row and the last column, offsets moved by the transposes.
    const auto odd = zqblaslt::odd_size_parts(T, T, 7, 9, 4, 11, 13, 17, 64);
    ASSERT_EQ(odd.size(), 4u);
    EXPECT_EQ(odd[1].moveA, 6LL * 11);  // A transposed: m moves by lda
    EXPECT_EQ(odd[1].moveB, 8);         // B transposed: n moves by 1
    EXPECT_EQ(odd[1].moveC, 6 + 17LL * 8);
    EXPECT_EQ(odd[2].m, 1);
    EXPECT_EQ(odd[2].moveC, 6);
    EXPECT_EQ(odd[3].n, 1);
}

TEST_F(Fp32FullKernel, OddSizeDecompositionComputes)
{
    Product<float> p{N, N, 50, 49921, 50};
    zqtest::LogCapture capture(2);
    zqtest::LaunchTrace trace;
    ASSERT_EQ(p.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(names(trace.records()),
              (std::vector<std::string>{"zqblas__Zqk_sgemm_full_2m2n2k_xt_256NN64x64",
                                        "zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN64x32"}));
    const auto tail = record_of<zqrec::GemmRecord<float>>(trace.records()[1]);
    EXPECT_EQ(field(tail.head.n), 1);
    EXPECT_EQ(field(tail.head.offsetC), 49920LL * p.cl().ld);
    EXPECT_TRUE(logged(capture, 2, "RUN m1 x n1 ====================\n"));
    EXPECT_TRUE(logged(capture, 2, "RUN m1 x n2 ====================\n"));
    EXPECT_FALSE(logged(capture, 2, "RUN m x k2 x n =================\n"));
}

// Every part of the decomposition on small shapes (the dispatcher reaches it
// only for tall ones): the odd corner, last row and last column, and the odd
// k's update with beta 1, at non-zero offsets; with a zero beta C holds NaN,
// which only the update may read (after the parts that overwrite it).
TEST_F(Fp32FullKernel, OddSizeDecompositionOfEveryPart)
{
    struct Case {
        zqblasOperation_t opB;
        int m, n, k, tileN;
        bool zeroBeta;
    };
    const Case cases[] = {
        {N, 7, 9, 5, 64, false},   {T, 7, 9, 5, 128, false}, {N, 6, 9, 5, 128, false},
        {T, 7, 8, 4, 128, false},  {N, 6, 8, 5, 64, false},  {N, 71, 67, 9, 64, false},
        {T, 7, 9, 5, 128, true},   {N, 5, 3, 3, 64, true},
    };
    const float alpha = 1.25f;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.opB == N ? "NN " : "NT ") << c.m << " x " << c.n << " x " << c.k
                                          << " tile " << c.tileN << (c.zeroBeta ? " beta 0" : ""));
        const float beta = c.zeroBeta ? 0.0f : -0.75f;
        const Layout a{c.m + 2, 0, 5}, b{(c.opB == N ? c.k : c.n) + 1, 0, 3}, cl{c.m + 3, 0, 7};
        const auto A = random_values<float>(a.offset + static_cast<long long>(a.ld) * c.k, 11);
        const auto B = random_values<float>(b.offset + static_cast<long long>(b.ld) * (c.opB == N ? c.n : c.k), 12);
        auto C0 = random_values<float>(cl.offset + static_cast<long long>(cl.ld) * c.n, 13);
        if (c.zeroBeta)
            for (int j = 0; j < c.n; ++j)
                for (int i = 0; i < c.m; ++i)
                    C0[cl.at(0, i, j)] = std::numeric_limits<float>::quiet_NaN();
        DeviceArray<float> dA(A), dB(B), dC(C0);
        const zqblaslt::optimised::FullKernelProduct<float, const float, float> product{
            handle.get(), N,     c.opB,   c.m,  c.n, c.k,  &alpha, dA.get(), a.ld,   0, a.offset,
            dB.get(),     b.ld,  0,       b.offset, &beta, dC.get(), cl.ld, 0, cl.offset, 1};
        zqtest::LaunchTrace trace;
        const zqblaslt::GemmKernelStatus s = zqblaslt::odd_size_decomposition(product, c.zeroBeta, c.tileN);
        EXPECT_TRUE(s.handled);
        ASSERT_EQ(s.status, ZQBLAS_STATUS_SUCCESS);
        const size_t parts = 1 + ((c.m & c.n & 1) != 0) + (c.m & 1) + (c.n & 1) + (c.k & 1);
        EXPECT_EQ(trace.records().size(), parts);
        expect_long_product(dC.download(), cl, N, c.opB, c.m, c.n, c.k, 1, widen(alpha), A, a, B, b, widen(beta), C0,
                            cl, 0.0);
    }
}

// A kernel that the module lacks is known before C is written: the road
// answers 15, launches nothing and leaves C as it was, also when the missing
// kernel is not the first one it would launch.
TEST_F(Fp32FullKernel, KernelTheModuleLacksLeavesC)
{
    // The atomic splits scale C by beta before their kernel: through the dispatcher.
    struct Split {
        const char* name;
        Product<float> product;
    };
    for (Split c : {Split{"atomic special shape", {N, T, 50, 50, 49921}}, Split{"even shape", {N, N, 64, 64, 4096}}}) {
        SCOPED_TRACE(c.name);
        zqtest::LaunchTrace trace;
        zqtest::injectFault("zqModuleGetFunction", zqErrorNotFound);
        EXPECT_EQ(c.product.run(handle.get()), ZQBLAS_STATUS_NOT_SUPPORTED);
        zqtest::clearFaults();
        EXPECT_TRUE(same_bytes(c.product.result, c.product.before));
        EXPECT_TRUE(trace.records().empty());
    }

    // The decomposition's even block writes C before its last column's kernel
    // (the second lookup) and the odd k's update (the third) would run.
    const int m = 7, n = 9, k = 5;
    const float alpha = 1.25f, beta = -0.75f;
    const Layout a{m, 0, 0}, b{k, 0, 0}, cl{m, 0, 0};
    DeviceArray<float> dA(random_values<float>(size_t(m) * k, 21)), dB(random_values<float>(size_t(k) * n, 22));
    for (const int missing : {2, 3}) {
        SCOPED_TRACE(missing);
        DeviceArray<float> dC(random_values<float>(size_t(m) * n, 23));
        const zqblaslt::optimised::FullKernelProduct<float, const float, float> product{
            handle.get(), N, N, m, n, k, &alpha, dA.get(), a.ld, 0, 0, dB.get(), b.ld, 0, 0, &beta, dC.get(), cl.ld,
            0, 0, 1};
        zqtest::LaunchTrace trace;
        zqtest::injectFault("zqModuleGetFunction", zqErrorNotFound, missing);
        const zqblaslt::GemmKernelStatus s = zqblaslt::odd_size_decomposition(product, false, 64);
        zqtest::clearFaults();
        EXPECT_TRUE(s.handled);
        EXPECT_EQ(s.status, ZQBLAS_STATUS_NOT_SUPPORTED);
        EXPECT_TRUE(same_bytes(dC.download(), dC.host));
        EXPECT_TRUE(trace.records().empty());
    }
}

TEST_F(Fp32FullKernel, EvenShapes)
{
    // Split search: c = 128 and c / 2 give too many blocks, c / 4 = 32 fits.
    const zqblaslt::EvenPlan plan = zqblaslt::even_plan(64, 64, 4096, 1, N, N);
    EXPECT_TRUE(plan.runs);
    EXPECT_EQ(plan.kind, ZQBLASLT_SPLITK_ATOMIC);
    EXPECT_EQ(plan.kslice, 128);
    EXPECT_EQ(plan.splits, 32);
    // Bit 5 of k set: only c = 129 is tried, too many blocks; n is not 7680.
    EXPECT_FALSE(zqblaslt::even_plan(64, 64, 4128, 1, N, N).runs);
    // An odd slice is made even.
    const zqblaslt::EvenPlan odd = zqblaslt::even_plan(32, 64, 1570, 1, N, N);
    EXPECT_EQ(odd.kslice, 34);  // ceil(1570 / 49) = 33
    EXPECT_EQ(odd.splits, 47);
    const zqblaslt::EvenPlan wide = zqblaslt::even_plan(2048, 7680, 8, 3, T, T);
    EXPECT_TRUE(wide.runs);
    EXPECT_EQ(wide.kind, ZQBLASLT_SPLITK_NONE);
    EXPECT_EQ(wide.tilesM, 64);
    EXPECT_EQ(wide.tilesN, 60);
    EXPECT_FALSE(zqblaslt::even_plan(2048, 7680, 8, 3, N, T).runs);

    Product<float> split{N, N, 64, 64, 4096};
    zqtest::LaunchTrace trace;
    ASSERT_EQ(split.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(trace.records().size(), 2u);
    EXPECT_EQ(trace.records()[1].name, "zqblas__Zqk_sgemm_full_2m2n2k_xt_256NN32x64_AtomicAdd");
    expect_grid(trace.records()[1], 2, 1, 32);
    EXPECT_EQ(field(record_of<zqrec::GemmRecord<float>>(trace.records()[1]).head.kslice), 128);

    // n = 7680 on 60 tile columns, a batch of small m, and in pointer arrays.
    for (bool arrays : {false, true}) {
        Product<float> p{C, T, 16, 7680, 2, 3, arrays};
        trace.clear();
        ASSERT_EQ(p.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(trace.records().size(), 1u);
        EXPECT_EQ(trace.records()[0].name,
                  std::string("zqblas__Zqk_sgemm_full_2m2n2k_xt_256TT32x128") + (arrays ? "_Batched" : ""));
        expect_grid(trace.records()[0], 1, 60, 3);
    }
}

TEST_F(Fp32FullKernel, SmallMReductionSplit)
{
    Product<float> p{N, T, 3, 64, 4800};
    zqtest::LogCapture capture(2);
    zqtest::LaunchTrace trace;
    ASSERT_EQ(p.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
    const auto records = trace.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "zqblas__Zqk_sgemm_full_1m1n1k_xt_256NT64x64_Reduction");
    expect_grid(records[0], 1, 1, 103);
    const auto r = record_of<zqrec::GemmRecord<float>>(records[0]);
    EXPECT_EQ(field(r.head.kslice), 47);
    EXPECT_EQ(field(r.head.C), handle->device_memory[0]);
    EXPECT_EQ(field(r.head.strideC), 64LL * p.cl().ld);
    EXPECT_EQ(records[1].name, "zqblas::DevDstElementwiseAdd<float, float, float, 0>");
    EXPECT_TRUE(logged(capture, 2, "splitkNum = 103,  kslice = 47\n"));
    EXPECT_TRUE(logged(capture, 2,
                       "fp32 use full kernel with splitk and Kernel name: "
                       "zqblas__Zqk_sgemm_full_1m1n1k_xt_256NT64x64_Reduction\n"));

    // A workspace too small for ldc * n * 103 floats: 3, nothing enqueued.
    DeviceArray<char> workspace(1024);
    ASSERT_EQ(zqblasLtSetWorkspace(handle.get(), workspace.get(), 1024), ZQBLAS_STATUS_SUCCESS);
    trace.clear();
    EXPECT_EQ(p.run(handle.get(), false), ZQBLAS_STATUS_ALLOC_FAILED);
    EXPECT_TRUE(trace.records().empty());
}

}  // namespace
