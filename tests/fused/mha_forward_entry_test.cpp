// zqBlasMhaFwdPackedVarlen: refusals, the eight kernel names, the log line,
// the launch geometry and the argument buffer.
#include <zqblasLt.h>

#include <functional>

#include "fused_test_support.h"
#include "support/stream_gate.h"

namespace {

using fusedtest::arg_at;
using fusedtest::DeviceArray;

constexpr int kRows = 200;  // packed rows of every tensor

struct ForwardArgs {
    const int *cu_q, *cu_k;
    const void *q, *k, *v;
    void *out, *aux;
    int max_q = 70, max_k = 90, batch = 2, heads = 2, head_dim = 128;
    int qrs = 256, krs = 256, vrs = 264, ors = 256, qhs = 128, khs = 128, vhs = 132, ohs = 128;
    float scale = 0.0883883f;
    bool bf16 = false, flag_a = false, causal = false, flag_b = false, alibi = false;
};

class ForwardEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
        a.cu_q = cu_q.get();
        a.cu_k = cu_k.get();
        a.q = q.get();
        a.k = k.get();
        a.v = v.get();
        a.out = out.get();
        a.aux = aux.get();
    }
    void TearDown() override
    {
        zqStreamSynchronize(stream);
        zqStreamDestroy(stream);
    }
    zqblasStatus_t call(const ForwardArgs& x)
    {
        return zqBlasMhaFwdPackedVarlen(stream, x.cu_q, x.cu_k, x.q, x.k, x.v, x.out, x.aux, x.max_q, x.max_k,
                                        x.batch, x.heads, x.head_dim, x.qrs, x.krs, x.vrs, x.ors, x.qhs, x.khs,
                                        x.vhs, x.ohs, x.scale, x.bf16, x.flag_a, x.causal, x.flag_b, x.alibi);
    }

    zqStream_t stream = nullptr;
    DeviceArray<int> cu_q{{0, 60, 120}}, cu_k{{0, 90, 170}};
    DeviceArray<uint16_t> q{kRows * 264, 0x3C00}, k{kRows * 264, 0x3C00}, v{kRows * 264, 0x3C00},
        out{kRows * 264, 0};
    DeviceArray<float> aux{2 * 2 * 200, 0.0f};
    ForwardArgs a;
};

TEST_F(ForwardEntry, EveryRefusalIsNotSupportedSilentAndLaunchesNothing)
{
    const std::vector<std::pair<const char*, std::function<void(ForwardArgs&)>>> rows = {
        {"null seqlens_q", [](ForwardArgs& x) { x.cu_q = nullptr; }},
        {"null seqlens_k", [](ForwardArgs& x) { x.cu_k = nullptr; }},
        {"null q", [](ForwardArgs& x) { x.q = nullptr; }},
        {"null k", [](ForwardArgs& x) { x.k = nullptr; }},
        {"null v", [](ForwardArgs& x) { x.v = nullptr; }},
        {"null out", [](ForwardArgs& x) { x.out = nullptr; }},
        {"null aux_out", [](ForwardArgs& x) { x.aux = nullptr; }},
        {"flag_a", [](ForwardArgs& x) { x.flag_a = true; }},
        {"flag_b", [](ForwardArgs& x) { x.flag_b = true; }},
        {"head_dim 64", [](ForwardArgs& x) { x.head_dim = 64; }},
        {"batch 0", [](ForwardArgs& x) { x.batch = 0; }},
        {"heads -1", [](ForwardArgs& x) { x.heads = -1; }},
        {"max_seqlen_q 0", [](ForwardArgs& x) { x.max_q = 0; }},
        {"max_seqlen_k -3", [](ForwardArgs& x) { x.max_k = -3; }},
        {"q_row_stride 0", [](ForwardArgs& x) { x.qrs = 0; }},
        {"k_row_stride 0", [](ForwardArgs& x) { x.krs = 0; }},
        {"v_row_stride 0", [](ForwardArgs& x) { x.vrs = 0; }},
        {"o_row_stride -1", [](ForwardArgs& x) { x.ors = -1; }},
        {"q_head_stride 0", [](ForwardArgs& x) { x.qhs = 0; }},
        {"k_head_stride 0", [](ForwardArgs& x) { x.khs = 0; }},
        {"v_head_stride 0", [](ForwardArgs& x) { x.vhs = 0; }},
        {"o_head_stride 0", [](ForwardArgs& x) { x.ohs = 0; }},
    };
    for (const auto& [what, change] : rows) {
        ForwardArgs x = a;
        change(x);
        zqtest::LaunchTrace trace;
        zqtest::LogCapture log;
        EXPECT_EQ(call(x), ZQBLAS_STATUS_NOT_SUPPORTED) << what;
        EXPECT_TRUE(trace.records().empty()) << what;
        EXPECT_TRUE(log.records("ZQBLASLT").empty()) << what;
    }
    // flag_a and flag_b refuse whatever else is wrong or right.
    ForwardArgs x = a;
    x.flag_b = true, x.head_dim = 64;
    EXPECT_EQ(call(x), ZQBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(out.download(), std::vector<uint16_t>(out.host.size(), 0));
}

// The heads of one output row written over each other: refused with 15, as
// every bad request of this entry is, before anything runs. The output and the
// guard bands around it stay as they were.
TEST_F(ForwardEntry, HeadsOverlappingInAnOutputRowAreRefused)
{
    for (const int ohs : {64, 127}) {
        DeviceArray<uint16_t> result(kRows * 264 + 512, 0x7777);
        ForwardArgs x = a;
        x.out = result.get() + 256, x.ohs = ohs;
        zqtest::LaunchTrace trace;
        EXPECT_EQ(call(x), ZQBLAS_STATUS_NOT_SUPPORTED) << "head stride " << ohs;
        EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess);
        EXPECT_TRUE(trace.records().empty()) << "head stride " << ohs;
        EXPECT_EQ(result.download(), std::vector<uint16_t>(result.host.size(), 0x7777)) << "head stride " << ohs;
    }
}

// What only the device sees: offsets that index below row 0 or backwards,
// and a head-major output whose head stride is short of the rows the offsets
// reach. The call only enqueues and answers 0; the kernel writes nothing and
// fails its launch, the next synchronisation reports it, once. Offsets that
// start past row 0 or run past batch x max_seqlen (the longer sequences are
// cut to max_seqlen) index inside and run.
TEST_F(ForwardEntry, OffsetsAndRowsOnlyTheDeviceSeesFailTheLaunch)
{
    struct Row {
        const char* what;
        std::vector<int> cu_q, cu_k;
        int ors, ohs;
        bool fails;
    };
    const std::vector<Row> rows = {
        {"query offsets start below 0", {-64, 60, 120}, {0, 90, 170}, 256, 128, true},
        {"query offsets decrease", {0, 120, 60}, {0, 90, 170}, 256, 128, true},
        {"negative query offset inside", {0, -10, 120}, {0, 90, 170}, 256, 128, true},
        {"key offsets decrease", {0, 60, 120}, {0, 90, 89}, 256, 128, true},
        {"key offsets start below 0", {0, 60, 120}, {-1, 90, 170}, 256, 128, true},
        // Rows reached: 60 of sequence 0, then 60 from row 60: 120 rows.
        {"head-major heads closer than the rows reached", {0, 60, 120}, {0, 90, 170}, 128, 119 * 128, true},
        {"head-major heads past the rows reached", {0, 60, 120}, {0, 90, 170}, 128, 120 * 128, false},
        {"offsets start above 0 and run past batch x max_seqlen", {8, 60, 150}, {1, 95, 200}, 256, 128, false},
        {"empty sequences", {0, 0, 0}, {0, 0, 0}, 256, 128, false},
    };
    for (const Row& row : rows) {
        DeviceArray<int> offsets_q(row.cu_q), offsets_k(row.cu_k);
        DeviceArray<uint16_t> result(kRows * 264 + 512, 0x7777);
        DeviceArray<float> lse(2 * 2 * 70, -1.0f);
        ForwardArgs x = a;
        x.cu_q = offsets_q.get(), x.cu_k = offsets_k.get(), x.out = result.get() + 256, x.aux = lse.get();
        x.ors = row.ors, x.ohs = row.ohs;
        EXPECT_EQ(call(x), ZQBLAS_STATUS_SUCCESS) << row.what;
        EXPECT_EQ(zqStreamSynchronize(stream), row.fails ? zqErrorLaunchFailure : zqSuccess) << row.what;
        EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess) << row.what << ": answered once";
        if (row.fails) {
            EXPECT_EQ(result.download(), std::vector<uint16_t>(result.host.size(), 0x7777)) << row.what;
            EXPECT_EQ(lse.download(), std::vector<float>(lse.host.size(), -1.0f)) << row.what;
        }
    }
}

// The call reads nothing back: it returns while earlier work on its stream
// still runs, and its kernel runs after that work.
TEST_F(ForwardEntry, OnlyEnqueuesBehindRunningWork)
{
    zqtest_support::expect_only_enqueues(stream, [&] { return call(a); });
    // Every value is 1: every output element of a covered row is 1.
    EXPECT_EQ(out.download()[0], 0x3C00);
}

TEST_F(ForwardEntry, NameFromTypeAlibiAndCausalIsLoggedAndLaunched)
{
    for (int flags = 0; flags < 8; ++flags) {
        ForwardArgs x = a;
        x.bf16 = flags & 4, x.alibi = flags & 2, x.causal = flags & 1;
        const std::string name = std::string("zqblas__Zqk_") + (x.bf16 ? "bf16" : "f16") +
                                 "FwdMhaVarlen_64x128x64_256t" + (x.alibi ? "_is_alibi" : "_no_alibi") +
                                 (x.causal ? "_is_causal" : "_no_causal");
        zqtest::LaunchTrace trace;
        zqtest::LogCapture log(2);
        ASSERT_EQ(call(x), ZQBLAS_STATUS_SUCCESS) << name;
        const auto launches = fusedtest::module_launches(trace);
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].name, name);
        EXPECT_TRUE(log.contains("kernel_name: " + name + "\n")) << name;
        EXPECT_EQ(launches[0].stream, stream);
    }
}

TEST_F(ForwardEntry, GeometryAndBufferRepeatTheStridesAndSizes)
{
    for (auto [max_q, tiles] : {std::pair{64, 1u}, {65, 2u}, {128, 2u}, {129, 3u}}) {
        ForwardArgs x = a;
        x.max_q = max_q;
        x.scale = -0.5f;  // passed on unchanged
        zqtest::LaunchTrace trace;
        ASSERT_EQ(call(x), ZQBLAS_STATUS_SUCCESS);
        const auto launches = fusedtest::module_launches(trace);
        ASSERT_EQ(launches.size(), 1u);
        const auto& r = launches[0];
        fusedtest::expect_dim(r.grid, tiles, 2, 2, "grid");
        fusedtest::expect_dim(r.block, 256, 1, 1, "block");
        EXPECT_EQ(r.sharedBytes, 0u);
        ASSERT_EQ(r.args.size(), 128u);
        EXPECT_EQ(arg_at<const void*>(r, 0), x.q);
        EXPECT_EQ(arg_at<const void*>(r, 8), x.k);
        EXPECT_EQ(arg_at<const void*>(r, 16), x.v);
        EXPECT_EQ(arg_at<void*>(r, 80), x.out);
        EXPECT_EQ(arg_at<const int*>(r, 104), x.cu_q);
        EXPECT_EQ(arg_at<const int*>(r, 112), x.cu_k);
        EXPECT_EQ(arg_at<void*>(r, 120), x.aux);
        EXPECT_EQ(arg_at<float>(r, 92), -0.5f);
        const std::vector<std::pair<size_t, int>> ints = {
            {24, max_q}, {28, 2},      {32, x.max_k}, {36, x.qrs}, {40, x.krs}, {44, x.vrs}, {48, x.qhs},
            {52, x.khs}, {56, x.vhs},  {60, x.ohs},   {64, x.qrs}, {68, x.krs}, {72, x.vrs}, {76, x.ors},
            {88, x.ors}, {96, max_q}, {100, x.max_k}};
        for (const auto& [offset, value] : ints)
            EXPECT_EQ(arg_at<int>(r, offset), value) << "offset " << offset;
    }
}

// A refused launch is the call's status, not a success.
TEST_F(ForwardEntry, RefusedLaunchIsAnswered)
{
    zqtest::LogCapture log(4);
    zqtest::injectFault("zqModuleLaunchKernel", zqErrorInvalidResourceHandle);
    EXPECT_EQ(call(a), ZQBLAS_STATUS_INVALID_VALUE);
    zqtest::clearFaults();
    EXPECT_TRUE(log.contains("zqModuleLaunchKernel failed, ret = 400\n"));
}

}  // namespace
