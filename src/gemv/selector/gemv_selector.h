// The GEMV selector path: a strided GEMV with host scalars and unit increments
// runs on the kernel the GEMV selection library chooses for its shape, started
// by name through cpp_gemv_launch_map; a configuration that splits the reduced
// dimension writes partial sums to leased workspace and is followed by the
// combine kernel. The status becomes the driver's: 0 once enqueued, 3 without
// workspace for the partial sums, 15 without a usable solution.
#pragma once

#include <cstdint>

#include <zqblasLt.h>

struct zqblasLtContext;

// Batched: pointer arrays; Ti, To: the elements of A and x and of y; Tc:
// alpha and beta; TiArg, ToArg: A and x, y as passed. Instances:
// <false, float, float, float, float const, float>, and for bfloat16 A and x
// with a bfloat16 or float y (To) <false, __tova_bfloat16, To, float,
// __tova_bfloat16 const, To> and <true, __tova_bfloat16, To, float,
// __tova_bfloat16 const* const, To* const>; the same three for half A and x
// with float scalars, and with half scalars and a half y (<..., __half, __half,
// __half, ...>). Pointer arrays never split. alpha
// and beta are host pointers; m, n and batch are at least 1; trans is 0, 1 or 2.
template <bool Batched, typename Ti, typename To, typename Tc, typename TiArg, typename ToArg>
ZQBLASLT_EXPORT zqblasStatus_t RunGemvKernelSelector(zqblasLtContext* handle, zqblasOperation_t trans, int m, int n,
                                                     const Tc* alpha, TiArg* A, int64_t shifta, int lda,
                                                     int64_t strideA, TiArg* x, int64_t shiftx, int incx,
                                                     int64_t stridex, const Tc* beta, ToArg* y, int64_t shifty,
                                                     int incy, int64_t stridey, int batch);
