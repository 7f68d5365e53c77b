// The road of devices of compute-capability major 15 and 16 (run in processes
// of their own, see CMakeLists): the kernel-completeness path with its empty
// database, the launch of solutions of block size 0 (reference kernel, fixed
// double-precision kernels, built-in unaligned kernels), and the database
// executors driven with hand-made records.
#include "gemm/q200/q200_road.h"
#include "gemm/roads/roads_test_support.h"
#include "gemm/splitk/splitk_database.h"

namespace {

using namespace roads_test;

constexpr double kTf32 = 0x1p-10;  // relative rounding of tf32 operands

struct Q200Road : ::testing::Test {
    Handle handle = make_handle_with_memory();
    void SetUp() override { ASSERT_TRUE(handle->cc_major == 15 || handle->cc_major == 16); }
};

TEST_F(Q200Road, DISABLED_BlockSizeZeroRoutes)
{
    // Single precision outside tf32: the reference kernel.
    Product<float> s{C, N, 40, 30, 20};
    zqtest::LogCapture capture(1);
    zqtest::LaunchTrace trace;
    ASSERT_EQ(s.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(trace.records().size(), 1u);
    EXPECT_EQ(trace.records()[0].name.rfind("gemm_batched_kernel<float,", 0), 0u);
    EXPECT_TRUE(logged(capture, 1, "using LaunchGemm1m1n1kQ200\n"));

    // Double precision: the fixed kernel of the operations (OP_C as OP_T), the
    // 24-field record, 128 x 128 tiles.
    struct Case {
        Product<double> product;
        bool zeroBeta;
        const char* kernel;
        unsigned x, y, z;
    };
    const Case cases[] = {
        {{C, N, 129, 128, 40, 4}, false, "zqblas__Zqk_dgemm_tn_128x128x32_1m1n1k_256t_q200_fp64_fp64_fp64_sb_1_0", 2, 1, 4},
        {{N, T, 30, 300, 7}, true, "zqblas__Zqk_dgemm_nt_128x128x16_1m1n1k_256t_q200_fp64_fp64_fp64_sb_0_0", 1, 3, 1},
        {{T, T, 20, 10, 9, 2, true}, false, "zqblas__Zqk_dgemm_tt_128x128x16_1m1n1k_256t_q200_fp64_fp64_fp64_b_1_0", 1, 1, 2},
        {{N, N, 20, 10, 9}, false, "zqblas__Zqk_dgemm_nn_128x128x16_1m1n1k_256t_q200_fp64_fp64_fp64_sb_1_0", 1, 1, 1},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.kernel);
        if (c.zeroBeta)
            c.product.beta = -0.0;
        trace.clear();
        ASSERT_EQ(c.product.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(trace.records().size(), 1u);
        EXPECT_EQ(trace.records()[0].name, c.kernel);
        expect_grid(trace.records()[0], c.x, c.y, c.z);
        EXPECT_EQ(trace.records()[0].block.x, 256u);
        EXPECT_EQ(trace.records()[0].args.size(), zqrec::gemmRecordSize(sizeof(double)));
    }

    // Half and tf32 run on the built-in unaligned kernels, strided or over
    // pointer arrays.
    const auto one_unaligned_launch = [](const zqtest::LaunchTrace& t, const std::string& types) {
        const auto records = t.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_FALSE(records[0].module);
        EXPECT_NE(records[0].name.find("unalign_gemm_kernel<" + types), std::string::npos) << records[0].name;
    };
    handle->math_mode = ZQBLAS_TF32_TENSOR_OP_MATH;
    for (bool arrays : {false, true}) {
        SCOPED_TRACE(arrays ? "pointer arrays" : "strided");
        Product<float> tf32{N, N, 40, 30, 20, 1, arrays};
        trace.clear();
        EXPECT_EQ(tf32.run(handle.get(), true, kTf32), ZQBLAS_STATUS_SUCCESS);
        one_unaligned_launch(trace, std::string(arrays ? "true" : "false") + ", float, float, float");
        Product<__half> half{N, N, 40, 30, 20, 1, arrays};
        trace.clear();
        EXPECT_EQ(half.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
        one_unaligned_launch(trace, std::string(arrays ? "true" : "false") + ", __half, __half, __half");
    }
    handle->math_mode = ZQBLAS_DEFAULT_MATH;
}

// The built-in unaligned choosers answer nothing themselves: a launch the
// runtime refuses must still be the product's status, whether the chooser
// runs once (strided or over pointer arrays) or as the slices of a split of k
// before its reduction.
TEST_F(Q200Road, DISABLED_RefusedBuiltinLaunchesAreTheStatus)
{
    struct Case {
        const char* what;
        Product<__half> product;
        int refusedLaunch;  // which launch of the product the runtime refuses, from 0
    };
    const Case cases[] = {
        {"strided", {N, N, 40, 30, 20}, 0},
        {"pointer arrays", {N, N, 40, 30, 20, 2, true}, 0},
        {"split slices", {N, N, 8, 8, 4096}, 0},
        {"split reduction", {N, N, 8, 8, 4096}, 1},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        {
            zqtest::LaunchTrace trace;
            ASSERT_EQ(c.product.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
            ASSERT_GT(trace.records().size(), size_t(c.refusedLaunch));
        }
        zqtest::injectFault("zqLaunchKernel", zqErrorInvalidValue, c.refusedLaunch + 1, 1);
        EXPECT_NE(c.product.run(handle.get(), false), ZQBLAS_STATUS_SUCCESS);
        zqtest::clearFaults();
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
    }
}

TEST_F(Q200Road, DISABLED_MisalignedHalfLosesTheDatabaseOnly)
{
    DeviceArray<__half> a(64), b(64), c(64);
    const __half one = zq::float_to_half(1.0f);
    zqtest::LogCapture capture(2);
    zqtest::LaunchTrace trace;
    zqblaslt::zqblaslt_gemm_template<false, __half, const __half, __half>(handle.get(), N, N, 4, 4, 4, &one,
                                                                         a.get() + 1, 0, 4, 0, b.get(), 0, 4, 0, &one,
                                                                         c.get(), 0, 4, 0, 1);
    EXPECT_TRUE(logged(capture, 2, "Address is not 4byte aligned\n"));
    EXPECT_FALSE(trace.records().empty());  // the selector's hand-off
    capture.clear();
    zqblaslt::zqblaslt_gemm_template<false, __half, const __half, __half>(handle.get(), N, N, 4, 4, 4, &one, a.get(), 0,
                                                                         4, 0, b.get(), 0, 4, 0, &one, c.get(), 0, 4, 0,
                                                                         1);
    EXPECT_FALSE(logged(capture, 2, "Address is not 4byte aligned\n"));
    EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
}

// The database executors with records the database would hold: one launch of
// the named kernel over the swizzled grid, or the split-k modes.
struct Q200Database : Q200Road {
    template <class Tv>
    zqblasStatus_t run(const char* cfg, zqblasLtSplitkType type, int splits, int granularity, int m, int n, int k,
                       int batch, bool arrays, zqtest::LaunchTrace& trace)
    {
        const tovaDataType_t code = zqblaslt::types::code_of<Tv>;
        const zqblasComputeType_t compute = std::is_same_v<Tv, double> || std::is_same_v<Tv, double2> ? ZQBLAS_COMPUTE_64F
                                            : std::is_same_v<Tv, __half>                                 ? ZQBLAS_COMPUTE_16F
                                                                                                         : ZQBLAS_COMPUTE_32F;
        KernelInfo info(cfg, type, ZQBLASLT_EPILOGUE_DEFAULT, splits, 256, 32, 16, 8, 0, 0, granularity, 1, 1);
        // A pointer-array name ("_b_") leaves the record without split-k; keep
        // the type asked for, as a database entry could hold it.
        info.GenKernelName(code, code, arrays, false, compute, ZQBLASLT_EPILOGUE_DEFAULT, "Zqk_", "gemm_");
        info.splitk_type = type;
        name = info.kernel_name;
        const Layout a{m + 1, static_cast<long long>(m + 1) * k, 0}, b{k + 2, static_cast<long long>(k + 2) * n, 0};
        const Layout c{m + 3, static_cast<long long>(m + 3) * n, 0}, d{m + 4, static_cast<long long>(m + 4) * n, 0};
        const auto A = random_values<Tv>(a.stride * batch, 1), B = random_values<Tv>(b.stride * batch, 2);
        const auto C0 = random_values<Tv>(c.stride * batch, 3);
        DeviceArray<Tv> dA(A), dB(B), dC(C0), dD(d.stride * batch);
        const Tv alpha = from_double<Tv>(cd(0.5, 1.0)), beta = from_double<Tv>(cd(-1.5, 0.5));
        trace.clear();
        zqblasStatus_t status;
        std::vector<Tv> out;
        if (arrays) {
            DeviceArray<const Tv*> ddA(member_pointers<const Tv*>(dA.get(), a.stride, batch));
            DeviceArray<const Tv*> ddB(member_pointers<const Tv*>(dB.get(), b.stride, batch));
            DeviceArray<Tv*> ddC(member_pointers<Tv*>(dC.get(), c.stride, batch));
            DeviceArray<Tv*> ddD(member_pointers<Tv*>(dD.get(), d.stride, batch));
            status = zqblaslt::DBKernelInferenceForQ200<true, Tv, Tv, Tv, const Tv* const, Tv* const>(
                handle.get(), N, N, m, n, k, &alpha, ddA.get(), 0, a.ld, 0, ddB.get(), 0, b.ld, 0, &beta, ddC.get(), 0,
                c.ld, 0, ddD.get(), 0, d.ld, 0, batch, code, compute, info);
            out = dD.download();
        } else {
            status = zqblaslt::DBKernelInferenceForQ200<false, Tv, Tv, Tv, const Tv, Tv>(
                handle.get(), N, N, m, n, k, &alpha, dA.get(), 0, a.ld, a.stride, dB.get(), 0, b.ld, b.stride, &beta,
                dC.get(), 0, c.ld, c.stride, dD.get(), 0, d.ld, d.stride, batch, code, compute, info);
            out = dD.download();
        }
        if (status == ZQBLAS_STATUS_SUCCESS)
            expect_long_product(out, d, N, N, m, n, k, batch, widen(alpha), A, a, B, b, widen(beta), C0, c, 0.0);
        return status;
    }
    std::string name;  // the last record's kernel
};

TEST_F(Q200Database, DISABLED_RecordsWithoutSplit)
{
    zqtest::LogCapture capture(2);
    zqtest::LaunchTrace trace;
    // 26 fields for single precision: a null workspace pair after kslice.
    ASSERT_EQ(run<float>("nn_32x16x8_1m1n1k_256t_q200", ZQBLASLT_SPLITK_NONE, 1, 1, 70, 40, 12, 2, false, trace),
              ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(name, "zqblas__Zqk_sgemm_nn_32x16x8_1m1n1k_256t_q200_fp32_fp32_fp32_sb_0");
    ASSERT_EQ(trace.records().size(), 1u);
    // 3 x 3 tiles, swapped and swizzled once: (3 << 1, ceil(3 / 2)).
    expect_grid(trace.records()[0], 6, 2, 2);
    const auto r = record_of<zqrec::GemmBiasRecord<float>>(trace.records()[0]);
    EXPECT_EQ(field(r.bias), nullptr);
    EXPECT_EQ(field(r.strideBias), 0);
    EXPECT_EQ(field(r.head.kslice), 0);
    EXPECT_EQ(field(r.swizzle_log_tile), 1);
    EXPECT_EQ(field(r.is_swap), 1);
    EXPECT_NE(field(r.head.C), field(r.head.D));
    EXPECT_TRUE(logged(capture, 2, "CalcWithDB with Kernel name: " + name + ", is_swap: 1, swizzle_log_tile: 1\n"));
    // 24 fields for double precision, named with its beta mark.
    ASSERT_EQ(run<double>("nn_32x16x8_1m1n1k_256t_q200", ZQBLASLT_SPLITK_NONE, 1, 1, 70, 40, 12, 1, false, trace),
              ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(name, "zqblas__Zqk_dgemm_nn_32x16x8_1m1n1k_256t_q200_fp64_fp64_fp64_sb_1_0");
    EXPECT_EQ(trace.records().at(0).args.size(), zqrec::gemmRecordSize(sizeof(double)));
    // Pointer arrays launch a split-k record as it is: kslice 0, z the batch.
    ASSERT_EQ(run<float>("nn_32x16x8_1m1n1k_256t_q200", ZQBLASLT_SPLITK_REDUCTION, 4, 4, 70, 40, 12, 3, true, trace),
              ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(trace.records().size(), 1u);
    EXPECT_EQ(trace.records()[0].grid.z, 3u);
    EXPECT_EQ(field(record_of<zqrec::GemmBiasRecord<float>>(trace.records()[0]).head.kslice), 0);
}

TEST_F(Q200Database, DISABLED_SplitModes)
{
    zqtest::LaunchTrace trace;
    const int m = 70, n = 40, k = 100;  // 8 slices wanted, granularity 8: 7 slices of 16
    // ATOMIC, single precision: D = beta * C, then the slices add into D (26 fields).
    ASSERT_EQ(run<float>("nn_32x16x8_1m1n1k_256t_q200", ZQBLASLT_SPLITK_ATOMIC, 8, 8, m, n, k, 1, false, trace),
              ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(trace.records().size(), 2u);
    EXPECT_EQ(trace.records()[0].name, "zqblas::CalcBetaMultiDevDst<float, float*, const float*, float, 0>");
    expect_grid(trace.records()[1], 6, 2, 7);
    EXPECT_EQ(field(record_of<zqrec::GemmBiasRecord<float>>(trace.records()[1]).head.kslice), 16);
    // ATOMIC of double complex: the 24-field list.
    ASSERT_EQ(run<double2>("nn_32x16x8_1m1n1k_256t_q200", ZQBLASLT_SPLITK_ATOMIC, 8, 8, m, n, k, 1, false, trace),
              ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(module_launches(trace.records()).at(0).args.size(), zqrec::gemmRecordSize(sizeof(double2)));
    // REDUCTION of half: float partials in workspace, 26 fields, then the reduction.
    ASSERT_EQ(run<__half>("nn_32x16x8_1m1n1k_256t_q200", ZQBLASLT_SPLITK_REDUCTION, 8, 8, m, n, k, 1, false, trace),
              ZQBLAS_STATUS_SUCCESS);
    const auto half = record_of<zqrec::GemmBiasRecord<__half>>(module_launches(trace.records()).at(0));
    EXPECT_EQ(field(half.head.ldd), m);
    EXPECT_EQ(field(half.head.strideD), m * n);
    EXPECT_EQ(trace.records().back().name, "zqblas::DevDstElementwiseAdd<__half, float, __half, 0>");
    // ATOMIC of half: a cleared float accumulator.
    ASSERT_EQ(run<__half>("nn_32x16x8_1m1n1k_256t_q200", ZQBLASLT_SPLITK_ATOMIC, 8, 8, m, n, k, 1, false, trace),
              ZQBLAS_STATUS_SUCCESS);
    // FUSE is refused.
    zqtest::LogCapture capture(4);
    EXPECT_EQ(run<__half>("nn_32x16x8_1m1n1k_256t_q200", ZQBLASLT_SPLITK_FUSE, 8, 8, m, n, k, 1, false, trace),
              ZQBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_TRUE(trace.records().empty());
    EXPECT_TRUE(logged(capture, 4, "CalcWithFuseSplitk not support type\n"));
}

}  // namespace
