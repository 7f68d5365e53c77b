// The tile of the 8-bit kernels: products of int8 values summed in 32 bits.
// The sums wrap modulo 2^32 (unsigned arithmetic), so their order, and the
// device's split of every K tile over four waves, change nothing.
#include "gemm/unaligned/unaligned_tile.h"
#include "gemm/unaligned/unaligned_tile_kit.h"

namespace zqblas::unaligned {

using namespace kit;

void int_tile(const InstanceTraits& t, const RecordView& r, const TileJob& job) {
    constexpr int KT = kMaxKTile;
    IntScratch& w = int_scratch();
    const TileSources<signed char> src = tile_sources<signed char>(t, job);
    std::fill(w.acc, w.acc + kTile * kTile, 0u);
    for (int k0 = 0; k0 < job.k; k0 += KT) {
        const int kr = std::min(KT, job.k - k0);
        pack_x<I8In, KT>(w.X, src.x, k0, kr);
        const YLayout yl = pack_y<I8In, KT>(w.Y, src.y, k0, kr);
        accumulate_wrapping(w.X, w.Y, yl, w.acc);
    }

    const int rows = rows_written(t, job), cols = src.cols;
    const auto sum = [&](int i, int j) { return src.swapped ? w.acc[i * kTile + j] : w.acc[j * kTile + i]; };
    if (t.c == R_32I) {
        // int32 output: alpha * sum + beta * C, wrapping.
        const int32_t* C = reinterpret_cast<const int32_t*>(job.C);
        int32_t* D = reinterpret_cast<int32_t*>(job.D);
        const auto alpha = static_cast<uint32_t>(r.alpha_i), beta = static_cast<uint32_t>(r.beta_i);
        for (int j = 0; j < cols; ++j) {
            const long long col = job.n0 + j;
            for (int i = 0; i < rows; ++i) {
                uint32_t value = alpha * sum(i, j);
                if (!r.beta_zero) value += beta * static_cast<uint32_t>(C[job.m0 + i + col * job.ldc]);
                D[job.m0 + i + col * job.ldd] = static_cast<int32_t>(value);
            }
        }
        return;
    }
    // float output: the int32 sum converted to float first (nearest even).
    FloatScratch& f = float_scratch();
    for (int e = 0; e < kTile * kTile; ++e) f.sum[e] = static_cast<float>(static_cast<int32_t>(w.acc[e]));
    write_float_tile(f.sum, src.swapped, t.c, job, r, rows, cols);
}

}  // namespace zqblas::unaligned
