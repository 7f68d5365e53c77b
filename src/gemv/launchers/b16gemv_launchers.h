// The launchers of the tuned 16-bit GEMV kernels, stored in
// cpp_gemv_launch_map under "b16gemvn_kernel",
// "b16gemvn_row_double_buffer_kernel", "b16gemvt_kernel" and
// "b16gemvt_wave_kernel". Each
// matches the descriptor's form and type codes (scalars, A and x, y), maps its
// configuration to the smallest compiled one not below it, level by level,
// and launches that instance with the caller's grid, block, shared bytes and
// stream; anything without an instance launches nothing and reports nothing.
// A descriptor or parameter record of another class throws std::bad_cast.
#pragma once

#include <zq_runtime.h>
#include <zqblasLt.h>

#include "launch/launch_params.h"

namespace zqblas::launch {

ZQBLASLT_EXPORT void launchKernel_b16gemvn_kernel(KernelDescParams& desc, dim3 grid, dim3 block, unsigned int shmem,
                                                  ZQstream_st* stream, KerenlLaunchParams& params);
ZQBLASLT_EXPORT void launchKernel_b16gemvn_row_double_buffer_kernel(KernelDescParams& desc, dim3 grid, dim3 block,
                                                                    unsigned int shmem, ZQstream_st* stream,
                                                                    KerenlLaunchParams& params);
ZQBLASLT_EXPORT void launchKernel_b16gemvt_kernel(KernelDescParams& desc, dim3 grid, dim3 block, unsigned int shmem,
                                                  ZQstream_st* stream, KerenlLaunchParams& params);
ZQBLASLT_EXPORT void launchKernel_b16gemvt_wave_kernel(KernelDescParams& desc, dim3 grid, dim3 block,
                                                       unsigned int shmem, ZQstream_st* stream,
                                                       KerenlLaunchParams& params);

}  // namespace zqblas::launch
