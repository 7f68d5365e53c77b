// The launchers of the tuned GEMV kernels, stored in cpp_gemv_launch_map
// under the kernels' names: "sgemvn_kernel", "sgemvt_kernel",
// "sgemvt_wave_kernel" (single precision and TF32), "b16gemvn_kernel",
// "b16gemvn_row_double_buffer_kernel", "b16gemvt_kernel" and
// "b16gemvt_wave_kernel" (16 bits). Each matches the descriptor's form and
// type codes (scalars, A and x, y), maps its configuration to the smallest
// compiled one not below it, level by level, and launches that instance with
// the caller's grid, block, shared bytes and stream; anything without an
// instance launches nothing and reports nothing; a configuration or launch the
// runtime refuses is recorded in the caller's LaunchOutcome. A descriptor or parameter
// record of another class throws std::bad_cast.
#pragma once

#include <zq_runtime.h>
#include <zqblasLt.h>

#include "launch/launch_params.h"

namespace zqblas::launch {

#define ZQ_TUNED_GEMV_LAUNCHER(name)                                                                                \
    ZQBLASLT_EXPORT void launchKernel_##name(KernelDescParams& desc, dim3 grid, dim3 block, unsigned int shmem,     \
                                             ZQstream_st* stream, KerenlLaunchParams& params);
ZQ_TUNED_GEMV_LAUNCHER(sgemvn_kernel)
ZQ_TUNED_GEMV_LAUNCHER(sgemvt_kernel)
ZQ_TUNED_GEMV_LAUNCHER(sgemvt_wave_kernel)
ZQ_TUNED_GEMV_LAUNCHER(b16gemvn_kernel)
ZQ_TUNED_GEMV_LAUNCHER(b16gemvn_row_double_buffer_kernel)
ZQ_TUNED_GEMV_LAUNCHER(b16gemvt_kernel)
ZQ_TUNED_GEMV_LAUNCHER(b16gemvt_wave_kernel)
#undef ZQ_TUNED_GEMV_LAUNCHER

}  // namespace zqblas::launch
