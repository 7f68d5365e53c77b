// The tuned GEMV launchers: class tests, the form, the type codes and the
// block-size level; the levels (gemv_level.h) do the rest.
#include "gemv/launchers/tuned_launchers.h"

#include <zq_types.h>

#include "gemv/launchers/gemv_level.h"
#include "launch/gemv_launch_params.h"
#include "launch/kernel_launch_manager.h"

namespace zqblaslt::gemv_impl {

namespace {

using zqblas::launch::GemvKernelDescParams;
using zqblas::launch::GemvLaunchParams;

// Bundles a launcher's arguments so that launch_sgemv and launch_b16gemv share one signature and
// can be template arguments of launch_from_map. The descriptor and parameters are held by
// reference, so the bundle must not outlive the launcher call.
struct LaunchArgs {
    const GemvKernelDescParams& d;
    const GemvLaunchParams& p;
    dim3 grid, block;
    unsigned shmem;
    ZQstream_st* stream;
};

// Last step on this side: GemvLevel buckets the remaining sizes, then looks up and calls the
// instance.
template <class Family>
void run_level(const LaunchArgs& a)
{
    GemvLevel<Family>::launch(a.d, a.p, a.grid, a.block, a.shmem, a.stream);
}

// The block-size level of a family of tiles: 64 (not for family n of single
// precision), 128, 256 or 512 threads; nothing above.
template <template <int> class Level, bool Has64>
void run_tile_levels(const LaunchArgs& a)
{
    // Each size is rounded up to the next level: 200 threads run on the 256 level, 600 on none.
    // Zero and negative values count as 64 or less.
    const int blocks = a.d.Blocks;
    if (blocks <= 64) {
        // Without a 64 level this branch is empty, so small sizes launch nothing instead of moving
        // up to 128, and Level<64> is never instantiated.
        if constexpr (Has64) run_level<Level<64>>(a);
    } else if (blocks <= 128) {
        run_level<Level<128>>(a);
    } else if (blocks <= 256) {
        run_level<Level<256>>(a);
    } else if (blocks <= 512) {
        run_level<Level<512>>(a);
    }
}

// ---- single precision: float types only; TF32 and the form pick the level.

template <GemvKind K, bool Tf32, bool Batched>
struct Sgemv {
    // Leaves only the block size open, which lets run_tile_levels take the family as a template
    // over int.
    template <int Blocks>
    using Level = SgemvFamily<K, Tf32, Batched, Blocks>;
    static void run(const LaunchArgs& a)
    {
        // The wave family has one level for all block sizes, marked 0. GemvLevel::launch buckets
        // d.Blocks itself and uses the result as the first index of its table, where the other
        // families use TileM.
        if constexpr (K == GemvKind::wave) {
            run_level<Level<0>>(a);
        } else {
            run_tile_levels<Level, K != GemvKind::n>(a);
        }
    }
};

// One kernel kind for single precision. The run-time flags become template arguments in the order
// Tf32, Batched; type codes other than three floats return without a launch.
template <GemvKind K>
void launch_sgemv(const LaunchArgs& a)
{
    const GemvKernelDescParams& d = a.d;
    if (d.UType != R_32F || d.VType != R_32F || d.WType != R_32F) return;
    if (d.Batched) {
        d.is_tf32 ? Sgemv<K, true, true>::run(a) : Sgemv<K, false, true>::run(a);
    } else {
        d.is_tf32 ? Sgemv<K, true, false>::run(a) : Sgemv<K, false, false>::run(a);
    }
}

// ---- 16 bits: the six type combinations and the form pick the level.

template <GemvKind K, class Tscal, class Ti, class To>
struct B16gemv {
    // As in Sgemv, only the block size stays open; the scalar, input and output types are already
    // fixed by run_b16_types.
    template <int Blocks>
    using Level = B16gemvFamily<K, Tscal, Ti, To, Blocks>;
    static void run(const LaunchArgs& a)
    {
        // The kernels of these two kinds take no block size as a template argument, so a single
        // level serves them and d.Blocks is not consulted. The caller's block still sets the real
        // thread count.
        if constexpr (K == GemvKind::n || K == GemvKind::rowdb) {
            run_level<Level<512>>(a);
        } else if constexpr (K == GemvKind::wave) {
            run_level<Level<0>>(a);
        } else {
            run_tile_levels<Level, true>(a);
        }
    }
};

// The six combinations (scalars, A and x, y) in the order they are tested:
// hhh, shh, shs, sts, stt, hhs. Form: P<T> is T or a const pointer to T.
template <GemvKind K, template <class> class P>
void run_b16_types(const LaunchArgs& a)
{
    // The six triples differ from one another, so at most one test holds and the chain needs no
    // else; a triple outside the list launches nothing. For example, float scalars with bfloat16
    // inputs and float output match only the fourth test.
    const tovaDataType_t u = a.d.UType, v = a.d.VType, w = a.d.WType;
    if (u == R_16F && v == R_16F && w == R_16F) B16gemv<K, __half, P<__half>, P<__half>>::run(a);
    if (u == R_32F && v == R_16F && w == R_16F) B16gemv<K, float, P<__half>, P<__half>>::run(a);
    if (u == R_32F && v == R_16F && w == R_32F) B16gemv<K, float, P<__half>, P<float>>::run(a);
    if (u == R_32F && v == R_16BF && w == R_32F) B16gemv<K, float, P<__tova_bfloat16>, P<float>>::run(a);
    if (u == R_32F && v == R_16BF && w == R_16BF)
        B16gemv<K, float, P<__tova_bfloat16>, P<__tova_bfloat16>>::run(a);
    if (u == R_16F && v == R_16F && w == R_32F) B16gemv<K, __half, P<__half>, P<float>>::run(a);
}

template <class T>
using Strided = T;
// The const sits on the pointer, not on the element. As an output type it makes the stub's y a T*
// const*: the kernel cannot change the pointer array but can write the vectors it points to.
template <class T>
using PerBatch = T* const;

// The form is chosen first, as a template, so that run_b16_types lists the type triples once for
// both forms.
template <GemvKind K>
void launch_b16gemv(const LaunchArgs& a)
{
    if (a.d.Batched) {
        run_b16_types<K, PerBatch>(a);
    } else {
        run_b16_types<K, Strided>(a);
    }
}

// Adapts the map's launcher signature to a typed launch function. Launch is a template argument,
// so each kernel kind gets its own instantiation with the target fixed at compile time.
template <void (*Launch)(const LaunchArgs&)>
void launch_from_map(zqblas::launch::KernelDescParams& desc, dim3 grid, dim3 block, unsigned shmem,
                     ZQstream_st* stream, zqblas::launch::KerenlLaunchParams& params)
{
    const auto& d = dynamic_cast<const GemvKernelDescParams&>(desc);
    const auto& p = dynamic_cast<const GemvLaunchParams&>(params);
    // The temporary lives until Launch returns, which covers the references it holds.
    Launch(LaunchArgs{d, p, grid, block, shmem, stream});
}

}  // namespace

}  // namespace zqblaslt::gemv_impl

namespace zqblas::launch {

// Defines one exported launcher. The using directive stays inside the body, so the names of
// gemv_impl do not spread into zqblas::launch.
#define ZQ_TUNED_GEMV_LAUNCHER(name, launch, kind)                                                                  \
    void launchKernel_##name(KernelDescParams& desc, dim3 grid, dim3 block, unsigned int shmem, ZQstream_st* stream, \
                             KerenlLaunchParams& params)                                                             \
    {                                                                                                                \
        using namespace zqblaslt::gemv_impl;                                                                         \
        launch_from_map<&launch<GemvKind::kind>>(desc, grid, block, shmem, stream, params);                          \
    }
// This line, for example, defines launchKernel_sgemvn_kernel, which calls
// launch_from_map<&launch_sgemv<GemvKind::n>>.
ZQ_TUNED_GEMV_LAUNCHER(sgemvn_kernel, launch_sgemv, n)
ZQ_TUNED_GEMV_LAUNCHER(sgemvt_kernel, launch_sgemv, t)
ZQ_TUNED_GEMV_LAUNCHER(sgemvt_wave_kernel, launch_sgemv, wave)
ZQ_TUNED_GEMV_LAUNCHER(b16gemvn_kernel, launch_b16gemv, n)
ZQ_TUNED_GEMV_LAUNCHER(b16gemvn_row_double_buffer_kernel, launch_b16gemv, rowdb)
ZQ_TUNED_GEMV_LAUNCHER(b16gemvt_kernel, launch_b16gemv, t)
ZQ_TUNED_GEMV_LAUNCHER(b16gemvt_wave_kernel, launch_b16gemv, wave)
#undef ZQ_TUNED_GEMV_LAUNCHER

namespace {

// Each key must equal the name the matching launcher was generated from, because a kernel is
// requested through this map by its name. The work is done by the constructor during static
// initialization.
const LaunchRegistrar kTunedGemvLaunchers(
    KernelLaunchManager::cpp_gemv_launch_map,
    {{"sgemvn_kernel", &launchKernel_sgemvn_kernel},
     {"sgemvt_kernel", &launchKernel_sgemvt_kernel},
     {"sgemvt_wave_kernel", &launchKernel_sgemvt_wave_kernel},
     {"b16gemvn_kernel", &launchKernel_b16gemvn_kernel},
     {"b16gemvn_row_double_buffer_kernel", &launchKernel_b16gemvn_row_double_buffer_kernel},
     {"b16gemvt_kernel", &launchKernel_b16gemvt_kernel},
     {"b16gemvt_wave_kernel", &launchKernel_b16gemvt_wave_kernel}});

}  // namespace

}  // namespace zqblas::launch
