// The float-accumulating tile of the 16-bit and single-precision kernels.
//
// On the device every one of the block's four waves sums its own share of each
// K tile into a partial 64 x 64 tile, one matrix step after another, and the
// four partials are added at the end as (P0 + P2) + (P1 + P3). Every partial
// element is a chain of fused multiply-adds over the wave's k positions in a
// fixed order: tiles ascending, the steps of a tile in turn, inside a step the
// lanes' positions by quarter. Here each K tile is packed once, in its natural
// k order, and a register-tiled loop walks every wave's positions in that
// order through a table, so each element gets the same chain; positions past
// the k count are packed as zeros, as the device's masked copies leave them.
#include <array>

#include "gemm/unaligned/unaligned_tile.h"
#include "gemm/unaligned/unaligned_tile_kit.h"

namespace zqblas::unaligned {

namespace {

using namespace kit;

// ---------------------------------------------------------------- step orders
// order[p] = a position inside the K tile: wave w's positions are
// order[w * ktile / 4] onwards, in the order its accumulators receive them.
using Order = std::array<int16_t, 128>;

// Within a tile the wave owns the positions `base` (NT: spread by `nt_step`);
// step s gives lane quarter q its positions in turn.
constexpr int kNtStep[4] = {0, 4, 32, 36};

// 16-bit steps (16 x 16 x 16: four k per lane quarter q, k-steps h = 0, 1):
// NN, TN, TT: k = 32w + 8q + 4h + j; NT: k = 64h + 8w + q + {0, 4, 32, 36}[j].
constexpr Order order_b16(bool nt) {
    Order o{};
    for (int w = 0; w < 4; ++w)
        for (int h = 0; h < 2; ++h)
            for (int q = 0; q < 4; ++q)
                for (int j = 0; j < 4; ++j)
                    o[w * 32 + h * 16 + q * 4 + j] =
                        int16_t(nt ? 64 * h + 8 * w + q + kNtStep[j] : 32 * w + 8 * q + 4 * h + j);
    return o;
}

// Single-precision steps (16 x 16 x 4: one k per lane quarter q): call i of a
// tile gives quarter q the lane's i-th position, 16w + 4q + i (NT: 8w + q +
// {0, 4, 32, 36}[i]); the calls of a tile in ascending i.
constexpr Order order_f32(bool nt) {
    Order o{};
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            for (int q = 0; q < 4; ++q)
                o[w * 16 + i * 4 + q] = int16_t(nt ? 8 * w + q + kNtStep[i] : 16 * w + 4 * q + i);
    return o;
}

// tf32 steps (16 x 16 x 8: two k per lane quarter q): call i pairs the lane's
// positions 2i and 2i + 1.
constexpr Order order_tf32(bool nt) {
    Order o{};
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 2; ++i)
            for (int q = 0; q < 4; ++q)
                for (int j = 0; j < 2; ++j) {
                    const int lane_position = 2 * i + j;
                    o[w * 16 + i * 8 + q * 2 + j] =
                        int16_t(nt ? 8 * w + q + kNtStep[lane_position] : 16 * w + 4 * q + lane_position);
                }
    return o;
}

constexpr Order kOrders[3][2] = {{order_b16(false), order_b16(true)},
                                 {order_f32(false), order_f32(true)},
                                 {order_tf32(false), order_tf32(true)}};

template <class P, int KT>
void sum_tile(const InstanceTraits& t, const TileJob& job, const int16_t* order, FloatScratch& w) {
    const TileSources<typename P::Elem> src = tile_sources<typename P::Elem>(t, job);
    std::fill(&w.acc[0][0], &w.acc[0][0] + 4 * kTile * kTile, 0.0f);
    for (int k0 = 0; k0 < job.k; k0 += KT) {
        const int kr = std::min(KT, job.k - k0);
        pack_x<P, KT>(w.X, src.x, k0, kr);
        const YLayout yl = pack_y<P, KT>(w.Y, src.y, k0, kr);
        accumulate(w.X, w.Y, yl, &w.acc[0][0], KT, order, P::exact);
    }
    for (int e = 0; e < kTile * kTile; ++e) w.sum[e] = (w.acc[0][e] + w.acc[2][e]) + (w.acc[1][e] + w.acc[3][e]);
}

}  // namespace

void float_tile(const InstanceTraits& t, const RecordView& r, const TileJob& job) {
    FloatScratch& w = float_scratch();
    const bool nt = t.opA == ZQBLAS_OP_N && t.opB != ZQBLAS_OP_N;
    switch (t.a) {
        case R_16F: sum_tile<HalfIn, 128>(t, job, kOrders[0][nt].data(), w); break;
        case R_16BF: sum_tile<Bf16In, 128>(t, job, kOrders[0][nt].data(), w); break;
        case R_32F:
            // The single-precision kernels alone read the compute type.
            if (r.compute_type == ZQBLAS_COMPUTE_32F_FAST_TF32)
                sum_tile<Tf32In, 64>(t, job, kOrders[2][nt].data(), w);
            else
                sum_tile<F32In, 64>(t, job, kOrders[1][nt].data(), w);
            break;
        default: return;
    }
    const bool swapped = t.opA != ZQBLAS_OP_N && t.opB != ZQBLAS_OP_N;
    write_float_tile(w.sum, swapped, t.c, job, r, rows_written(t, job),
                     static_cast<int>(std::min<long long>(kTile, job.n - job.n0)));
}

}  // namespace zqblas::unaligned
