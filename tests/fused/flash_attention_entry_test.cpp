// flashattention: validation order and answers, the kernel name, the launch
// geometry and every field of the argument buffer.
#include <zqblasLt.h>

#include <algorithm>
#include <functional>

#include "fused_test_support.h"

namespace {

using fusedtest::arg_at;
using fusedtest::DeviceArray;

// The arguments of one call, with defaults that form a valid problem. Tests copy the fixture's
// instance and change a few fields. The pointers have no default and are set in SetUp.
struct FlashArgs {
    __half *Q, *K, *V, *O;
    // Strides count elements. Q uses 65 rows per head but reserves 70, so its head stride is 70 *
    // 64 = 4480, not the dense 4160. The other tensors are padded differently, which keeps all
    // head and batch strides distinct and makes a mix-up visible in the argument buffer.
    int batch = 2, heads = 3, seq_q = 65, hdq = 64, qbs = 3 * 70 * 64, qhs = 70 * 64, qrs = 64;
    int seq_k = 100, hdk = 64, kbs = 3 * 100 * 72, khs = 100 * 72, krs = 72;
    // The extra 8 elements make the batch stride differ from heads times head stride, so it cannot
    // be derived from the other two.
    int seq_v = 100, hdv = 64, vbs = 3 * 100 * 64 + 8, vhs = 100 * 64, vrs = 64;
    int seq_o = 65, hdo = 64, obs = 3 * 66 * 64, ohs = 66 * 64, ors = 64;
    int layout = 0;
};

// Owns a stream, a handle bound to it and the four tensors. The tests work on copies of the
// argument set, so one case does not leak into the next.
class FlashEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
        ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
        // Binding a stream of its own lets the launch test check that the kernel is queued there.
        ASSERT_EQ(zqblasLtSetStream(handle, stream), ZQBLAS_STATUS_SUCCESS);
        a.Q = reinterpret_cast<__half*>(q.get());
        a.K = reinterpret_cast<__half*>(k.get());
        a.V = reinterpret_cast<__half*>(v.get());
        a.O = reinterpret_cast<__half*>(o.get());
    }
    void TearDown() override
    {
        // Work still in the queue may use the tensors, so it is drained first. The handle goes
        // before the stream it refers to, and the tensors are released later, with the fixture
        // object.
        zqStreamSynchronize(stream);
        zqblasLtDestroy(handle);
        zqStreamDestroy(stream);
    }
    // The handle is a separate parameter so that a test can pass null with otherwise valid
    // arguments.
    zqblasStatus_t call(zqblasLtHandle_t h, const FlashArgs& x)
    {
        return flashattention(h, x.Q, x.K, x.V, x.batch, x.heads, x.seq_q, x.hdq, x.qbs, x.qhs, x.qrs, x.seq_k, x.hdk,
                              x.kbs, x.khs, x.krs, x.seq_v, x.hdv, x.vbs, x.vhs, x.vrs, x.O, x.seq_o, x.hdo, x.obs,
                              x.ohs, x.ors, static_cast<zqblasLayOut_t>(x.layout));
    }

    zqStream_t stream = nullptr;
    zqblasLtHandle_t handle = nullptr;
    // Each array holds two batch strides, for example 2 * 19208 = 38416 elements for V. 0x3C00 is
    // 1.0 in half precision; since attention weights sum to 1, a computed output is 1 whatever the
    // scores, and O starts at 0 to tell the two apart.
    DeviceArray<uint16_t> q{2 * 3 * 70 * 64, 0x3C00}, k{2 * 3 * 100 * 72, 0x3C00}, v{2 * 3 * 100 * 64 + 16, 0x3C00},
        o{2 * 3 * 66 * 64, 0};
    FlashArgs a;
};

TEST_F(FlashEntry, RefusalsAndEmptyProblemsLaunchNothing)
{
    struct Row {
        const char* what;
        std::function<void(FlashArgs&)> change;
        bool null_handle;
        zqblasStatus_t expected;
    };
    // Rows that break two rules pin the order of the checks. Batch 0 with a bad head_dim_v is
    // still invalid, so shapes come before the empty-problem exit. A bad shape with a null handle
    // answers INVALID_VALUE, so shapes come before the handle too. Batch 0 with null tensors
    // succeeds, so emptiness is decided before pointers are looked at.
    const std::vector<Row> rows = {
        {"head dimensions 128", [](FlashArgs& x) { x.hdq = x.hdk = 128; }, false, ZQBLAS_STATUS_INVALID_VALUE},
        {"head_dim_k 32", [](FlashArgs& x) { x.hdk = 32; }, false, ZQBLAS_STATUS_INVALID_VALUE},
        {"head_dim_v 32", [](FlashArgs& x) { x.hdv = 32; }, false, ZQBLAS_STATUS_INVALID_VALUE},
        {"head_dim_o 65", [](FlashArgs& x) { x.hdo = 65; }, false, ZQBLAS_STATUS_INVALID_VALUE},
        {"seq_o = seq_q + 1", [](FlashArgs& x) { x.seq_o = 66; }, false, ZQBLAS_STATUS_INVALID_VALUE},
        {"seq_v != seq_k", [](FlashArgs& x) { x.seq_v = 99; }, false, ZQBLAS_STATUS_INVALID_VALUE},
        {"negative seq_k", [](FlashArgs& x) { x.seq_k = x.seq_v = -1; }, false, ZQBLAS_STATUS_INVALID_VALUE},
        {"negative batch", [](FlashArgs& x) { x.batch = -1; }, false, ZQBLAS_STATUS_INVALID_VALUE},
        {"negative heads", [](FlashArgs& x) { x.heads = -2; }, false, ZQBLAS_STATUS_INVALID_VALUE},
        {"batch 0, head_dim_v 32", [](FlashArgs& x) { x.batch = 0, x.hdv = 32; }, false, ZQBLAS_STATUS_INVALID_VALUE},
        {"null handle, bad shape", [](FlashArgs& x) { x.hdq = 32; }, true, ZQBLAS_STATUS_INVALID_VALUE},
        {"null handle", [](FlashArgs&) {}, true, ZQBLAS_STATUS_NOT_INITIALIZED},
        {"null Q", [](FlashArgs& x) { x.Q = nullptr; }, false, ZQBLAS_STATUS_INVALID_VALUE},
        {"null O", [](FlashArgs& x) { x.O = nullptr; }, false, ZQBLAS_STATUS_INVALID_VALUE},
        {"batch 0", [](FlashArgs& x) { x.batch = 0; }, false, ZQBLAS_STATUS_SUCCESS},
        {"heads 0", [](FlashArgs& x) { x.heads = 0; }, false, ZQBLAS_STATUS_SUCCESS},
        {"seq_q 0", [](FlashArgs& x) { x.seq_q = x.seq_o = 0; }, false, ZQBLAS_STATUS_SUCCESS},
        {"seq_k 0", [](FlashArgs& x) { x.seq_k = x.seq_v = 0; }, false, ZQBLAS_STATUS_SUCCESS},
        {"batch 0, null tensors", [](FlashArgs& x) { x.batch = 0, x.Q = x.K = x.V = x.O = nullptr; }, false,
         ZQBLAS_STATUS_SUCCESS},
    };
    for (const Row& row : rows) {
        // Each row starts from a fresh copy, so its change does not carry over to the following
        // rows.
        FlashArgs x = a;
        row.change(x);
        // Both captures are opened right before the call, so whatever they hold comes from this
        // row. The log must stay empty even for refusals.
        zqtest::LaunchTrace trace;
        zqtest::LogCapture log;
        EXPECT_EQ(call(row.null_handle ? nullptr : handle, x), row.expected) << row.what;
        EXPECT_TRUE(trace.records().empty()) << row.what;
        EXPECT_TRUE(log.records("ZQBLASLT").empty()) << row.what;
    }
    // One check after all rows is enough: a kernel that ran would have left ones among these
    // zeros.
    EXPECT_EQ(o.download(), std::vector<uint16_t>(o.host.size(), 0));
}

// Strides of O that write an element twice: rows, heads or batch members
// closer than the span of what they hold, by magnitude. Refused with 7 and
// nothing launched; O and the guard bands around it stay as they were. Q, K
// and V are only read: overlapping rows of theirs are no reason to refuse.
TEST_F(FlashEntry, OverlappingOutputStridesAreInvalid)
{
    // Only the strides of O vary; the sizes stay at 2 batch members, 3 heads and 65 rows of 64.
    struct Row {
        const char* what;
        int obs, ohs, ors;
        zqblasStatus_t expected;
    };
    const int rows = 65 * 64, heads = 3 * rows;  // the spans of one head's rows and of a batch member's heads
    // The refused rows miss by little. Row stride 63 starts row 1 on the last element of row 0.
    // With head stride 4160 - 64 = 4096, head 1 starts where row 64 of head 0 does. With heads
    // innermost and row stride 191, row 1 starts on element 2 * 64 + 63 = 191, the last one of
    // head 2. At 192 they just fit, so the check cannot assume that rows are the innermost
    // dimension.
    const Row table[] = {
        {"row stride 63", heads, rows, 63, ZQBLAS_STATUS_INVALID_VALUE},
        {"row stride -63", heads, rows, -63, ZQBLAS_STATUS_INVALID_VALUE},
        {"head stride 0", heads, 0, 64, ZQBLAS_STATUS_INVALID_VALUE},
        {"batch stride 0", 0, rows, 64, ZQBLAS_STATUS_INVALID_VALUE},
        {"heads one row short of the rows' span", heads, rows - 64, 64, ZQBLAS_STATUS_INVALID_VALUE},
        {"batch members one head short", heads - rows, rows, 64, ZQBLAS_STATUS_INVALID_VALUE},
        {"heads innermost, rows one head span short", 3 * 64 * 65, 64, 3 * 64 - 1, ZQBLAS_STATUS_INVALID_VALUE},
        {"heads innermost, then rows, then batch", 3 * 64 * 65, 64, 3 * 64, ZQBLAS_STATUS_SUCCESS},
        {"dense, negative strides", -heads, -rows, -64, ZQBLAS_STATUS_SUCCESS},
    };
    for (const Row& row : table) {
        // O points to the middle of the buffer because negative strides reach below it. The dense
        // negative case goes down to -(12480 + 2 * 4160 + 64 * 64) = -24896, within the 25216
        // elements available on that side.
        const int guard = 2 * heads + 256;
        DeviceArray<uint16_t> out(size_t(2 * guard), 0x7777);
        FlashArgs x = a;
        x.Q = x.V;  // read-only tensors may overlap, and Q rows overlap each other
        x.qbs = x.vbs, x.qhs = x.vhs, x.qrs = 16;
        x.O = reinterpret_cast<__half*>(out.get() + guard);
        x.obs = row.obs, x.ohs = row.ohs, x.ors = row.ors;
        zqtest::LaunchTrace trace;
        EXPECT_EQ(call(handle, x), row.expected) << row.what;
        // The kernel runs asynchronously and out is freed at the end of the iteration, so the
        // stream must be drained here.
        EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess) << row.what;
        EXPECT_EQ(trace.records().empty(), row.expected != ZQBLAS_STATUS_SUCCESS) << row.what;
        const auto& got = out.download();
        if (row.expected != ZQBLAS_STATUS_SUCCESS) {
            EXPECT_EQ(got, std::vector<uint16_t>(got.size(), 0x7777)) << row.what;
            continue;
        }
        // Each element of O written once, with 1 (every value is 1); nothing else.
        size_t written = 0;
        for (uint16_t bits : got)
            written += bits == 0x3C00;
        // The expected count is 2 * 3 * 65 * 64 = 24960. Had two outputs landed on one element,
        // fewer ones would be found.
        EXPECT_EQ(written, size_t(2 * heads)) << row.what;
        // Ones and guard values must add up to the whole buffer, so a stray write of any other
        // value fails too.
        EXPECT_EQ(written + size_t(std::count(got.begin(), got.end(), uint16_t(0x7777))), got.size()) << row.what;
    }
}

TEST_F(FlashEntry, LaunchCarriesTheNameGeometryAndEveryField)
{
    // A key length of 77 selects a kernel with its own name; 100 takes the general one. Geometry
    // and argument layout must be the same for both.
    for (int seq_k : {100, 77}) {
        FlashArgs x = a;
        x.seq_k = x.seq_v = seq_k;
        zqtest::LaunchTrace trace;
        ASSERT_EQ(call(handle, x), ZQBLAS_STATUS_SUCCESS);
        const auto launches = fusedtest::module_launches(trace);
        // Fatal, because the lines below index the first launch.
        ASSERT_EQ(launches.size(), 1u);
        const auto& r = launches[0];
        EXPECT_EQ(r.name, seq_k == 77 ? "zqblas__FlashAttention64x64_mK77" : "zqblas__FlashAttention64x64");
        // The grid is query tiles by heads by batch: 65 queries need two tiles of 64. Heads and
        // batch reach the kernel this way and are not among the arguments.
        fusedtest::expect_dim(r.grid, 2, 3, 2, "grid");
        fusedtest::expect_dim(r.block, 256, 1, 1, "block");
        EXPECT_EQ(r.sharedBytes, 0u);
        EXPECT_EQ(r.stream, stream);
        // Four pointers and 15 ints make 32 + 60 = 92 bytes, with no padding at the end. The
        // offsets checked below cover all of them, and this fatal check keeps those reads inside
        // the buffer.
        ASSERT_EQ(r.args.size(), 92u);
        EXPECT_EQ(arg_at<void*>(r, 0), x.Q);
        EXPECT_EQ(arg_at<void*>(r, 8), x.K);
        EXPECT_EQ(arg_at<void*>(r, 16), x.V);
        EXPECT_EQ(arg_at<void*>(r, 80), x.O);
        // The lengths of V and O are not passed separately, as they must equal those of K and Q.
        const std::vector<std::pair<size_t, int>> ints = {
            {24, x.seq_q}, {28, 64},     {32, seq_k},   {36, x.qrs},   {40, x.krs},   {44, x.vrs},   {48, x.qhs},
            {52, x.khs},   {56, x.vhs},  {60, x.ohs},   {64, x.qbs},   {68, x.kbs},   {72, x.vbs},   {76, x.obs},
            {88, x.ors}};
        for (const auto& [offset, value] : ints)
            EXPECT_EQ(arg_at<int>(r, offset), value) << "offset " << offset;
    }
}

TEST_F(FlashEntry, GridCoversTheQueriesInTilesOf64AndLayoutIsIgnored)
{
    std::vector<uint8_t> first_args;
    // The tile count rounds up: 64 queries fit one tile, 65 need a second, and a single query
    // still takes one. Each case also uses a different layout value, which must not change the
    // answer.
    for (auto [seq_q, tiles, layout] : {std::tuple{64, 1u, 0}, {65, 2u, 3}, {1, 1u, 7}}) {
        FlashArgs x = a;
        x.seq_q = x.seq_o = seq_q;
        x.layout = layout;
        zqtest::LaunchTrace trace;
        ASSERT_EQ(call(handle, x), ZQBLAS_STATUS_SUCCESS);
        const auto launches = fusedtest::module_launches(trace);
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].grid.x, tiles) << seq_q;
        // This case has the fixture's own query length, so it differs from the defaults in layout
        // alone, 3 against 0. Identical argument bytes then show that layout does not reach the
        // kernel.
        if (seq_q == 65) {
            FlashArgs same = a;
            zqtest::LaunchTrace again;
            ASSERT_EQ(call(handle, same), ZQBLAS_STATUS_SUCCESS);
            EXPECT_EQ(fusedtest::module_launches(again).at(0).args, launches[0].args);
        }
    }
}

TEST_F(FlashEntry, RefusedLaunchIsAnswered)
{
    // Makes the launch itself fail although the arguments are valid, to show that the error is
    // returned to the caller and not swallowed.
    zqtest::injectFault("zqModuleLaunchKernel", zqErrorInvalidResourceHandle);
    EXPECT_EQ(call(handle, a), ZQBLAS_STATUS_INVALID_VALUE);
    // Clears the injected fault so that it does not carry over into later tests.
    zqtest::clearFaults();
}

}  // namespace
