#include "gemm/unaligned/unaligned_adapter.h"

namespace zqblas::unaligned {

AdapterRecords gemm_records(launch::KernelDescParams& desc, launch::KerenlLaunchParams& params) {
    const auto& d = dynamic_cast<const GemmKernelDescParams&>(desc);
    const auto& p = dynamic_cast<const GemmLaunchParams&>(params);
    return {d, p};
}

}  // namespace zqblas::unaligned
