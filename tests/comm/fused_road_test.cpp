// The choice between the fused and the normal road, and what the fused road
// launches: kernel names, grids, and the argument records byte by byte. One
// rank, so that the collectives complete on one device; the results are
// checked against a double-precision reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <zqblasLt.h>
#include <zq_runtime.h>
#include <zq_testing.h>
#include <zq_types.h>

#include "api/comm_exports.h"
#include "comm/comm_drivers.h"
#include "context/matmul_desc.h"

namespace {

using zqblaslt::fuse_tune::CommFuseKernelDescSolution;

// The sizes give whole tiles for the usual record: with tiles of 64 by 32, m / 64 = 1 and n / 32 =
// 8, which is where the grids of 1 and 8 in the tests come from. Changing a size changes those
// grids and the argument values expected below.
constexpr int kM = 64, kN = 256, kK = 64;
constexpr float kAlpha = 0.5f;

// Rounds to nearest, ties to even, by adding just under half of the dropped 16 bits plus the
// lowest kept bit. The tie 0x3F808000 has an even upper half and gives 0x3F80; the tie 0x3F818000
// has an odd one, so the sum carries and gives 0x3F82. The value must be exact in float, or the
// narrowing before this would round a first time.
uint16_t bf16_of(double v)
{
    const float f = float(v);
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return uint16_t((w + 0x7FFFu + ((w >> 16) & 1u)) >> 16);
}
// Widening is exact: the 16 bits become the upper half of a float whose lower half is zero, so
// operands read back through this add no error to the reference.
double of_bf16(uint16_t b)
{
    const uint32_t w = uint32_t(b) << 16;
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// Copies the bytes out because the record is packed: pointers sit at offsets such as 68 and 76,
// which are not multiples of 8, and cannot be read in place. The offset is not checked here, so
// the tests assert the size of the record first.
template <class T>
T field(const std::vector<uint8_t>& bytes, size_t offset)
{
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// Builds a record as the lookup would hand it over, marked valid so that the drivers take it as it
// is. A default-constructed record is the opposite case and sends the call to the lookup.
CommFuseKernelDescSolution record(const char* name, int tileN, int swap, int chunks)
{
    CommFuseKernelDescSolution r;
    // Assigns the base part alone; the solution's own members, the tuning parameters and the valid
    // flag, are set separately afterwards.
    static_cast<zqblaslt::fuse_tune::CommFuseKernelDesc&>(r) =
        zqblaslt::fuse_tune::CommFuseKernelDesc(256, 64, tileN, 256, 2, 1, 8, 0, false, name, "");
    // The second entry asks for the swapped grid, which the reduce-scatter honours and the
    // all-gather ignores; the fourth is the number of chunks the all-gather's columns are split
    // into.
    r.tuneParams = {0, swap, 0, chunks};
    r.valid = true;
    return r;
}

// Tuned names, without the variant. The drivers append "_0", or "_1" for the bias epilogue, so a
// launched name never equals one of these strings.
const char* const kRsKernel = "zqblas__Zqk_b16gemm_tn_64x32x256_2m1n8k_256t_RSAllToAll_bf16";
const char* const kAgKernel = "zqblas__Zqk_b16gemm_tn_64x32x256_2m1n8k_256t_AGConsumer_bf16";

// One rank (R = 1) with bf16 operands of small integers, so that every product
// is exact in float and the only rounding is the final one.
struct FusedRoadTest : ::testing::Test {
    zqblasLtHandle_t handle = nullptr;
    zqStream_t stream = nullptr, copyStream = nullptr;
    zqblasLtMatmulDesc_t desc = nullptr;
    void *A = nullptr, *B = nullptr, *C = nullptr, *recv = nullptr, *words = nullptr, *bias = nullptr;
    // The reduce-scatter takes its lists as device arrays, whereas the all-gather takes the host
    // arrays hostB and hostWords; both kinds name the same barrier words.
    void** recvList = nullptr;
    void** wordList = nullptr;
    void* hostB[1] = {};
    void* hostWords[1] = {};
    std::vector<uint16_t> a, b, biasValues;
    // Raised before each use, so the first call gets 2 and no two calls of a test share a value.
    // The barrier words keep what earlier calls left in them, and a repeated value could match
    // such a leftover.
    int64_t barrier = 1;

    // Uses EXPECT because ASSERT cannot return from a function with a result. The memory is
    // cleared from the host, which works as the emulated device's memory is reachable there; the
    // tests rely on the same when they fill operands and read C directly.
    void* device(size_t bytes)
    {
        void* p = nullptr;
        EXPECT_EQ(zqMalloc(&p, bytes), zqSuccess);
        std::memset(p, 0, bytes);
        return p;
    }
    // The size passed is that of the deduced type, so callers must hand over exactly the type the
    // attribute has; hence the int32_t(...) and void* casts at the calls. A failing ASSERT leaves
    // this helper only, and the calling test goes on.
    template <class V>
    void set(zqblasLtMatmulDescAttributes_t attr, const V& value)
    {
        ASSERT_EQ(zqblasLtMatmulDescSetAttribute(desc, attr, &value, sizeof value), ZQBLAS_STATUS_SUCCESS);
    }

    void SetUp() override
    {
        // A value inherited from the shell would force the normal road and make the tests of the
        // fused launches fail.
        unsetenv("ENABLE_BLASLT_RS_NORMAL");
        unsetenv("ENABLE_BLASLT_AG_NORMAL");
        ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
        ASSERT_EQ(zqStreamCreate(&copyStream), zqSuccess);
        ASSERT_EQ(zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F, R_32F), ZQBLAS_STATUS_SUCCESS);
        A = device(size_t(kM) * kK * 2);
        B = device(size_t(kK) * kN * 2);
        C = device(size_t(kM) * kN * 2);
        recv = device(size_t(kM) * kN * 2);
        words = device(64 * 8);
        bias = device(size_t(kM) * 2);
        recvList = static_cast<void**>(device(sizeof(void*)));
        wordList = static_cast<void**>(device(sizeof(void*)));
        recvList[0] = recv;
        wordList[0] = words;
        hostB[0] = B;
        hostWords[0] = words;
        a.resize(size_t(kM) * kK);
        b.resize(size_t(kK) * kN);
        biasValues.resize(size_t(kM));
        // The operands stay within -2..2 and -3..3, so a sum of 64 products is at most 384 in size
        // and exact in float. Half of that, up to 192 plus a bias of at most 4, can need more than
        // the 8 significant bits of bf16, so the final rounding still matters.
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = bf16_of(int(i * 7 % 5) - 2);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = bf16_of(int(i * 3 % 7) - 3);
        for (size_t i = 0; i < biasValues.size(); ++i)
            biasValues[i] = bf16_of(int(i % 9) - 4);
        std::memcpy(A, a.data(), a.size() * 2);
        std::memcpy(B, b.data(), b.size() * 2);
        std::memcpy(bias, biasValues.data(), biasValues.size() * 2);
    }
    void TearDown() override
    {
        // The handle lets go of the stream first, since the stream is destroyed before the handle
        // is.
        zqblasLtSetStream(handle, nullptr);
        // The two lists are cast so that every element of the braces has one type, which the
        // deduction of the initializer list needs.
        for (void* p : {A, B, C, recv, words, bias, static_cast<void*>(recvList), static_cast<void*>(wordList)})
            zqFree(p);
        zqblasLtMatmulDescDestroy(desc);
        zqStreamDestroy(copyStream);
        zqStreamDestroy(stream);
        zqblasLtDestroy(handle);
    }

    // To be called before every run, as it also moves the barrier on to a fresh value. The single
    // entry of the receive list is this rank's own buffer, so the reduced result is simply its own
    // product.
    void reduceScatter()
    {
        set(ZQBLASLT_MATMUL_DESC_COMM_TYPE, int32_t(1));
        set(ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_NUM, int32_t(1));
        set(ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_ARRAY_C, static_cast<void*>(recvList));
        set(ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_ARRAY_BARRIER, static_cast<void*>(wordList));
        set(ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_ARRAY_BARRIER_OFFSET, int32_t(2));
        set(ZQBLASLT_MATMUL_DESC_COMM_RS_BARRIER_VALUE, ++barrier);
    }
    // Sets the bias epilogue but no bias pointer; the test that uses it passes the pointer as an
    // argument. Nothing here takes the epilogue back, so once a descriptor has had a bias, a later
    // call without one does not clear it.
    void allGather(bool withBias)
    {
        set(ZQBLASLT_MATMUL_DESC_COMM_TYPE, int32_t(2));
        set(ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_NUM, int32_t(1));
        set(ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_B, static_cast<void*>(hostB));
        set(ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_BARRIER, static_cast<void*>(hostWords));
        set(ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_BARRIER_OFFSET, int32_t(4));
        set(ZQBLASLT_MATMUL_DESC_COMM_AG_BARRIER_VALUE, ++barrier);
        set(ZQBLASLT_MATMUL_DESC_COMM_AG_COPY_STREAM, copyStream);
        if (withBias)
            set(ZQBLASLT_MATMUL_DESC_EPILOGUE, ZQBLASLT_EPILOGUE_BIAS);
    }
    // Waits for both streams whatever the status, so that the caller may read C and the trace at
    // once and nothing is still in flight when the next case rewrites the buffers.
    zqblasStatus_t run(const CommFuseKernelDescSolution& r, int n = kN, int m = kM)
    {
        const float beta = 0.0f;
        const zqblasStatus_t s = zqblaslt_gemm_comm_fuse_export(
            handle, stream, ZQBLAS_OP_T, ZQBLAS_OP_N, m, n, kK, &kAlpha, A, R_16BF, kK, B, R_16BF, kK, &beta, C,
            R_16BF, m, ZQBLAS_COMPUTE_32F, desc, r);
        EXPECT_EQ(zqStreamSynchronize(copyStream), zqSuccess);
        EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess);
        return s;
    }
    // C = alpha * A^T * B (+ bias), bf16.
    void expectProduct(bool withBias, int n = kN) const
    {
        // A^T turns row i into column i of A, hence a[kk + i * kK]. C is read by columns with a
        // stride of kM. With fewer columns than kN the operands are simply used up to column n,
        // which is how the case of 96 columns is checked.
        const auto* got = static_cast<const uint16_t*>(C);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < kM; ++i) {
                double sum = 0;
                for (int kk = 0; kk < kK; ++kk)
                    sum += of_bf16(a[size_t(kk + i * kK)]) * of_bf16(b[size_t(kk + j * kK)]);
                const double v = kAlpha * sum + (withBias ? of_bf16(biasValues[size_t(i)]) : 0.0);
                ASSERT_EQ(got[i + j * kM], bf16_of(v)) << i << ", " << j;
            }
    }
};

// Runs the same product twice, with and without the swap, to show that the swap changes the shape
// of the grid and not the result.
TEST_F(FusedRoadTest, ReduceScatterPacksItsRecordAndSwapsTheGrid)
{
    reduceScatter();
    zqtest::LaunchTrace trace;
    ASSERT_EQ(run(record(kRsKernel, 32, 1, 1)), ZQBLAS_STATUS_SUCCESS);
    const auto records = trace.records();
    // One launch for the fused product and one for the reduce. It is an ASSERT because both
    // entries are indexed below.
    ASSERT_EQ(records.size(), 2u);
    const zqtest::LaunchRecord& k = records[0];
    EXPECT_EQ(k.name, std::string(kRsKernel) + "_0");
    EXPECT_EQ(k.grid.x, 8u);  // swapped: n / tileN first
    EXPECT_EQ(k.grid.y, 1u);
    EXPECT_EQ(k.block.x, 256u);
    // Guards the reads that follow, which do not check their offsets. The last one, four bytes at
    // 156, ends exactly at 160.
    ASSERT_EQ(k.args.size(), 160u);
    EXPECT_EQ(field<const void*>(k.args, 0), A);
    EXPECT_EQ(field<const void*>(k.args, 8), B);
    EXPECT_EQ(field<int32_t>(k.args, 16), kM);
    EXPECT_EQ(field<int32_t>(k.args, 20), kN);
    EXPECT_EQ(field<int32_t>(k.args, 32), kK);
    // Both pointer slots, at 68 and 76, hold the receive list here; the all-gather's record has C
    // or the bias in the first and C in the second.
    EXPECT_EQ(field<void*>(k.args, 68), static_cast<void*>(recvList));
    EXPECT_EQ(field<void*>(k.args, 76), static_cast<void*>(recvList));
    EXPECT_EQ(field<int32_t>(k.args, 116), kM);
    EXPECT_EQ(field<int32_t>(k.args, 120), kM);
    EXPECT_EQ(field<int32_t>(k.args, 132), 1);
    EXPECT_EQ(field<float>(k.args, 136), kAlpha);
    EXPECT_EQ(field<int32_t>(k.args, 144), 1);
    EXPECT_EQ(field<int32_t>(k.args, 148), 0);
    EXPECT_EQ(field<int32_t>(k.args, 152), 1);
    EXPECT_EQ(field<int32_t>(k.args, 156), 8);
    // Then the local reduce on the same stream.
    EXPECT_FALSE(records[1].module);
    EXPECT_EQ(records[1].grid.x, 104u);
    EXPECT_EQ(records[1].block.x, 256u);
    // Sharing the stream is what orders the reduce behind the product; on another one it could
    // read the receive buffer before the kernel has filled it.
    EXPECT_EQ(records[1].stream, stream);
    expectProduct(false);

    // Without this, records()[0] would still be the first run's launch and the grid of the second
    // would go unchecked.
    trace.clear();
    reduceScatter();
    ASSERT_EQ(run(record(kRsKernel, 32, 0, 1)), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(trace.records()[0].grid.x, 1u);
    EXPECT_EQ(trace.records()[0].grid.y, 8u);
    expectProduct(false);
}

// Each case breaks one condition of a record that otherwise fits. The call must still succeed with
// the right product, log which way it turned, and launch nothing with the fused kernel's name.
TEST_F(FusedRoadTest, RecordsThatDoNotFitTakeTheNormalRoad)
{
    struct Case {
        const char* what;
        CommFuseKernelDescSolution r;
        int n;
        const char* line;
    };
    // Logged when a record is turned down after the lookup stage. A record that itself asks for
    // normal mode is answered earlier, with the shorter line of the first case.
    const char* const afterLookup = "Call zqblaslt_gemm_reduce_scatter with normal mode after kernsel.\n";
    CommFuseKernelDescSolution normalMode = record(kRsKernel, 32, 0, 1);
    normalMode.normalMode = true;
    CommFuseKernelDescSolution unnamed = record("", 32, 0, 1);
    CommFuseKernelDescSolution alignM = record(kRsKernel, 32, 0, 1);
    // 64 rows leave a remainder of 64 against an alignment of 128. The tile of 48 in the table
    // fails likewise, 256 leaving 16, while 96 columns divide evenly into 3 tiles of 32, so there
    // the count itself is refused where 8 is accepted.
    alignM.alignM = 128;
    // A tile or an alignment of zero must be caught before it is used as a divisor.
    CommFuseKernelDescSolution zeroTile = record(kRsKernel, 0, 0, 1);
    CommFuseKernelDescSolution zeroAlign = record(kRsKernel, 32, 0, 1);
    zeroAlign.alignK = 0;
    const Case cases[] = {
        {"record in normal mode", normalMode, kN, "Call zqblaslt_gemm_reduce_scatter with normal mode.\n"},
        {"no record: the lookup misses", CommFuseKernelDescSolution{}, kN, afterLookup},
        {"empty name", unnamed, kN, afterLookup},
        {"m not a multiple of alignM", alignM, kN, afterLookup},
        {"n not a multiple of the tile", record(kRsKernel, 48, 0, 1), kN, afterLookup},
        {"three tiles per rank", record(kRsKernel, 32, 0, 1), 96, afterLookup},
        {"zero tile", zeroTile, kN, afterLookup},
        {"zero alignment", zeroAlign, kN, afterLookup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reduceScatter();
        // Clears the previous case's product, which is the same for most cases and would otherwise
        // hide a call that wrote nothing.
        std::memset(C, 0, size_t(kM) * kN * 2);
        zqtest::LaunchTrace trace;
        zqtest::LogCapture capture(2);
        ASSERT_EQ(run(c.r, c.n), ZQBLAS_STATUS_SUCCESS);
        EXPECT_TRUE(capture.contains(c.line));
        for (const auto& r : trace.records())
            EXPECT_EQ(r.name.find("RSAllToAll"), std::string::npos);
        expectProduct(false, c.n);
    }
}

// The variable is compared as text. "01" and "1 " would both read as the number 1 but leave the
// fused road in place. The value changes between calls of one process, so it has to be read again
// on each call.
TEST_F(FusedRoadTest, NormalRoadSwitchIsExactlyOne)
{
    for (auto [value, fused] : {std::pair{"1", false}, std::pair{"01", true}, std::pair{"true", true},
                                std::pair{"1 ", true}, std::pair{"0", true}}) {
        SCOPED_TRACE(value);
        setenv("ENABLE_BLASLT_RS_NORMAL", value, 1);
        reduceScatter();
        zqtest::LaunchTrace trace;
        ASSERT_EQ(run(record(kRsKernel, 32, 0, 1)), ZQBLAS_STATUS_SUCCESS);
        // Looks through all launches instead of the first, since the normal road may launch
        // several kernels of its own.
        bool launched = false;
        for (const auto& r : trace.records())
            launched |= r.name == std::string(kRsKernel) + "_0";
        EXPECT_EQ(launched, fused);
        expectProduct(false);
    }
    // An ASSERT that fails in the loop skips this line; SetUp clears the variable again for the
    // next test.
    unsetenv("ENABLE_BLASLT_RS_NORMAL");
}

TEST_F(FusedRoadTest, AllGatherVariantsPackTheirRecordsAndNeverSwap)
{
    // The order matters: both passes share one descriptor, and the bias epilogue set in the second
    // would stay in force for a pass without bias after it.
    for (bool withBias : {false, true}) {
        SCOPED_TRACE(withBias);
        allGather(withBias);
        zqtest::LaunchTrace trace;
        const float beta = 0.0f;
        // Calls the inner function because the exported one has no parameter for the bias. The
        // record asks for a swap on purpose, to show that the grid stays at 1 by 8.
        ASSERT_EQ(zqblaslt_gemm_comm_fuse(handle, stream, ZQBLAS_OP_T, ZQBLAS_OP_N, kM, kN, kK, &kAlpha, A,
                                          R_16BF, kK, B, R_16BF, kK, &beta, C, R_16BF, kM,
                                          ZQBLAS_COMPUTE_32F, zqblaslt::impl(desc), withBias ? bias : nullptr,
                                          record(kAgKernel, 32, 1, 2)),
                  ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
        const auto records = trace.records();
        ASSERT_EQ(records.size(), 1u);
        const zqtest::LaunchRecord& k = records[0];
        EXPECT_EQ(k.name, std::string(kAgKernel) + (withBias ? "_1" : "_0"));
        EXPECT_EQ(k.stream, stream);
        EXPECT_EQ(k.grid.x, 1u);  // ceil(m / tileM): never swapped
        EXPECT_EQ(k.grid.y, 8u);
        ASSERT_EQ(k.args.size(), 176u);
        // The bias travels in the place of the C that beta scales: its pointer goes to 68, the
        // stride at 116 becomes 0 so that every column reads the same vector, and the factor at
        // 140 becomes 1. Without a bias these are C, kM and 0.
        EXPECT_EQ(field<const void*>(k.args, 68), withBias ? bias : C);
        EXPECT_EQ(field<void*>(k.args, 76), C);
        EXPECT_EQ(field<int32_t>(k.args, 116), withBias ? 0 : kM);
        EXPECT_EQ(field<int32_t>(k.args, 120), kM);
        EXPECT_EQ(field<float>(k.args, 140), withBias ? 1.0f : 0.0f);
        EXPECT_EQ(field<int32_t>(k.args, 152), 2);
        EXPECT_EQ(field<int32_t>(k.args, 156), 8);
        // The barrier offset counts 8-byte words, not bytes: an offset of 4 lands 32 bytes into
        // the area.
        EXPECT_EQ(field<const void*>(k.args, 160), static_cast<const void*>(static_cast<uint64_t*>(words) + 4));
        EXPECT_EQ(field<uint64_t>(k.args, 168), uint64_t(barrier));
        expectProduct(withBias);
    }
}

// The tile of 128 divides the 256 columns, so the chunk count alone decides. Two chunks would hold
// one tile each, four would cut every tile in half, and zero would be a division by zero.
TEST_F(FusedRoadTest, AllGatherChunksThatSplitTilesTakeTheNormalRoad)
{
    for (int chunks : {4, 0}) {  // 4: chunks of 64 columns split the 128-column tiles; 0 cannot split
        SCOPED_TRACE(chunks);
        allGather(false);
        CommFuseKernelDescSolution r = record(kAgKernel, 128, 0, chunks);
        zqtest::LaunchTrace trace;
        zqtest::LogCapture capture(2);
        ASSERT_EQ(run(r), ZQBLAS_STATUS_SUCCESS);
        EXPECT_TRUE(capture.contains("Call zqblaslt_all_gather_gemm with normal mode after kernsel.\n"));
        for (const auto& rec : trace.records())
            EXPECT_EQ(rec.name.find("AGConsumer"), std::string::npos);
        expectProduct(false);
    }
}

// Every refusal of the runtime inside a collective, copies, stream checks and
// launches alike, is answered by the call itself, and the output is not
// written. A kernel that fails while it runs is answered by the call when it
// refuses the launch behind it, else by the next synchronisation.
TEST_F(FusedRoadTest, RuntimeFailuresInsideTheCollectivesAreAnsweredByTheCall)
{
    // The first four go through the dispatcher, which the record's normalMode steers to one road
    // or the other. The last two call the reduce step and the copy step directly.
    enum Entry { RsNormal, RsFused, AgNormal, AgFused, ReduceOnly, CopyOnly };
    struct Case {
        const char* what;
        Entry entry;
        // The runtime entry point to fail, and the error it returns. The same function can stand
        // for different steps: on the fused reduce-scatter the product is a module launch, so a
        // failing __zqPushCallConfiguration hits the local reduce.
        const char* function;
        zqError_t code;
        zqblasStatus_t status;
        const char* message;  // nullptr: the level-4 line depends on the GEMM's own road
    };
    const zqError_t bad = zqErrorInvalidValue;
    const Case cases[] = {
        {"receive list copy", RsNormal, "zqMemcpyAsync", bad, ZQBLAS_STATUS_INTERNAL_ERROR,
         "reduce scatter normel mode failed to copy RS_rank_array_C\n"},
        {"stream of the fused reduce-scatter", RsFused, "zqStreamQuery", zqErrorInvalidResourceHandle,
         ZQBLAS_STATUS_INTERNAL_ERROR, "zqblaslt_gemm_reduce_scatter failed to set stream for zqblaslt handle.\n"},
        {"stream of the normal reduce-scatter", RsNormal, "zqStreamQuery", zqErrorInvalidResourceHandle,
         ZQBLAS_STATUS_INTERNAL_ERROR, "failed to set stream for zqblaslt handle.\n"},
        {"fused reduce-scatter kernel", RsFused, "zqModuleLaunchKernel", bad, ZQBLAS_STATUS_INTERNAL_ERROR,
         "zqblaslt_gemm_reduce_scatter failed to launch the fused kernel.\n"},
        {"local reduce of the fused road", RsFused, "__zqPushCallConfiguration", zqErrorInvalidConfiguration,
         ZQBLAS_STATUS_INTERNAL_ERROR, "zqblaslt_gemm_reduce_scatter failed to call RS_localReduce.\n"},
        {"fused product failing while it runs", RsFused, "zqKernelRun", zqErrorLaunchFailure,
         ZQBLAS_STATUS_INTERNAL_ERROR, nullptr},
        {"a launch of the normal reduce-scatter", RsNormal, "__zqPushCallConfiguration", zqErrorInvalidConfiguration,
         ZQBLAS_STATUS_INTERNAL_ERROR, nullptr},
        {"a module launch of the normal reduce-scatter", RsNormal, "zqModuleLaunchKernel", bad,
         ZQBLAS_STATUS_INTERNAL_ERROR, nullptr},
        {"normal product failing while it runs", RsNormal, "zqKernelRun", zqErrorLaunchFailure,
         ZQBLAS_STATUS_INTERNAL_ERROR, nullptr},
        {"flagged copies of the normal all-gather", AgNormal, "zqExtBatchCopyFlagAndWait", bad,
         ZQBLAS_STATUS_INTERNAL_ERROR, "zqblaslt_all_gather_gemm_normal failed to call AG_copyBySDMA.\n"},
        {"wait kernel of the normal all-gather", AgNormal, "__zqPushCallConfiguration", zqErrorInvalidConfiguration,
         ZQBLAS_STATUS_INTERNAL_ERROR, "failed to call AG_waitBarrier.\n"},
        {"wait kernel failing while it runs", AgNormal, "zqKernelRun", zqErrorLaunchFailure,
         ZQBLAS_STATUS_INTERNAL_ERROR, nullptr},
        {"flagged copies of the fused all-gather", AgFused, "zqExtBatchCopyFlagAndWait", bad,
         ZQBLAS_STATUS_INTERNAL_ERROR, "zqblaslt_all_gather_gemm failed to call AG_copyBySDMA.\n"},
        {"fused all-gather kernel", AgFused, "zqModuleLaunchKernel", bad, ZQBLAS_STATUS_INTERNAL_ERROR,
         "zqblaslt_all_gather_gemm failed to launch the fused kernel.\n"},
        {"local reduce alone", ReduceOnly, "__zqPushCallConfiguration", zqErrorInvalidConfiguration,
         ZQBLAS_STATUS_INTERNAL_ERROR, nullptr},
        {"copies alone", CopyOnly, "zqExtBatchCopyFlagAndWait", bad, ZQBLAS_STATUS_INTERNAL_ERROR,
         "fail to call zqExtBatchCopyFlagAndWait.\n"},
    };
    // Read as bf16 this is above 2 to the power 125, far beyond the 192 a product can reach, so a
    // written element cannot be mistaken for an untouched one.
    constexpr uint16_t kUntouched = 0x7E57;
    const float zero = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with a handle bound to no stream, so the call has to bind it itself;
        // two of the cases fail exactly that step.
        zqblasLtSetStream(handle, nullptr);
        const bool rs = c.entry == RsNormal || c.entry == RsFused || c.entry == ReduceOnly;
        if (rs)
            reduceScatter();
        else
            allGather(false);
        for (size_t i = 0; i < size_t(kM) * kN; ++i)
            static_cast<uint16_t*>(C)[i] = kUntouched;
        // The record fits the fused road in every case, so normalMode is all that selects the
        // road.
        CommFuseKernelDescSolution r = record(rs ? kRsKernel : kAgKernel, 32, 0, 1);
        r.normalMode = c.entry == RsNormal || c.entry == AgNormal;
        zqtest::LogCapture capture(2);
        // Armed last, after the descriptor and the output are ready, so that it strikes inside the
        // call under test and not in its preparation.
        zqtest::injectFault(c.function, c.code);
        zqblasStatus_t status;
        if (c.entry == ReduceOnly)
            status = zqblaslt::zqblaslt_wait_and_reduce_scatter(R_16BF, C, zqblaslt::impl(desc), kM, kN, kM, stream);
        else if (c.entry == CopyOnly)
            status = zqblaslt::zqblaslt_all_gather_copy(zqblaslt::impl(desc), kK, 1, R_16BF, stream);
        else
            status = zqblaslt_gemm_comm_fuse_export(handle, stream, ZQBLAS_OP_T, ZQBLAS_OP_N, kM, kN, kK,
                                                    &kAlpha, A, R_16BF, kK, B, R_16BF, kK, &zero, C,
                                                    R_16BF, kM, ZQBLAS_COMPUTE_32F, desc, r);
        // Both results are taken before any check, so that a failure still held by a stream is
        // drained here and does not leak into the next case.
        const zqError_t copySync = zqStreamSynchronize(copyStream);
        const zqError_t sync = zqStreamSynchronize(stream);
        // Also drops a fault that no call ran into, which would otherwise strike the following
        // case.
        zqtest::clearFaults();
        // When the kernel fails relative to the next launch is a matter of timing, so either
        // answer is accepted. The remaining checks are skipped because they assume that the call
        // itself reported the failure and left C alone.
        if (std::string_view(c.function) == "zqKernelRun") {
            EXPECT_TRUE(status != ZQBLAS_STATUS_SUCCESS || sync != zqSuccess);
            continue;
        }
        EXPECT_EQ(status, c.status);
        if (c.message != nullptr) {
            EXPECT_TRUE(capture.contains(c.message));
        }
        // Answered once by the call: the streams are clean.
        EXPECT_EQ(copySync, zqSuccess);
        EXPECT_EQ(sync, zqSuccess);
        for (size_t i = 0; i < size_t(kM) * kN; ++i)
            ASSERT_EQ(static_cast<uint16_t*>(C)[i], kUntouched) << i;
    }
}

// Uses the two steps on their own, as a caller with its own GEMM would, then shows that each
// refuses an element type outside its range.
TEST_F(FusedRoadTest, StandaloneStepsAndTheBiasGemmRefuseOtherTypes)
{
    reduceScatter();
    // Reduce only: with one rank the receive buffer's slot becomes C.
    for (size_t i = 0; i < size_t(kM) * kN; ++i)
        static_cast<uint16_t*>(recv)[i] = b[i % b.size()];
    ASSERT_EQ(zqblaslt::zqblaslt_wait_and_reduce_scatter(R_16BF, C, zqblaslt::impl(desc), kM, kN, kM, stream),
              ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
    EXPECT_EQ(std::memcmp(C, recv, size_t(kM) * kN * 2), 0);

    zqtest::LogCapture capture(4);
    // Only the element type differs from the accepted call above, so the refusal can have no other
    // cause. The log texts are matched word for word, so rewording one in the library breaks this
    // test.
    EXPECT_EQ(zqblaslt::zqblaslt_wait_and_reduce_scatter(R_32F, C, zqblaslt::impl(desc), kM, kN, kM, stream),
              ZQBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_TRUE(capture.contains("Ctype is not supported currently in reduce scatter fun.\n"));
    allGather(false);
    EXPECT_EQ(zqblaslt::zqblaslt_all_gather_copy(zqblaslt::impl(desc), kK, 1, R_32F, stream),
              ZQBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_TRUE(capture.contains("Btype is not supported currently in reduce scatter func.\n"));
    // The descriptor is the one just refused with R_32F, barrier value included; a refusal must
    // leave it usable.
    EXPECT_EQ(zqblaslt::zqblaslt_all_gather_copy(zqblaslt::impl(desc), kK, 1, R_16BF, stream),
              ZQBLAS_STATUS_SUCCESS);
    // The two calls each change one thing from an all-bf16 product computed in 32 bits: first the
    // type of C, then the compute type.
    EXPECT_EQ(gemm_comm_fuse_gemmex(handle, stream, ZQBLAS_OP_T, ZQBLAS_OP_N, kM, kN, kK, &kAlpha, A,
                                    R_16BF, kK, B, R_16BF, kK, C, R_16F, kM, ZQBLAS_COMPUTE_32F, bias),
              ZQBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(gemm_comm_fuse_gemmex(handle, stream, ZQBLAS_OP_T, ZQBLAS_OP_N, kM, kN, kK, &kAlpha, A,
                                    R_16BF, kK, B, R_16BF, kK, C, R_16BF, kM, ZQBLAS_COMPUTE_16F, bias),
              ZQBLAS_STATUS_NOT_SUPPORTED);
}

}  // namespace
