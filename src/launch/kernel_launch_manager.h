// Built-in kernels by name: four name-to-launcher maps and the lookup that runs
// the launcher a kernel descriptor names.
//
// Each source that holds launchers adds them to its map while the library loads,
// with a LaunchRegistrar defined at namespace scope after including this header:
//
//   static const zqblas::launch::LaunchRegistrar registrar(
//       zqblas::launch::KernelLaunchManager::cpp_gemv_launch_map,
//       {{"b16gemvn_kernel", &zqblas::launch::launchKernel_b16gemvn_kernel}});
//
// The maps are inline variables of this header, so in every source that includes
// it they are constructed before that source's registrars run. After loading they
// are only read, without a lock.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>

#include <zq_runtime.h>

#include <zqblasLt.h>

#include "launch/launch_params.h"

namespace zqblas::launch {

using KernelLauncher =
    std::function<void(KernelDescParams&, dim3, dim3, unsigned int, ZQstream_st*, KerenlLaunchParams&)>;
using LaunchMap = std::unordered_map<std::string, KernelLauncher>;

class KernelLaunchManager {
public:
    KernelLaunchManager() = delete;

    // Unaligned 8-, 16- and 32-bit GEMM kernels (devices other than major 15 and 16).
    static inline LaunchMap q100_cpp_gemm_launch_map;
    // GEMM kernels of major 15 and 16 devices: none exist, every lookup misses.
    static inline LaunchMap q200_cpp_gemm_launch_map;
    // GEMV kernel families.
    static inline LaunchMap cpp_gemv_launch_map;
    // fp8 scaled GEMM kernels.
    static inline LaunchMap cpp_scale_gemm_launch_map;

    // Runs the launcher stored under desc.KernelName in `map`. A miss is logged,
    // launches nothing and answers ZQBLAS_STATUS_NOT_SUPPORTED; a launch that the
    // runtime refused (recorded by the launcher in the LaunchOutcome kept around
    // it) answers its mapped status; otherwise 0.
    ZQ_CHECKED static zqblasStatus_t launch_cpp_kernel(const LaunchMap& map, KernelDescParams& desc, dim3 grid,
                                                       dim3 block, unsigned int shared_bytes, ZQstream_st* stream,
                                                       KerenlLaunchParams& params);
};

using LauncherFunction = void (*)(KernelDescParams&, dim3, dim3, unsigned int, ZQstream_st*,
                                  KerenlLaunchParams&);

// Adds launchers to a map during static initialisation; only for namespace-scope
// objects. A name registered twice is a build mistake: it is logged at level 4
// and the launcher registered first is kept.
class LaunchRegistrar {
public:
    LaunchRegistrar(LaunchMap& map, std::initializer_list<std::pair<const char*, LauncherFunction>> entries);
};

}  // namespace zqblas::launch
