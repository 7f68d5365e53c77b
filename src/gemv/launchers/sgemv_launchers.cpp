// The single-precision GEMV launchers: class and type tests, the variant and
// the block-size level; the levels (sgemv_level.h) do the rest.
#include "gemv/launchers/sgemv_launchers.h"

#include "gemv/launchers/sgemv_level.h"
#include "launch/gemv_launch_params.h"
#include "launch/kernel_launch_manager.h"

namespace zqblaslt::gemv_impl {

namespace {

using zqblas::launch::GemvKernelDescParams;
using zqblas::launch::GemvLaunchParams;

// Block-size bucket: 64, 128, 256 or 512 threads, 0 when nothing is compiled
// (the non-transposed family has no 64-thread level).
int blocks_bucket(int blocks, SgemvFamily family)
{
    // Zero and negative sizes land here as well. For family n they give 0, not the next level up:
    // a request for 64 threads launches nothing, while one for 65 gets 128.
    if (blocks <= 64) return family == SgemvFamily::n ? 0 : 64;
    if (blocks <= 128) return 128;
    if (blocks <= 256) return 256;
    if (blocks <= 512) return 512;
    return 0;
}

// Turns the run-time block size into a template argument, since every level is a type of its own.
// The values accepted here must stay in step with what blocks_bucket returns.
template <SgemvFamily F, bool Tf32, bool Batched>
void launch_variant(int blocks, const GemvKernelDescParams& d, const GemvLaunchParams& p, dim3 grid, dim3 block,
                    unsigned shmem, ZQstream_st* stream)
{
    switch (blocks) {
    case 64:
        // The discarded branch keeps the 64-thread level of family n from being instantiated, so
        // no definition of it is needed at link time.
        if constexpr (F != SgemvFamily::n)
            launch_sgemv_level<SgemvLevel<F, Tf32, Batched, 64>>(d, p, grid, block, shmem, stream);
        break;
    case 128: launch_sgemv_level<SgemvLevel<F, Tf32, Batched, 128>>(d, p, grid, block, shmem, stream); break;
    case 256: launch_sgemv_level<SgemvLevel<F, Tf32, Batched, 256>>(d, p, grid, block, shmem, stream); break;
    case 512: launch_sgemv_level<SgemvLevel<F, Tf32, Batched, 512>>(d, p, grid, block, shmem, stream); break;
    // The 0 from blocks_bucket ends here, and the launcher returns without a launch.
    default: break;
    }
}

// Shared body of the three launchers below: it checks the classes and types, then fixes the block
// size, TF32 and pointer-array choices as template arguments.
template <SgemvFamily F>
void launch_family(zqblas::launch::KernelDescParams& desc, dim3 grid, dim3 block, unsigned shmem,
                   ZQstream_st* stream, zqblas::launch::KerenlLaunchParams& params)
{
    // Both casts come before the type test, so a record of the wrong class throws even when the
    // type codes would have been turned down.
    const auto& d = dynamic_cast<const GemvKernelDescParams&>(desc);
    const auto& p = dynamic_cast<const GemvLaunchParams&>(params);
    if (d.UType != R_32F || d.VType != R_32F || d.WType != R_32F) return;
    const int blocks = blocks_bucket(d.Blocks, F);
    // The template arguments are ordered Tf32, then Batched: a strided request with TF32 on takes
    // launch_variant<F, true, false>.
    if (d.Batched) {
        d.is_tf32 ? launch_variant<F, true, true>(blocks, d, p, grid, block, shmem, stream)
                  : launch_variant<F, false, true>(blocks, d, p, grid, block, shmem, stream);
    } else {
        d.is_tf32 ? launch_variant<F, true, false>(blocks, d, p, grid, block, shmem, stream)
                  : launch_variant<F, false, false>(blocks, d, p, grid, block, shmem, stream);
    }
}

}  // namespace

}  // namespace zqblaslt::gemv

namespace zqblas::launch {

void launchKernel_sgemvn_kernel(KernelDescParams& desc, dim3 grid, dim3 block, unsigned int shmem,
                                ZQstream_st* stream, KerenlLaunchParams& params)
{
    zqblaslt::gemv_impl::launch_family<zqblaslt::gemv_impl::SgemvFamily::n>(desc, grid, block, shmem, stream, params);
}

void launchKernel_sgemvt_kernel(KernelDescParams& desc, dim3 grid, dim3 block, unsigned int shmem,
                                ZQstream_st* stream, KerenlLaunchParams& params)
{
    zqblaslt::gemv_impl::launch_family<zqblaslt::gemv_impl::SgemvFamily::t>(desc, grid, block, shmem, stream, params);
}

void launchKernel_sgemvt_wave_kernel(KernelDescParams& desc, dim3 grid, dim3 block, unsigned int shmem,
                                     ZQstream_st* stream, KerenlLaunchParams& params)
{
    zqblaslt::gemv_impl::launch_family<zqblaslt::gemv_impl::SgemvFamily::wave>(desc, grid, block, shmem, stream, params);
}

namespace {

// Nothing refers to this object by name; it exists for its constructor, which runs during static
// initialization and ties each kernel name to its launcher.
const LaunchRegistrar kSgemvLaunchers(KernelLaunchManager::cpp_gemv_launch_map,
                                      {{"sgemvn_kernel", &launchKernel_sgemvn_kernel},
                                       {"sgemvt_kernel", &launchKernel_sgemvt_kernel},
                                       {"sgemvt_wave_kernel", &launchKernel_sgemvt_wave_kernel}});

}  // namespace

}  // namespace zqblas::launch
