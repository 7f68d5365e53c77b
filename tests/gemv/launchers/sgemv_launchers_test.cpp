// The single-precision GEMV launchers of cpp_gemv_launch_map: every compiled
// instance launched once and its result checked bit for bit against a literal
// model of the kernel; the bucketing of requested configurations; split mode;
// records of the wrong class; refused configurations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "gemv/gemv_test_support.h"
#include "launch/gemm_launch_params.h"
#include "launch/gemv_launch_params.h"
#include "launch/kernel_launch_manager.h"

namespace gemv_test {
namespace {

using zqblas::launch::GemvKernelDescParams;
using zqblas::launch::GemvLaunchParams;
using zqblas::launch::KernelLaunchManager;

// Family n has one output per row of A and sums over the columns; t and wave have one output per
// column and sum over the rows. The helpers below turn this into "outputs" and "reduced" lengths,
// so a new family has to be placed in each of their branches.
enum class Family { n, t, wave };

// One template instance. The wave family has no TileM and carries 0 there, so code that divides by
// the tile must branch on the family first, as operands_for and grid_for do.
struct Instance {
    Family family;
    bool tf32, batched;
    int blocks, tileM, aVec, xVec;
};

const char* key(Family f)
{
    return f == Family::n ? "sgemvn_kernel" : f == Family::t ? "sgemvt_kernel" : "sgemvt_wave_kernel";
}

// Builds the exact string the launch trace records, down to spaces and argument order. For example
// {n, false, false, 256, 64, 1, 1} gives "sgemvn_kernel<false, 256, 64, 1, 1, int, float, float,
// float>"; a batched instance has "float* const" for the last two arguments, and a wave instance
// leaves the tile out.
std::string name_of(const Instance& i)
{
    const char* elem = i.batched ? "float* const" : "float";
    std::string shape = std::to_string(i.blocks) + ", ";
    if (i.family != Family::wave) shape += std::to_string(i.tileM) + ", ";
    shape += std::to_string(i.aVec) + ", " + std::to_string(i.xVec);
    return std::string(key(i.family)) + "<" + (i.tf32 ? "true" : "false") + ", " + shape + ", int, float, " + elem +
           ", " + elem + ">";
}

// Every compiled instance: TileM not above Blocks nor 64 * AVecSize; no
// 64-thread non-transposed instance; the wave kernel without TileM.
std::vector<Instance> all_instances()
{
    std::vector<Instance> out;
    for (Family f : {Family::n, Family::t, Family::wave})
        for (bool tf32 : {false, true})
            for (bool batched : {false, true})
                for (int blocks : {64, 128, 256, 512}) {
                    if (f == Family::n && blocks == 64) continue;
                    for (int tile : {8, 16, 32, 64, 128, 256})
                        for (int a : {1, 2, 4})
                            for (int x : {1, 2, 4}) {
                                // The wave family has no tile to vary, so it goes through the tile
                                // loop once, at 8, and is stored with tile 0. Without this line
                                // each wave instance would appear six times.
                                if (f == Family::wave && tile != 8) continue;
                                // With a = 1 this keeps tiles 8 to 64, with a = 2 also 128, with a
                                // = 4 also 256. For 128 blocks the tile 256 drops out again, which
                                // leaves 4 + 5 + 5 = 14 tile and aVec pairs.
                                if (f != Family::wave && (tile > blocks || tile > 64 * a)) continue;
                                out.push_back({f, tf32, batched, blocks, f == Family::wave ? 0 : tile, a, x});
                            }
                }
    return out;
}

// Operands of one launch: A, x, y per batch entry in one array each, entry b a
// stride further (or reached through pointer arrays in reverse order).
struct Operands {
    int m, n, lda, batch;
    long long strideA, strideX, strideY;
    std::unique_ptr<DeviceArray<float>> A, x, y;
    std::unique_ptr<DeviceArray<float*>> As, xs, ys;
    std::vector<float> yBefore;

    // The leading dimension and the strides exceed the data they span, so each entry is followed
    // by a gap. y is later compared as a whole array, gaps included, so a write outside an entry's
    // outputs shows up as a difference. The added 4, 8 and 12 are multiples of the vector widths
    // 1, 2 and 4, so lda and the strides stay divisible by a width that divides m and the vector
    // lengths.
    Operands(int m_, int n_, int batch_, bool transposed, bool pointers, unsigned seed)
        : m(m_), n(n_), lda(m_ + 4), batch(batch_)
    {
        std::mt19937 rng(seed);
        strideA = static_cast<long long>(lda) * n + 8;
        strideX = (transposed ? m : n) + 12;
        strideY = (transposed ? n : m) + 4;
        auto fill = [&](long long count) {
            auto a = std::make_unique<DeviceArray<float>>(count);
            const std::vector<float> v = order_sensitive_values<float>(count, rng);
            std::copy(v.begin(), v.end(), a->data);
            return a;
        };
        // The 4 extra elements make room for the shift of 4 that fill_params sets: the last entry
        // starts at (batch - 1) * stride + 4 and still ends inside the array.
        A = fill(strideA * batch + 4);
        x = fill(strideX * batch + 4);
        y = fill(strideY * batch + 4);
        yBefore = y->copy();
        // With pointer arrays, entry b lives in storage slot batch - 1 - b. A kernel that walked
        // the storage by stride instead of following the pointers would pair entries with the
        // wrong data. The shift is not part of these pointers; it is passed separately in the
        // launch parameters.
        if (pointers) {
            As = std::make_unique<DeviceArray<float*>>(batch);
            xs = std::make_unique<DeviceArray<float*>>(batch);
            ys = std::make_unique<DeviceArray<float*>>(batch);
            for (int b = 0; b < batch; ++b) {
                (*As)[b] = A->data + (batch - 1 - b) * strideA;
                (*xs)[b] = x->data + (batch - 1 - b) * strideX;
                (*ys)[b] = y->data + (batch - 1 - b) * strideY;
            }
        }
    }

    // Stores the addresses of alpha, beta and the device arrays, so the caller's scalars and this
    // object must outlive the launch. Tests that need other values, such as the split mode ones,
    // overwrite fields after this call.
    void fill_params(GemvLaunchParams& p, const float* alpha, const float* beta) const
    {
        p.M = m, p.N = n;
        p.alpha = alpha, p.beta = beta;
        p.Lda = lda;
        p.Shifta = 4, p.Shiftx = 4, p.Shifty = 4;
        if (As) {
            p.A = As->data, p.x = xs->data, p.y = ys->data;
            p.StrideA = p.Stridex = p.Stridey = 7777;  // not used with pointer arrays
        } else {
            p.A = A->data, p.x = x->data, p.y = y->data;
            p.StrideA = strideA, p.Stridex = strideX, p.Stridey = strideY;
        }
    }

    // The model's view of entry b, on host copies made by the caller. It points into the three
    // vectors, so they must not be resized or destroyed while the entry is in use, and results
    // stored through its y land in yHost.
    Entry<float> entry(int b, const std::vector<float>& aHost, const std::vector<float>& xHost,
                       std::vector<float>& yHost, float alpha, float beta) const
    {
        // Same reversal as in the constructor: with batch 2 and pointer arrays, entry 0 reads and
        // writes slot 1.
        const long long r = As ? batch - 1 - b : b;
        Entry<float> e;
        e.m = m, e.n = n, e.alpha = alpha, e.beta = beta, e.lda = lda;
        e.A = aHost.data() + r * strideA + 4;
        e.x = xHost.data() + r * strideX + 4;
        e.y = yHost.data() + r * strideY + 4;
        return e;
    }
};

// A problem that satisfies the instance's alignment preconditions and covers
// more than one block and a partial step of the reduced dimension.
Operands operands_for(const Instance& i, unsigned seed)
{
    const bool transposed = i.family != Family::n;
    if (i.family == Family::wave) {
        const int W = i.blocks / 64;
        // The output count (2 W + 1) * aVec gives three blocks, the last with a single group of
        // aVec columns. For 256 blocks and aVec 2, W is 4, so there are 18 columns in tiles of 8.
        // The reduced length is 67 * xVec, a multiple of xVec but not of 64 * xVec.
        return Operands(64 * i.xVec + 3 * i.xVec, (2 * W + 1) * i.aVec, 2, true, i.batched, seed);
    }
    // S is how many reduced elements one step of a block takes. For blocks 256, tile 64, aVec 2
    // and xVec 4, L = 32 and S = 8 * 4 = 32. The problem then has 68 outputs, hence two blocks
    // with 4 outputs in the second, and 48 reduced elements: one full step and a half one.
    const int L = i.tileM / i.aVec, S = i.blocks / L * i.xVec;
    const int outputs = i.tileM + 4, reduced = S + 4 * i.xVec;
    return transposed ? Operands(reduced, outputs, 2, true, i.batched, seed)
                      : Operands(outputs, reduced, 2, false, i.batched, seed);
}

// One block per tile of outputs, rounded up, one grid row per batch entry and one grid layer per
// slice. A wave block covers blocks / 64 * aVec columns, so 512 blocks with aVec 4 cover 32. The
// output count must be at least 1.
dim3 grid_for(const Instance& i, const Operands& o, unsigned splits = 1)
{
    const int outputs = i.family == Family::n ? o.m : o.n;
    const int tile = i.family == Family::wave ? i.blocks / 64 * i.aVec : i.tileM;
    return dim3((outputs - 1) / tile + 1, o.batch, splits);
}

void launch(const Instance& i, GemvKernelDescParams& desc, GemvLaunchParams& params, dim3 grid, zqStream_t stream)
{
    KernelLaunchManager::launch_cpp_kernel(KernelLaunchManager::cpp_gemv_launch_map, desc, grid,
                                           dim3(i.blocks, 1, 1), 0, stream, params);
}

// The wave family sends TileM 1 although its Instance holds 0. The value has no effect on which
// wave instance is chosen, as the wave rows of BucketTable show with -7 and 4096.
GemvKernelDescParams descriptor(const Instance& i)
{
    return GemvKernelDescParams(key(i.family), i.batched, i.blocks, i.family == Family::wave ? 1 : i.tileM, i.aVec,
                                i.xVec, R_32F, R_32F, R_32F, i.tf32);
}

// The model's result for every entry of a plain launch.
std::vector<float> plain_model(const Instance& i, const Operands& o, float alpha, float beta)
{
    // A and x are copied after the launch, but y starts from the copy taken at construction,
    // because the device's y already holds the results by now. Callers must sync before reading
    // the device arrays.
    const std::vector<float> aHost = o.A->copy(), xHost = o.x->copy();
    std::vector<float> yHost = o.yBefore;
    const SgemvConfig c{i.blocks, i.tileM, i.aVec, i.xVec, i.tf32};
    for (int b = 0; b < o.batch; ++b) {
        const Entry<float> e = o.entry(b, aHost, xHost, yHost, alpha, beta);
        // The quick return: with alpha 0 and beta 1 the entry keeps its old y, bit for bit, so the
        // model is not run on it at all.
        if (alpha == 0.0f && counts_as_one(beta)) continue;
        // Results go straight into yHost through the entry, and whatever the model does not write
        // keeps its value from before the launch.
        auto out = [&](int k) -> float& { return e.yv(k); };
        if (i.family == Family::wave) {
            sgemv_wave_model(e, c, 0, e.m, false, out);
        } else {
            sgemv_tile_model(e, c, i.family == Family::t, 0, i.family == Family::t ? e.m : e.n, false, out);
        }
    }
    return yHost;
}

TEST(SgemvLaunchers, MapHoldsTheThreeKeys)
{
    for (const char* k : {"sgemvn_kernel", "sgemvt_kernel", "sgemvt_wave_kernel"})
        EXPECT_EQ(KernelLaunchManager::cpp_gemv_launch_map.count(k), 1u) << k;
}

TEST(SgemvLaunchers, EveryInstanceOnceAgainstTheModel)
{
    const std::vector<Instance> instances = all_instances();
    // Guards the enumeration itself. The tile and aVec pairs number 14, 15 and 15 for 128, 256 and
    // 512 blocks, and 12 for 64. Times 3 xVec values and 4 flag combinations that is 44 * 12 = 528
    // for n, 56 * 12 = 672 for t and 4 * 9 * 4 = 144 for wave.
    EXPECT_EQ(instances.size(), 528u + 672u + 144u);
    Handle h;
    unsigned seed = 0;
    for (const Instance& i : instances) {
        SCOPED_TRACE(name_of(i));
        Operands o = operands_for(i, ++seed);
        // seed was already advanced by the operands_for call above, so the third, sixth and so on
        // instance runs with beta 0, the others with a beta that mixes the old y in.
        const float alpha = 1.5f, beta = seed % 3 == 0 ? 0.0f : -0.75f;
        GemvKernelDescParams desc = descriptor(i);
        GemvLaunchParams params;
        o.fill_params(params, &alpha, &beta);
        const dim3 grid = grid_for(i, o);
        zqtest::LaunchTrace trace;
        launch(i, desc, params, grid, h.ctx()->stream);
        h.sync();
        const auto records = trace.records();
        // A fatal assertion, because records[0] is read next. The trace is created inside the
        // loop, so it has to hold just this one launch.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name, name_of(i));
        EXPECT_EQ(records[0].grid.x, grid.x);
        EXPECT_EQ(records[0].block.x, unsigned(i.blocks));
        ASSERT_TRUE(same_values(plain_model(i, o, alpha, beta), o.y->copy()));
    }
}

// A one-block grid leaves the pool's other workers idle: the block spreads its
// rows or columns over them (the last piece partial), and every output keeps
// its bits, also where the last outputs fill only part of the vector their
// results are reduced in.
TEST(SgemvLaunchers, FewLargeBlocksAgainstTheModel)
{
    // The output counts stay just below one tile, and the reduced lengths run over many steps and
    // end in a partial one. In the second row L = 64 and S = 8, so 2051 elements are 256 full
    // steps and 3 more.
    const struct {
        Instance i;
        int outputs, reduced;
    } cases[] = {
        {{Family::n, false, false, 256, 256, 4, 4}, 252, 1036},
        {{Family::n, true, true, 512, 128, 2, 1}, 122, 2051},
        {{Family::t, false, false, 256, 256, 4, 2}, 252, 998},
        {{Family::t, true, true, 512, 64, 1, 4}, 61, 4100},
        {{Family::t, false, false, 256, 32, 1, 2}, 31, 1002},
        {{Family::wave, false, false, 512, 0, 4, 4}, 28, 3004},
    };
    Handle h;
    unsigned seed = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.i));
        const bool transposed = c.i.family != Family::n;
        Operands o = transposed ? Operands(c.reduced, c.outputs, 1, true, c.i.batched, ++seed)
                                : Operands(c.outputs, c.reduced, 1, false, c.i.batched, ++seed);
        const float alpha = -1.25f, beta = 0.5f;
        GemvKernelDescParams desc = descriptor(c.i);
        GemvLaunchParams params;
        o.fill_params(params, &alpha, &beta);
        const dim3 grid = grid_for(c.i, o);
        // Keeps the table honest: an output count above the tile would give a second block and no
        // longer exercise the one-block path.
        ASSERT_EQ(grid.x, 1u);
        launch(c.i, desc, params, grid, h.ctx()->stream);
        h.sync();
        ASSERT_TRUE(same_values(plain_model(c.i, o, alpha, beta), o.y->copy()));
    }
}

// Grids of many row tiles: a worker's run of neighbouring tiles may go as
// one strip of rows (the last tile partial, rows past the vector width), and
// every output keeps its bits, on strided and pointer-array batches. Rows and
// columns are multiples of aVec and xVec, as the instances require.
TEST(SgemvLaunchers, ManyRowTilesAgainstTheModel)
{
    // The row counts are a multiple of the tile plus a remainder: 8 * 300 + 4 rows give a grid of
    // 301 tiles, the last with 4 rows. The remainders 4, 12, 2 and 9 are multiples of their aVec
    // of 4, 4, 2 and 1.
    const struct {
        Instance i;
        int m, n;
    } cases[] = {
        {{Family::n, false, false, 256, 8, 4, 4}, 8 * 300 + 4, 72},
        {{Family::n, true, true, 256, 32, 4, 4}, 32 * 90 + 12, 300},
        {{Family::n, false, true, 128, 128, 2, 1}, 128 * 40 + 2, 41},
        {{Family::n, false, false, 128, 16, 1, 2}, 16 * 200 + 9, 34},
    };
    Handle h;
    unsigned seed = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.i));
        Operands o(c.m, c.n, 2, false, c.i.batched, ++seed);
        const float alpha = 0.75f, beta = seed % 2 == 0 ? 0.0f : 1.5f;
        GemvKernelDescParams desc = descriptor(c.i);
        GemvLaunchParams params;
        o.fill_params(params, &alpha, &beta);
        zqtest::LaunchTrace trace;
        launch(c.i, desc, params, grid_for(c.i, o), h.ctx()->stream);
        h.sync();
        ASSERT_EQ(trace.records().size(), 1u);
        ASSERT_TRUE(same_values(plain_model(c.i, o, alpha, beta), o.y->copy()));
    }
}

// Requested configurations go to the smallest compiled value not below them,
// level by level; a value above the largest, or a shape the compiled set does
// not hold, launches nothing.
TEST(SgemvLaunchers, BucketTable)
{
    struct Row {
        const char* key;
        int blocks, tileM, aVec, xVec;
        bool tf32;
        const char* instance;  // nullptr: nothing launched
    };
    // Each level is rounded on its own and the resulting combination is then looked up, with no
    // retry at a larger level. {300, 200, 2, 2} becomes 512, 256, 2, 2 and is refused since 256
    // exceeds 64 * 2, although aVec 4 would fit. For n, requests up to 64 blocks land on 64, which
    // has no instance; they do not move on to 128. Zero and negative values go to the smallest
    // level.
    const Row kRows[] = {
        {"sgemvn_kernel", 64, 64, 1, 1, false, nullptr},
        {"sgemvn_kernel", 0, 64, 1, 1, false, nullptr},
        {"sgemvn_kernel", -1, 64, 1, 1, false, nullptr},
        {"sgemvn_kernel", 65, 64, 1, 1, false, "sgemvn_kernel<false, 128, 64, 1, 1, int, float, float, float>"},
        {"sgemvn_kernel", 100, 0, 1, 0, false, "sgemvn_kernel<false, 128, 8, 1, 1, int, float, float, float>"},
        {"sgemvn_kernel", 513, 64, 1, 1, false, nullptr},
        {"sgemvn_kernel", 256, -5, 1, 1, false, "sgemvn_kernel<false, 256, 8, 1, 1, int, float, float, float>"},
        {"sgemvn_kernel", 256, 9, 1, 1, false, "sgemvn_kernel<false, 256, 16, 1, 1, int, float, float, float>"},
        {"sgemvn_kernel", 128, 200, 4, 1, false, nullptr},
        {"sgemvn_kernel", 256, 200, 3, 1, false, "sgemvn_kernel<false, 256, 256, 4, 1, int, float, float, float>"},
        {"sgemvn_kernel", 256, 128, 1, 1, false, nullptr},
        {"sgemvn_kernel", 256, 128, 2, 1, false, "sgemvn_kernel<false, 256, 128, 2, 1, int, float, float, float>"},
        {"sgemvn_kernel", 256, 256, 2, 1, false, nullptr},
        {"sgemvn_kernel", 256, 64, 3, 3, false, "sgemvn_kernel<false, 256, 64, 4, 4, int, float, float, float>"},
        {"sgemvn_kernel", 256, 64, 5, 1, false, nullptr},
        {"sgemvn_kernel", 256, 64, 1, 8, false, nullptr},
        {"sgemvn_kernel", 256, 64, 1, 1, true, "sgemvn_kernel<true, 256, 64, 1, 1, int, float, float, float>"},
        {"sgemvt_kernel", 0, -3, 0, 0, false, "sgemvt_kernel<false, 64, 8, 1, 1, int, float, float, float>"},
        {"sgemvt_kernel", 64, 64, 1, 1, false, "sgemvt_kernel<false, 64, 64, 1, 1, int, float, float, float>"},
        {"sgemvt_kernel", 64, 65, 2, 1, false, nullptr},
        {"sgemvt_kernel", 100, 100, 2, 3, false, "sgemvt_kernel<false, 128, 128, 2, 4, int, float, float, float>"},
        {"sgemvt_kernel", 128, 100, 1, 1, false, nullptr},
        {"sgemvt_kernel", 300, 200, 3, 2, false, "sgemvt_kernel<false, 512, 256, 4, 2, int, float, float, float>"},
        {"sgemvt_kernel", 300, 200, 2, 2, false, nullptr},
        {"sgemvt_kernel", 513, 64, 1, 1, false, nullptr},
        {"sgemvt_kernel", 256, 64, 1, 1, true, "sgemvt_kernel<true, 256, 64, 1, 1, int, float, float, float>"},
        {"sgemvt_wave_kernel", 0, -7, 0, 0, false, "sgemvt_wave_kernel<false, 64, 1, 1, int, float, float, float>"},
        {"sgemvt_wave_kernel", 100, 4096, 3, 2, false,
         "sgemvt_wave_kernel<false, 128, 4, 2, int, float, float, float>"},
        {"sgemvt_wave_kernel", 512, 32, 4, 4, true, "sgemvt_wave_kernel<true, 512, 4, 4, int, float, float, float>"},
        {"sgemvt_wave_kernel", 513, 8, 1, 1, false, nullptr},
        {"sgemvt_wave_kernel", 256, 8, 5, 1, false, nullptr},
        {"sgemvt_wave_kernel", 256, 8, 1, 5, false, nullptr},
    };
    Handle h;
    DeviceArray<float> A(64 * 64, 1.0f), x(64, 1.0f), y(64, 0.0f);
    const float alpha = 1.0f, beta = 0.0f;
    for (const Row& row : kRows)
        for (bool tld : {false, true}) {
            SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.blocks) + " " + std::to_string(row.tileM) +
                         " " + std::to_string(row.aVec) + " " + std::to_string(row.xVec));
            GemvKernelDescParams desc(row.key, false, row.blocks, row.tileM, row.aVec, row.xVec, R_32F, R_32F, R_32F,
                                      row.tf32);
            // Runs each row with both values of this flag and expects the same outcome, so it must
            // not take part in choosing the instance.
            desc.TLDaType = tld;
            GemvLaunchParams p;
            p.M = 4, p.N = 4, p.Lda = 4, p.A = A.data, p.x = x.data, p.y = y.data, p.alpha = &alpha, p.beta = &beta;
            // Results are not compared in this test; the launch only has to stay inside the
            // arrays, which are far larger than the 4 by 4 problem.
            p.Stridey = 4;  // the two members of the grid write apart
            // The launch goes out with the caller's geometry, whatever the bucket.
            const dim3 grid(3, 2, 1), block(77, 1, 1);
            zqtest::LaunchTrace trace;
            KernelLaunchManager::launch_cpp_kernel(KernelLaunchManager::cpp_gemv_launch_map, desc, grid, block, 0,
                                                   h.ctx()->stream, p);
            h.sync();
            const auto records = trace.records();
            if (row.instance == nullptr) {
                EXPECT_TRUE(records.empty());
                continue;
            }
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].name, row.instance);
            EXPECT_EQ(records[0].grid.x, 3u);
            EXPECT_EQ(records[0].grid.y, 2u);
            EXPECT_EQ(records[0].block.x, 77u);
        }
}

// Types other than R_32F launch nothing, in either batch form.
TEST(SgemvLaunchers, OnlySinglePrecisionTypes)
{
    Handle h;
    for (const char* k : {"sgemvn_kernel", "sgemvt_kernel", "sgemvt_wave_kernel"})
        for (int which = 0; which < 3; ++which)
            for (bool batched : {false, true}) {
                tovaDataType_t t[3] = {R_32F, R_32F, R_32F};
                // Changes one of the three types at a time, so a launcher that tests only some of
                // them is caught. Blocks 256, TileM 64 and widths 1 are a compiled configuration
                // for each key, which leaves the type as the only ground for refusal. The launch
                // parameters stay at their defaults.
                t[which] = R_16F;
                GemvKernelDescParams desc(k, batched, 256, 64, 1, 1, t[0], t[1], t[2], false);
                GemvLaunchParams p;
                zqtest::LaunchTrace trace;
                KernelLaunchManager::launch_cpp_kernel(KernelLaunchManager::cpp_gemv_launch_map, desc, dim3(1),
                                                       dim3(256), 0, h.ctx()->stream, p);
                EXPECT_TRUE(trace.records().empty()) << k << " " << which;
            }
}

TEST(SgemvLaunchers, RecordsOfAnotherClassThrowBadCast)
{
    zqblas::launch::GemmKernelDescParams gemmDesc("sgemvn_kernel", false, R_32F, R_32F, ZQBLAS_COMPUTE_32F,
                                                  ZQBLASLT_SPLITK_NONE, ZQBLASLT_EPILOGUE_DEFAULT);
    zqblas::launch::GemmLaunchParams gemmParams;
    GemvKernelDescParams desc("sgemvt_kernel", false, 256, 64, 1, 1, R_32F, R_32F, R_32F, false);
    GemvLaunchParams params;
    zqtest::LaunchTrace trace;
    for (const char* k : {"sgemvn_kernel", "sgemvt_kernel", "sgemvt_wave_kernel"}) {
        // Both descriptors get the same key, so each launcher meets both mismatches: first a GEMM
        // descriptor with matching parameters, then a matching descriptor with GEMM parameters.
        // Both must end in std::bad_cast, as a failed dynamic_cast to a reference does, and the
        // stream can be null because no launch follows.
        gemmDesc.KernelName = desc.KernelName = k;
        EXPECT_THROW(KernelLaunchManager::launch_cpp_kernel(KernelLaunchManager::cpp_gemv_launch_map, gemmDesc,
                                                            dim3(1), dim3(256), 0, nullptr, params),
                     std::bad_cast);
        EXPECT_THROW(KernelLaunchManager::launch_cpp_kernel(KernelLaunchManager::cpp_gemv_launch_map, desc, dim3(1),
                                                            dim3(256), 0, nullptr, gemmParams),
                     std::bad_cast);
    }
    EXPECT_TRUE(trace.records().empty());
}

// A refused configuration launches nothing, and alpha and beta are not read:
// here they are null.
TEST(SgemvLaunchers, RefusedConfigurationReadsNoScalars)
{
    Handle h;
    for (const char* k : {"sgemvn_kernel", "sgemvt_kernel", "sgemvt_wave_kernel"}) {
        GemvKernelDescParams desc(k, false, 256, 64, 1, 1, R_32F, R_32F, R_32F, false);
        GemvLaunchParams p;
        zqtest::LaunchTrace trace;
        // The configuration itself is a compiled one, so this injected error is what stops the
        // launch. It is set again for each key and cleared right after the call, so that it does
        // not reach later launches.
        zqtest::injectFault("__zqPushCallConfiguration", zqErrorInvalidValue);
        KernelLaunchManager::launch_cpp_kernel(KernelLaunchManager::cpp_gemv_launch_map, desc, dim3(1), dim3(256), 0,
                                               h.ctx()->stream, p);
        zqtest::clearFaults();
        EXPECT_TRUE(trace.records().empty()) << k;
    }
}

// Split mode: slice z of the reduced dimension (ceil(len / s) rounded up to
// a multiple of 8) writes alpha times its partial sums to y[(b s + z) len + i]
// with no beta and no quick return; pointer arrays have no split mode.
TEST(SgemvLaunchers, SplitModeSlices)
{
    const Instance kSplit[] = {
        {Family::n, false, false, 128, 8, 1, 1},  {Family::n, true, false, 256, 64, 2, 2},
        {Family::t, false, false, 64, 8, 4, 4},   {Family::t, false, false, 256, 64, 1, 1},
        {Family::wave, false, false, 128, 0, 2, 1}, {Family::wave, true, false, 256, 0, 1, 4},
    };
    Handle h;
    for (const Instance& i : kSplit)
        for (int splits : {2, 4, 7})
            for (float alpha : {1.25f, 0.0f}) {
                SCOPED_TRACE(name_of(i) + " splits " + std::to_string(splits));
                const bool transposed = i.family != Family::n;
                // 1025 reduced elements give a chunk of 8 x ceil(1024 / s / 8) and a short last slice.
                const int outputs = i.family == Family::wave ? 3 * (i.blocks / 64) * i.aVec : 12;
                // The reduced length is cut to a multiple of xVec: 1025 for xVec 1, 1024 for 2 and
                // 4. The split count doubles as the random seed.
                Operands o = transposed ? Operands(1025 - 1025 % i.xVec, outputs, 1, true, false, splits)
                                        : Operands(outputs, 1025 - 1025 % i.xVec, 1, false, false, splits);
                const int len = transposed ? o.n : o.m, red = transposed ? o.m : o.n;
                // One run of len results per slice. The fill value -99 makes an element the kernel
                // failed to write stand out against the model's result.
                DeviceArray<float> partials(size_t(len) * splits, -99.0f);
                // Together with the alpha 0 pass, this beta is the case in which a plain launch
                // leaves y alone. Here the slices must still be written, or the -99 values would
                // remain.
                const float beta = 1.0f;
                GemvKernelDescParams desc = descriptor(i);
                GemvLaunchParams p;
                o.fill_params(p, &alpha, &beta);
                // Must come after fill_params, which sets these fields for a plain launch. Split
                // mode ignores the shift and stride of y: partials holds 12 * splits elements, at
                // most 84, so a kernel that applied either value would write far outside it.
                p.y = partials.data, p.Shifty = 12345, p.Stridey = 54321, p.SplitkNum = splits;
                launch(i, desc, p, grid_for(i, o, splits), h.ctx()->stream);
                h.sync();

                std::vector<float> expected(size_t(len) * splits);
                const std::vector<float> aHost = o.A->copy(), xHost = o.x->copy();
                std::vector<float> yHost = o.yBefore;
                const Entry<float> e = o.entry(0, aHost, xHost, yHost, alpha, beta);
                // The same chunk as the kernel's, in integer arithmetic. For 1025 elements and 4
                // splits, 1024 / 4 = 256 and 8 * (256 / 8 + 1) = 264, so the slices hold 264, 264,
                // 264 and 233 elements. For 1024 elements they hold 256 each.
                const int chunk = 8 * (((red - 1) / splits) / 8 + 1);
                const SgemvConfig c{i.blocks, i.tileM, i.aVec, i.xVec, i.tf32};
                for (int z = 0; z < splits; ++z) {
                    // A slice that starts past the end would get length 0 and a start clamped to
                    // the end. With the sizes used here each slice has elements.
                    const int r0 = z * chunk, R = std::max(0, std::min(red - r0, chunk));
                    auto out = [&](int k) -> float& { return expected[size_t(z) * len + k]; };
                    if (i.family == Family::wave) {
                        sgemv_wave_model(e, c, std::min(r0, red), R, true, out);
                    } else {
                        sgemv_tile_model(e, c, transposed, std::min(r0, red), R, true, out);
                    }
                }
                EXPECT_TRUE(same_values(expected, partials.copy()));
                // The original y must come through unchanged, as the partial sums go only to their
                // own array.
                EXPECT_TRUE(same_values(o.yBefore, o.y->copy()));
            }
}

TEST(SgemvLaunchers, PointerArraysHaveNoSplitMode)
{
    Handle h;
    for (Family f : {Family::n, Family::t, Family::wave}) {
        const Instance i{f, false, true, 256, f == Family::wave ? 0 : 64, 1, 1};
        Operands o = operands_for(i, 5);
        const float alpha = 1.0f, beta = 0.0f;
        GemvKernelDescParams desc = descriptor(i);
        GemvLaunchParams p;
        o.fill_params(p, &alpha, &beta);
        // Set after fill_params, with two grid layers to match. With alpha 1 and beta 0 a kernel
        // that ran would replace the old y, so an unchanged y shows that no results were written.
        p.SplitkNum = 2;
        launch(i, desc, p, grid_for(i, o, 2), h.ctx()->stream);
        h.sync();
        EXPECT_TRUE(same_values(o.yBefore, o.y->copy())) << key(f);
    }
}

}  // namespace
}  // namespace gemv_test
