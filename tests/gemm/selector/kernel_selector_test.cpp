// The kernel selector on a device outside the Q200 family, with the kernels a
// user tuning file names: alignment fall-back, grids, the split-k modes with
// their workspace and follow-up kernels, the records they pack, and the
// requests refused before anything is enqueued. One process (see CMakeLists).
#include "gemm/selector/selector_test_support.h"
#include "launch/gemm_launch_params.h"
#include "launch/kernel_launch_manager.h"

namespace {

using namespace selector_test;
using zqblas::launch::GemmKernelDescParams;
using zqblas::launch::GemmLaunchParams;

// Built-in kernels of this test, named as built-in kernels are but absent from
// the library's launch map: their launcher records what it receives.
const char* const kFakeB16Reduction = "b16_nn_64x64x64_256t_1m1n8k_unalign_gemm";
const char* const kFakeB32Plain = "b32_nn_64x64x16_256t_1m1n1k_unalign_gemm";

struct BuiltinCall {
    std::string name;
    tovaDataType_t cType;
    zqblasComputeType_t compute;
    zqblasLtSplitkType splitk;
    GemmLaunchParams params;
    float alpha;
    dim3 grid;
};
std::vector<BuiltinCall> g_builtin;

void record_builtin(zqblas::launch::KernelDescParams& d, dim3 grid, dim3, unsigned, ZQstream_st*,
                    zqblas::launch::KerenlLaunchParams& p)
{
    auto& desc = dynamic_cast<GemmKernelDescParams&>(d);
    auto& params = dynamic_cast<GemmLaunchParams&>(p);
    g_builtin.push_back({desc.KernelName, desc.CType, desc.ComputeType, desc.SplitkType, params,
                         *static_cast<const float*>(params.Alpha), grid});
}


const std::string kHgemm = "zqblas__Zqk_hgemm_nn_64x64x64_8m1n8k_256t_fp16_fp16_fp16_sb_1_";
const std::string kSgemm = "zqblas__Zqk_sgemm_nn_128x64x32_1m1n1k_256t_fp32_fp32_fp32_sb_1_";
// A tile kernel of a configuration the module does not serve.
const std::string kNoSuchKernel = "zqblas__Zqk_sgemm_nn_64x64x32_1m1n1k_256t_nosuch_fp32_fp32_fp32_sb_1_0";
// A full-tile atomic kernel of a base name the module does not serve.
const std::string kMissingAtomic = "zqblas__Zqk_sgemm_full_1m1n1k_256t_256NN64x64_AtomicAdd";

struct SelectorTuned : ::testing::Test {
    // The fake built-in kernels are in the launch map for this suite only:
    // other suites of the program look at its kernels.
    static void SetUpTestSuite()
    {
        auto& map = zqblas::launch::KernelLaunchManager::q100_cpp_gemm_launch_map;
        for (const char* name : {kFakeB16Reduction, kFakeB32Plain})
            map.emplace(name, &record_builtin);
        tuning_file.emplace(std::vector<TunedType>{
            {"half_nn", "fp16", "fp16", 'n', 'n', true,
             {{kHgemm + "0", 64, 64, 64, 8, 1, 8},
              {kHgemm + "1", 64, 64, 32, 1, 1, 1, 1},
              {kHgemm + "3", 64, 64, 16, 1, 1, 1, 3},
              {kHgemm + "2", 64, 64, 32, 1, 1, 1, 2},
              {kFakeB16Reduction, 64, 64, 64, 1, 1, 8, 2, true}},
             {{64, 48, 1, 64, 0}, {64, 48, 2, 64, 0}, {40, 24, 1, 100, 1, 0, 0, 4}, {40, 24, 1, 80, 2, 0, 0, 5},
              {64, 32, 1, 96, 3, 0, 0, 3}, {10, 3, 1, 96, 3, 0, 0, 3}, {48, 16, 1, 100, 4, 0, 0, 4}}},
            {"float_nn", "fp32", "fp32", 'n', 'n', true,
             {{kSgemm + "0", 128, 64, 32},
              {kSgemm + "1", 128, 64, 32, 1, 1, 1, 1},
              {kSgemm + "2", 128, 64, 32, 1, 1, 1, 2},
              {kSgemm + "3", 128, 64, 32, 1, 1, 1, 3},
              {kNoSuchKernel, 64, 64, 32},
              {"b32_nn_64x64x32_256t_1m1n1k_unalign_gemm", 64, 64, 32, 1, 1, 1, 0, true},
              {kFakeB32Plain, 64, 64, 16, 1, 1, 1, 0, true},
              {kMissingAtomic, 64, 64, 32, 1, 1, 1, 1}},
             {{1000, 500, 1, 8, 0, 2, 0}, {1000, 300, 1, 8, 0, 2, 1}, {96, 80, 1, 100, 1, 0, 0, 4},
              {96, 80, 2, 100, 1, 0, 0, 4}, {100, 50, 1, 1000, 2, 0, 0, 4}, {40, 40, 1, 64, 3, 0, 0, 2},
              {33, 33, 1, 33, 4}, {34, 34, 1, 34, 5}, {130, 200, 1, 20, 6, 1, 1}, {96, 80, 1, 256, 7, 0, 0, 4}}},
        });
    }
    static void TearDownTestSuite()
    {
        for (const char* name : {kFakeB16Reduction, kFakeB32Plain})
            zqblas::launch::KernelLaunchManager::q100_cpp_gemm_launch_map.erase(name);
        tuning_file.reset();
    }
    static inline std::optional<InstalledTuningFile> tuning_file;
};

// A half kernel aligned to 8 along m asks A's lda to be even (the alignment is
// capped at two half elements); an odd lda, offset or (from two members on)
// stride falls back to the default kernel.
TEST_F(SelectorTuned, DISABLED_AlignmentFallsBackToTheDefaultKernel)
{
    Handle handle = make_handle();
    struct Case {
        int padA, batch;
        long long extraStrideA;
        bool tuned;
    };
    for (const Case c : {Case{2, 1, 0, true}, Case{1, 1, 0, false}, Case{2, 1, 1, true}, Case{2, 2, 1, false},
                         Case{2, 2, 0, true}}) {
        SCOPED_TRACE(testing::Message() << "pad " << c.padA << " batch " << c.batch << " stride +" << c.extraStrideA);
        SelectorProduct<__half> p{64, 48, 64};
        p.padA = c.padA, p.batch = c.batch, p.extraStrideA = c.extraStrideA;
        zqtest::LogCapture capture(1);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(p.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
        const auto launched = trace.records();
        ASSERT_EQ(launched.size(), 1u);
        EXPECT_EQ(launched[0].name, c.tuned ? kHgemm + "0"
                                            : "zqblas__Zqk_hgemm_full_1m1n1k_256t_fp16_fp16_fp16_sb_nn_1_256_256x64_0");
        EXPECT_EQ(logged(capture, 1, "align invalid, use default kernel\n"), !c.tuned);
        EXPECT_EQ(launched[0].grid.z, unsigned(c.batch));
    }
}

TEST_F(SelectorTuned, DISABLED_SwizzledAndSwappedGrids)
{
    Handle handle = make_handle();
    struct Case {
        int n;
        dim3 grid;
        int swap;
    };
    for (const Case c : {Case{500, {32, 2, 1}, 0}, Case{300, {20, 2, 1}, 1}}) {
        SCOPED_TRACE(c.n);
        SelectorProduct<float> p{1000, c.n, 8};
        zqtest::LogCapture capture(2);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(p.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
        const auto launched = trace.records();
        ASSERT_EQ(launched.size(), 1u);
        EXPECT_EQ(launched[0].name, kSgemm + "0");
        EXPECT_EQ(launched[0].grid.x, c.grid.x);
        EXPECT_EQ(launched[0].grid.y, c.grid.y);
        EXPECT_EQ(launched[0].grid.z, 1u);
        EXPECT_EQ(launched[0].block.x, 256u);
        const auto r = record_of<zqrec::GemmRecord<float>>(launched[0]);
        EXPECT_EQ(field(r.swizzle_log_tile), 2);
        EXPECT_EQ(field(r.is_swap), c.swap);
        EXPECT_EQ(field(r.head.kslice), 0);
        EXPECT_EQ(field(r.head.m), 1000);
        EXPECT_EQ(float(r.alpha), 1.5f);
        EXPECT_TRUE(logged(capture, 2,
                           "Kernsel found best solution: Kernel name: " + kSgemm + "0, slt:2, swap:" +
                               std::to_string(c.swap) + ", ksplit:1\n"));
    }
}

// ATOMIC: float accumulates in D after D = beta * C, which both slots carry;
// half accumulates in a cleared float lease that a reduction of one slice
// turns into D. REDUCTION: one partial result per slice in the lease, then the
// reduction with beta * C. FUSE (half): the kernel combines the slices; the
// stride slots carry the signal buffer, the slice count and the lease.
TEST_F(SelectorTuned, DISABLED_SplitkModes)
{
    zqblasLtHandle_t raw = nullptr;
    ASSERT_EQ(zqblasLtCreateWithMem(&raw), ZQBLAS_STATUS_SUCCESS);
    Handle handle(raw);
    const std::string reduceHalf = "zqblas::DevDstElementwiseAdd<__half, float, __half, 0>";
    const std::string reduceFloat = "zqblas::DevDstElementwiseAdd<float, float, float, 0>";
    const std::string scaleFloat = "zqblas::CalcBetaMultiDevDst<float, float*, const float*, float, 0>";
    // What the launches of one mode show: their names, the module kernel's
    // grid z and record (C and D the same buffer: the lease or the caller's D).
    struct Expected {
        std::vector<std::string> names;
        size_t module;
        unsigned slices;
        int kslice;
        bool lease;
        long long stride;
        int ld;
    };
    const auto check = [&](auto product, const Expected& e) {
        zqtest::LaunchTrace trace;
        ASSERT_EQ(product.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
        const auto launched = trace.records();
        ASSERT_EQ(names(launched), e.names);
        EXPECT_EQ(launched[e.module].grid.z, e.slices);
        const auto head = zqrec::readRecord<zqrec::GemmRecordHead>(launched[e.module].args.data());
        EXPECT_EQ(field(head.kslice), e.kslice);
        EXPECT_EQ(field(head.C), field(head.D));
        EXPECT_EQ(field(head.D) == handle->device_memory[0], e.lease);
        EXPECT_EQ(field(head.offsetC), 0);
        EXPECT_EQ(field(head.strideC), e.stride);
        EXPECT_EQ(field(head.strideD), e.stride);
        EXPECT_EQ(field(head.ldc), e.ld);
        EXPECT_EQ(field(head.ldd), e.ld);
    };
    {
        SCOPED_TRACE("float ATOMIC: into D after D = beta * C");
        const SelectorProduct<float> p{96, 80, 100};
        check(p, {{scaleFloat, kSgemm + "1"}, 1, 4, 32, false, p.dl().stride, p.dl().ld});
    }
    {
        SCOPED_TRACE("float REDUCTION");
        check(SelectorProduct<float>{100, 50, 1000}, {{kSgemm + "2", reduceFloat}, 0, 4, 256, true, 5000, 100});
    }
    {
        SCOPED_TRACE("half ATOMIC: a float lease");
        check(SelectorProduct<__half>{40, 24, 100}, {{kHgemm + "1", reduceHalf}, 0, 4, 32, true, 0, 40});
    }
    {
        SCOPED_TRACE("half REDUCTION");
        check(SelectorProduct<__half>{64, 32, 96}, {{kHgemm + "2", reduceHalf}, 0, 3, 32, true, 2048, 64});
        // The reduction reads three slices 2048 elements apart.
        zqtest::LaunchTrace trace;
        ASSERT_EQ((SelectorProduct<__half>{64, 32, 96}.run(handle.get())), ZQBLAS_STATUS_SUCCESS);
        const auto launched = trace.records();
        unsigned slices;
        long long strideReduc;
        std::memcpy(&slices, launched.at(1).args.data() + 24, 4);
        std::memcpy(&strideReduc, launched.at(1).args.data() + 72, 8);
        EXPECT_EQ(slices, 3u);
        EXPECT_EQ(strideReduc, 2048);
    }
    {
        SCOPED_TRACE("half FUSE");
        SelectorProduct<__half> p{40, 24, 80};
        zqtest::LaunchTrace trace;
        ASSERT_EQ(p.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
        const auto launched = trace.records();
        ASSERT_EQ(names(launched), (std::vector<std::string>{kHgemm + "3"}));
        EXPECT_EQ(launched[0].grid.z, 5u);
        const auto& bytes = launched[0].args;
        ASSERT_EQ(bytes.size(), 140u);
        uint64_t signal, slots, workspace, strideD;
        std::memcpy(&signal, bytes.data() + 52, 8);
        std::memcpy(&slots, bytes.data() + 60, 8);
        std::memcpy(&workspace, bytes.data() + 100, 8);
        std::memcpy(&strideD, bytes.data() + 108, 8);
        EXPECT_EQ(signal, reinterpret_cast<uintptr_t>(handle->signal_buffer));
        EXPECT_EQ(slots, (uint64_t{5} << 32) | 15u);
        EXPECT_EQ(workspace, reinterpret_cast<uintptr_t>(handle->device_memory[0]));
        EXPECT_EQ(strideD, 0u);
        const auto r = record_of<zqrec::GemmRecord<__half>>(launched[0]);
        EXPECT_EQ(field(r.head.kslice), 16);
        EXPECT_NE(field(r.head.C), field(r.head.D));  // the caller's C and D
        EXPECT_EQ(field(r.head.ldd), p.dl().ld);
    }
}

// Built-in kernels run through the family's launch map with the record's
// values; the half REDUCTION kernel gets float partials, float scalars and a
// k slice in multiples of the kernel's k alignment.
TEST_F(SelectorTuned, DISABLED_BuiltinKernels)
{
    zqblasLtHandle_t raw = nullptr;
    ASSERT_EQ(zqblasLtCreateWithMem(&raw), ZQBLAS_STATUS_SUCCESS);
    Handle handle(raw);
    g_builtin.clear();
    SelectorProduct<float> plain{130, 200, 20};
    ASSERT_EQ(plain.run(handle.get(), nullptr, false), ZQBLAS_STATUS_SUCCESS);
    SelectorProduct<__half> reduction{48, 16, 100};
    zqtest::LaunchTrace trace;
    ASSERT_EQ(reduction.run(handle.get(), nullptr, false), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(g_builtin.size(), 2u);

    const BuiltinCall& p = g_builtin[0];
    EXPECT_EQ(p.cType, R_32F);
    EXPECT_EQ(p.compute, ZQBLAS_COMPUTE_32F);
    EXPECT_EQ(p.splitk, ZQBLASLT_SPLITK_NONE);
    EXPECT_EQ(p.grid.x, 4u << 1);  // 3 x 4 tiles of 64 x 64, swapped, in swizzle groups of 2
    EXPECT_EQ(p.grid.y, 2u);
    EXPECT_EQ(p.params.Ldc, plain.cl().ld);
    EXPECT_EQ(p.params.Ldd, plain.dl().ld);
    EXPECT_NE(p.params.C, p.params.D);
    EXPECT_EQ(p.params.Kslice, 0);
    EXPECT_EQ(p.params.SwizzleLogTile, 1);
    EXPECT_EQ(p.params.SwapBidxy, 1);
    EXPECT_EQ(p.alpha, 1.5f);

    const BuiltinCall& r = g_builtin[1];
    EXPECT_EQ(r.name, kFakeB16Reduction);
    EXPECT_EQ(r.cType, R_32F);
    EXPECT_EQ(r.compute, ZQBLAS_COMPUTE_32F);
    EXPECT_EQ(r.splitk, ZQBLASLT_SPLITK_REDUCTION);
    EXPECT_EQ(r.alpha, 1.5f);  // a float copy of the half alpha
    EXPECT_EQ(r.params.Kslice, 32);  // k 100 in 4 slices, a multiple of the k alignment 8
    EXPECT_EQ(r.grid.z, 4u);
    EXPECT_EQ(r.params.C, r.params.D);
    EXPECT_EQ(r.params.D, handle->device_memory[0]);
    EXPECT_EQ(r.params.StrideD, 48 * 16);
    EXPECT_EQ(r.params.Ldd, 48);
    EXPECT_EQ(names(trace.records()),
              std::vector<std::string>{"zqblas::DevDstElementwiseAdd<__half, float, __half, 0>"});
}

// What the selector refuses enqueues nothing and leaves D as it was.
TEST_F(SelectorTuned, DISABLED_RefusalsLaunchNothing)
{
    Handle handle = make_handle();
    DeviceArray<char> workspace(1 << 20);
    struct Case {
        const char* name;
        int m, n, batch, k;
        size_t workspaceBytes;
        zqblasStatus_t status;
        std::string message;  // level 4
    };
    const Case cases[] = {
        // Three slices of 10 x 3 floats: 360 bytes, which the selection library
        // accepts; the lease takes whole 128-byte shares.
        {"lease fits", 10, 3, 1, 96, 384, ZQBLAS_STATUS_SUCCESS, ""},
        {"lease refused", 10, 3, 1, 96, 360, ZQBLAS_STATUS_ALLOC_FAILED, ""},
        {"split-k with two members", 96, 80, 2, 100, 1 << 20, ZQBLAS_STATUS_NOT_SUPPORTED,
         "Kernsel found splitk kernel in batch>1 stridedbatched gemm\n"},
        {"FUSE on single precision", 40, 40, 1, 64, 1 << 20, ZQBLAS_STATUS_NOT_SUPPORTED,
         "kernsel fuseSplitk not support type error\n"},
        {"a name the module lacks", 33, 33, 1, 33, 1 << 20, ZQBLAS_STATUS_NOT_SUPPORTED,
         "module get function " + kNoSuchKernel + " failed\n"},
        {"a built-in kernel missing from its map", 34, 34, 1, 34, 1 << 20, ZQBLAS_STATUS_NOT_SUPPORTED,
         "LaunchCppKernel Failed: can not find cpp kernel, kernel name: b32_nn_64x64x32_256t_1m1n1k_unalign_gemm!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(zqblasLtSetWorkspace(handle.get(), workspace.get(), c.workspaceBytes), ZQBLAS_STATUS_SUCCESS);
        zqtest::LogCapture capture(4);
        zqtest::LaunchTrace trace;
        std::vector<__half> hOut;
        std::vector<float> fOut;
        zqblasStatus_t status;
        if (c.m == 10) {
            SelectorProduct<__half> p{c.m, c.n, c.k};
            status = p.run(handle.get(), &hOut);
        } else {
            SelectorProduct<float> p{c.m, c.n, c.k};
            p.batch = c.batch;
            status = p.run(handle.get(), &fOut);
        }
        EXPECT_EQ(status, c.status);
        if (!c.message.empty()) {
            EXPECT_TRUE(logged(capture, 4, c.message));
        }
        if (status != ZQBLAS_STATUS_SUCCESS) {
            EXPECT_TRUE(trace.records().empty());
            for (float v : fOut)
                ASSERT_EQ(v, 9.0f);
            for (__half v : hOut)
                ASSERT_EQ(zq::half_to_float(v), 9.0f);
        }
        EXPECT_EQ(handle->device_memory_in_use[0], 0u);
    }
}

// One fp32 product through the public entry, NN with dense operands: C -> D,
// or in place (D is C).
struct EntryProduct {
    int m, n, k;
    bool inPlace;
    float alpha = 1.25f, beta = -0.5f;

    zqblasStatus_t run(zqblasLtHandle_t handle, DeviceArray<float>& A, DeviceArray<float>& B, DeviceArray<float>& C,
                       DeviceArray<float>& D, DeviceArray<char>& workspace) const
    {
        zqblasLtMatmulDesc_t desc = nullptr;
        EXPECT_EQ(zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F, R_32F), ZQBLAS_STATUS_SUCCESS);
        zqblasLtMatrixLayout_t la = nullptr, lb = nullptr, lc = nullptr;
        EXPECT_EQ(zqblasLtMatrixLayoutCreate(&la, R_32F, m, k, m), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(zqblasLtMatrixLayoutCreate(&lb, R_32F, k, n, k), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(zqblasLtMatrixLayoutCreate(&lc, R_32F, m, n, m), ZQBLAS_STATUS_SUCCESS);
        const zqblasStatus_t status =
            zqblasLtMatmul(handle, desc, &alpha, A.get(), la, B.get(), lb, &beta, C.get(), lc,
                           inPlace ? C.get() : D.get(), lc, nullptr, workspace.get(), workspace.host.size(), nullptr);
        zqblasLtMatrixLayoutDestroy(la);
        zqblasLtMatrixLayoutDestroy(lb);
        zqblasLtMatrixLayoutDestroy(lc);
        zqblasLtMatmulDescDestroy(desc);
        return status;
    }
};

// A tuned atomic kernel that the module lacks is known missing before
// anything is written: the call answers 15, launches nothing, and D (out of
// place) and C are byte for byte what they were. The tuned atomic kernel the
// module has computes the product, out of place and in place.
TEST_F(SelectorTuned, DISABLED_AtomicKernelTheModuleLacksLeavesDAndC)
{
    Handle handle = make_handle();
    DeviceArray<char> workspace(1 << 20);
    struct Case {
        int k;
        zqblasStatus_t status;
        std::string kernel;  // the module kernel launched
    };
    const Case cases[] = {{256, ZQBLAS_STATUS_NOT_SUPPORTED, ""}, {100, ZQBLAS_STATUS_SUCCESS, kSgemm + "1"}};
    for (const Case& c : cases) {
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(testing::Message() << "k " << c.k << (inPlace ? " in place" : " out of place"));
            const EntryProduct p{96, 80, c.k, inPlace};
            const Layout a{p.m, 0, 0}, b{p.k, 0, 0}, cl{p.m, 0, 0};
            DeviceArray<float> A(random_values<float>(size_t(p.m) * p.k, 41));
            DeviceArray<float> B(random_values<float>(size_t(p.k) * p.n, 42));
            DeviceArray<float> C(random_values<float>(size_t(p.m) * p.n, 43)), D(size_t(p.m) * p.n, 9.0f);
            zqtest::LogCapture capture(4);
            zqtest::LaunchTrace trace;
            EXPECT_EQ(p.run(handle.get(), A, B, C, D, workspace), c.status);
            const std::vector<float> afterC = C.download(), afterD = D.download();
            const auto launched = trace.records();
            if (c.status != ZQBLAS_STATUS_SUCCESS) {
                EXPECT_TRUE(same_bytes(afterC, C.host));
                EXPECT_TRUE(same_bytes(afterD, D.host));
                EXPECT_TRUE(launched.empty()) << launched.front().name;
                EXPECT_TRUE(logged(capture, 4, "module get function " + kMissingAtomic + " failed\n"));
                continue;
            }
            ASSERT_FALSE(launched.empty());
            EXPECT_EQ(launched.back().name, c.kernel);
            if (!inPlace) {
                EXPECT_TRUE(same_bytes(afterC, C.host));
            }
            expect_product(inPlace ? afterC : afterD, cl, ZQBLAS_OP_N, ZQBLAS_OP_N, p.m, p.n, p.k, 1, p.alpha,
                           A.host, a, B.host, b, p.beta, C.host, cl);
        }
    }
}

// Outside the Q200 family every type packs the plain record.
TEST_F(SelectorTuned, DISABLED_PlainRecordsOfEveryType)
{
    Handle handle = make_handle();
    const auto check = [&](auto product, size_t bytes) {
        zqtest::LaunchTrace trace;
        ASSERT_EQ(product.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
        const auto launched = trace.records();
        ASSERT_EQ(launched.size(), 1u);
        EXPECT_EQ(launched[0].args.size(), bytes) << launched[0].name;
        EXPECT_TRUE(launched[0].module);
    };
    check(SelectorProduct<__half>{17, 9, 5}, 140);
    check(SelectorProduct<float>{17, 9, 5}, 144);
    check(SelectorProduct<double>{17, 9, 5}, 152);
    check(SelectorProduct<float2>{17, 9, 5}, 152);
    check(SelectorProduct<double2>{17, 9, 5}, 168);
    // A conjugated complex operand runs on the reference kernel.
    SelectorProduct<float2> conj{17, 9, 5};
    conj.opA = ZQBLAS_OP_C;
    zqtest::LaunchTrace trace;
    ASSERT_EQ(conj.run(handle.get()), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(trace.records().size(), 1u);
    EXPECT_EQ(trace.records()[0].name.rfind("gemm_batched_kernel<float2,", 0), 0u);
}

}  // namespace
