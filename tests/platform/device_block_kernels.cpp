// Whole kernels written against the block model: a tiled matrix multiply with
// shared memory and barriers, a block reduction through wave shuffles, and
// threads that leave early.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "device_run_blocks.h"
#include "zq_device.h"

namespace {

constexpr unsigned kTile = 16;

// C (m x n) = A (m x k) * B (k x n), row-major; block (16, 16), one thread per C element.
void tiled_matmul(zq::Block& b, const float* A, const float* B, float* C, int m, int n, int k) {
    // Two 16 x 16 float tiles, 2048 bytes of shared memory per block.
    struct Tiles {
        float a[kTile][kTile];
        float b[kTile][kTile];
    };
    auto& s = b.shared<Tiles>();
    // Kept outside the lambdas because each thread's sum has to survive from one for_each_thread
    // phase to the next.
    zq::PerThread<float> acc;
    b.for_each_thread([&](zq::ThreadIndex t) { acc[t] = 0.0f; });
    const int row0 = int(b.blockIdx.y * kTile), col0 = int(b.blockIdx.x * kTile);
    // Walks the inner dimension a tile at a time. For k = 50, k0 takes 0, 16, 32 and 48, and the
    // last round has 2 real columns and 14 of padding.
    for (int k0 = 0; k0 < k; k0 += int(kTile)) {
        b.for_each_thread([&](zq::ThreadIndex t) {
            const int r = row0 + int(t.y), c = col0 + int(t.x);
            const int ka = k0 + int(t.x), kb = k0 + int(t.y);
            // Places outside the matrices are set to zero, not skipped: the sum below always
            // covers 16 terms, and the tile still holds the values of the round before.
            s.a[t.y][t.x] = (r < m && ka < k) ? A[size_t(r) * k + ka] : 0.0f;
            s.b[t.y][t.x] = (kb < k && c < n) ? B[size_t(kb) * n + c] : 0.0f;
        });
        // A thread multiplies a row and a column that other threads loaded, so the whole tile must
        // be in place first.
        b.barrier();
        b.for_each_thread([&](zq::ThreadIndex t) {
            for (unsigned kk = 0; kk < kTile; ++kk) acc[t] += s.a[t.y][kk] * s.b[kk][t.x];
        });
        // Keeps the next round from overwriting tiles that are still being read.
        b.barrier();
    }
    b.for_each_thread([&](zq::ThreadIndex t) {
        const int r = row0 + int(t.y), c = col0 + int(t.x);
        // Blocks at the edge have threads without an element: 37 rows take three blocks, 48 rows,
        // and rows 37 to 47 must not be written.
        if (r < m && c < n) C[size_t(r) * n + c] = acc[t];
    });
}

// out[blockIdx.x] = sum of x[i] over the block's grid-stride share; any block size.
void block_sum(zq::Block& b, const double* x, double* out, int n) {
    // One slot per wave, sized for the largest block, so any block size fits.
    auto& partial = b.shared<double[zq::kMaxBlockThreads / zq::kWaveSize]>();
    b.for_each_wave([&](zq::Wave w) {
        zq::Lanes<double> v = zq::Lanes<double>::splat(0.0);
        for (unsigned l = 0; l < zq::kWaveSize; ++l) {
            // The last wave may be part full: with 100 threads it has 36 active lanes. The others
            // keep 0 and add nothing to the fold.
            if (!w.active(l)) continue;
            // With 40 threads and 3 blocks, thread 2 of block 1 starts at 42 and steps by 120: 42,
            // 162, 282.
            for (int i = int(b.blockIdx.x * b.num_threads() + w.first_thread() + l); i < n;
                 i += int(b.gridDim.x * b.num_threads()))
                v[l] += x[i];
        }
        // Folds the wave into lane 0. After d = 32 lane 0 holds lanes 0 and 32, after d = 16 also
        // 16 and 48, and after d = 1 all 64. Lanes without a partner get their own value back and
        // count it twice, but the later steps towards lane 0 never read those lanes.
        for (unsigned d = 32; d >= 1; d /= 2) {
            const zq::Lanes<double> up = zq::shfl_down(v, d);
            for (unsigned l = 0; l < zq::kWaveSize; ++l) v[l] += up[l];
        }
        partial[w.index] = v[0];
    });
    // Every wave must have stored its partial sum before the block adds them up.
    b.barrier();
    double total = 0;
    for (unsigned w = 0; w < b.num_waves(); ++w) total += partial[w];
    out[b.blockIdx.x] = total;
}

// Threads with an odd linear index leave at once; the rest count the live
// threads after a barrier and each records its coordinates.
void early_exit(zq::Block& b, unsigned* live_after_barrier, unsigned* coords) {
    b.for_each_thread([&](zq::ThreadIndex t) {
        if (t.linear % 2) b.exit(t);
    });
    b.barrier();
    b.for_each_thread([&](zq::ThreadIndex t) {
        // Threads that left are skipped in this phase, so their slots keep what the caller put
        // there. Eight bits per coordinate suffice for sizes up to 256.
        coords[t.linear] = t.x | (t.y << 8) | (t.z << 16);
    });
    *live_after_barrier = b.live_threads();
}

}  // namespace

TEST(DeviceBlockKernels, TiledMatmulMatchesPlainLoop) {
    struct Case { int m, n, k; };
    // The sizes cover one exact tile, no dimension a multiple of 16, a single row, and an inner
    // dimension of 1.
    for (const Case c : {Case{16, 16, 16}, Case{37, 21, 50}, Case{1, 33, 7}, Case{64, 48, 1}}) {
        std::vector<float> A(size_t(c.m) * c.k), B(size_t(c.k) * c.n), C(size_t(c.m) * c.n, -1.0f);
        // A lies in -5..5 and B in -6..6, so a sum of 50 products stays within 1500, far below the
        // 2^24 up to which float holds every integer.
        for (size_t i = 0; i < A.size(); ++i) A[i] = float(int(i * 7 % 11) - 5);
        for (size_t i = 0; i < B.size(); ++i) B[i] = float(int(i * 5 % 13) - 6);
        // Rounds up, with x over columns and y over rows: n = 21 gives 2 blocks and m = 37 gives
        // 3.
        const dim3 grid((c.n + kTile - 1) / kTile, (c.m + kTile - 1) / kTile);
        run_blocks<tiled_matmul>(grid, dim3(kTile, kTile), 0, static_cast<const float*>(A.data()),
                                 static_cast<const float*>(B.data()), C.data(), c.m, c.n, c.k);
        for (int r = 0; r < c.m; ++r)
            for (int col = 0; col < c.n; ++col) {
                double ref = 0;  // small integers: every partial sum is exact in float
                for (int kk = 0; kk < c.k; ++kk) ref += double(A[size_t(r) * c.k + kk]) * B[size_t(kk) * c.n + col];
                ASSERT_EQ(C[size_t(r) * c.n + col], ref) << c.m << "x" << c.n << "x" << c.k << " at " << r << "," << col;
            }
    }
}

TEST(DeviceBlockKernels, WaveShuffleBlockReduction) {
    const int n = 5000;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = double(i % 97) - 40.0;
    // These give a wave with one lane, a part wave, a full wave, a full and a part wave, and then
    // 4 and 16 full waves.
    for (unsigned threads : {1u, 40u, 64u, 100u, 256u, 1024u}) {
        const unsigned blocks = 3;
        std::vector<double> out(blocks, 0.0);
        run_blocks<block_sum>(dim3(blocks), dim3(threads), 0, static_cast<const double*>(x.data()), out.data(), n);
        for (unsigned blk = 0; blk < blocks; ++blk) {
            double ref = 0;
            // Runs of threads elements are dealt to the blocks in turn: with 40 threads, i = 130
            // is in run 3, which goes to block 0.
            for (int i = 0; i < n; ++i)
                if ((i / int(threads)) % int(blocks) == int(blk)) ref += x[i];
            EXPECT_EQ(out[blk], ref) << threads << " threads, block " << blk;
        }
    }
}

TEST(DeviceBlockKernels, ThreadsThatLeftDoNotCountAndCoordinatesAreXFastest) {
    const dim3 block(5, 3, 2);
    unsigned live = 0;
    std::vector<unsigned> coords(30, ~0u);
    run_blocks<early_exit>(dim3(1), block, 0, &live, coords.data());
    EXPECT_EQ(live, 15u);
    // x moves fastest: (2, 1, 1) has linear index 2 + 5 * (1 + 3 * 1) = 22, which is even, so its
    // coordinates are recorded.
    for (unsigned z = 0, linear = 0; z < 2; ++z)
        for (unsigned y = 0; y < 3; ++y)
            for (unsigned x = 0; x < 5; ++x, ++linear)
                EXPECT_EQ(coords[linear], linear % 2 ? ~0u : (x | (y << 8) | (z << 16))) << linear;
}
