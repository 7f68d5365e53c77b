// The optimised int8 GEMV: hand-written int8 kernels for aligned requests
// with float or int32 scalars and output, split along n with a combine when a
// single product leaves the device underused.
#pragma once

#include <zqblasLt.h>

struct zqblasLtContext;

// The split count of a non-transposed int8 product: 1 when splitting does not
// pay, else the smallest count from 2 to min(maxSplits, computeUnits) whose
// wave efficiency reaches 0.85 of the best (32-bit integers, float constants).
// Exported, as the dispatch below is, for callers outside the library.
ZQBLASLT_EXPORT int num_splits_heuristic(int rowBlocks, int m, int n, int computeUnits, int maxSplits, int kGranule);

// y_b = alpha_b * op(A_b) * x_b + beta_b * y_b on the int8 kernels, for a
// request the int8 drivers have checked and found aligned (4-byte addresses,
// multiples of 4, unit increments). Ta is signed char (strided) or a pointer
// to const signed char (pointer arrays), Ty the output element (float or int)
// or a const pointer to it. Answers 0 once the kernels are queued, else the
// mapped code of the first launch that failed or answered an earlier failure
// of the stream (14 for a kernel that failed before): nothing is launched
// after it, so y is left as it was. A workspace the handle cannot supply runs
// the product unsplit.
template <typename Ts, typename Ta, typename Ty>
ZQBLASLT_EXPORT zqblasStatus_t zqblas_dispatch_i8gemv_opt_kernel(
    zqblasLtContext* handle, zqblasOperation_t trans, int m, int n, const Ts* alpha, long long stride_alpha,
    const Ta* A, long long shifta, int lda, long long strideA, const Ta* x, long long shiftx, long long stridex,
    const Ts* beta, long long stride_beta, Ty* y, long long shifty, long long stridey, int batch_count);
