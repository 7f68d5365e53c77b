// The deterministic full-tile path: one fixed kernel per element type whatever
// the shape, its name, grid and record, and its results.
#include "gemm/roads/roads_test_support.h"

namespace {

using namespace roads_test;

// Members are built in order, so the handle exists before the variable is set: the mode has to
// take effect without being present when the handle is made. It holds for the whole of each test.
struct DeterministicPath : ::testing::Test {
    Handle handle = make_handle_with_memory();
    ScopedEnv deterministic{"ENABLE_BLAS_DETERMINISTIC_MODE", "1"};
};

template <class Tv>
struct Case {
    // The expected grid is the shape divided by the kernel's tile, rounded up: 300 x 97 on 256 x
    // 96 tiles needs 2 x 2, and 128 x 33 on 128 x 32 needs 1 x 2.
    Product<Tv> product;
    zqblasMath_t mode;
    const char* name;
    unsigned gridX, gridY;
};

// One launch of the named kernel with C in both slots and nothing split.
template <class Tv>
void expect_deterministic(zqblasLtContext* handle, Case<Tv> c)
{
    SCOPED_TRACE(c.name);
    handle->math_mode = c.mode;
    // 2^-10 in TF32 mode and 0 otherwise. It follows the mode and not the element type, so the
    // double2 case run in that mode gets it too.
    const double tf32 = c.mode == ZQBLAS_TF32_TENSOR_OP_MATH ? 0x1p-10 : 0.0;
    zqtest::LogCapture capture(2);
    zqtest::LaunchTrace trace;
    // A failed ASSERT leaves only this helper, so the calling test still goes on to its next case.
    ASSERT_EQ(c.product.run(handle, true, tf32), ZQBLAS_STATUS_SUCCESS);
    // The handle is shared by the calls of a test, and a product run directly on it afterwards
    // expects the default mode.
    handle->math_mode = ZQBLAS_DEFAULT_MATH;
    const auto records = trace.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, c.name);
    // The grid's depth is the batch count, so a batch is still a single launch.
    expect_grid(records[0], c.gridX, c.gridY, unsigned(c.product.batch));
    EXPECT_EQ(records[0].block.x, 256u);
    const auto r = record_of<zqrec::GemmRecord<Tv>>(records[0]);
    EXPECT_EQ(field(r.head.C), field(r.head.D));
    EXPECT_EQ(field(r.head.ldc), field(r.head.ldd));
    EXPECT_EQ(field(r.head.strideC), field(r.head.strideD));
    EXPECT_EQ(field(r.head.kslice), 0);
    EXPECT_EQ(field(r.swizzle_log_tile), 0);
    EXPECT_EQ(field(r.is_swap), 0);
    EXPECT_TRUE(logged(capture, 2, std::string("BLAS Deterministic Compute enabled with Kernel name: ") + c.name + "\n"));
}

TEST_F(DeterministicPath, OneKernelPerType)
{
    // Works on a copy and clears beta, which selects the kernels with _ZB in their names.
    const auto zero = [](auto p) {
        p.beta = {};
        return p;
    };
    // Single precision by math mode; C written as T for the real types.
    expect_deterministic<float>(handle.get(), {{N, N, 300, 97, 5, 2}, ZQBLAS_DEFAULT_MATH,
                                               "zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN256x96", 2, 2});
    expect_deterministic<float>(handle.get(), {zero(Product<float>{T, N, 20, 9, 7}), ZQBLAS_TF32_TENSOR_OP_MATH,
                                               "zqblas__Zqk_tf32gemm_full_1m1n1k_xt_256TN256x96_ZB", 1, 1});
    expect_deterministic<float>(handle.get(), {{C, T, 6, 4, 3, 3, true}, ZQBLAS_DEFAULT_MATH,
                                               "zqblas__Zqk_sgemm_full_1m1n1k_xt_256TT256x96_Batched", 1, 1});
    // A batch of 3 without the trailing true keeps the plain name; the cases that pass true get
    // the _Batched kernels.
    expect_deterministic<double>(handle.get(), {{C, N, 257, 65, 3, 3}, ZQBLAS_DEFAULT_MATH,
                                                "zqblas__Zqk_dgemm_full_1m1n1k_xt_256TN256x64", 2, 2});
    // For complex types C stays C in the kernel name, as conjugation matters there.
    expect_deterministic<float2>(handle.get(), {zero(Product<float2>{C, N, 128, 33, 4, 2}), ZQBLAS_DEFAULT_MATH,
                                                "zqblas__Zqk_cgemm_full_1m1n1k_xt_256CN128x32_ZB", 1, 2});
    // TF32 mode changes the kernel for float only; double2 keeps its usual one.
    expect_deterministic<double2>(handle.get(), {{N, C, 5, 40, 6, 2, true}, ZQBLAS_TF32_TENSOR_OP_MATH,
                                                 "zqblas__Zqk_zgemm_full_1m1n1k_xt_256NC128x32_Batched", 1, 2});
    expect_deterministic<__half>(handle.get(), {zero(Product<__half>{T, N, 12, 7, 8}), ZQBLAS_DEFAULT_MATH,
                                                "zqblas__Zqk_hgemm_full_1m1n1k_256t_256_256x96_ZB_TN_HH", 1, 1});
    expect_deterministic<__half>(handle.get(), {{N, C, 12, 7, 8, 2, true}, ZQBLAS_DEFAULT_MATH,
                                                "zqblas__Zqk_hgemm_full_1m1n1k_256t_256_256x96_NT_HH_Batched", 1, 1});
}

// Every product takes the path, a single column included; a refused launch is
// the call's status.
TEST_F(DeterministicPath, TakesEveryShapeAndReportsARefusedLaunch)
{
    expect_deterministic<float>(handle.get(), {{N, N, 33, 1, 4}, ZQBLAS_DEFAULT_MATH,
                                               "zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN256x96", 1, 1});
    Product<double> p{N, N, 8, 8, 8};
    // Makes the launch itself fail, to show that the error comes back as INTERNAL_ERROR. The check
    // below is an EXPECT, so the fault is cleared even if it fails and cannot reach later tests.
    zqtest::injectFault("zqModuleLaunchKernel", zqErrorInvalidValue);
    EXPECT_EQ(p.run(handle.get(), false), ZQBLAS_STATUS_INTERNAL_ERROR);
    zqtest::clearFaults();
}

}  // namespace
