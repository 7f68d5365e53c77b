// zqBlasMhaBwdPackedVarlen: refusals, the argument print, the three modes
// (kernel name, accumulator clearing, launches, conversion) and the buffer.
#include <zqblasLt.h>

#include <functional>

#include "fused_test_support.h"
#include "support/stream_gate.h"

namespace {

using fusedtest::arg_at;
using fusedtest::DeviceArray;
using fusedtest::EnvVar;

constexpr int kRows = 40;  // packed rows of every tensor
constexpr uint8_t kJunk = 0xA5;

struct BackwardArgs {
    const int *cu_q, *cu_k;
    const void* in[6];
    void *accum, *accum_out, *out_2, *out_3, *out_4;
    int total_rows = kRows, max_q = 30, max_k = 30, batch = 2, heads = 2, head_dim = 128, pair_0 = 5, pair_1 = 5;
    int rs[3] = {256, 256, 256}, hs[3] = {128, 128, 128};
    float scale = 0.125f;
    bool bf16 = true, flag_a = false, causal = false, flag_b = false, alibi = false;
};

class BackwardEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
        a.cu_q = cu_q.get();
        a.cu_k = cu_k.get();
        for (int i = 0; i < 6; ++i)
            a.in[i] = i == 5 ? static_cast<const void*>(lse.get()) : tensors.get() + i * kRows * 256;
        a.accum = accum.get();
        a.accum_out = accum_out.get();
        a.out_2 = grads.get();
        a.out_3 = grads.get() + kRows * 256;
        a.out_4 = d.get();
    }
    void TearDown() override
    {
        zqStreamSynchronize(stream);
        zqStreamDestroy(stream);
    }
    zqblasStatus_t call(const BackwardArgs& x)
    {
        return zqBlasMhaBwdPackedVarlen(stream, x.cu_q, x.cu_k, x.in[0], x.in[1], x.in[2], x.in[3], x.in[4], x.in[5],
                                        x.accum, x.accum_out, x.out_2, x.out_3, x.out_4, x.total_rows, x.max_q,
                                        x.max_k, x.batch, x.heads, x.head_dim, x.pair_0, x.pair_1, x.rs[0], x.rs[1],
                                        x.rs[2], x.hs[0], x.hs[1], x.hs[2], x.scale, x.bf16, x.flag_a, x.causal,
                                        x.flag_b, x.alibi);
    }

    EnvVar no_print{"MHA_PRINT", std::nullopt}, no_fixed{"MHA_FIXED_ORDER", std::nullopt},
        no_f32{"MHA_BWD_NO_ATOMIC_F64", std::nullopt};
    zqStream_t stream = nullptr;
    DeviceArray<int> cu_q{{0, 25, 40}}, cu_k{{0, 30, 40}};
    DeviceArray<uint16_t> tensors{6 * kRows * 256, 0x3F80}, grads{2 * kRows * 256, 0}, accum_out{kRows * 256, 0};
    DeviceArray<float> lse{2 * 2 * 300, 3.0f}, d{2 * 2 * 300, 0.0f};  // room for max_seqlen_q 300
    DeviceArray<uint8_t> accum{kRows * 256 * 8 + 64, kJunk};
    BackwardArgs a;
};

TEST_F(BackwardEntry, EveryRefusalIsNotSupportedAndEnqueuesNothing)
{
    const std::vector<std::pair<const char*, std::function<void(BackwardArgs&)>>> rows = {
        {"null seqlens_q", [](BackwardArgs& x) { x.cu_q = nullptr; }},
        {"null seqlens_k", [](BackwardArgs& x) { x.cu_k = nullptr; }},
        {"null in_0", [](BackwardArgs& x) { x.in[0] = nullptr; }},
        {"null in_3", [](BackwardArgs& x) { x.in[3] = nullptr; }},
        {"null in_4", [](BackwardArgs& x) { x.in[4] = nullptr; }},
        {"null in_5", [](BackwardArgs& x) { x.in[5] = nullptr; }},
        {"null accum", [](BackwardArgs& x) { x.accum = nullptr; }},
        {"null accum_out", [](BackwardArgs& x) { x.accum_out = nullptr; }},
        {"null out_2", [](BackwardArgs& x) { x.out_2 = nullptr; }},
        {"null out_4", [](BackwardArgs& x) { x.out_4 = nullptr; }},
        {"max_seqlen_k + 1", [](BackwardArgs& x) { x.max_k = x.max_q + 1; }},
        {"head_dim 64", [](BackwardArgs& x) { x.head_dim = 64; }},
        {"pair_1 != pair_0", [](BackwardArgs& x) { x.pair_1 = 6; }},
        {"row_stride_1", [](BackwardArgs& x) { x.rs[1] = 260; }},
        {"row_stride_2", [](BackwardArgs& x) { x.rs[2] = 260; }},
        {"head_stride_1", [](BackwardArgs& x) { x.hs[1] = 64; }},
        {"head_stride_2", [](BackwardArgs& x) { x.hs[2] = 64; }},
        {"is_bf16 false", [](BackwardArgs& x) { x.bf16 = false; }},
        {"flag_a", [](BackwardArgs& x) { x.flag_a = true; }},
        {"negative total_rows", [](BackwardArgs& x) { x.total_rows = -1; }},
        {"negative heads", [](BackwardArgs& x) { x.heads = -2; }},
        {"negative batch", [](BackwardArgs& x) { x.batch = -1; }},
        {"negative max_seqlen_q", [](BackwardArgs& x) { x.max_q = x.max_k = -5; }},
        {"2^31 accumulator elements", [](BackwardArgs& x) { x.total_rows = 1 << 23, x.heads = 2; }},
        {"rows of 2^31 elements", [](BackwardArgs& x) { x.total_rows = 0, x.heads = 1 << 24; }},
    };
    for (const auto& [what, change] : rows) {
        BackwardArgs x = a;
        change(x);
        zqtest::LaunchTrace trace;
        zqtest::LogCapture log;
        EXPECT_EQ(call(x), ZQBLAS_STATUS_NOT_SUPPORTED) << what;
        EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess);
        EXPECT_TRUE(trace.records().empty()) << what;
        EXPECT_TRUE(log.records("ZQBLASLT").empty()) << what;
    }
    EXPECT_EQ(accum.download(), std::vector<uint8_t>(accum.host.size(), kJunk));
}

// Results written over themselves: rows of dq (all heads' 128 elements side by
// side) closer than a row, or heads of a row of dK and dV closer than 128.
// Refused with 15, as every bad request of this entry is, before the clearing;
// accum and the outputs, with the guard bands around dq, stay as they were.
TEST_F(BackwardEntry, OverlappingResultsAreInvalid)
{
    struct Row {
        const char* what;
        int row_stride, head_stride;
    };
    const Row rows[] = {
        {"row stride below heads x 128", 252, 124},
        {"negative row stride below heads x 128", -252, 124},
        {"heads of a row closer than 128", 256, 64},
    };
    for (const Row& row : rows) {
        DeviceArray<uint16_t> result(kRows * 256 + 2 * 16 * 256, 0x7777);
        std::fill(accum.host.begin(), accum.host.end(), kJunk);
        accum.upload();
        BackwardArgs x = a;
        x.accum_out = result.get() + 16 * 256 + (row.row_stride < 0 ? (kRows - 1) * 256 : 0);
        x.rs[0] = x.rs[1] = x.rs[2] = row.row_stride;
        x.hs[0] = x.hs[1] = x.hs[2] = row.head_stride;
        zqtest::LaunchTrace trace;
        EXPECT_EQ(call(x), ZQBLAS_STATUS_NOT_SUPPORTED) << row.what;
        EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess) << row.what;
        EXPECT_TRUE(trace.records().empty()) << row.what;
        EXPECT_EQ(accum.download(), std::vector<uint8_t>(accum.host.size(), kJunk)) << row.what;
        EXPECT_EQ(result.download(), std::vector<uint16_t>(result.host.size(), 0x7777)) << row.what;
    }
}

// What only the device sees: query offsets below row 0, decreasing or past
// total_rows (the rows of accum), key offsets decreasing, and heads of dK and
// dV whose span passes the row stride over the key rows the offsets reach.
// The call only enqueues and answers 0; the launch fails, the kernels behind
// it do not run (dq, dK, dV and D keep their values), and the next
// synchronisation reports it, once.
TEST_F(BackwardEntry, OffsetsAndRowsOnlyTheDeviceSeesFailTheLaunch)
{
    struct Row {
        const char* what;
        std::vector<int> cu_q, cu_k;
        int row_stride, head_stride;
        bool fails;
    };
    const std::vector<Row> rows = {
        {"query offsets start below 0", {-25, 25, 40}, {0, 30, 40}, 256, 128, true},
        {"query offsets decrease", {0, 25, 20}, {0, 30, 40}, 256, 128, true},
        {"query offsets end past total_rows", {0, 25, 41}, {0, 30, 40}, 256, 128, true},
        {"key offsets decrease", {0, 25, 40}, {0, 30, -1}, 256, 128, true},
        {"heads' span past the row stride", {0, 25, 40}, {0, 25, 40}, 256, 132, true},
        {"query offsets start above 0", {5, 25, 40}, {0, 30, 40}, 256, 128, false},
        {"query offsets end at total_rows", {0, 10, 40}, {3, 20, 38}, 256, 128, false},
    };
    for (const Row& row : rows) {
        DeviceArray<int> offsets_q(row.cu_q), offsets_k(row.cu_k);
        DeviceArray<uint16_t> result(kRows * 256, 0x7777), results(2 * kRows * 256, 0x7777);
        DeviceArray<float> sums(2 * 2 * 300, -1.0f);
        BackwardArgs x = a;
        x.cu_q = offsets_q.get(), x.cu_k = offsets_k.get(), x.accum_out = result.get();
        x.out_2 = results.get(), x.out_3 = results.get() + kRows * 256, x.out_4 = sums.get();
        x.rs[0] = x.rs[1] = x.rs[2] = row.row_stride;
        x.hs[0] = x.hs[1] = x.hs[2] = row.head_stride;
        // The stream is held until every launch of the call is queued, as a busy
        // device would: a check that failed before the call's next launch would
        // have that launch answer it instead of the synchronisation.
        ASSERT_EQ(zqtest_support::hold_stream(stream), 0);
        EXPECT_EQ(call(x), ZQBLAS_STATUS_SUCCESS) << row.what;
        zqtest_support::gate_open.store(true);
        EXPECT_EQ(zqStreamSynchronize(stream), row.fails ? zqErrorLaunchFailure : zqSuccess) << row.what;
        EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess) << row.what << ": answered once";
        if (row.fails) {
            EXPECT_EQ(result.download(), std::vector<uint16_t>(result.host.size(), 0x7777)) << row.what;
            EXPECT_EQ(results.download(), std::vector<uint16_t>(results.host.size(), 0x7777)) << row.what;
            EXPECT_EQ(sums.download(), std::vector<float>(sums.host.size(), -1.0f)) << row.what;
        }
    }
}

// Query offsets that decrease or end past total_rows, every other argument
// valid, whichever launch of the call meets the check's failure: the stream
// still behind a gate when the call has queued everything (the call answers
// 0, the synchronisation 719), or the check done before the attention launch
// or before the conversion launch (that launch answers it, 14, and nothing is
// launched after it). Either way the failure is answered once and dQ, dK, dV
// and D keep every byte they held.
TEST_F(BackwardEntry, BadQueryOffsetsAreAnsweredOnceWhicheverLaunchMeetsTheFailure)
{
    constexpr int kTotal = 60, kReach = 64;  // rows given, rows the bad offsets reach
    struct Order {
        const char* what;
        int catch_up_at;  // the launch that waits for the check (0: none, the stream held instead)
        zqblasStatus_t call;
        zqError_t synchronised;
        size_t launches;
    };
    const Order orders[] = {
        {"stream held until all is queued", 0, ZQBLAS_STATUS_SUCCESS, zqErrorLaunchFailure, 3},
        {"check done before the attention launch", 2, ZQBLAS_STATUS_INTERNAL_ERROR, zqSuccess, 1},
        {"check done before the conversion launch", 3, ZQBLAS_STATUS_INTERNAL_ERROR, zqSuccess, 2},
    };
    const std::vector<int> bad_offsets[] = {{0, 40, 20}, {0, 30, 64}};
    for (const std::vector<int>& cu : bad_offsets) {
        for (const Order& order : orders) {
            const std::string what = "offsets {" + std::to_string(cu[0]) + ", " + std::to_string(cu[1]) + ", " +
                                     std::to_string(cu[2]) + "}, " + order.what;
            // Room for the rows the offsets reach, so that a kernel run by mistake
            // shows in the results instead of outside them.
            DeviceArray<int> offsets_q(cu), offsets_k({0, 30, kTotal});
            DeviceArray<uint16_t> inputs(5 * kReach * 256, 0x3F80), dq(kTotal * 256, 0x7777),
                dkv(2 * kReach * 256, 0x7777);
            DeviceArray<float> sums(2 * 2 * 300, -1.0f);
            DeviceArray<double> sum_rows(kReach * 256, 0.0);
            BackwardArgs x = a;
            x.cu_q = offsets_q.get(), x.cu_k = offsets_k.get();
            for (int i = 0; i < 5; ++i)
                x.in[i] = inputs.get() + i * kReach * 256;
            x.accum = sum_rows.get(), x.accum_out = dq.get();
            x.out_2 = dkv.get(), x.out_3 = dkv.get() + kReach * 256, x.out_4 = sums.get();
            x.total_rows = kTotal;

            if (order.catch_up_at == 0) {
                ASSERT_EQ(zqtest_support::hold_stream(stream), 0) << what;
            }
            zqtest::LaunchTrace trace;
            zqtest::catchUpAtLaunch(order.catch_up_at);
            EXPECT_EQ(call(x), order.call) << what;
            zqtest::catchUpAtLaunch(0);
            zqtest_support::gate_open.store(true);
            EXPECT_EQ(zqStreamSynchronize(stream), order.synchronised) << what;
            EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess) << what << ": answered once";
            EXPECT_EQ(trace.records().size(), order.launches) << what;
            EXPECT_EQ(dq.download(), std::vector<uint16_t>(dq.host.size(), 0x7777)) << what;
            EXPECT_EQ(dkv.download(), std::vector<uint16_t>(dkv.host.size(), 0x7777)) << what;
            EXPECT_EQ(sums.download(), std::vector<float>(sums.host.size(), -1.0f)) << what;
        }
    }
}

// The call reads nothing back: it returns while earlier work on its stream
// still runs.
TEST_F(BackwardEntry, OnlyEnqueuesBehindRunningWork)
{
    zqtest_support::expect_only_enqueues(stream, [&] { return call(a); });
}

TEST_F(BackwardEntry, FlagBIsAcceptedAndIgnored)
{
    BackwardArgs x = a;
    x.flag_b = true;
    zqtest::LaunchTrace trace;
    EXPECT_EQ(call(x), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(fusedtest::module_launches(trace).size(), 1u);
}

TEST_F(BackwardEntry, PrintShowsTheArgumentsBeforeValidationAndTheNameAfter)
{
    EnvVar print("MHA_PRINT", "");
    auto text = [](const void* p) {
        char s[32];
        std::snprintf(s, sizeof s, "%p", p);
        return std::string(s);
    };
    BackwardArgs x = a;
    x.causal = true;
    std::string lines;
    for (const void* p : {static_cast<const void*>(x.cu_q), static_cast<const void*>(x.cu_k), x.in[0], x.in[1],
                          x.in[2], x.in[3], x.in[4], x.in[5]})
        lines += text(p) + (p == x.in[5] ? "\n" : " ");
    lines += text(x.accum) + " " + text(x.out_2) + " " + text(x.out_3) + " " + text(x.out_4) + "\n";
    lines += "40 30 30 2 2 128\n5 5\n256 256 256 128 128 128\n0.125000 1 0 1 0 0\n";

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(call(x), ZQBLAS_STATUS_SUCCESS);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              lines + "kernel_name: zqblas__Zqk_bf16BwdMhaVarlen_h128_256t_is_causal_no_alibi_f64\n");

    x.flag_a = true;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(call(x), ZQBLAS_STATUS_NOT_SUPPORTED);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), lines.substr(0, lines.rfind("0.125")) + "0.125000 1 1 1 0 0\n");
}

TEST_F(BackwardEntry, ModesChooseSuffixAccumulatorWidthLaunchesAndConversion)
{
    struct Mode {
        const char* what;
        bool fixed, f32;
        const char* suffix;
        size_t element;
    };
    const Mode modes[] = {{"default", false, false, "_f64", 8},
                          {"float sums", false, true, "", 4},
                          {"fixed order", true, false, "_no_random", 4},
                          {"fixed order, float sums", true, true, "_no_random", 4}};
    for (const Mode& m : modes) {
        for (auto [max_q, tiles] : {std::pair{30, 1}, {128, 1}, {129, 2}, {300, 3}}) {
            EnvVar fixed("MHA_FIXED_ORDER", m.fixed ? std::optional<std::string>("0") : std::nullopt);
            EnvVar f32("MHA_BWD_NO_ATOMIC_F64", m.f32 ? std::optional<std::string>("") : std::nullopt);
            BackwardArgs x = a;
            x.max_q = x.max_k = max_q;
            x.alibi = true;
            std::fill(accum.host.begin(), accum.host.end(), kJunk);
            accum.upload();
            zqtest::LaunchTrace trace;
            ASSERT_EQ(call(x), ZQBLAS_STATUS_SUCCESS) << m.what;
            const auto records = trace.records();
            // The offsets' check, the attention launches, the conversion.
            ASSERT_EQ(records.size(), size_t(m.fixed ? tiles : 1) + 2) << m.what << " " << max_q;
            EXPECT_FALSE(records[0].module);
            EXPECT_NE(records[0].name.find("ZqkCheckPackedRows"), std::string::npos) << records[0].name;
            for (size_t t = 1; t + 1 < records.size(); ++t) {
                const auto& r = records[t];
                EXPECT_TRUE(r.module);
                EXPECT_EQ(r.name, std::string("zqblas__Zqk_bf16BwdMhaVarlen_h128_256t_no_causal_is_alibi") + m.suffix);
                fusedtest::expect_dim(r.grid, m.fixed ? 1 : tiles, 2, 2, m.what);
                fusedtest::expect_dim(r.block, 256, 1, 1, m.what);
                ASSERT_EQ(r.args.size(), 148u);
                EXPECT_EQ(arg_at<int>(r, 144), m.fixed ? int(t) - 1 : 0);
            }
            const auto& convert = records.back();
            EXPECT_FALSE(convert.module);
            EXPECT_NE(convert.name.find(m.element == 8 ? "ZqkScaleConvert<double>" : "ZqkScaleConvert<float>"),
                      std::string::npos)
                << convert.name;
            fusedtest::expect_dim(convert.grid, 4, 3, 1, "conversion grid");
            fusedtest::expect_dim(convert.block, 16, 16, 1, "conversion block");
            EXPECT_EQ(convert.stream, stream);
            // The memset covers exactly total_rows x heads x 128 elements of the mode's width.
            const auto& bytes = accum.download();
            const size_t cleared = size_t(kRows) * 256 * m.element;
            for (size_t i = cleared; i < bytes.size(); ++i)
                ASSERT_EQ(bytes[i], kJunk) << m.what << " byte " << i;
        }
    }
}

TEST_F(BackwardEntry, WithoutAttentionLaunchTheConversionWritesZeros)
{
    // Fixed order with max_seqlen_q 0: no attention launch, but memset and conversion run.
    EnvVar fixed("MHA_FIXED_ORDER", "1");
    BackwardArgs x = a;
    x.max_q = x.max_k = 0;
    x.heads = 3, x.total_rows = 33;
    x.rs[0] = x.rs[1] = x.rs[2] = 400;
    DeviceArray<uint16_t> result_rows(33 * 400, 0x7777);
    x.accum_out = result_rows.get();
    zqtest::LaunchTrace trace;
    ASSERT_EQ(call(x), ZQBLAS_STATUS_SUCCESS);
    const auto records = trace.records();
    ASSERT_EQ(records.size(), 1u);
    fusedtest::expect_dim(records[0].grid, 6, 3, 1, "conversion grid");
    // 33 rows of 3 x 128 converted zeros at row stride 400; the 16 elements
    // behind each row are not written.
    const auto& result = result_rows.download();
    for (size_t i = 0; i < result.size(); ++i)
        ASSERT_EQ(result[i], i % 400 < 384 ? 0 : 0x7777) << i;
}

TEST_F(BackwardEntry, BufferHoldsTheRepeatedStridesAndAccumulatorLayout)
{
    zqtest::LaunchTrace trace;
    BackwardArgs x = a;
    x.pair_0 = x.pair_1 = -7;
    ASSERT_EQ(call(x), ZQBLAS_STATUS_SUCCESS);
    const auto launches = fusedtest::module_launches(trace);
    ASSERT_EQ(launches.size(), 1u);
    const auto& r = launches[0];
    const std::vector<std::pair<size_t, const void*>> pointers = {
        {0, x.cu_q}, {8, x.cu_k}, {16, x.in[0]}, {24, x.in[1]}, {32, x.in[2]}, {40, x.in[3]},
        {48, x.in[5]}, {56, x.out_4}, {64, x.accum}, {128, x.out_2}, {136, x.out_3}};
    for (const auto& [offset, p] : pointers)
        EXPECT_EQ(arg_at<const void*>(r, offset), p) << "offset " << offset;
    const std::vector<std::pair<size_t, int>> ints = {{72, 30},  {76, -7},  {80, 2},   {84, 256},  {88, 256},
                                                      {92, 256}, {96, 256}, {100, 256}, {104, 128}, {108, 128},
                                                      {112, 128}, {116, 128}, {120, 128}, {144, 0}};
    for (const auto& [offset, value] : ints)
        EXPECT_EQ(arg_at<int>(r, offset), value) << "offset " << offset;
    EXPECT_EQ(arg_at<float>(r, 124), 0.125f);
}

}  // namespace

namespace {

// A refused attention launch is the call's status and ends it: the
// conversion is not launched, so accum_out keeps what it held.
TEST_F(BackwardEntry, RefusedLaunchIsAnsweredAndNothingFollows)
{
    std::fill(accum_out.host.begin(), accum_out.host.end(), uint16_t(0x7777));
    accum_out.upload();
    zqtest::LaunchTrace trace;
    zqtest::injectFault("zqModuleLaunchKernel", zqErrorInvalidResourceHandle);
    EXPECT_EQ(call(a), ZQBLAS_STATUS_INVALID_VALUE);
    zqtest::clearFaults();
    // The offsets' check only.
    const auto records = trace.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].name.find("ZqkCheckPackedRows"), std::string::npos) << records[0].name;
    EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess);
    EXPECT_EQ(accum_out.download(), std::vector<uint16_t>(accum_out.host.size(), 0x7777));
}

}  // namespace
