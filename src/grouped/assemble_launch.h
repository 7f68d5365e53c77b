// The grouped module-kernel road: the kernel's name for a candidate and the
// one launch that computes every group of an eligible 16-bit request.
#pragma once

#include <string>

#include <zqblasLt.h>

struct zqblasLtContext;

namespace zqblas::gemmGrouped {

// prefix + candidate name, then on kelp 10 and 15 "_group_<A>_<C>_<compute>_b",
// on kelp 10 the beta digit ("_0" for a zero of either sign, else "_1"), and
// "_0". Other versions: prefix + candidate name only.
template <class TAB, class TC, class TCompute>
std::string GenGroupGemmKernelName(const std::string& candidate, TCompute beta, int kelpVersion,
                                   const std::string& prefix);

// Picks a candidate for the handle's device and enqueues the grouped kernel on
// the handle's stream. True when the kernel was enqueued; false when no
// candidate fits, the device has no launch form, or the launch was refused
// (the caller then runs the request group by group). Expects a request that
// canUseAssembleKernel admitted (1 to 256 single-product groups).
template <class TAB, class TC, class TCompute>
bool GemmGroupedUseAssembleKernel(zqblasLtContext* handle, zqblasOperation_t transA, zqblasOperation_t transB, int m,
                                  const int* n, const int* k, TCompute alpha, const void* const* A, int lda,
                                  const void* const* B, int ldb, TCompute beta, void* const* C, int ldc,
                                  int groupCount);

}  // namespace zqblas::gemmGrouped
