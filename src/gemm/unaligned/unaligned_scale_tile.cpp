// The tile of the block-scaled fp8 kernels (A transposed, B not).
//
// Every K tile of 256 values is split over the four waves, wave w taking the 64
// values from 64w, which lie in one k block of 128 (kb = 2 * tile + w / 2). A
// wave forms p, the product of its 64 values, as four chained half-precision
// steps from zero (step s: lane quarter q's values 64w + 16q + 4s + 0..3, in
// quarter order, one rounding per product), then adds sB * (sA * p) to its
// accumulator, in that order. The four waves' accumulators are added as
// (P0 + P2) + (P1 + P3).
#include <array>

#include "gemm/unaligned/unaligned_tile.h"
#include "gemm/unaligned/unaligned_tile_kit.h"

namespace zqblas::unaligned {

namespace {

using namespace kit;

constexpr int KT = kMaxKTile;
constexpr int kBlock = 128;  // k values per scale factor

constexpr std::array<int16_t, KT> order_fp8() {
    std::array<int16_t, KT> o{};
    for (int w = 0; w < 4; ++w)
        for (int s = 0; s < 4; ++s)
            for (int q = 0; q < 4; ++q)
                for (int j = 0; j < 4; ++j) o[w * 64 + s * 16 + q * 4 + j] = int16_t(64 * w + 16 * q + 4 * s + j);
    return o;
}
constexpr std::array<int16_t, KT> kOrderFp8 = order_fp8();

}  // namespace

void scale_tile(const InstanceTraits& t, const RecordView& r, const TileJob& job, const ScaleJob& sj) {
    FloatScratch& w = float_scratch();
    const TileSources<__tova_fp8_e4m3> src = tile_sources<__tova_fp8_e4m3>(t, job);
    // k blocks of this problem; factors of blocks at or past them are 0 and
    // never read. A 2D1D row block's run of factors is padded to a multiple of 4.
    const int blocks = job.k > 0 ? (job.k + kBlock - 1) / kBlock : 0;
    const long long pitch2d = 4LL * ((blocks + 3) / 4);
    std::fill(&w.acc[0][0], &w.acc[0][0] + 4 * kTile * kTile, 0.0f);
    float sa[kTile], sb[kTile];
    for (int k0 = 0, tile = 0; k0 < job.k; k0 += KT, ++tile) {
        const int kr = std::min(KT, job.k - k0);
        pack_x<Fp8In, KT>(w.X, src.x, k0, kr);
        const YLayout yl = pack_y<Fp8In, KT>(w.Y, src.y, k0, kr);
        std::fill(&w.part[0][0], &w.part[0][0] + 4 * kTile * kTile, 0.0f);
        accumulate(w.X, w.Y, yl, &w.part[0][0], KT, kOrderFp8.data(), Fp8In::exact);
        for (int wave = 0; wave < 4; ++wave) {
            const int kb = 2 * tile + wave / 2;
            const bool inside = kb < blocks;
            for (int i = 0; i < kTile; ++i) {
                const long long row = job.m0 + i;
                float f = 0.0f;
                if (inside && i < src.rows)
                    f = sj.mode_a == ZQBLASLT_MATMUL_MATRIX_SCALE_BLK128x128_32F ? sj.A[(row / 128) * pitch2d + kb]
                                                                                 : sj.A[kb * static_cast<long long>(job.m) + row];
                sa[i] = f;
            }
            for (int j = 0; j < kTile; ++j)
                sb[j] = inside && j < src.cols ? sj.B[kb * static_cast<long long>(job.n) + job.n0 + j] : 0.0f;
            float* acc = w.acc[wave];
            const float* p = w.part[wave];
            for (int j = 0; j < kTile; ++j)
                for (int i = 0; i < kTile; ++i) {
                    const float scaled = sb[j] * (sa[i] * p[j * kTile + i]);
                    acc[j * kTile + i] = acc[j * kTile + i] + scaled;
                }
        }
    }
    for (int e = 0; e < kTile * kTile; ++e) w.sum[e] = (w.acc[0][e] + w.acc[2][e]) + (w.acc[1][e] + w.acc[3][e]);
    write_float_tile(w.sum, false, t.c, job, r, rows_written(t, job), src.cols);
}

}  // namespace zqblas::unaligned
