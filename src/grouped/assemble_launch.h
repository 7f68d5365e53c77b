// The grouped module-kernel road: the kernel's name for a candidate and the
// one launch that computes every group of an eligible 16-bit request.
#pragma once

#include <optional>
#include <string>

#include <zqblasLt.h>

#include "grouped/grouped_request.h"

struct zqblasLtContext;

namespace zqblas::gemmGrouped {

// prefix + candidate name, then on kelp 10 and 15 "_group_<A>_<C>_<compute>_b",
// on kelp 10 the beta digit ("_0" for a zero of either sign, else "_1"), and
// "_0". Other versions: prefix + candidate name only.
template <class TAB, class TC, class TCompute>
std::string GenGroupGemmKernelName(const std::string& candidate, TCompute beta, int kelpVersion,
                                   const std::string& prefix);

// Picks a candidate for the handle's device and enqueues the grouped kernel on
// the handle's stream. Nothing when the road does not take the request (no
// candidate fits, the device has no launch form, the module has no kernel of
// that name): the caller then runs it group by group. Otherwise the status of
// the launch: 0 when the kernel was enqueued, else the request's failure (a
// refused launch, or one that answered an earlier failure of the stream),
// after which nothing may be launched. Expects a request that
// module_kernel_eligible admitted (1 to 256 single-product groups): of the
// arrays that are uniform across the groups (operations, m, leading
// dimensions, scalars) it reads entry 0 only; n and k whole.
template <class TAB, class TC, class TCompute>
ZQ_CHECKED std::optional<zqblasStatus_t> launch_module_kernel(zqblasLtContext* handle, const GroupedArguments& uniform);

// The fixed parameter list over launch_module_kernel: the uniform values by
// value, n and k as arrays.
template <class TAB, class TC, class TCompute>
ZQ_CHECKED std::optional<zqblasStatus_t> GemmGroupedUseAssembleKernel(zqblasLtContext* handle, zqblasOperation_t transA,
                                                                      zqblasOperation_t transB, int m, const int* n,
                                                                      const int* k, TCompute alpha,
                                                                      const void* const* A, int lda,
                                                                      const void* const* B, int ldb, TCompute beta,
                                                                      void* const* C, int ldc, int groupCount);

}  // namespace zqblas::gemmGrouped
