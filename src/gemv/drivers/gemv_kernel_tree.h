// The built-in kernel tree of the GEMV drivers: from the transpose, the shape,
// the batch count, the workspace and the element type, one of the hand-written
// kernels (or the small-n pair) is chosen and started on the handle's stream.
#pragma once

#include <zqblasLt.h>
#include <zq_types.h>

struct zqblasLtContext;

namespace zqblaslt::gemv_impl {

// The small-n kernel pair needs n below this many columns (by accumulation type).
template <class Tex>
inline constexpr int kSmallNColumnLimit = sizeof(Tex) == 8 ? 128 : 256;
template <>
inline constexpr int kSmallNColumnLimit<float2> = 64;
template <>
inline constexpr int kSmallNColumnLimit<double2> = 16;

// A request as the driver hands it over: checked, x and y shifts moved for
// negative increments, alpha and beta in host or device memory as the handle's
// pointer mode says, the small-n workspace or null.
template <class Tex, class Ts, class Ta, class Ty>
struct GemvCall {
    zqblasLtContext* handle;
    zqblasOperation_t trans;
    int m, n, batch;
    const Ts* alpha; long long stride_alpha;
    const Ta* A; long long shifta; int lda; long long strideA;
    const Ta* x; long long shiftx; int incx; long long stridex;
    const Ts* beta; long long stride_beta;
    Ty* y; long long shifty; int incy; long long stridey;
    Tex* workspace;
};

// One variant of the tree per (IS_TF32, Index): Index is the type in which
// gemvn_kernel and gemvt_small_n_kernel take lda (unsigned long when lda * n
// exceeds 2^31 - 1). Answers 0, or the mapped status of a launch that the
// runtime refused.
template <class Tex, class Ts, class Ta, class Ty, bool IS_TF32, class Index>
ZQ_CHECKED zqblasStatus_t launch_gemv_builtin_kernels(const GemvCall<Tex, Ts, Ta, Ty>& call);

}  // namespace zqblaslt::gemv
