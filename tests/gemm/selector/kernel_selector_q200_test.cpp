// The kernel selector on a Q200-family device (major 15), called directly (the
// family's own road is built elsewhere): the records with the workspace pair
// for half, single and single-complex products, the plain record for double,
// double complex and FUSE, and the hand-offs of a solution of block size 0.
// One process (see CMakeLists).
#include "gemm/selector/selector_test_support.h"

namespace {

using namespace selector_test;

const std::string kH = "zqblas__Zqk_hgemm_nn_64x64x32_1m1n1k_256t_fp16_fp16_fp16_sb_1_";
const std::string kS = "zqblas__Zqk_sgemm_nn_64x64x32_1m1n1k_256t_fp32_fp32_fp32_sb_1_";
const std::string kC = "zqblas__Zqk_cgemm_nn_64x64x32_1m1n1k_256t_fp32c_fp32c_fp32_sb_1_";

TunedType tuned(const char* key, const char* tag, const char* compute, const std::string& base, bool fuse)
{
    TunedType t{key, tag, compute, 'n', 'n', true,
                {{base + "0", 64, 64, 32}, {base + "1", 64, 64, 32, 1, 1, 1, 1}, {base + "2", 64, 64, 32, 1, 1, 1, 2}},
                {{24, 20, 1, 40, 0}, {24, 20, 1, 100, 1, 0, 0, 4}, {24, 20, 1, 90, 2, 0, 0, 3}}};
    if (fuse) {
        t.kernels.push_back({base + "3", 64, 64, 32, 1, 1, 1, 3});
        t.rows.push_back({24, 20, 1, 96, 3, 0, 0, 3});
    }
    return t;
}

struct SelectorTunedQ200 : ::testing::Test {
    static void SetUpTestSuite()
    {
        tuning_file.emplace(std::vector<TunedType>{
            tuned("half_nn", "fp16", "fp16", kH, true),
            tuned("float_nn", "fp32", "fp32", kS, false),
            tuned("complex_nn", "fp32c", "fp32", kC, false),
            {"double_nn", "fp64", "fp64", 'n', 'n', true,
             {{"zqblas__Zqk_dgemm_nn_64x64x32_1m1n1k_256t_fp64_fp64_fp64_sb_1_0", 64, 64, 32}},
             {{24, 20, 1, 40, 0}}},
            {"zcomplex_nn", "fp64c", "fp64", 'n', 'n', true,
             {{"zqblas__Zqk_zgemm_nn_64x64x32_1m1n1k_256t_fp64c_fp64c_fp64_sb_1_0", 64, 64, 32}},
             {{24, 20, 1, 40, 0}}},
        });
    }
    static void TearDownTestSuite() { tuning_file.reset(); }
    static inline std::optional<InstalledTuningFile> tuning_file;
};

// The workspace pair (a null pointer and 0 after kslice) for the half, single
// and single-complex plain, ATOMIC and REDUCTION launches; products checked.
TEST_F(SelectorTunedQ200, DISABLED_RecordForms)
{
    zqblasLtHandle_t raw = nullptr;
    ASSERT_EQ(zqblasLtCreateWithMem(&raw), ZQBLAS_STATUS_SUCCESS);
    Handle handle(raw);
    ASSERT_EQ(handle->cc_major, 15);
    const auto module_record_size = [&](auto product) {
        zqtest::LaunchTrace trace;
        EXPECT_EQ(product.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
        for (const auto& r : trace.records())
            if (r.module)
                return r.args.size();
        return size_t{0};
    };
    for (int k : {40, 100, 90}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(module_record_size(SelectorProduct<__half>{24, 20, k}), 156u);
        EXPECT_EQ(module_record_size(SelectorProduct<float>{24, 20, k}), 160u);
        EXPECT_EQ(module_record_size(SelectorProduct<float2>{24, 20, k}), 168u);
    }
    EXPECT_EQ(module_record_size(SelectorProduct<double>{24, 20, 40}), 152u);
    EXPECT_EQ(module_record_size(SelectorProduct<double2>{24, 20, 40}), 168u);
    EXPECT_EQ(module_record_size(SelectorProduct<__half>{24, 20, 96}), 140u);  // FUSE: the plain record

    // The half REDUCTION record: the lease with ldc = ldd = m and slices m * n apart.
    SelectorProduct<__half> reduction{24, 20, 90};
    zqtest::LaunchTrace trace;
    ASSERT_EQ(reduction.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
    const auto record = record_of<zqrec::GemmBiasRecord<__half>>(trace.records().at(0));
    EXPECT_EQ(field(record.bias), nullptr);
    EXPECT_EQ(field(record.strideBias), 0);
    EXPECT_EQ(field(record.head.kslice), 32);
    EXPECT_EQ(field(record.head.D), handle->device_memory[0]);
    EXPECT_EQ(field(record.head.ldc), 24);
    EXPECT_EQ(field(record.head.strideD), 480);
}

// A solution of block size 0 (the family's default) hands single complex to
// the reference kernel and single precision to the 1m1n1k launcher.
TEST_F(SelectorTunedQ200, DISABLED_BlockSizeZeroHandOffs)
{
    Handle handle = make_handle();
    {
        SelectorProduct<float2> p{17, 9, 5};
        p.opB = ZQBLAS_OP_T;
        zqtest::LogCapture capture(1);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(p.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(trace.records().size(), 1u);
        EXPECT_EQ(trace.records()[0].name.rfind("gemm_batched_kernel<float2,", 0), 0u);
        EXPECT_TRUE(logged(capture, 1, "using LaunchGemm1m1n1kQ200\n"));
    }
    // Single precision outside tf32: the reference kernel, with the operation as the caller gave it.
    SelectorProduct<float> p{17, 9, 5};
    p.opA = ZQBLAS_OP_C;
    zqtest::LogCapture capture(1);
    zqtest::LaunchTrace trace;
    EXPECT_EQ(p.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(trace.records().size(), 1u);
    EXPECT_EQ(trace.records()[0].name.rfind("gemm_batched_kernel<float, 16, 16, 32, 32, 8, 32, 8, 8, 32, false, 'C', 'N',", 0),
              0u);
    EXPECT_TRUE(logged(capture, 1, "using LaunchGemm1m1n1kQ200\n"));
}

}  // namespace
