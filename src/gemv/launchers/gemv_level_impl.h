// Definition of the tuned GEMV launcher levels, included only by the units
// that instantiate them so that each compiles its own kernel instances.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include <zq_launch.h>

#include "gemv/kernels/tuned_kernels.h"
#include "gemv/launchers/gemv_level.h"
#include "launch/launch_outcome.h"

namespace zqblaslt::gemv_impl {

// The kernel of a family for one block size, TileM, AVecSize and XVecSize.
template <class Family>
struct TunedKernelOf;

template <GemvKind K, bool Tf32, bool Batched, int Blocks>
struct TunedKernelOf<SgemvFamily<K, Tf32, Batched, Blocks>> {
    using F = SgemvFamily<K, Tf32, Batched, Blocks>;
    template <int B, int TileM, int AVec, int XVec>
    static constexpr auto at()
    {
        using Ti = typename F::Ti;
        if constexpr (K == GemvKind::n) {
            return &sgemvn_kernel<Tf32, B, TileM, AVec, XVec, int, float, Ti, Ti>;
        } else if constexpr (K == GemvKind::t) {
            return &sgemvt_kernel<Tf32, B, TileM, AVec, XVec, int, float, Ti, Ti>;
        } else {
            return &sgemvt_wave_kernel<Tf32, B, AVec, XVec, int, float, Ti, Ti>;
        }
    }
};

template <GemvKind K, class Tscal, class Ti, class To, int Blocks>
struct TunedKernelOf<B16gemvFamily<K, Tscal, Ti, To, Blocks>> {
    template <int B, int TileM, int AVec, int XVec>
    static constexpr auto at()
    {
        if constexpr (K == GemvKind::n) {
            return &b16gemvn_kernel<TileM, AVec, XVec, int, Tscal, Ti, To>;
        } else if constexpr (K == GemvKind::rowdb) {
            return &b16gemvn_row_double_buffer_kernel<TileM, AVec, XVec, int, Tscal, Ti, To>;
        } else if constexpr (K == GemvKind::t) {
            return &b16gemvt_kernel<B, TileM, AVec, XVec, int, Tscal, Ti, To>;
        } else {
            return &b16gemvt_wave_kernel<B, AVec, XVec, int, Tscal, Ti, To>;
        }
    }
};

// The host stub of an instance: its parameters by value, the pushed
// configuration taken back inside.
template <class F>
using TunedStub = int (*)(int, int, typename F::Tscal, long long, const typename F::Ti*, long long, int, long long,
                          const typename F::Ti*, long long, long long, typename F::Tscal, long long, typename F::To*,
                          long long, long long, int);

// Whether a shape is compiled: TileM neither above the block nor above 64
// lanes of AVecSize outputs; the row double-buffered kernels take AVecSize 2
// to 8 (4 to 8 with TileM 256); the wave kernels every vector width.
template <GemvKind K, int Blocks, int TileM, int AVec>
inline constexpr bool kCompiledShape = K == GemvKind::wave    ? true
                                       : K == GemvKind::rowdb ? AVec >= 2 && (TileM < 256 || AVec >= 4)
                                                              : TileM <= Blocks && TileM <= 64 * AVec;

// Entry i of a level's table, with V vector widths: TileM 8 << (i / V^2) (the
// wave family: block size 64 << (i / V^2)), AVecSize 1 << (i / V % V),
// XVecSize 1 << (i % V); null where nothing is compiled. Naming the
// instance's launch makes it register itself when the library loads.
template <class F, size_t I>
constexpr auto tuned_instance_at()
{
    constexpr int V = F::vectorBuckets;
    constexpr bool kWave = F::kind == GemvKind::wave;
    [[maybe_unused]] constexpr int TileM = kWave ? 0 : 8 << (I / (V * V));
    [[maybe_unused]] constexpr int AVec = 1 << (I / V % V), XVec = 1 << (I % V);
    [[maybe_unused]] constexpr int B = kWave ? 64 << (I / (V * V)) : F::blocks;
    if constexpr ((!kWave || I < 4 * V * V) && kCompiledShape<F::kind, B, TileM, AVec>) {
        using Kernel = zq::Kernel<TunedKernelOf<F>::template at<B, TileM, AVec, XVec>()>;
        static_cast<void>(&Kernel::launch);
        return TunedStub<F>(&Kernel::stub);
    } else {
        return TunedStub<F>(nullptr);
    }
}

template <class F, size_t... I>
constexpr auto tuned_instances(std::index_sequence<I...>)
{
    return std::array<TunedStub<F>, sizeof...(I)>{tuned_instance_at<F, I>()...};
}

// Bucket of a vector width: 1, 2, 4 ... (as 0, 1, 2 ...), -1 above the
// widest of `buckets`; zero and negative values take the smallest.
constexpr int tuned_vector_bucket(int v, int buckets)
{
    for (int i = 0; i < buckets; ++i)
        if (v <= (1 << i)) return i;
    return -1;
}

// Bucket of TileM: 8 ... 256 (as 0 ... 5), -1 above 256.
constexpr int tuned_tile_bucket(int v)
{
    for (int i = 0; i < 6; ++i)
        if (v <= (8 << i)) return i;
    return -1;
}

// Bucket of a block size: 64 ... 512 (as 0 ... 3), -1 above 512.
constexpr int tuned_blocks_bucket(int v)
{
    for (int i = 0; i < 4; ++i)
        if (v <= (64 << i)) return i;
    return -1;
}

template <class F>
void GemvLevel<F>::launch(const zqblas::launch::GemvKernelDescParams& d, const zqblas::launch::GemvLaunchParams& p,
                          dim3 grid, dim3 block, unsigned shmem, ZQstream_st* stream)
{
    constexpr int V = F::vectorBuckets;
    constexpr bool kWave = F::kind == GemvKind::wave;
    static constexpr auto kInstances = tuned_instances<F>(std::make_index_sequence<6 * V * V>{});
    int tile = 0;  // the wave family's first level: its block size
    if constexpr (kWave) {
        tile = tuned_blocks_bucket(d.Blocks);
        if (tile < 0) return;
    } else {
        tile = tuned_tile_bucket(d.TileM);
        if (tile < 0 || (8 << tile) > F::blocks) return;
    }
    const int a = tuned_vector_bucket(d.AVecSize, V);
    // AVecSize is never raised to make the tile fit.
    if (a < 0 || (!kWave && (8 << tile) > 64 * (1 << a))) return;
    const int x = tuned_vector_bucket(d.XVecSize, V);
    if (x < 0) return;
    const TunedStub<F> stub = kInstances[(tile * V + a) * V + x];
    if (stub == nullptr) return;
    // A refused configuration or launch is the caller's answer (LaunchOutcome).
    if (const unsigned refused = __zqPushCallConfiguration(grid, block, shmem, stream)) {
        zqblas::launch::LaunchOutcome::record(static_cast<int>(refused));
        return;
    }
    // Only an accepted configuration reads the scalars: their bytes as they
    // are (a half is not converted on the host).
    typename F::Tscal alpha, beta;
    std::memcpy(&alpha, p.alpha, sizeof(alpha));
    std::memcpy(&beta, p.beta, sizeof(beta));
    using Ti = typename F::Ti;
    using To = typename F::To;
    zqblas::launch::LaunchOutcome::record(stub(p.M, p.N, alpha, p.StrideAlpha, static_cast<const Ti*>(p.A), p.Shifta,
                                               p.Lda, p.StrideA, static_cast<const Ti*>(p.x), p.Shiftx, p.Stridex,
                                               beta, p.StrideBeta, static_cast<To*>(p.y), p.Shifty, p.Stridey,
                                               p.SplitkNum));
}

}  // namespace zqblaslt::gemv_impl
