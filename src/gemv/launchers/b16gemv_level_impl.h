// Definition of the 16-bit GEMV launcher levels, included only by the units
// that instantiate them (one per level) so that each compiles its own kernel
// instances.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include <zq_launch.h>

#include "gemv/kernels/b16gemv_kernels.h"
#include "gemv/launchers/b16gemv_level.h"

namespace zqblaslt::gemv_impl {

// The host stub of an instance: its parameters by value, the pushed
// configuration taken back inside.
template <class Tscal, class Ti, class To>
using B16Stub = int (*)(int, int, Tscal, long long, const Ti*, long long, int, long long, const Ti*, long long,
                        long long, Tscal, long long, To*, long long, long long, int);

template <B16Family F, int Blocks, int TileM, int AVec, int XVec, class Tscal, class Ti, class To>
constexpr auto b16_kernel()
{
    if constexpr (F == B16Family::n) {
        return &b16gemvn_kernel<TileM, AVec, XVec, int, Tscal, Ti, To>;
    } else if constexpr (F == B16Family::rowdb) {
        return &b16gemvn_row_double_buffer_kernel<TileM, AVec, XVec, int, Tscal, Ti, To>;
    } else if constexpr (F == B16Family::t) {
        return &b16gemvt_kernel<Blocks, TileM, AVec, XVec, int, Tscal, Ti, To>;
    } else {
        return &b16gemvt_wave_kernel<Blocks, AVec, XVec, int, Tscal, Ti, To>;
    }
}

// Entry i of a level's table: TileM 8 << (i / 16) (the wave family: block
// size 64 << (i / 16)), AVecSize 1 << (i / 4 % 4), XVecSize 1 << (i % 4); null
// where nothing is compiled (TileM above the block or above 64 * AVecSize).
// Naming the instance's launch makes it register itself when the library loads.
template <B16Family F, class Tscal, class Ti, class To, int Blocks, size_t I>
constexpr auto b16_instance_at()
{
    constexpr bool kWave = F == B16Family::wave;
    [[maybe_unused]] constexpr int TileM = kWave ? 0 : 8 << (I / 16), AVec = 1 << (I / 4 % 4), XVec = 1 << (I % 4);
    [[maybe_unused]] constexpr int B = kWave ? 64 << (I / 16) : Blocks;
    // The row double-buffered family: AVecSize 2 to 8, 4 to 8 with TileM 256.
    constexpr bool kRowDb = F == B16Family::rowdb;
    if constexpr (kWave       ? I < 64
                  : kRowDb    ? AVec >= 2 && (TileM < 256 || AVec >= 4)
                              : TileM <= Blocks && TileM <= 64 * AVec) {
        using Kernel = zq::Kernel<b16_kernel<F, B, TileM, AVec, XVec, Tscal, Ti, To>()>;
        static_cast<void>(&Kernel::launch);
        return B16Stub<Tscal, Ti, To>(&Kernel::stub);
    } else {
        return B16Stub<Tscal, Ti, To>(nullptr);
    }
}

template <B16Family F, class Tscal, class Ti, class To, int Blocks, size_t... I>
constexpr auto b16_instances(std::index_sequence<I...>)
{
    return std::array<B16Stub<Tscal, Ti, To>, sizeof...(I)>{b16_instance_at<F, Tscal, Ti, To, Blocks, I>()...};
}

// Bucket of a vector width: 1, 2, 4 or 8 (as 0 ... 3), -1 above 8; zero and
// negative values take the smallest.
constexpr int b16_vector_bucket(int v)
{
    return v <= 1 ? 0 : v == 2 ? 1 : v <= 4 ? 2 : v <= 8 ? 3 : -1;
}

// Bucket of TileM: 8 ... 256 (as 0 ... 5), -1 above 256.
constexpr int b16_tile_bucket(int v)
{
    for (int i = 0; i < 6; ++i)
        if (v <= (8 << i)) return i;
    return -1;
}

// Bucket of a block size: 64 ... 512 (as 0 ... 3), -1 above 512.
constexpr int b16_blocks_bucket(int v)
{
    for (int i = 0; i < 4; ++i)
        if (v <= (64 << i)) return i;
    return -1;
}

template <class Level>
struct B16LevelTraits;
template <B16Family F, class Tscal, class Ti, class To, int Blocks>
struct B16LevelTraits<B16Level<F, Tscal, Ti, To, Blocks>> {
    static void launch(const zqblas::launch::GemvKernelDescParams& d, const zqblas::launch::GemvLaunchParams& p,
                       dim3 grid, dim3 block, unsigned shmem, ZQstream_st* stream)
    {
        static constexpr auto kInstances = b16_instances<F, Tscal, Ti, To, Blocks>(std::make_index_sequence<96>{});
        int tile = 0;  // the wave family's first level: its block size
        if constexpr (F == B16Family::wave) {
            tile = b16_blocks_bucket(d.Blocks);
            if (tile < 0) return;
        } else {
            tile = b16_tile_bucket(d.TileM);
            if (tile < 0 || (8 << tile) > Blocks) return;
        }
        const int a = b16_vector_bucket(d.AVecSize);
        // AVecSize is never raised to make the tile fit.
        if (a < 0 || (F != B16Family::wave && (8 << tile) > 64 * (1 << a))) return;
        const int x = b16_vector_bucket(d.XVecSize);
        if (x < 0) return;
        const B16Stub<Tscal, Ti, To> stub = kInstances[(tile * 4 + a) * 4 + x];
        if (stub == nullptr || __zqPushCallConfiguration(grid, block, shmem, stream) != 0) return;
        // Only an accepted configuration reads the scalars: their bytes as
        // they are (a half is not converted on the host).
        Tscal alpha, beta;
        std::memcpy(&alpha, p.alpha, sizeof(Tscal));
        std::memcpy(&beta, p.beta, sizeof(Tscal));
        static_cast<void>(stub(p.M, p.N, alpha, p.StrideAlpha, static_cast<const Ti*>(p.A), p.Shifta, p.Lda,
                               p.StrideA, static_cast<const Ti*>(p.x), p.Shiftx, p.Stridex, beta, p.StrideBeta,
                               static_cast<To*>(p.y), p.Shifty, p.Stridey, p.SplitkNum));
    }
};

template <class Level>
void launch_b16gemv_level(const zqblas::launch::GemvKernelDescParams& desc,
                          const zqblas::launch::GemvLaunchParams& params, dim3 grid, dim3 block, unsigned shmem,
                          ZQstream_st* stream)
{
    B16LevelTraits<Level>::launch(desc, params, grid, block, shmem, stream);
}

}  // namespace zqblaslt::gemv_impl
