// The launchers of the tuned single-precision GEMV kernels, stored in
// cpp_gemv_launch_map under "sgemvn_kernel", "sgemvt_kernel" and
// "sgemvt_wave_kernel". Each maps the descriptor's configuration to the
// smallest compiled one not below it, level by level, and launches that
// instance with the caller's grid, block, shared bytes and stream; a
// configuration without an instance launches nothing and reports nothing. A
// descriptor or parameter record of another class throws std::bad_cast.
#pragma once

#include <zq_runtime.h>
#include <zqblasLt.h>

#include "launch/launch_params.h"

namespace zqblas::launch {

ZQBLASLT_EXPORT void launchKernel_sgemvn_kernel(KernelDescParams& desc, dim3 grid, dim3 block, unsigned int shmem,
                                                ZQstream_st* stream, KerenlLaunchParams& params);
ZQBLASLT_EXPORT void launchKernel_sgemvt_kernel(KernelDescParams& desc, dim3 grid, dim3 block, unsigned int shmem,
                                                ZQstream_st* stream, KerenlLaunchParams& params);
ZQBLASLT_EXPORT void launchKernel_sgemvt_wave_kernel(KernelDescParams& desc, dim3 grid, dim3 block,
                                                     unsigned int shmem, ZQstream_st* stream,
                                                     KerenlLaunchParams& params);

}  // namespace zqblas::launch
