// Definition of the built-in kernel tree and its launch steps, included only
// by the units that instantiate it (one per element type, form and TF32 flag,
// with both index widths), so that each compiles its own kernel instances.
#pragma once

#include <algorithm>
#include <optional>
#include <type_traits>

#include <zq_launch.h>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "gemv/drivers/gemv_kernel_tree.h"
#include "gemv/kernels/driver_kernels.h"
#include "gemv/kernels/gemv_arith.h"

namespace zqblaslt::gemv_impl {

// lda as the kernel's index type takes it: an int widened with its sign.
template <class Index>
Index lda_as(int lda)
{
    return static_cast<Index>(static_cast<long long>(lda));
}

inline bool device_scalars(const zqblasLtContext& handle)
{
    return handle.call_pointer_mode() == ZQBLAS_POINTER_MODE_DEVICE;
}

// One launch step of a kernel with the main argument list: device scalars go
// to the DeviceKernel instance as pointers; host scalars are read now and go by
// value to HostKernel, unless alpha is zero and beta one (then nothing is
// launched). Answers the runtime's code of the launch, or nothing when no
// launch was attempted (the configuration's line is logged only after one).
template <auto HostKernel, auto DeviceKernel, class Lda, class Tex, class Ts, class Ta, class Ty>
ZQ_CHECKED std::optional<int> launch_main(const GemvCall<Tex, Ts, Ta, Ty>& c, dim3 grid, dim3 block)
{
    ZQstream_st* const stream = c.handle->call_stream();
    if (device_scalars(*c.handle)) {
        return zq::launch<DeviceKernel>(grid, block, 0, stream, c.m, c.n, c.alpha, c.stride_alpha, c.A, c.shifta,
                                        lda_as<Lda>(c.lda), c.strideA, c.x, c.shiftx, c.incx, c.stridex, c.beta,
                                        c.stride_beta, c.y, c.shifty, c.incy, c.stridey);
    }
    const Ts alpha = *c.alpha, beta = *c.beta;
    if (nothing_to_do(alpha, beta)) return std::nullopt;
    return zq::launch<HostKernel>(grid, block, 0, stream, c.m, c.n, alpha, c.stride_alpha, c.A, c.shifta,
                                  lda_as<Lda>(c.lda), c.strideA, c.x, c.shiftx, c.incx, c.stridex, beta,
                                  c.stride_beta, c.y, c.shifty, c.incy, c.stridey);
}

// Main-list kernel K<..., Ts, Ta, Ty> in both scalar forms.
#define ZQ_GEMV_MAIN(K, ...) &K<__VA_ARGS__, Tex, Ts, Ta, Ty>, &K<__VA_ARGS__, Tex, const Ts*, Ta, Ty>

// The small-n pair as one step: partial sums of 1024-row blocks into the
// workspace, then their reduction into y. The reduction is not started when
// the partial-sum kernel could not be, since it would read stale workspace.
template <bool IS_TF32, bool CONJ, class Index, class Tex, class Ts, class Ta, class Ty>
ZQ_CHECKED std::optional<int> launch_small_n_pair(const GemvCall<Tex, Ts, Ta, Ty>& c)
{
    const unsigned nSums = ((static_cast<unsigned>(std::max(c.m, 1)) - 1) >> 10) + 1;
    const dim3 sumsGrid(nSums, c.batch, 1), reduceGrid(1, c.n, c.batch), block(256, 1, 1);
    ZQstream_st* const stream = c.handle->call_stream();
    auto pair = [&]<class S>(S alpha, S beta) {
        if (const int sums = zq::launch<&gemvt_small_n_kernel<IS_TF32, CONJ, 256, 4, Index, Tex, S, Ta>>(
                sumsGrid, block, 0, stream, c.m, c.n, alpha, c.stride_alpha, c.A, c.shifta, lda_as<Index>(c.lda),
                c.strideA, c.x, c.shiftx, c.incx, c.stridex, c.workspace);
            sums != 0)
            return sums;
        return zq::launch<&gemvt_small_n_reduce<256, 8, Tex, S, Ty>>(reduceGrid, block, 0, stream,
                                                                     static_cast<int>(nSums), beta, c.stride_beta,
                                                                     c.y, c.shifty, c.incy, c.stridey, c.workspace);
    };
    if (device_scalars(*c.handle)) return pair(c.alpha, c.beta);
    if (nothing_to_do(*c.alpha, *c.beta)) return std::nullopt;
    return pair(*c.alpha, *c.beta);
}

// Answers the launch's code as launch_main does.
template <bool IS_TF32, bool CONJ, class Index, class Tex, class Ts, class Ta, class Ty>
ZQ_CHECKED std::optional<int> launch_transposed(const GemvCall<Tex, Ts, Ta, Ty>& c)
{
    // The warp-reduce kernel serves every element type but single precision.
    constexpr bool kWarpReduce = !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<Ta>>, float>;
    const int tf = IS_TF32 ? 1 : 0;
    const dim3 columns(c.n, c.batch, 1);
    std::optional<int> code;
    if (c.m <= 64 && c.batch >= 9) {
        const dim3 grid(c.batch, 1, 1);
        if (!CONJ && c.m <= 8 && c.n <= 8) {
            if ((code = launch_main<ZQ_GEMV_MAIN(gemvt_small_m_kernel, IS_TF32, false, 64), int>(c, grid, dim3(64))))
                ZQBLASLT_LOG(2, "Kernel name: gemvt_small_m_kernel NB %d, IS_TF32 %d \n", 64, tf);
        } else if ((code = launch_main<ZQ_GEMV_MAIN(gemvt_small_m_kernel, IS_TF32, CONJ, 256), int>(c, grid,
                                                                                                    dim3(256)))) {
            ZQBLASLT_LOG(2, "Kernel name: gemvt_small_m_kernel NB %d, IS_TF32 %d \n", 256, tf);
        }
    } else if (c.workspace != nullptr && c.n < kSmallNColumnLimit<Tex> && (c.n << 11) <= c.m) {
        if ((code = launch_small_n_pair<IS_TF32, CONJ, Index>(c))) {
            if (CONJ) {
                ZQBLASLT_LOG(2, "Kernel name: gemvt_small_n_reduce NB %d, IS_TF32 %d \n", 256, tf);
            } else {
                ZQBLASLT_LOG(2, "Kernel name: gemvt_small_n_kernel NB %d WIN %d, IS_TF32 %d \n", 256, 4, tf);
            }
        }
    } else if (kWarpReduce && c.m >= 6000 && c.n >= 6000) {
        if constexpr (kWarpReduce) {
            if ((code = launch_main<ZQ_GEMV_MAIN(gemvt_warp_reduce_kernel, IS_TF32, CONJ, 1024), int>(c, columns,
                                                                                                      dim3(1024))))
                ZQBLASLT_LOG(2, "Kernel name: gemvt_warp_reduce_kernel NB %d, IS_TF32 %d \n", 1024, tf);
        }
    } else if ((code = launch_main<ZQ_GEMV_MAIN(gemvt_kernel, IS_TF32, CONJ, 256), int>(c, columns, dim3(256)))) {
        ZQBLASLT_LOG(2, "Kernel name: gemvt_kernel NB %d, IS_TF32 %d \n", 256, tf);
    }
    return code;
}

template <class Tex, class Ts, class Ta, class Ty, bool IS_TF32, class Index>
zqblasStatus_t launch_gemv_builtin_kernels(const GemvCall<Tex, Ts, Ta, Ty>& c)
{
    const int tf = IS_TF32 ? 1 : 0;
    std::optional<int> code;
    switch (c.trans) {
    case ZQBLAS_OP_N: {
        const int wide = (c.m - 1) / 256 + 1;
        if (c.n <= 128 && c.m >= (c.n << 11)) {
            code = launch_main<ZQ_GEMV_MAIN(gemvn_kernel, IS_TF32, 64, 4, Index), Index>(c, dim3(wide, c.batch, 1),
                                                                                        dim3(64, 4, 1));
        } else if (c.m <= 8 && c.n <= 8) {
            if ((code = launch_main<ZQ_GEMV_MAIN(gemvn_kernel, IS_TF32, 4, 4, Index), Index>(
                     c, dim3((c.m - 1) / 16 + 1, c.batch, 1), dim3(4, 4, 1))))
                ZQBLASLT_LOG(2, "Kernel name: gemvn_kernel GEMVN_DIM_X %d, GEMVN_DIM_Y %d, IS_TF32 %d \n", 4, 4, tf);
        } else if ((code = launch_main<ZQ_GEMV_MAIN(gemvn_kernel, IS_TF32, 64, 16, Index), Index>(
                        c, dim3(wide, c.batch, 1), dim3(64, 16, 1)))) {
            ZQBLASLT_LOG(2, "Kernel name: gemvn_kernel GEMVN_DIM_X %d, GEMVN_DIM_Y %d, IS_TF32 %d \n", 64, 16, tf);
        }
        break;
    }
    case ZQBLAS_OP_T: code = launch_transposed<IS_TF32, false, Index>(c); break;
    default: code = launch_transposed<IS_TF32, true, Index>(c); break;
    }
    // A launch that the runtime refused leaves y as it was: the caller hears
    // the runtime's reason rather than a success.
    if (code && *code != 0) {
        ZQBLASLT_LOG(4, "gemv kernel launch failed: zqruntime error %d\n", *code);
        return get_zqblas_status_for_zq_status(static_cast<_zqError_t>(*code));
    }
    return ZQBLAS_STATUS_SUCCESS;
}

#undef ZQ_GEMV_MAIN

}  // namespace zqblaslt::gemv
