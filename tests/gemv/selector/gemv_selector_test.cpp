// The single-precision selector path. In this process the selection tables
// are empty, so every request gets the default kernel; the DISABLED_ cases run
// in a process of their own (tests/gemv/CMakeLists.txt) that loads a small
// table set into the process-wide library first: alignment fallback, split
// road, lease refusal, module-language kernels, other split-k types.
#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <string>

#include "gemv/gemv_driver_harness.h"
#include "kernsel/gemv_master_library.h"

namespace gemv_test {
namespace {

// A strided single-precision request with unit increments and 4-byte aligned
// operands: the selector route.
struct SelectorRun {
    zqblasOperation_t trans;
    int m, n, batch;
    std::unique_ptr<DriverRun<float>> run;

    // A call without alphas gives one scalar pair shared by all entries. A call with alphas
    // ignores alpha and beta, and should pass betas of the same length. The strides are kept
    // aligned because the selector route depends on operand alignment.
    SelectorRun(zqblasOperation_t t, int m_, int n_, int b, unsigned seed, float alpha = 1.25f, float beta = -0.5f,
                bool device = false, std::vector<float> alphas = {}, std::vector<float> betas = {})
        : trans(t), m(m_), n(n_), batch(b)
    {
        Shape s{t, m, n, b};
        s.alignedStrides = true;
        // The comma joins both assignments under the one condition, so betas passed without alphas
        // are replaced too.
        if (alphas.empty()) alphas = {alpha}, betas = {beta};
        run = std::make_unique<DriverRun<float>>(s, false, device, Data::orderSensitive, seed, alphas, betas);
    }
    // Length of y, and so the dimension the kernels tile: m for OP_N, n for OP_T and OP_C.
    int rows() const { return trans == ZQBLAS_OP_N ? m : n; }
};

// Expected y of an unsplit launch with configuration c. The model covers the whole reduction in
// one go, from 0 to m when transposed and to n otherwise, and writes straight into each entry's y.
// Split launches need the slice loop of expect_split_road instead, because summing in another
// order can round differently.
std::vector<float> tile_model(const SelectorRun& r, const SgemvConfig& c)
{
    const bool t = r.trans != ZQBLAS_OP_N;
    return r.run->expected([&](const Entry<float>& e) {
        // With alpha 0 and beta 1 the result is y itself, so the entry keeps its bytes and the
        // model is not run.
        if (e.alpha == 0.0f && counts_as_one(e.beta)) return;
        sgemv_tile_model(e, c, t, 0, t ? e.m : e.n, false, [&](int k) -> float& { return e.yv(k); });
    });
}

// Rebuilds the selector's log line for comparison with captured text. It has to match to the
// character, including the absent comma before tf32 and the final newline.
std::string config_line(const char* name, int bs, int tile, int a, int x, int splits, int type, int lang, int tf32)
{
    char line[256];
    std::snprintf(line, sizeof line,
                  "kernel_name: %s, block_size: %d, tile_m: %d, a_vec_size: %d, x_vec_size: %d, splitk_num: %d, "
                  "splitk_type: %d, lang: %d tf32: %d\n",
                  name, bs, tile, a, x, splits, type, lang, tf32);
    return line;
}

TEST(GemvSelector, DefaultKernels)
{
    struct Row {
        zqblasOperation_t trans;
        int m, n, batch;
        bool tf32;
        const char* instance;
    };
    // The sizes sit around the tile of 64: 1000 rows need 999 / 64 + 1 = 16 tiles, a single row
    // needs 1, and the 65 outputs of the OP_C case spill into a second tile. OP_C expects the same
    // sgemvt_kernel as OP_T.
    const Row kRows[] = {
        {ZQBLAS_OP_N, 1000, 37, 3, false, "sgemvn_kernel<false, 256, 64, 1, 1, int, float, float, float>"},
        {ZQBLAS_OP_N, 1, 5, 1, true, "sgemvn_kernel<true, 256, 64, 1, 1, int, float, float, float>"},
        {ZQBLAS_OP_T, 300, 1024, 2, false, "sgemvt_kernel<false, 256, 64, 1, 1, int, float, float, float>"},
        {ZQBLAS_OP_C, 77, 65, 1, true, "sgemvt_kernel<true, 256, 64, 1, 1, int, float, float, float>"},
    };
    Handle h;
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.instance);
        // The handle is shared by the rows, so each one sets its own mode; otherwise a TF32 row
        // would carry over into the next.
        h.ctx()->math_mode = r.tf32 ? ZQBLAS_TF32_TENSOR_OP_MATH : ZQBLAS_DEFAULT_MATH;
        SelectorRun s(r.trans, r.m, r.n, r.batch, 3);
        // The capture and the trace have to exist before the run, since they are what the checks
        // below read.
        zqtest::LogCapture capture(2);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(s.run->run(h.ctx()), ZQBLAS_STATUS_SUCCESS);
        const auto records = trace.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name, r.instance);
        EXPECT_EQ(records[0].grid.x, unsigned((s.rows() - 1) / 64 + 1));
        EXPECT_EQ(records[0].grid.y, unsigned(r.batch));
        EXPECT_EQ(records[0].grid.z, 1u);
        EXPECT_EQ(records[0].block.x, 256u);
        const char* name = r.trans == ZQBLAS_OP_N ? "sgemvn_kernel" : "sgemvt_kernel";
        // Zero splits of type 0 stand for the unsplit default, and only the last field follows the
        // math mode.
        EXPECT_TRUE(capture.contains(config_line(name, 256, 64, 1, 1, 0, 0, 1, r.tf32 ? 1 : 0)));
        EXPECT_TRUE(capture.contains("Gemv kernsel: can not find support kernel! use default solution\n"));
        EXPECT_TRUE(same_values(tile_model(s, {256, 64, 1, 1, r.tf32}), s.run->y->copy()));
    }
    h.ctx()->math_mode = ZQBLAS_DEFAULT_MATH;
}

// Device scalars on the selector route are copied to the host and used for
// every entry; the handle's pointer mode reads 1 again afterwards. With a
// scalar per entry (non-zero stride, more than one entry) the request stays
// on the built-in kernels, which read each entry's scalars.
TEST(GemvSelector, DeviceScalars)
{
    Handle h;
    {
        // One device scalar pair serves both entries, so the request stays on the selector route.
        SelectorRun s(ZQBLAS_OP_T, 256, 70, 2, 5, 2.0f, 0.5f, true);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(s.run->run(h.ctx()), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(trace.records().size(), 1u);
        EXPECT_EQ(trace.records()[0].name, "sgemvt_kernel<false, 256, 64, 1, 1, int, float, float, float>");
        EXPECT_TRUE(same_values(tile_model(s, {256, 64, 1, 1, false}), s.run->y->copy()));
    }
    {
        // The two zeros only fill the alpha and beta parameters; the lists take their place. The
        // second entry has beta 0, so the entries differ in both scalars and using the first pair
        // for both would give a wrong y.
        SelectorRun s(ZQBLAS_OP_T, 256, 70, 2, 6, 0, 0, true, {2.0f, 3.0f}, {0.5f, 0.0f});
        zqtest::LaunchTrace trace;
        ASSERT_EQ(s.run->run(h.ctx()), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(trace.records().size(), 1u);
        EXPECT_EQ(trace.records()[0].name, "gemvt_kernel<false, false, 256, float, const float*, float, float>");
        EXPECT_TRUE(same_values(s.run->expected([](const Entry<float>& e) { gemvt_model(e, 256, false, false); }),
                                s.run->y->copy()));
    }
    // The pointer mode is restored after the selector call.
    DeviceArray<float> alpha(1, 1.0f), beta(1, 0.0f), A(16, 1.0f), x(4, 1.0f), y(4, 0.0f);
    // This calls the template directly, without the harness, so that the test itself sets the mode
    // and sees what the call leaves behind. With A and x all ones, alpha 1 and beta 0, each y is a
    // sum of four ones, 4.
    h.ctx()->pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
    EXPECT_EQ((zqblaslt::zqblaslt_gemv_template<float, float, float, float>(h.ctx(), ZQBLAS_OP_N, 4, 4, alpha.data, 0,
                                                                           A.data, 0, 4, 0, x.data, 0, 1, 0,
                                                                           beta.data, 0, y.data, 0, 1, 0, 1)),
              ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(h.ctx()->pointer_mode, ZQBLAS_POINTER_MODE_DEVICE);
    h.ctx()->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
    // The direct call may return before the kernel is done, so y is read only after this.
    h.sync();
    EXPECT_TRUE(same_values(std::vector<float>(4, 4.0f), y.copy()));
}

// Off the selector route: non-unit increments, unaligned operands, 64-bit
// indexing, pointer arrays.
TEST(GemvSelector, RequestsItDoesNotTake)
{
    Handle h;
    DeviceArray<float> A(64, 1.0f), x(64, 1.0f), y(64, 0.0f);
    const float alpha = 1, beta = 0;
    // Name of the first kernel a call launches, or an empty string if it launches none. An empty
    // name also fails the prefix checks below, so a request that silently does nothing cannot
    // pass.
    auto first_launch = [&](auto call) {
        zqtest::LaunchTrace trace;
        EXPECT_EQ(call(), ZQBLAS_STATUS_SUCCESS);
        h.sync();
        return trace.records().empty() ? std::string() : trace.records()[0].name;
    };
    using zqblaslt::zqblaslt_gemv_template;
    // An rfind from position 0 that returns 0 is a starts-with test. It tells the two routes
    // apart: "sgemvn_kernel<" contains "gemvn_kernel<" but at position 1, so a selector kernel
    // fails here.
    EXPECT_EQ(first_launch([&] {
                  return zqblaslt_gemv_template<float, float, float, float>(h.ctx(), ZQBLAS_OP_N, 4, 4, &alpha, 0,
                                                                           A.data, 0, 4, 0, x.data, 0, 2, 0, &beta, 0,
                                                                           y.data, 0, 1, 0, 1);
              }).rfind("gemvn_kernel<", 0),
              0u);
    // An unaligned A (not read: alpha is zero).
    const float zero = 0, two = 2;
    // One byte past an aligned address breaks the 4-byte alignment whatever the allocation. Beta
    // is 2 in this request so that y still has to be scaled and there is a launch to record.
    const auto* aOdd = reinterpret_cast<const float*>(reinterpret_cast<const char*>(A.data) + 1);
    EXPECT_EQ(first_launch([&] {
                  return zqblaslt_gemv_template<float, float, float, float>(h.ctx(), ZQBLAS_OP_N, 4, 4, &zero, 0, aOdd,
                                                                           0, 4, 0, x.data, 0, 1, 0, &two, 0, y.data,
                                                                           0, 1, 0, 1);
              }).rfind("gemvn_kernel<", 0),
              0u);
    // lda * n is 65536 * 32768 = 2^31, one more than a 32-bit int can hold, hence the long
    // unsigned int index type in the expected name. A and x can be null because alpha is zero, so
    // no matrix of that size is needed.
    EXPECT_EQ(first_launch([&] {
                  return zqblaslt_gemv_template<float, float, float, float>(h.ctx(), ZQBLAS_OP_N, 4, 32768, &zero, 0,
                                                                           nullptr, 0, 65536, 0, nullptr, 0, 1, 0,
                                                                           &two, 0, y.data, 0, 1, 0, 1);
              }),
              "gemvn_kernel<false, 64, 16, long unsigned int, float, float, float, float>");
    const float* As[1] = {A.data};
    const float* xs[1] = {x.data};
    float* ys[1] = {y.data};
    // The pointer arrays live in device memory, each holding the one device address of its
    // operand.
    DeviceArray<const float*> dA(1, A.data), dx(1, x.data);
    DeviceArray<float*> dy(1, y.data);
    EXPECT_EQ(first_launch([&] {
                  return zqblaslt_gemv_template<float, float, const float*, float* const>(
                      h.ctx(), ZQBLAS_OP_T, 4, 4, &alpha, 0, dA.data, 0, 4, 0, dx.data, 0, 1, 0, &beta, 0, dy.data, 0,
                      1, 0, 1);
              }).rfind("gemvt_kernel<", 0),
              0u);
    static_cast<void>(As), static_cast<void>(xs), static_cast<void>(ys);
}

// ---------------------------------------------------------------- with tables
namespace tables {
// fp32_n: split REDUCTION (0), vector widths 4 (1), a module kernel (2), split ATOMIC (3).
const int32_t kNNums = 4;
const char* const kNNames[] = {"sgemvn_kernel", "sgemvn_kernel", "sgemvn_kernel", "sgemvn_kernel"};
// Six values per kernel, in the order of kNNames: block size, tile, A vector width, x vector
// width, split type (2 REDUCTION, 1 ATOMIC, 0 none) and language (0 for the module kernel). The
// number of slices is not here but in the rows below.
const int32_t kNParams[] = {128, 32, 2, 2, 2, 1, 256, 64, 4, 4, 0, 1, 256, 64, 1, 1, 0, 0, 256, 64, 1, 1, 1, 1};
// Has to agree with the number of six-value rows in kNRows, as kNNums does with the kernels.
const int32_t kNRowNums = 8;
// Each row starts with output length, reduction length and batch, then the index of the kernel in
// kNParams and the number of slices. So 48, 48, 1, 3, 3 sends a 48 x 48 request with one entry to
// kernel 3 with three slices. The tests below rely on these exact sizes; change them together.
const int32_t kNRows[] = {64, 1000, 1, 0, 4, 0,   // split road
                          64, 1000, 2, 0, 4, 0,   // split with two entries
                          100, 64, 1, 1, 0, 0,    // aligned
                          101, 64, 1, 1, 0, 0,    // rows not a multiple of 4: default
                          32, 32, 1, 2, 0, 0,     // module kernel
                          48, 48, 1, 3, 3, 0,     // atomic split
                          40, 40, 1, 3, 1, 0,     // atomic type, one slice
                          16, 4096, 1, 0, 8, 0};  // split for the lease refusal
// fp32_t: a wave kernel (0), a split REDUCTION (1).
const int32_t kTNums = 2;
const char* const kTNames[] = {"sgemvt_wave_kernel", "sgemvt_kernel"};
const int32_t kTParams[] = {256, 16, 4, 1, 0, 1, 128, 32, 2, 2, 2, 1};
const int32_t kTRowNums = 2;
// Keyed by output length first, as above, which for a transposed request is n and then m: the row
// 64, 512 answers the 512 x 64 request of the wave test, and 32, 1000 the 1000 x 32 one of the
// split test.
const int32_t kTRows[] = {64, 512, 1, 0, 0, 0, 32, 1000, 1, 1, 4, 0};
}  // namespace tables

// Every table test calls this first. The library is shared by the process, so the tables stay in
// place for later tests; this is why these cases cannot share a process with DefaultKernels, which
// expects empty tables.
void load_tables()
{
    static std::once_flag once;
    std::call_once(once, [] {
        using namespace tables;
        Kernsel::GemvMasterLibrary* lib = Kernsel::GemvMasterLibrary::GetGemvLibrary(10, 0, 2097152);
        // The entries point at the arrays in namespace tables, which have static storage and so
        // outlive the library's use of them.
        const Kernsel::GemvTypeTable tuned[] = {
            {Kernsel::fp32_n, &kNNums, kNNames, kNParams, &kNRowNums, kNRows},
            {Kernsel::fp32_t, &kTNums, kTNames, kTParams, &kTRowNums, kTRows},
        };
        lib->loadTables(tuned);
    });
}

// The combine kernel's result: the slices' partials added from 0 in slice
// order, then beta * y added (y not read for beta 0).
void combine_model(float* y, const std::vector<float>& partials, int rows, int splits, float beta)
{
    for (int i = 0; i < rows; ++i) {
        float sum = 0.0f;
        // Partials are stored slice after slice: with 64 rows, row 5 of slice 2 is at 2 * 64 + 5 =
        // 133. The order of the additions matters, since float sums depend on it.
        for (int s = 0; s < splits; ++s) sum = sum + partials[size_t(s) * rows + i];
        y[i] = beta == 0.0f ? sum : beta * y[i] + sum;
    }
}

// Runs one request that must take the split road and checks both launches and y. The batch is
// fixed at 1 because a split solution with two entries runs unsplit. A failed ASSERT leaves only
// this helper, so the caller goes on with its next case.
void expect_split_road(Handle& h, zqblasOperation_t trans, int m, int n, const SgemvConfig& c, int splits,
                       const char* instance, float beta)
{
    SelectorRun s(trans, m, n, 1, 9, 1.5f, beta);
    zqtest::LaunchTrace trace;
    ASSERT_EQ(s.run->run(h.ctx()), ZQBLAS_STATUS_SUCCESS);
    const auto records = trace.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, instance);
    // One grid layer in z per slice.
    EXPECT_EQ(records[0].grid.z, unsigned(splits));
    EXPECT_EQ(records[1].name, "b16gemvn_splitk_combine_kernel<float, float, float>");
    // The combine kernel works in blocks of 32 rows, whatever the first kernel's tile: 64 rows
    // take 63 / 32 + 1 = 2 blocks, 32 rows take 1.
    EXPECT_EQ(records[1].grid.x, unsigned((s.rows() - 1) / 32 + 1));
    EXPECT_EQ(records[1].block.x, 32u);
    EXPECT_EQ(records[1].block.y, 16u);
    EXPECT_EQ(records[1].args.size(), 48u);

    const bool t = trans != ZQBLAS_OP_N;
    const std::vector<float> expected = s.run->expected([&](const Entry<float>& e) {
        const int rows = e.outputs(t), red = t ? e.m : e.n;
        // Slice length, rounded to a multiple of 8. For a reduction of 1000 in 4 slices: 999 / 4 =
        // 249, 249 / 8 = 31, plus 1 is 32, times 8 is 256. The slices start at 0, 256, 512 and
        // 768, and the last one has 232 elements left.
        const int chunk = 8 * (((red - 1) / splits) / 8 + 1);
        std::vector<float> partials(size_t(rows) * splits);
        for (int z = 0; z < splits; ++z) {
            // Rounding up can use up the reduction before the last slice. With 16 elements in 4
            // slices the chunk is 8, so slices 2 and 3 start at 16 with length 0; the clamps keep
            // the start in range and the length from going negative.
            const int r0 = std::min(z * chunk, red), R = std::max(0, std::min(red - z * chunk, chunk));
            // Each slice writes to its own part of partials and not to y; beta is applied once, in
            // combine_model.
            sgemv_tile_model(e, c, t, r0, R, true, [&](int k) -> float& { return partials[size_t(z) * rows + k]; });
        }
        combine_model(e.y, partials, rows, splits, e.beta);
    });
    EXPECT_TRUE(same_values(expected, s.run->y->copy()));
}

TEST(GemvSelectorTables, DISABLED_SplitRoad)
{
    load_tables();
    Handle h;
    // The two values take the two branches of the combine step: y scaled and added, and y not
    // read.
    for (float beta : {-0.5f, 0.0f}) {
        expect_split_road(h, ZQBLAS_OP_N, 64, 1000, {128, 32, 2, 2, false}, 4,
                          "sgemvn_kernel<false, 128, 32, 2, 2, int, float, float, float>", beta);
        expect_split_road(h, ZQBLAS_OP_T, 1000, 32, {128, 32, 2, 2, false}, 4,
                          "sgemvt_kernel<false, 128, 32, 2, 2, int, float, float, float>", beta);
    }
}

// The search is limited to what the handle's workspace can hold (unlimited
// while the library manages it), and TF32 requests look up the tf32 table,
// which holds nothing here.
TEST(GemvSelectorTables, DISABLED_WorkspaceLimitAndComputeType)
{
    load_tables();
    auto first_launch = [](Handle& h) {
        SelectorRun s(ZQBLAS_OP_N, 64, 1000, 1, 4);
        zqtest::LaunchTrace trace;
        EXPECT_EQ(s.run->run(h.ctx()), ZQBLAS_STATUS_SUCCESS);
        return trace.records().empty() ? std::string() : trace.records()[0].name;
    };
    // One size on each side of the need, 4 slices * 64 rows * 4 bytes = 1024. With 512 bytes the
    // split solution is out of reach and the default kernel runs; with 4096 it is chosen.
    for (size_t bytes : {512u, 4096u}) {
        Handle h(false);
        DeviceArray<char> workspace(bytes);
        ASSERT_EQ(zqblasLtSetWorkspace(h.handle, workspace.data, bytes), ZQBLAS_STATUS_SUCCESS);
        // The four slices of 64 rows take 1 KiB.
        EXPECT_EQ(first_launch(h), bytes < 1024 ? "sgemvn_kernel<false, 256, 64, 1, 1, int, float, float, float>"
                                                : "sgemvn_kernel<false, 128, 32, 2, 2, int, float, float, float>");
    }
    // A fresh handle without a workspace of the caller's, so that only the math mode can keep the
    // split solution from being found.
    Handle h;
    h.ctx()->math_mode = ZQBLAS_TF32_TENSOR_OP_MATH;
    EXPECT_EQ(first_launch(h), "sgemvn_kernel<true, 256, 64, 1, 1, int, float, float, float>");
}

// A split solution for two batch entries runs unsplit: no partial buffer,
// no combine, one slice.
TEST(GemvSelectorTables, DISABLED_SplitWithTwoEntriesRunsUnsplit)
{
    load_tables();
    Handle h;
    // Matches the table row for 64 x 1000 with batch 2, which also asks for four slices.
    SelectorRun s(ZQBLAS_OP_N, 64, 1000, 2, 4);
    zqtest::LaunchTrace trace;
    ASSERT_EQ(s.run->run(h.ctx()), ZQBLAS_STATUS_SUCCESS);
    const auto records = trace.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "sgemvn_kernel<false, 128, 32, 2, 2, int, float, float, float>");
    EXPECT_EQ(records[0].grid.z, 1u);
    // The single launch keeps the split solution's block, tile and vector widths, but sums the
    // whole reduction and applies beta itself.
    EXPECT_TRUE(same_values(tile_model(s, {128, 32, 2, 2, false}), s.run->y->copy()));
}

TEST(GemvSelectorTables, DISABLED_AlignmentFallsBackToTheDefault)
{
    load_tables();
    Handle h;
    // Both sizes have a table row that names the kernel with vector widths 4. 100 is a multiple of
    // 4 and keeps it; 101 leaves a remainder of 1 and falls back, so the log line must appear for
    // 101 alone.
    for (int m : {100, 101}) {
        SelectorRun s(ZQBLAS_OP_N, m, 64, 1, 12);
        zqtest::LogCapture capture(1);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(s.run->run(h.ctx()), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(trace.records().size(), 1u);
        const bool aligned = m % 4 == 0;
        EXPECT_EQ(capture.contains("Kernsel check align failed, use default kernel!\n"), !aligned);
        EXPECT_EQ(trace.records()[0].name, aligned ? "sgemvn_kernel<false, 256, 64, 4, 4, int, float, float, float>"
                                                   : "sgemvn_kernel<false, 256, 64, 1, 1, int, float, float, float>");
        const SgemvConfig c = aligned ? SgemvConfig{256, 64, 4, 4, false} : SgemvConfig{256, 64, 1, 1, false};
        EXPECT_TRUE(same_values(tile_model(s, c), s.run->y->copy()));
    }
}

TEST(GemvSelectorTables, DISABLED_WaveKernel)
{
    load_tables();
    Handle h;
    SelectorRun s(ZQBLAS_OP_T, 512, 64, 1, 21);
    zqtest::LaunchTrace trace;
    ASSERT_EQ(s.run->run(h.ctx()), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(trace.records().size(), 1u);
    EXPECT_EQ(trace.records()[0].name, "sgemvt_wave_kernel<false, 256, 4, 1, int, float, float, float>");
    // The 64 outputs in tiles of 16 give 4 blocks. The tile is not part of this kernel's name, so
    // the grid is where it shows.
    EXPECT_EQ(trace.records()[0].grid.x, 4u);
    EXPECT_TRUE(same_values(s.run->expected([](const Entry<float>& e) {
        sgemv_wave_model(e, {256, 16, 4, 1, false}, 0, e.m, false, [&](int k) -> float& { return e.yv(k); });
    }),
                            s.run->y->copy()));
}

// A refused request: its status unchanged, its line logged, nothing launched.
void expect_refused(SelectorRun& s, Handle& h, zqblasStatus_t status, const char* line)
{
    zqtest::LogCapture capture(2);
    zqtest::LaunchTrace trace;
    EXPECT_EQ(s.run->run(h.ctx()), status);
    // Faults are cleared straight after the run, before y is copied back, so that an injected one
    // cannot disturb the checks or a later test.
    zqtest::clearFaults();
    EXPECT_TRUE(capture.contains(line));
    EXPECT_TRUE(trace.records().empty());
    EXPECT_TRUE(same_values(s.run->yBefore, s.run->y->copy()));
}

TEST(GemvSelectorTables, DISABLED_Refusals)
{
    load_tables();
    Handle h;
    // The size of the table row for the module kernel.
    SelectorRun module(ZQBLAS_OP_N, 32, 32, 1, 2);
    expect_refused(module, h, ZQBLAS_STATUS_NOT_SUPPORTED, "gemv kernel selector do not support asm kernel\n");
    // The size of the row with an ATOMIC split in three slices. The 40 x 40 request further down
    // uses the same kernel with one slice, so it is the slice count that decides between refusal
    // and launch.
    SelectorRun atomic(ZQBLAS_OP_N, 48, 48, 1, 2);
    expect_refused(atomic, h, ZQBLAS_STATUS_NOT_SUPPORTED, "gemv kernel selector do not support other splitk_type\n");
    // An atomic split of one slice is a plain launch.
    SelectorRun s(ZQBLAS_OP_N, 40, 40, 1, 2);
    zqtest::LaunchTrace trace;
    EXPECT_EQ(s.run->run(h.ctx()), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(trace.records().size(), 1u);
    EXPECT_TRUE(same_values(tile_model(s, {256, 64, 1, 1, false}), s.run->y->copy()));
}

// Without workspace for the partial sums the request answers 3 and launches
// nothing: the handle's 128 bytes are too few, and their growth fails.
TEST(GemvSelectorTables, DISABLED_LeaseRefused)
{
    load_tables();
    // Has to come before the handle is made, as the handle takes its initial workspace size from
    // this default.
    zqblaslt_device_malloc_set_default_memory_size(128);
    Handle h;
    // This size's table row asks for 8 slices of 16 rows, 8 * 16 * 4 = 512 bytes of partial sums,
    // so the workspace would have to grow.
    SelectorRun s(ZQBLAS_OP_N, 16, 4096, 1, 2);
    // Set only once the handle and the operands exist, so that the failure meets the request and
    // not the setup.
    zqtest::injectFault("zqMalloc", zqErrorMemoryAllocation, 1, 2);
    expect_refused(s, h, ZQBLAS_STATUS_ALLOC_FAILED, "failed to malloc device memory for gemv kReductionSplitk\n");
}

}  // namespace
}  // namespace gemv_test
