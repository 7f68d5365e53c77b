// The 16-bit GEMV launchers: class tests, the form and the type codes, the
// block-size level; the levels (b16gemv_level.h) do the rest.
#include "gemv/launchers/b16gemv_launchers.h"

#include <zq_types.h>

#include "gemv/launchers/b16gemv_level.h"
#include "launch/gemv_launch_params.h"
#include "launch/kernel_launch_manager.h"

namespace zqblaslt::gemv_impl {

namespace {

using zqblas::launch::GemvKernelDescParams;
using zqblas::launch::GemvLaunchParams;

// Holds references to the caller's descriptor and parameter records, so it is valid only during
// the launcher call that builds it. Everything below passes it by const reference and changes
// nothing in it.
struct LaunchArgs {
    const GemvKernelDescParams& d;
    const GemvLaunchParams& p;
    dim3 grid, block;
    unsigned shmem;
    ZQstream_st* stream;
};

// Turns the five compile-time choices into one level type. TileM, AVecSize and XVecSize are still
// run-time values here, and the level buckets them itself.
template <B16Family F, class Tscal, class Ti, class To, int Blocks>
void run_level(const LaunchArgs& a)
{
    launch_b16gemv_level<B16Level<F, Tscal, Ti, To, Blocks>>(a.d, a.p, a.grid, a.block, a.shmem, a.stream);
}

// Block-size level of family t: 64, 128, 256 or 512 threads; nothing above.
template <class Tscal, class Ti, class To>
void run_t_levels(const LaunchArgs& a)
{
    const int blocks = a.d.Blocks;
    // The tests must ascend, since the first bound not below the value wins: 96 threads take the
    // 128 level, zero or a negative count the 64 level. The level then checks the bucketed TileM
    // against this rounded size, while the caller's block dimensions go on unchanged.
    if (blocks <= 64) {
        run_level<B16Family::t, Tscal, Ti, To, 64>(a);
    } else if (blocks <= 128) {
        run_level<B16Family::t, Tscal, Ti, To, 128>(a);
    } else if (blocks <= 256) {
        run_level<B16Family::t, Tscal, Ti, To, 256>(a);
    } else if (blocks <= 512) {
        run_level<B16Family::t, Tscal, Ti, To, 512>(a);
    }
}

// The levels a type combination reaches in one family and form. Ti and To are
// the elements (strided) or the per-batch pointers.
template <B16Family F, class Tscal, class Ti, class To>
void run_combination(const LaunchArgs& a)
{
    // These kernels are compiled for 512 threads only, so the descriptor's Blocks is not read on
    // this path.
    if constexpr (F == B16Family::n || F == B16Family::rowdb) {
        run_level<F, Tscal, Ti, To, 512>(a);
    } else if constexpr (F == B16Family::wave) {
        // The 0 is no thread count: the wave level buckets the descriptor's Blocks itself and
        // leaves TileM unread.
        run_level<F, Tscal, Ti, To, 0>(a);
    } else {
        run_t_levels<Tscal, Ti, To>(a);
    }
}

// The six combinations (scalars, A and x, y) in the order they are tested:
// hhh, shh, shs, sts, stt, hhs. Form: P<T> is T or a const pointer to T.
template <B16Family F, template <class> class P>
void run_types(const LaunchArgs& a)
{
    const tovaDataType_t u = a.d.UType, v = a.d.VType, w = a.d.WType;
    // The six code triples differ from each other, so at most one test holds and at most one
    // kernel launches, even without else. A triple not listed, such as half scalars with bfloat16
    // elements, falls through.
    if (u == R_16F && v == R_16F && w == R_16F) run_combination<F, __half, P<__half>, P<__half>>(a);
    if (u == R_32F && v == R_16F && w == R_16F) run_combination<F, float, P<__half>, P<__half>>(a);
    if (u == R_32F && v == R_16F && w == R_32F) run_combination<F, float, P<__half>, P<float>>(a);
    if (u == R_32F && v == R_16BF && w == R_32F) run_combination<F, float, P<__tova_bfloat16>, P<float>>(a);
    if (u == R_32F && v == R_16BF && w == R_16BF)
        run_combination<F, float, P<__tova_bfloat16>, P<__tova_bfloat16>>(a);
    if (u == R_16F && v == R_16F && w == R_32F) run_combination<F, __half, P<__half>, P<float>>(a);
}

template <class T>
using Strided = T;
// The level casts A, x and y to pointers to this type, which makes them arrays of per-batch
// pointers. The const covers the array's entries, so the elements of y stay writable. The kernel
// also tells the form from this type being a pointer.
template <class T>
using PerBatch = T* const;

template <B16Family F>
void launch_family(zqblas::launch::KernelDescParams& desc, dim3 grid, dim3 block, unsigned shmem,
                   ZQstream_st* stream, zqblas::launch::KerenlLaunchParams& params)
{
    // Both casts come before any launch, so a record of the wrong class throws with nothing
    // started.
    const auto& d = dynamic_cast<const GemvKernelDescParams&>(desc);
    const auto& p = dynamic_cast<const GemvLaunchParams&>(params);
    const LaunchArgs a{d, p, grid, block, shmem, stream};
    // The run-time flag becomes a type here; both forms are compiled for each family.
    if (d.Batched) {
        run_types<F, PerBatch>(a);
    } else {
        run_types<F, Strided>(a);
    }
}

}  // namespace

}  // namespace zqblaslt::gemv_impl

namespace zqblas::launch {

// With TileM 100 the tile bucket is 128, which needs AVecSize of at least 2; with AVecSize 1
// nothing launches.
void launchKernel_b16gemvn_kernel(KernelDescParams& desc, dim3 grid, dim3 block, unsigned int shmem,
                                  ZQstream_st* stream, KerenlLaunchParams& params)
{
    zqblaslt::gemv_impl::launch_family<zqblaslt::gemv_impl::B16Family::n>(desc, grid, block, shmem, stream, params);
}

void launchKernel_b16gemvt_kernel(KernelDescParams& desc, dim3 grid, dim3 block, unsigned int shmem,
                                  ZQstream_st* stream, KerenlLaunchParams& params)
{
    zqblaslt::gemv_impl::launch_family<zqblaslt::gemv_impl::B16Family::t>(desc, grid, block, shmem, stream, params);
}

// This family has no instance for AVecSize 1, nor for a TileM bucket of 256 with AVecSize 2; those
// table entries are null and launch nothing.
void launchKernel_b16gemvn_row_double_buffer_kernel(KernelDescParams& desc, dim3 grid, dim3 block,
                                                    unsigned int shmem, ZQstream_st* stream,
                                                    KerenlLaunchParams& params)
{
    zqblaslt::gemv_impl::launch_family<zqblaslt::gemv_impl::B16Family::rowdb>(desc, grid, block, shmem, stream,
                                                                              params);
}

// Blocks 200, AVecSize 3 and XVecSize 1 give buckets 2, 2 and 0, so table entry (2 * 4 + 2) * 4 +
// 0 = 40: 256 threads, vectors of 4 and 1.
void launchKernel_b16gemvt_wave_kernel(KernelDescParams& desc, dim3 grid, dim3 block, unsigned int shmem,
                                       ZQstream_st* stream, KerenlLaunchParams& params)
{
    zqblaslt::gemv_impl::launch_family<zqblaslt::gemv_impl::B16Family::wave>(desc, grid, block, shmem, stream,
                                                                             params);
}

namespace {

// Constructed during static initialization, when the library loads. The keys are plain strings, so
// renaming a launcher function does not change the name it is found by.
const LaunchRegistrar kB16gemvLaunchers(KernelLaunchManager::cpp_gemv_launch_map,
                                        {{"b16gemvn_kernel", &launchKernel_b16gemvn_kernel},
                                         {"b16gemvn_row_double_buffer_kernel",
                                          &launchKernel_b16gemvn_row_double_buffer_kernel},
                                         {"b16gemvt_kernel", &launchKernel_b16gemvt_kernel},
                                         {"b16gemvt_wave_kernel", &launchKernel_b16gemvt_wave_kernel}});

}  // namespace

}  // namespace zqblas::launch
