// Definition of the single-precision launcher levels, included only by the
// units that instantiate them (one per level) so that each compiles its own
// kernel instances.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include <zq_launch.h>

#include "gemv/kernels/sgemv_kernels.h"
#include "gemv/launchers/sgemv_level.h"

namespace zqblaslt::gemv_impl {

// The host stub of an instance: its parameters by value, the pushed
// configuration taken back inside.
template <class Ti>
using SgemvStub = int (*)(int, int, float, long long, const Ti*, long long, int, long long, const Ti*, long long,
                          long long, float, long long, Ti*, long long, long long, int);

template <SgemvFamily F, bool Tf32, int Blocks, int TileM, int AVec, int XVec, class Ti>
constexpr auto sgemv_kernel()
{
    if constexpr (F == SgemvFamily::n) {
        return &sgemvn_kernel<Tf32, Blocks, TileM, AVec, XVec, int, float, Ti, Ti>;
    } else if constexpr (F == SgemvFamily::t) {
        return &sgemvt_kernel<Tf32, Blocks, TileM, AVec, XVec, int, float, Ti, Ti>;
    } else {
        return &sgemvt_wave_kernel<Tf32, Blocks, AVec, XVec, int, float, Ti, Ti>;
    }
}

// Entry i of a level's table: TileM 8 << (i / 9), AVecSize 1 << (i / 3 % 3),
// XVecSize 1 << (i % 3); null where nothing is compiled. Naming the instance's
// launch makes it register itself when the library loads.
template <SgemvFamily F, bool Tf32, bool Batched, int Blocks, size_t I>
constexpr auto sgemv_instance_at()
{
    using Ti = std::conditional_t<Batched, float* const, float>;
    [[maybe_unused]] constexpr int TileM = 8 << (I / 9), AVec = 1 << (I / 3 % 3), XVec = 1 << (I % 3);
    if constexpr (F == SgemvFamily::wave ? I < 9 : kTileShape<Blocks, TileM, AVec>) {
        using Kernel = zq::Kernel<sgemv_kernel<F, Tf32, Blocks, TileM, AVec, XVec, Ti>()>;
        static_cast<void>(&Kernel::launch);
        return SgemvStub<Ti>(&Kernel::stub);
    } else {
        return SgemvStub<Ti>(nullptr);
    }
}

template <SgemvFamily F, bool Tf32, bool Batched, int Blocks, size_t... I>
constexpr auto sgemv_instances(std::index_sequence<I...>)
{
    using Ti = std::conditional_t<Batched, float* const, float>;
    return std::array<SgemvStub<Ti>, sizeof...(I)>{sgemv_instance_at<F, Tf32, Batched, Blocks, I>()...};
}

// Pushes the caller's configuration; only when it is accepted are alpha and
// beta read (host memory) and the instance's stub called.
template <class Ti>
void launch_sgemv_instance(SgemvStub<Ti> stub, const zqblas::launch::GemvLaunchParams& p, dim3 grid, dim3 block,
                           unsigned shmem, ZQstream_st* stream)
{
    if (__zqPushCallConfiguration(grid, block, shmem, stream) != 0) return;
    const float alpha = *static_cast<const float*>(p.alpha);
    const float beta = *static_cast<const float*>(p.beta);
    static_cast<void>(stub(p.M, p.N, alpha, p.StrideAlpha, static_cast<const Ti*>(p.A), p.Shifta, p.Lda, p.StrideA,
                           static_cast<const Ti*>(p.x), p.Shiftx, p.Stridex, beta, p.StrideBeta, static_cast<Ti*>(p.y),
                           p.Shifty, p.Stridey, p.SplitkNum));
}

// Bucket of a vector width: 1, 2 or 4 (as 0, 1, 2), -1 above 4.
constexpr int vector_bucket(int v)
{
    return v <= 1 ? 0 : v == 2 ? 1 : v <= 4 ? 2 : -1;
}

// Bucket of TileM: 8 ... 256 (as 0 ... 5), -1 above 256.
constexpr int tile_bucket(int v)
{
    for (int i = 0; i < 6; ++i)
        if (v <= (8 << i)) return i;
    return -1;
}

template <SgemvFamily F, bool Tf32, bool Batched, int Blocks>
void launch_sgemv_level_of(const zqblas::launch::GemvKernelDescParams& d, const zqblas::launch::GemvLaunchParams& p,
                           dim3 grid, dim3 block, unsigned shmem, ZQstream_st* stream)
{
    static constexpr auto kInstances = sgemv_instances<F, Tf32, Batched, Blocks>(std::make_index_sequence<54>{});
    int tile = 0;
    if constexpr (F != SgemvFamily::wave) {
        tile = tile_bucket(d.TileM);
        if (tile < 0 || (8 << tile) > Blocks) return;
    }
    const int a = vector_bucket(d.AVecSize);
    if (a < 0) return;
    if (F != SgemvFamily::wave && (8 << tile) > 64 * (1 << a)) return;  // never raised to fit
    const int x = vector_bucket(d.XVecSize);
    if (x < 0) return;
    using Ti = std::conditional_t<Batched, float* const, float>;
    if (const SgemvStub<Ti> stub = kInstances[(tile * 3 + a) * 3 + x])
        launch_sgemv_instance<Ti>(stub, p, grid, block, shmem, stream);
}

template <class Level>
struct SgemvLevelTraits;
template <SgemvFamily F, bool Tf32, bool Batched, int Blocks>
struct SgemvLevelTraits<SgemvLevel<F, Tf32, Batched, Blocks>> {
    static void launch(const zqblas::launch::GemvKernelDescParams& d, const zqblas::launch::GemvLaunchParams& p,
                       dim3 grid, dim3 block, unsigned shmem, ZQstream_st* stream)
    {
        launch_sgemv_level_of<F, Tf32, Batched, Blocks>(d, p, grid, block, shmem, stream);
    }
};

template <class Level>
void launch_sgemv_level(const zqblas::launch::GemvKernelDescParams& desc,
                        const zqblas::launch::GemvLaunchParams& params, dim3 grid, dim3 block, unsigned shmem,
                        ZQstream_st* stream)
{
    SgemvLevelTraits<Level>::launch(desc, params, grid, block, shmem, stream);
}

}  // namespace zqblaslt::gemv
