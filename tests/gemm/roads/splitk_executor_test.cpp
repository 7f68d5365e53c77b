// The split-k database's road and executors: the launch geometry of a hit, the
// three modes driven with hand-made records (records, leases, results), and a
// database hit through the public entry.
#include <memory>
#include <type_traits>

#include "context/handle.h"
#include "gemm/roads/roads_test_support.h"
#include "gemm/splitk/splitk_database.h"
#include "gemm/splitk/splitk_executor.h"

namespace {

using namespace roads_test;

KernelSplitkInfo hit(const char* cfg, int type, int splits, int tileM, int tileN, int granularity, int swap = 0,
                     int swizzle = 0)
{
    return KernelSplitkInfo(cfg, type, splits, 256, tileM, tileN, 0, 0, granularity, swap, swizzle);
}

TEST(SplitkLaunch, SlicesAndGrid)
{
    struct Case {
        int splits, granularity, k;
        int kslice, slices;
    };
    for (const Case c : {Case{52, 4, 16384, 316, 52}, Case{52, 1, 49921, 961, 52}, Case{3, 4, 1000, 336, 3},
                         Case{4, 128, 300, 128, 3}, Case{16, 4, 4100, 260, 16}, Case{104, 2, 8196, 80, 103}}) {
        const zqblaslt::SplitkLaunch l = zqblaslt::splitk_launch(hit("c", 2, c.splits, 32, 32, c.granularity), 64, 64, c.k);
        EXPECT_EQ(l.kslice, c.kslice) << c.k;
        EXPECT_EQ(l.slices, c.slices) << c.k;
        EXPECT_EQ(l.grid.z, unsigned(c.slices)) << c.k;
    }
    // 10 x 3 tiles of 32 x 32, swizzled once, then swapped.
    zqblaslt::SplitkLaunch l = zqblaslt::splitk_launch(hit("c", 1, 2, 32, 32, 1, 0, 1), 300, 70, 10);
    expect_dims(l.grid, 20, 2, 2);
    l = zqblaslt::splitk_launch(hit("c", 1, 2, 32, 32, 1, 1, 1), 300, 70, 10);
    expect_dims(l.grid, 6, 5, 2);
    // An override of the granularity.
    EXPECT_EQ(zqblaslt::splitk_launch(hit("c", 1, 3, 32, 32, 4), 8, 8, 1000, 64).kslice, 384);
}

struct SplitkExecutor : ::testing::Test {
    Handle handle = make_handle_with_memory();

    // In place, D = alpha * A * B^T + beta * D, by a hit of `type` named from `cfg`.
    template <class Tv>
    zqblasStatus_t run(const char* cfg, int type, int splits, int granularity, int m, int n, int k,
                       zqtest::LaunchTrace& trace, bool check = true)
    {
        KernelSplitkInfo info = hit(cfg, type, splits, 64, 32, granularity, 1);
        const tovaDataType_t code = zqblaslt::types::code_of<Tv>;
        const zqblasComputeType_t compute = std::is_same_v<Tv, __half>  ? ZQBLAS_COMPUTE_16F
                                            : std::is_same_v<Tv, double> || std::is_same_v<Tv, double2> ? ZQBLAS_COMPUTE_64F
                                                                                                         : ZQBLAS_COMPUTE_32F;
        info.GenKernelName(code, code, false, false, compute, ZQBLAS_DEFAULT_MATH, "Zqk_", "gemm_");
        const Layout a{m + 1, 0, 0}, b{n + 2, 0, 0}, d{m + 3, 0, 0};
        const auto A = random_values<Tv>(a.ld * k, 1), B = random_values<Tv>(b.ld * k, 2);
        const auto D0 = random_values<Tv>(d.ld * n, 3);
        DeviceArray<Tv> dA(A), dB(B), dD(D0);
        const Tv alpha = from_double<Tv>(cd(1.25, -0.5)), beta = from_double<Tv>(cd(0.5, 0.25));
        trace.clear();
        const zqblasStatus_t status = zqblaslt::CalcWithSplitk<Tv, Tv, Tv>(handle.get(), m, n, k, &alpha, dA.get(), 0, a.ld, 0,
                                                                   dB.get(), 0, b.ld, 0, &beta, dD.get(), 0, d.ld, 0,
                                                                   info, -1);
        const auto out = dD.download();
        if (check && status == ZQBLAS_STATUS_SUCCESS) {
            expect_product(out, d, N, T, m, n, k, 1, widen(alpha), A, a, B, b, widen(beta), D0, d);
        }
        if (status != ZQBLAS_STATUS_SUCCESS) {
            EXPECT_TRUE(same_bytes(out, D0));
        }
        last = info;
        return status;
    }
    KernelSplitkInfo last;
};

TEST_F(SplitkExecutor, ModesOfEveryType)
{
    zqtest::LaunchTrace trace;
    const int m = 40, n = 30, k = 300;  // 4 slices of 80 (granularity 8) over one 64 x 32 tile
    const auto module = [&] {
        const auto launches = module_launches(trace.records());
        EXPECT_EQ(launches.size(), 1u);
        return launches.empty() ? zqtest::LaunchRecord{} : launches[0];
    };

    // ATOMIC, half: a cleared float accumulator, reduced into D with beta.
    ASSERT_EQ(run<__half>("nt_64x32x64_1m1n1k_256t", 1, 4, 8, m, n, k, trace), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(names(trace.records()), (std::vector<std::string>{last.kernel_name,
                                                               "zqblas::DevDstElementwiseAdd<__half, float, __half, 0>"}));
    EXPECT_EQ(last.kernel_name, "zqblas__Zqk_hgemm_nt_64x32x64_1m1n1k_256t_fp16_fp16_fp16_sb_0_1");
    auto r = record_of<zqrec::GemmRecord<__half>>(module());
    expect_grid(module(), 1, 1, 4);
    EXPECT_EQ(field(r.head.C), handle->device_memory[0]);
    EXPECT_EQ(field(r.head.C), field(r.head.D));
    EXPECT_EQ(field(r.head.ldc), m);
    EXPECT_EQ(field(r.head.strideD), 0);
    EXPECT_EQ(field(r.head.kslice), 80);
    EXPECT_EQ(field(r.is_swap), 1);

    // ATOMIC, single precision: D = beta * D, then every slice adds into D.
    ASSERT_EQ(run<float>("nt_64x32x64_1m1n1k_256t", 1, 4, 8, m, n, k, trace), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(trace.records().at(0).name, "zqblas::CalcBetaMultiDevDst<float, float*, const float*, float, 0>");
    auto rf = record_of<zqrec::GemmRecord<float>>(module());
    EXPECT_EQ(field(rf.head.ldc), m + 3);
    EXPECT_EQ(field(rf.head.C), field(rf.head.D));
    EXPECT_NE(field(rf.head.C), handle->device_memory[0]);

    // REDUCTION: one slice of m x n per split, summed into D.
    ASSERT_EQ(run<double2>("nt_64x32x64_1m1n1k_256t", 2, 4, 8, m, n, k, trace), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(last.kernel_name, "zqblas__Zqk_zgemm_nt_64x32x64_1m1n1k_256t_fp64c_fp64c_fp64_sb_0_2");
    auto rz = record_of<zqrec::GemmRecord<double2>>(module());
    EXPECT_EQ(field(rz.head.strideC), m * n);
    EXPECT_EQ(field(rz.head.ldd), m);
    EXPECT_EQ(trace.records().back().name, "zqblas::DevDstElementwiseAdd<double2, double2, double2, 0>");
    ASSERT_EQ(run<float2>("nt_64x32x64_1m1n1k_256t", 2, 4, 8, m, n, k, trace), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(run<double>("nt_64x32x64_1m1n1k_256t", 1, 4, 8, m, n, k, trace), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(run<__half>("nt_64x32x64_1m1n1k_256t", 2, 4, 8, m, n, k, trace), ZQBLAS_STATUS_SUCCESS);

    // FUSE, half: the kernel combines the slices; the stride slots carry its state.
    ASSERT_EQ(run<__half>("nt_64x32x64_1m1n1k_256t", 3, 4, 8, m, n, k, trace), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(trace.records().size(), 1u);
    auto rh = record_of<zqrec::GemmRecord<__half>>(module());
    EXPECT_EQ(field(rh.head.strideA), static_cast<int64_t>(reinterpret_cast<uintptr_t>(handle->signal_buffer)));
    EXPECT_EQ(field(rh.head.strideB), (int64_t{4} << 32) + 15);
    EXPECT_EQ(field(rh.head.strideC), static_cast<int64_t>(reinterpret_cast<uintptr_t>(handle->device_memory[0])));
    EXPECT_EQ(field(rh.head.strideD), 0);
    EXPECT_EQ(field(rh.head.ldc), m + 3);

    // FUSE for the other types: refused.
    zqtest::LogCapture capture(4);
    EXPECT_EQ(run<float>("nt_64x32x64_1m1n1k_256t", 3, 4, 8, m, n, k, trace), ZQBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_TRUE(trace.records().empty());
    EXPECT_TRUE(logged(capture, 4, "CalcWithFuseSplitk not support type\n"));
}

// A hit whose kernel the module lacks answers 15 with nothing launched and D
// as it was, in every mode that writes D: ATOMIC scales D by beta before its
// kernel runs, so the kernel is found first.
TEST_F(SplitkExecutor, KernelTheModuleLacksLeavesD)
{
    zqtest::LaunchTrace trace;
    const auto refused = [&](const char* mode, auto product) {
        SCOPED_TRACE(mode);
        zqtest::injectFault("zqModuleGetFunction", zqErrorNotFound);
        EXPECT_EQ(product(), ZQBLAS_STATUS_NOT_SUPPORTED);  // run() compares D with its old bytes
        zqtest::clearFaults();
        EXPECT_TRUE(trace.records().empty());
    };
    const char* cfg = "nt_64x32x64_1m1n1k_256t";
    refused("float ATOMIC", [&] { return run<float>(cfg, 1, 4, 8, 40, 30, 300, trace); });
    refused("double complex ATOMIC", [&] { return run<double2>(cfg, 1, 4, 8, 40, 30, 300, trace); });
    refused("half ATOMIC", [&] { return run<__half>(cfg, 1, 4, 8, 40, 30, 300, trace); });
    refused("float REDUCTION", [&] { return run<float>(cfg, 2, 4, 8, 40, 30, 300, trace); });
}

TEST_F(SplitkExecutor, WorkspaceOfTheModes)
{
    // FUSE leases P * ldd * n floats, P the largest power of two below the slices.
    zqtest::LaunchTrace trace;
    struct Case {
        int splits;
        size_t slabs;
    };
    for (const Case c : {Case{5, 4}, Case{8, 4}, Case{9, 8}}) {
        // ldd 43 (m + 3), n 30; leases come in multiples of 128 bytes.
        const size_t bytes = (4 * 43 * 30 * c.slabs + 127) / 128 * 128;
        DeviceArray<char> workspace(bytes);
        ASSERT_EQ(zqblasLtSetWorkspace(handle.get(), workspace.get(), bytes), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(run<__half>("nt_64x32x64_1m1n1k_256t", 3, c.splits, 1, 40, 30, c.splits, trace),
                  ZQBLAS_STATUS_SUCCESS)
            << c.splits;
        ASSERT_EQ(zqblasLtSetWorkspace(handle.get(), workspace.get(), bytes - 1), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(run<__half>("nt_64x32x64_1m1n1k_256t", 3, c.splits, 1, 40, 30, c.splits, trace),
                  ZQBLAS_STATUS_ALLOC_FAILED)
            << c.splits;
        EXPECT_TRUE(trace.records().empty());
    }
    // REDUCTION of double complex, 1000 x 1000 in 4 slices: 64,000,000 bytes.
    DeviceArray<char> workspace(1 << 20);
    ASSERT_EQ(zqblasLtSetWorkspace(handle.get(), workspace.get(), 1 << 20), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(run<double2>("nt_64x32x64_1m1n1k_256t", 2, 4, 1, 1000, 1000, 8, trace, false),
              ZQBLAS_STATUS_ALLOC_FAILED);
    EXPECT_TRUE(trace.records().empty());
    // ATOMIC outside half precision needs none.
    EXPECT_EQ(run<double2>("nt_64x32x64_1m1n1k_256t", 1, 4, 1, 100, 100, 8, trace), ZQBLAS_STATUS_SUCCESS);
}

// A tf32 NN product that the database knows: REDUCTION in 36 slices of 456,
// through the public entry; with too little workspace the selector runs it.
TEST(SplitkDatabaseRoad, HitThroughThePublicEntry)
{
    Handle handle = make_handle_with_memory();
    ASSERT_EQ(zqblasLtSetMathMode(handle.get(), ZQBLAS_TF32_TENSOR_OP_MATH), ZQBLAS_STATUS_SUCCESS);
    const int m = 32, n = 2, k = 16384;
    const auto A = random_values<float>(m * k, 4), B = random_values<float>(k * n, 5), C0 = random_values<float>(m * n, 6);
    const float alpha = 0.75f, beta = -1.25f;
    // The hit needs 32 * 2 * 36 * 4 = 9216 bytes.
    for (size_t workspace : {size_t{0}, size_t{9216}, size_t{9215}}) {
        SCOPED_TRACE(workspace);
        std::unique_ptr<DeviceArray<char>> user;
        if (workspace != 0) {
            user = std::make_unique<DeviceArray<char>>(workspace);
            ASSERT_EQ(zqblasLtSetWorkspace(handle.get(), user->get(), workspace), ZQBLAS_STATUS_SUCCESS);
        }
        DeviceArray<float> dA(A), dB(B), dC(C0);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(zqblasLtSgemm(handle.get(), N, N, m, n, k, &alpha, dA.get(), m, dB.get(), k, &beta, dC.get(), m),
                  ZQBLAS_STATUS_SUCCESS);
        const auto out = dC.download();
        expect_product(out, {m, 0, 0}, N, N, m, n, k, 1, alpha, A, {m, 0, 0}, B, {k, 0, 0}, beta, C0, {m, 0, 0},
                       0x1p-10);
        const auto launches = module_launches(trace.records());
        ASSERT_EQ(launches.size(), 1u);
        const std::string database = "zqblas__Zqk_tf32gemm_nn_32x32x128_4m1n4k_256t_fp32_fp32_tf32_sb_0_2";
        if (workspace != 9215) {
            EXPECT_EQ(launches[0].name, database);
            expect_grid(launches[0], 1, 1, 36);
            EXPECT_EQ(field(record_of<zqrec::GemmRecord<float>>(launches[0]).head.kslice), 456);
        } else {
            EXPECT_NE(launches[0].name, database);
        }
    }
}

}  // namespace
