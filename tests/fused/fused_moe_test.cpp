// zqblasFusedMoe: refusals in their order, names, geometry and buffer, and the
// routed product against a double reference (padding slots, a skipped tile,
// top-k 2, factors on and off, nothing else written).
#include <zqblasLt.h>

#include <cmath>
#include <functional>
#include <map>

#include "fused_test_support.h"

namespace {

using fusedtest::arg_at;
using fusedtest::DeviceArray;

// Arguments of one zqblasFusedMoe call. The pointers have no defaults and stay unset until
// MoeEntry::SetUp fills them; the scalars default to a valid call, so a test changes only what it
// is about.
struct MoeArgs {
    const void *A, *B;
    void* C;
    const int *r0, *r1, *r2;
    // MoeNumerics passes the same positions under clearer names: int_2 is the slot count, int_4,
    // int_8 and int_9 are the row strides of A, B and C, int_6 is the distance between experts and
    // int_11 is top-k. Here int_6 is 200 rows of 72 plus a gap of 16, or 14416. int_5, int_7 and
    // int_10 must be 1.
    int n = 200, k = 64, int_2 = 10, m = 130, int_4 = 72, int_5 = 1, int_6 = 200 * 72 + 16, int_7 = 1, int_8 = 72,
        int_9 = 204, int_10 = 1, int_11 = 2;
    bool use_factors = true;
    const float* factors;
    tovaDataType_t dtype = R_16F;
    int tile_config = 0;
};

zqblasStatus_t call(zqStream_t stream, const MoeArgs& x)
{
    return zqblasFusedMoe(stream, x.A, x.B, x.C, x.r0, x.r1, x.r2, x.n, x.k, x.int_2, x.m, x.int_4, x.int_5, x.int_6,
                          x.int_7, x.int_8, x.int_9, x.int_10, x.int_11, x.use_factors, x.factors, x.dtype,
                          x.tile_config);
}

// Owns valid buffers for the default arguments. TearDown waits for the device because the member
// arrays are destroyed after it, and a launched kernel may still be using them.
class MoeEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        a.A = A.get();
        a.B = B.get();
        a.C = C.get();
        a.r0 = r0.get();
        a.r1 = r1.get();
        a.r2 = r2.get();
        a.factors = f.get();
    }
    void TearDown() override { zqDeviceSynchronize(); }

    // Every position maps to padding, so launched kernels write nothing.
    DeviceArray<uint16_t> A{8 * 72, 0x3C00}, B{3 * (200 * 72 + 16), 0x3C00}, C{16 * 204, 0};
    // Slot 10 equals int_2, which makes it padding. The default m of 130 needs two tiles of 128
    // positions, hence 256 entries; with tiles of 64 it needs three, or 192 entries, and four
    // experts are enough for both.
    DeviceArray<int> r0{std::vector<int>(256, 10)}, r1{std::vector<int>(4, 0)}, r2{{256}};
    DeviceArray<float> f{16, 1.0f};
    MoeArgs a;
};

// Rows with two faults fix the order of the checks: a null pointer wins over a bad type or n, and
// a bad n wins over a C row stride that is too small.
TEST_F(MoeEntry, PointersFirstThenUnitsTypeAndShape)
{
    // The negative m, n and k are multiples of 64, 4 and 8, so a remainder test alone would let
    // them through; they are refused for their sign. Strides exactly equal to n and k are
    // accepted, and m of 0 succeeds without a launch.
    const std::vector<std::tuple<const char*, std::function<void(MoeArgs&)>, zqblasStatus_t>> rows = {
        {"null A, bad dtype", [](MoeArgs& x) { x.A = nullptr, x.dtype = R_32F; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"null B", [](MoeArgs& x) { x.B = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"null C", [](MoeArgs& x) { x.C = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"null routing_0", [](MoeArgs& x) { x.r0 = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"null routing_1", [](MoeArgs& x) { x.r1 = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"null routing_2, n 6", [](MoeArgs& x) { x.r2 = nullptr, x.n = 6; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"factors missing", [](MoeArgs& x) { x.factors = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"top-k 3", [](MoeArgs& x) { x.int_11 = 3; }, ZQBLAS_STATUS_NOT_SUPPORTED},
        {"top-k 0", [](MoeArgs& x) { x.int_11 = 0; }, ZQBLAS_STATUS_NOT_SUPPORTED},
        {"int_5 2", [](MoeArgs& x) { x.int_5 = 2; }, ZQBLAS_STATUS_NOT_SUPPORTED},
        {"int_7 2", [](MoeArgs& x) { x.int_7 = 2; }, ZQBLAS_STATUS_NOT_SUPPORTED},
        {"int_10 0", [](MoeArgs& x) { x.int_10 = 0; }, ZQBLAS_STATUS_NOT_SUPPORTED},
        {"dtype R_32F", [](MoeArgs& x) { x.dtype = R_32F; }, ZQBLAS_STATUS_NOT_SUPPORTED},
        {"n 6", [](MoeArgs& x) { x.n = 6; }, ZQBLAS_STATUS_NOT_SUPPORTED},
        {"k 12", [](MoeArgs& x) { x.k = 12; }, ZQBLAS_STATUS_NOT_SUPPORTED},
        {"negative m", [](MoeArgs& x) { x.m = -64; }, ZQBLAS_STATUS_NOT_SUPPORTED},
        {"negative n", [](MoeArgs& x) { x.n = -4; }, ZQBLAS_STATUS_NOT_SUPPORTED},
        {"negative k", [](MoeArgs& x) { x.k = -8; }, ZQBLAS_STATUS_NOT_SUPPORTED},
        {"C row stride below n", [](MoeArgs& x) { x.int_9 = 196; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"negative C row stride", [](MoeArgs& x) { x.int_9 = -204; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"bad C row stride, n 6", [](MoeArgs& x) { x.int_9 = 2, x.n = 6; }, ZQBLAS_STATUS_NOT_SUPPORTED},
        {"row strides of n and k, m 0", [](MoeArgs& x) { x.int_9 = 200, x.int_4 = 64, x.m = 0; },
         ZQBLAS_STATUS_SUCCESS},
        {"m 0", [](MoeArgs& x) { x.m = 0; }, ZQBLAS_STATUS_SUCCESS},
    };
    for (const auto& [what, change, expected] : rows) {
        // Each row starts from a fresh copy, so one row's change cannot leak into the next.
        MoeArgs x = a;
        change(x);
        zqtest::LaunchTrace trace;
        zqtest::LogCapture log(2);
        EXPECT_EQ(call(nullptr, x), expected) << what;
        EXPECT_TRUE(trace.records().empty()) << what;
        // A refusal has to be silent as well: it leaves no ZQBLASLT record. The rows that succeed
        // are not held to that.
        if (expected != ZQBLAS_STATUS_SUCCESS) {
            EXPECT_TRUE(log.records("ZQBLASLT").empty()) << what;
        }
    }
}

TEST_F(MoeEntry, NameGridAndBufferFollowTypeAndTile)
{
    struct Row {
        tovaDataType_t dtype;
        int tile_config;
        bool use_factors;
        const char* name;
        unsigned gx, gy;
    };
    // Only tile_config 1 picks the 64x64 tile; 0, 2, 3 and -1 all give 128x128. The grid is n and
    // m divided by the tile and rounded up: 200 and 130 give 2 by 2 for tiles of 128, and 4 by 3
    // for tiles of 64.
    const Row rows[] = {
        {R_16F, 0, true, "zqblas__Zqk_fp16_fusedMoe_128x128x128_1m4n8k_256t", 2, 2},
        {R_16BF, 2, false, "zqblas__Zqk_bf16_fusedMoe_128x128x128_1m4n8k_256t", 2, 2},
        {R_16F, 3, false, "zqblas__Zqk_fp16_fusedMoe_128x128x128_1m4n8k_256t", 2, 2},
        {R_16BF, -1, true, "zqblas__Zqk_bf16_fusedMoe_128x128x128_1m4n8k_256t", 2, 2},
        {R_16F, 1, true, "zqblas__Zqk_fp16_fusedMoe_64x64x256_1m1n8k_256t", 4, 3},
        {R_16BF, 1, false, "zqblas__Zqk_bf16_fusedMoe_64x64x256_1m1n8k_256t", 4, 3},
    };
    // A stream of its own, not the null stream, lets the test see that the launch goes to the
    // stream the caller passed.
    zqStream_t stream = nullptr;
    ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    for (const Row& row : rows) {
        MoeArgs x = a;
        x.dtype = row.dtype, x.tile_config = row.tile_config, x.use_factors = row.use_factors;
        // Without use_factors a null pointer is valid, and the buffer must then hold null at
        // offset 72 and 0 at offset 88.
        if (!row.use_factors)
            x.factors = nullptr;
        zqtest::LaunchTrace trace;
        zqtest::LogCapture log(2);
        ASSERT_EQ(call(stream, x), ZQBLAS_STATUS_SUCCESS) << row.name;
        EXPECT_TRUE(log.contains(std::string("kernel_name: ") + row.name + "\n"));
        const auto launches = fusedtest::module_launches(trace);
        ASSERT_EQ(launches.size(), 1u);
        const auto& r = launches[0];
        EXPECT_EQ(r.name, row.name);
        fusedtest::expect_dim(r.grid, row.gx, row.gy, 1, row.name);
        fusedtest::expect_dim(r.block, 256, 1, 1, row.name);
        EXPECT_EQ(r.stream, stream);
        // Seven pointers of 8 bytes and nine ints of 4 fill the 92 bytes without gaps, so the two
        // tables below cover the whole buffer. m is not in it and shows only in the grid.
        ASSERT_EQ(r.args.size(), 92u);
        const std::vector<std::pair<size_t, const void*>> pointers = {
            {0, x.A}, {8, x.B}, {16, x.r0}, {24, x.r1}, {32, x.r2}, {64, x.C}, {72, x.factors}};
        for (const auto& [offset, p] : pointers)
            EXPECT_EQ(arg_at<const void*>(r, offset), p) << "offset " << offset;
        const std::vector<std::pair<size_t, int>> ints = {{40, x.int_2}, {44, x.int_11}, {48, x.int_6}, {52, x.n},
                                                          {56, x.int_4}, {60, x.int_8},  {80, x.k},     {84, x.int_9},
                                                          {88, row.use_factors ? 1 : 0}};
        for (const auto& [offset, value] : ints)
            EXPECT_EQ(arg_at<int>(r, offset), value) << "offset " << offset;
    }
    // The kernels must finish before the stream goes away and before C is read. Every position was
    // padding, so C still holds its initial zeros.
    zqStreamSynchronize(stream);
    zqStreamDestroy(stream);
    EXPECT_EQ(C.download(), std::vector<uint16_t>(C.host.size(), 0));
}

TEST_F(MoeEntry, RefusedLaunchIsAnswered)
{
    // The arguments are valid, so the call gets as far as the launch, where the injected error
    // comes back as INVALID_VALUE. EXPECT rather than ASSERT lets clearFaults run even on a
    // mismatch, so the fault cannot reach later tests.
    zqtest::injectFault("zqModuleLaunchKernel", zqErrorInvalidResourceHandle);
    EXPECT_EQ(call(nullptr, a), ZQBLAS_STATUS_INVALID_VALUE);
    zqtest::clearFaults();
}

// Three tiles of T positions: tile 0 of expert 2, tile 1 skipped, tile 2 of
// expert 0 cut by the valid count; padding slots (>= 10) in every tile. A
// tile_config other than 0 and 1 runs the large tiles: the same bits as 0.
TEST(MoeNumerics, RoutedProductMatchesTheDoubleReference)
{
    // Filled in the tile_config 0 pass and read in the pass for 3, so 0 has to come before 3 in
    // the loop; at() throws if the entry is missing.
    std::map<std::pair<int, bool>, std::vector<uint16_t>> large_tiles;  // by (dtype, use_factors), tile_config 0
    const int n = 12, k = 24, tokens = 5, top_k = 2, slots = tokens * top_k, experts = 3;
    // Each stride is wider than its data, which leaves gaps to check: rows of A and B are 32 apart
    // for 24 values, experts are 12 * 32 + 16 = 400 apart, and rows of C are 16 apart for 12
    // values.
    const int lda = k + 8, ldb = k + 8, expert_stride = n * ldb + 16, ldc = n + 4, sentinel = 0x7777;
    for (int tile_config : {0, 1, 3})
        for (tovaDataType_t dtype : {R_16F, R_16BF})
            for (bool use_factors : {false, true}) {
                const bool bf16 = dtype == R_16BF;
                // Must agree with the tile the library picks for tile_config, since the routing
                // below is laid out in blocks of T positions.
                const int T = tile_config == 1 ? 64 : 128;
                auto encode = [&](double x) { return bf16 ? fusedtest::bf16_of(x) : fusedtest::half_of(x); };
                auto decode = [&](uint16_t b) { return bf16 ? fusedtest::from_bf16(b) : fusedtest::from_half(b); };
                // Built anew with the same argument in every pass, so that the passes for
                // tile_config 0 and 3 work on the same inputs and their outputs can be compared
                // bit for bit.
                fusedtest::Values values(11);
                // Gaps keep the filler 0x7E00, so a kernel that reads past k or between experts
                // picks up filler instead of data.
                std::vector<uint16_t> A(size_t(tokens * lda), 0x7E00), B(size_t(experts * expert_stride), 0x7E00);
                for (int t = 0; t < tokens; ++t)
                    for (int kk = 0; kk < k; ++kk)
                        A[size_t(t * lda + kk)] = encode(values.next());
                for (int e = 0; e < experts; ++e)
                    for (int nn = 0; nn < n; ++nn)
                        for (int kk = 0; kk < k; ++kk)
                            B[size_t(e * expert_stride + nn * ldb + kk)] = encode(values.next());
                std::vector<int> slot_of(size_t(3 * T), slots);  // padding everywhere first
                // Between them the three lists name each of the ten slots exactly once. Slots 1
                // and 2 are real slots, so only the expert of -1 for their tile keeps them from
                // being written.
                const int first[] = {0, 3, 5, 8}, skipped[] = {1, 2}, last[] = {4, 6, 7, 9};
                for (int i = 0; i < 4; ++i) {
                    slot_of[size_t(i)] = first[i];
                    slot_of[size_t(2 * T + i)] = last[i];
                }
                slot_of[size_t(T)] = skipped[0];
                slot_of[size_t(T + 1)] = skipped[1];
                // Valid positions end after three entries of the last tile. With T = 64 that is
                // 131, so positions 128 to 130 (slots 4, 6 and 7) count and position 131 (slot 9)
                // does not.
                const int valid = 2 * T + 3;  // slot 9 lies past the valid positions
                std::vector<float> factors(slots);
                // Factors run from 0.5 to 2.75 and differ for every slot, so using another slot's
                // factor changes the result.
                for (int s = 0; s < slots; ++s)
                    factors[size_t(s)] = 0.5f + 0.25f * float(s);

                // Eight extra elements after the last row catch a write past the end of C.
                DeviceArray<uint16_t> dA(A), dB(B), dC(size_t(slots * ldc + 8), sentinel);
                DeviceArray<int> r0(slot_of), r1({2, -1, 0}), r2({valid});
                DeviceArray<float> df(factors);
                ASSERT_EQ(zqblasFusedMoe(nullptr, dA.get(), dB.get(), dC.get(), r0.get(), r1.get(), r2.get(), n, k,
                                         slots, 3 * T, lda, 1, expert_stride, 1, ldb, ldc, 1, top_k, use_factors,
                                         use_factors ? df.get() : nullptr, dtype, tile_config),
                          ZQBLAS_STATUS_SUCCESS);
                const auto& C = dC.download();
                if (tile_config == 0)
                    large_tiles[{int(dtype), use_factors}] = C;
                if (tile_config == 3) {
                    // Equality of bits is stricter than the tolerance used against the double
                    // reference below.
                    EXPECT_EQ(C, large_tiles.at({int(dtype), use_factors})) << "tile_config 3 against 0";
                }
                // The host's view of the routing: slots 1, 2 and 9 keep -1 and must still hold the
                // sentinel.
                std::vector<int> expert_of(slots, -1);
                for (int s : first)
                    expert_of[size_t(s)] = 2;
                for (int s : {4, 6, 7})
                    expert_of[size_t(s)] = 0;
                for (size_t i = 0; i < C.size(); ++i) {
                    // Splits an index into slot and column: element 53 is slot 3, column 5. The
                    // eight extra elements give slot 10, which the s >= slots test must catch
                    // before expert_of, with its ten entries, is indexed.
                    const int s = int(i) / ldc, nn = int(i) % ldc;
                    if (s >= slots || nn >= n || expert_of[size_t(s)] < 0) {
                        ASSERT_EQ(C[i], sentinel) << "element " << i << " must not be written";
                        continue;
                    }
                    const int e = expert_of[size_t(s)];
                    double want = 0;
                    // Slots 2t and 2t + 1 share token t, so s / top_k finds the row of A: slot 7
                    // multiplies token 3 with the rows of expert 0.
                    for (int kk = 0; kk < k; ++kk)
                        want += decode(A[size_t((s / top_k) * lda + kk)]) *
                                decode(B[size_t(e * expert_stride + nn * ldb + kk)]);
                    if (use_factors)
                        want *= double(factors[size_t(s)]);
                    // Half a unit in the last place, relative to the value: bf16 has 7 fraction
                    // bits and half has 10, hence 2^-8 and 2^-11. For a sum of 2 in half that
                    // allows about 0.00098. The added 1e-5 covers sums near zero, where a relative
                    // bound leaves almost nothing.
                    const double ulp = bf16 ? std::ldexp(1.0, -8) : std::ldexp(1.0, -11);
                    ASSERT_NEAR(decode(C[i]), want, std::fabs(want) * ulp + 1e-5)
                        << "slot " << s << " column " << nn << " T " << T << (bf16 ? " bf16" : " f16");
                }
            }
}

}  // namespace
