// The optimised int8 GEMV: the split-count heuristic, the dispatch's choices
// (instances, grids, workspace, combine, log text) as the int8 drivers reach
// them, and every kernel shape against an exact integer model.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gemv/gemv.h"
#include "gemv/gemv_test_support.h"
#include "gemv/int8/i8gemv_opt.h"

namespace gemv_test {
namespace {

TEST(I8GemvSplits, WorkedExamplesAndEdges)
{
    struct Row {
        int rowBlocks, m, n, units, splits;
    };
    const Row rows[] = {
        {16, 1024, 4096, 104, 6},  // the best efficiency is 16 splits, the first within 85 % is 6
        {9, 72, 64, 16, 1},        // 3 splits would leave the last slice empty
        {62, 3968, 8192, 104, 3},  {63, 4032, 8192, 104, 1},  // 63 >= 0.6 * 104
        {8, 512, 4096, 80, 8},     {32, 256, 8192, 80, 5},     {8, 512, 300, 80, 4},
        {64, 4096, 1024, 80, 1},   {64, 4096, 8192, 80, 1},
        {1, 8, 0, 104, 1},                           // no columns
        {5, 40, 40, 0, 1},         {5, 40, 40, 1, 1},  // no or one compute unit
        {6, 48, 100, 10, 1},                         // 0.6 * 10 is exactly 6 in float
        {5, 40, 40, 10, 2},        {16, 128, 64, 104, 4},  // 2n = m goes on
        {4, 32, 4096, 8, 2},                         // two waves of one block per unit
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.rowBlocks << " blocks, m " << r.m << ", n " << r.n << ", " << r.units
                                        << " units");
        EXPECT_EQ(num_splits_heuristic(r.rowBlocks, r.m, r.n, r.units, 32, 16), r.splits);
    }
}

int compute_units()
{
    int device = 0;
    zqDeviceProp_t p{};
    EXPECT_EQ(zqGetDevice(&device), zqSuccess);
    EXPECT_EQ(zqGetDeviceProperties(&p, device), zqSuccess);
    return p.multiProcessorCount;
}

// ---------------------------------------------------------------- the model
int32_t wrap(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

int32_t trunc_int(float v)
{
    return static_cast<int32_t>(v);  // the tests keep results in range
}

// One batch entry's operands on the host.
struct Operands {
    const int8_t* A;
    const int8_t* x;
    int lda;
};

// Exact wrapping dot product of row i (N) or column i (T) over [c0, c0 + len).
int32_t total(const Operands& o, bool trans, int i, int c0, int len)
{
    uint32_t s = 0;
    for (int k = c0; k < c0 + len; ++k) {
        const int a = trans ? o.A[k + int64_t(i) * o.lda] : o.A[i + int64_t(k) * o.lda];
        s += static_cast<uint32_t>(a * o.x[k]);
    }
    return static_cast<int32_t>(s);
}

template <class Ts>
Ts expected_output(const Operands& o, bool trans, int i, int reduce, int splits, Ts alpha, Ts beta, Ts y)
{
    if constexpr (std::is_same_v<Ts, float>) {
        if (alpha == 0.0f && std::fabs(beta - 1.0f) < 1.19209e-07f) return y;
        if (splits > 1) {
            const int K = 16 * ((reduce - 1) / splits / 16 + 1);
            float sum = 0.0f;
            for (int s = 0; s < splits; ++s)
                sum = sum + alpha * float(total(o, trans, i, s * K, std::max(0, std::min(reduce - s * K, K))));
            return beta == 0.0f ? sum : beta * y + sum;
        }
        const float t = alpha * float(total(o, trans, i, 0, trans ? reduce / 8 * 8 : reduce));
        return beta == 0.0f ? t : beta * y + t;
    } else {
        if (alpha == 0 && beta == 1) return y;
        if (splits > 1) {
            const int K = 16 * ((reduce - 1) / splits / 16 + 1);
            float sum = 0.0f;
            for (int s = 0; s < splits; ++s)
                sum = sum + float(wrap(int64_t(alpha) * total(o, trans, i, s * K, std::max(0, std::min(reduce - s * K, K)))));
            return trunc_int(beta == 0 ? sum : float(beta) * float(y) + sum);
        }
        if (trans) alpha = trunc_int(float(alpha)), beta = trunc_int(float(beta));
        const int32_t t = wrap(int64_t(alpha) * total(o, trans, i, 0, trans ? reduce / 8 * 8 : reduce));
        return beta == 0 ? t : wrap(int64_t(t) + int64_t(beta) * y);
    }
}

// One request straight to the dispatch (so that unaligned widths are
// reachable), strided or over pointer arrays, host or device scalars.
template <class Ts>
struct Request {
    zqblasOperation_t trans = ZQBLAS_OP_N;
    int m = 8, n = 8, batch = 2, ldaExtra = 0;
    bool pointers = false, device = false;
    Ts alpha = Ts(3), beta = Ts(-2);
};

template <class Ts>
void run_and_check(zqblasLtContext* handle, const Request<Ts>& r, int splits, unsigned seed)
{
    const bool trans = r.trans != ZQBLAS_OP_N;
    const int lda = r.m + r.ldaExtra, lenX = trans ? r.m : r.n, lenY = trans ? r.n : r.m;
    const long long strideA = int64_t(lda) * r.n + 4, strideX = lenX + 4, strideY = lenY + 8;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> bytes(-128, 127), small(-50, 50);
    DeviceArray<int8_t> A(size_t(strideA) * r.batch), x(size_t(strideX) * r.batch);
    DeviceArray<Ts> y(size_t(strideY) * r.batch);
    for (size_t i = 0; i < A.count; ++i) A[i] = int8_t(bytes(rng));
    for (size_t i = 0; i < x.count; ++i) x[i] = int8_t(bytes(rng));
    for (size_t i = 0; i < y.count; ++i) y[i] = Ts(small(rng));
    const std::vector<Ts> before = y.copy();
    DeviceArray<Ts> scalars(2);
    scalars[0] = r.alpha, scalars[1] = r.beta;
    DeviceArray<const int8_t*> As(r.batch), xs(r.batch);
    DeviceArray<Ts*> ys(r.batch);
    for (int b = 0; b < r.batch; ++b)
        As[b] = A.data + b * strideA, xs[b] = x.data + b * strideX, ys[b] = y.data + b * strideY;
    handle->pointer_mode = r.device ? ZQBLAS_POINTER_MODE_DEVICE : ZQBLAS_POINTER_MODE_HOST;
    const Ts* alpha = r.device ? scalars.data : &r.alpha;
    const Ts* beta = r.device ? scalars.data + 1 : &r.beta;
    zqblasStatus_t status;
    if (r.pointers) {
        status = zqblas_dispatch_i8gemv_opt_kernel<Ts, const int8_t*, Ts* const>(
            handle, r.trans, r.m, r.n, alpha, 0, As.data, 0, lda, 777, xs.data, 0, 777, beta, 0, ys.data, 0, 777,
            r.batch);
    } else {
        status = zqblas_dispatch_i8gemv_opt_kernel<Ts, int8_t, Ts>(handle, r.trans, r.m, r.n, alpha, 0,
                                                                             A.data, 0, lda, strideA, x.data, 0,
                                                                             strideX, beta, 0, y.data, 0, strideY,
                                                                             r.batch);
    }
    handle->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
    ASSERT_EQ(status, ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(zqStreamSynchronize(handle->stream), zqSuccess);
    std::vector<Ts> expected = before;
    for (int b = 0; b < r.batch; ++b) {
        const Operands o{A.data + b * strideA, x.data + b * strideX, lda};
        for (int i = 0; i < lenY; ++i)
            expected[b * strideY + i] =
                expected_output<Ts>(o, trans, i, lenX, splits, r.alpha, r.beta, before[b * strideY + i]);
    }
    EXPECT_TRUE(same_values(expected, y.copy()));
}

template <class T>
struct I8GemvOpt : ::testing::Test {};
using Outputs = ::testing::Types<float, int32_t>;
TYPED_TEST_SUITE(I8GemvOpt, Outputs);

// Every plain non-transposed shape (tile 8 and 64, A and x widths 2 and 4) in
// both forms and scalar modes, then the transposed wave kernel. The grids of
// 61 and 71 row tiles give the workers runs of several tiles, which they sum
// as one strip (a last tile of 4 rows).
TYPED_TEST(I8GemvOpt, EveryShapeAgainstTheExactModel)
{
    using Ts = TypeParam;
    Handle h;
    unsigned seed = 1;
    for (int m : {44, 42, 516, 514, 484, 4484})
        for (int n : {36, 38})
            for (bool pointers : {false, true})
                for (bool device : {false, true}) {
                    Request<Ts> r;
                    r.m = m, r.n = n, r.pointers = pointers, r.device = device, r.batch = 3;
                    SCOPED_TRACE(testing::Message() << "m " << m << " n " << n << (pointers ? " arrays" : " strided")
                                                    << (device ? " device" : " host"));
                    run_and_check(h.ctx(), r, 1, seed++);
                }
    // Transposed: whole blocks of 16 columns over whole vectors of rows, and
    // a last block of 12 columns over 200 rows (m 204 drops its last 4),
    // which leaves a part of a vector; 71 blocks, whose runs are summed as
    // strips of columns, the last block of 5.
    for (const auto& [m, n] : {std::pair{256, 320}, std::pair{204, 300}, std::pair{204, 1125}})
        for (bool pointers : {false, true})
            for (bool device : {false, true}) {
                Request<Ts> r;
                r.trans = ZQBLAS_OP_T, r.m = m, r.n = n, r.ldaExtra = 4, r.pointers = pointers, r.device = device;
                SCOPED_TRACE(testing::Message() << "T m " << m << " n " << n << (pointers ? " arrays" : " strided"));
                run_and_check(h.ctx(), r, 1, seed++);
            }
}

// A single product with few row blocks is split along n; the combine adds the
// slices in float. Scalars at their quick exits and beta 0 over NaN-free y.
TYPED_TEST(I8GemvOpt, SplitAndCombine)
{
    using Ts = TypeParam;
    Handle h;
    const int units = compute_units();
    const int splits = num_splits_heuristic(8, 512, 4096, units, 32, 16);
    ASSERT_GT(splits, 1) << "the device has " << units << " compute units";
    for (bool pointers : {false, true})
        for (bool device : {false, true})
            for (Ts beta : {Ts(-2), Ts(0)}) {
                Request<Ts> r;
                r.m = 512, r.n = 4096, r.batch = 1, r.pointers = pointers, r.device = device, r.beta = beta;
                run_and_check(h.ctx(), r, splits, 7);
            }
}

TYPED_TEST(I8GemvOpt, QuickExitsAndLargeIntScalars)
{
    using Ts = TypeParam;
    Handle h;
    for (zqblasOperation_t trans : {ZQBLAS_OP_N, ZQBLAS_OP_T}) {
        Request<Ts> r;
        r.trans = trans, r.m = 256, r.n = 256;
        r.alpha = Ts(0), r.beta = Ts(1);
        run_and_check(h.ctx(), r, 1, 3);  // y untouched
        r.beta = Ts(2);
        run_and_check(h.ctx(), r, 1, 4);
        if constexpr (std::is_same_v<Ts, int32_t>) {
            // 2^24 + 1: exact in the plain kernel, 2^24 in the transposed one.
            r.alpha = 16777217, r.beta = 0;
            run_and_check(h.ctx(), r, 1, 5);
        } else {
            r.beta = 0.99999994f;  // within the bound of one: nothing written
            run_and_check(h.ctx(), r, 1, 6);
        }
    }
}

// ---------------------------------------------------------------- dispatch
struct DispatchRow {
    const char* what;
    bool pointers;
    zqblasOperation_t trans;
    int m, n, batch;
    bool memory;
    std::vector<Launch> launches;
    std::string text;
};

TEST(I8GemvDispatch, InstancesGridsAndLogThroughTheDriver)
{
    const int units = compute_units();
    const int s512 = num_splits_heuristic(8, 512, 4096, units, 32, 16);
    ASSERT_GT(s512, 1);
    const std::string S = std::to_string(s512);
    const std::vector<DispatchRow> rows = {
        {"N tile 8", false, ZQBLAS_OP_N, 508, 64, 2, true,
         {{"i8gemvn_kernel<8, 4, 4, int, float, signed char, float>", {64, 2, 1}, {512, 1, 1}}},
         "i8gemvn_kernel: tile_m: 8 a_vec:4 x_vec:4 split_nums:1"},
        {"N tile 64, split", false, ZQBLAS_OP_N, 512, 4096, 1, true,
         {{"i8gemvn_splitk_kernel<64, 4, 4, int, float, signed char, float>", {8, 1, unsigned(s512)}, {512, 1, 1}},
          {"i8gemv_splitk_combine_kernel<float, float, float>", {16, 1, 1}, {32, 16, 1}}},
         "i8gemvn_kernel: tile_m: 64 a_vec:4 x_vec:4 split_nums:" + S},
        {"N split refused", false, ZQBLAS_OP_N, 512, 4096, 1, false,
         {{"i8gemvn_kernel<64, 4, 4, int, float, signed char, float>", {8, 1, 1}, {512, 1, 1}}},
         "i8gemvn_kernel: tile_m: 64 a_vec:4 x_vec:4 split_nums:" + S},
        {"N batch 2 is not split", true, ZQBLAS_OP_N, 512, 4096, 2, true,
         {{"i8gemvn_kernel<64, 4, 4, int, float, const signed char*, float* const>", {8, 2, 1}, {512, 1, 1}}},
         "i8gemvn_kernel: tile_m: 64a_vec:4 x_vec:4 split_nums:1"},
        {"N split, arrays", true, ZQBLAS_OP_N, 512, 4096, 1, true,
         {{"i8gemvn_splitk_kernel<64, 4, 4, int, float, const signed char*, float>", {8, 1, unsigned(s512)},
           {512, 1, 1}},
          {"i8gemv_splitk_combine_kernel<float* const, float, float>", {16, 1, 1}, {32, 16, 1}}},
         "i8gemvn_kernel: tile_m: 64a_vec:4 x_vec:4 split_nums:" + S},
        {"T", false, ZQBLAS_OP_T, 256, 320, 3, true,
         {{"i8gemvt_wave_kernel<4, 4, 8, int, float, signed char, float>", {20, 3, 1}, {256, 1, 1}}},
         "i8gemvt_wave_kernel: tile_m: 4 a_vec:4 x_vec:8 split_nums:1"},
        {"C, arrays", true, ZQBLAS_OP_C, 320, 256, 1, true,
         {{"i8gemvt_wave_kernel<4, 4, 8, int, float, const signed char*, float* const>", {16, 1, 1}, {256, 1, 1}}},
         "i8gemvt_wave_kernel: tile_m: 4a_vec:4 x_vec:8 split_nums:1"},
        {"T below 256 stays generic", false, ZQBLAS_OP_T, 192, 320, 1, true,
         {{"gemvt_kernel<false, false, 256, float, float, signed char, float>", {320, 1, 1}, {256, 1, 1}}}, ""},
    };
    Handle withMemory(true), withoutMemory(false);
    for (const DispatchRow& r : rows) {
        SCOPED_TRACE(r.what);
        zqblasLtContext* handle = r.memory ? withMemory.ctx() : withoutMemory.ctx();
        const int lenX = r.trans == ZQBLAS_OP_N ? r.n : r.m, lenY = r.trans == ZQBLAS_OP_N ? r.m : r.n;
        DeviceArray<int8_t> A(size_t(r.m) * r.n * r.batch, 1), x(size_t(lenX) * r.batch, 1);
        DeviceArray<float> y(size_t(lenY) * r.batch, 0.0f);
        DeviceArray<const int8_t*> As(r.batch), xs(r.batch);
        DeviceArray<float*> ys(r.batch);
        for (int b = 0; b < r.batch; ++b)
            As[b] = A.data + int64_t(b) * r.m * r.n, xs[b] = x.data + b * lenX, ys[b] = y.data + b * lenY;
        const float alpha = 1.0f, beta = 0.0f;
        zqtest::LogCapture capture(2);
        zqtest::LaunchTrace trace;
        zqblasStatus_t status;
        if (r.pointers) {
            status = zqblaslt::zqblaslt_gemv_template<float, float, const int8_t*, float* const>(
                handle, r.trans, r.m, r.n, &alpha, 0, As.data, 0, r.m, 0, xs.data, 0, 1, 0, &beta, 0, ys.data, 0, 1, 0,
                r.batch);
        } else {
            status = zqblaslt::zqblaslt_gemv_template<float, float, int8_t, float>(
                handle, r.trans, r.m, r.n, &alpha, 0, A.data, 0, r.m, int64_t(r.m) * r.n, x.data, 0, 1, lenX, &beta, 0,
                y.data, 0, 1, lenY, r.batch);
        }
        ASSERT_EQ(status, ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(zqStreamSynchronize(handle->stream), zqSuccess);
        EXPECT_TRUE(same_values(std::vector<float>(y.count, float(lenX)), y.copy()));
        expect_launches(trace.records(), r.launches);
        if (!r.text.empty()) {
            EXPECT_TRUE(capture.contains("Kernel name: " + r.text + "\n"));
        }
    }
}

// n * lda = 2^31 takes the 64-bit index instances; with alpha 0 the pointer
// arrays' A and x are not read, so the huge matrix never exists.
TEST(I8GemvDispatch, IndexBoundaryWithAlphaZero)
{
    Handle h;
    for (int n : {32768, 32764}) {
        const int m = 16, lda = 65536;
        DeviceArray<int32_t> y(m, 5);
        DeviceArray<const int8_t*> As(1), xs(1);
        DeviceArray<int32_t*> ys(1);
        ys[0] = y.data;
        const int32_t alpha = 0, beta = 3;
        zqtest::LaunchTrace trace;
        ASSERT_EQ((zqblaslt::zqblaslt_gemv_template<int32_t, int32_t, const int8_t*, int32_t* const>(
                      h.ctx(), ZQBLAS_OP_N, m, n, &alpha, 0, As.data, 0, lda, 0, xs.data, 0, 1, 0, &beta, 0, ys.data, 0,
                      1, 0, 1)),
                  ZQBLAS_STATUS_SUCCESS);
        h.sync();
        EXPECT_TRUE(same_values(std::vector<int32_t>(m, 15), y.copy()));
        const auto records = trace.records();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].name.find("long unsigned int") != std::string::npos, n == 32768) << records[0].name;
    }
}

// A refused device query means no split. A refused launch is the call's
// answer (the configuration's 9 maps to 14), and nothing is launched after it:
// whether the split product or its combine is refused, y keeps its values.
TEST(I8GemvDispatch, FailedQueriesAndLaunches)
{
    Handle h;
    Request<float> r;
    r.m = 512, r.n = 4096, r.batch = 1;
    zqtest::injectFault("zqGetDeviceProperties", zqErrorInvalidDevice);
    run_and_check(h.ctx(), r, 1, 9);
    zqtest::clearFaults();
    DeviceArray<float> y(512, 1.5f);
    DeviceArray<int8_t> A(512 * 4096, 1), x(4096, 1);
    const float alpha = 1, beta = 0;
    ASSERT_GT(num_splits_heuristic(8, 512, 4096, compute_units(), 32, 16), 1);
    struct Refusal {
        const char* what;
        int nth;              // the refused configuration
        size_t launched;      // launches queued before it
    };
    for (const Refusal& f : {Refusal{"split product", 1, 0}, Refusal{"combine", 2, 1}}) {
        SCOPED_TRACE(f.what);
        zqtest::LaunchTrace trace;
        zqtest::injectFault("__zqPushCallConfiguration", zqErrorInvalidConfiguration, f.nth, 100);
        EXPECT_EQ((zqblaslt::zqblaslt_gemv_template<float, float, int8_t, float>(
                      h.ctx(), ZQBLAS_OP_N, 512, 4096, &alpha, 0, A.data, 0, 512, 0, x.data, 0, 1, 0, &beta, 0, y.data,
                      0, 1, 0, 1)),
                  ZQBLAS_STATUS_INTERNAL_ERROR);
        zqtest::clearFaults();
        h.sync();
        EXPECT_EQ(trace.records().size(), f.launched);
        EXPECT_TRUE(same_values(std::vector<float>(512, 1.5f), y.copy()));
    }
}

}  // namespace
}  // namespace gemv_test
