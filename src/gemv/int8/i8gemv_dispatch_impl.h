// Definition of the optimised int8 GEMV dispatch and its launch tree, included
// by the generated units that instantiate one (scalar, operand form) each.
#pragma once

#include <string>
#include <type_traits>

#include <zq_launch.h>
#include <zq_runtime.h>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "gemv/int8/i8gemv_kernels.h"
#include "gemv/int8/i8gemv_opt.h"

namespace zqblaslt::i8gemv_impl {

// A request as the dispatch hands it to the launch tree.
template <class Ts, class Ta, class Ty>
struct I8Call {
    zqblasLtContext* handle;
    int m, n, batch;
    const Ts* alpha; long long stride_alpha;
    const Ta* A; long long shifta; int lda; long long strideA;
    const Ta* x; long long shiftx; long long stridex;
    const Ts* beta; long long stride_beta;
    Ty* y; long long shifty; long long stridey;
};

template <class Ty>
using partial_t = std::conditional_t<std::is_pointer_v<std::remove_cv_t<Ty>>, float* const, float>;

// The launch of one non-transposed instance (plain, or split when S > 1).
// Host scalars are read now and passed by value. Answers the runtime's code.
template <int TileM, int AVec, int XVec, class Index, bool Device, class Ts, class Ta, class Ty>
ZQ_CHECKED int launch_n(const I8Call<Ts, Ta, Ty>& c, int splits, float* workspace)
{
    using Tscal = std::conditional_t<Device, const Ts*, Ts>;
    auto scalar = [](const Ts* p) -> Tscal {
        if constexpr (Device) {
            return p;
        } else {
            return *p;
        }
    };
    const dim3 grid(static_cast<unsigned>((c.m - 1) / TileM + 1), static_cast<unsigned>(c.batch),
                    static_cast<unsigned>(splits == 1 ? 1 : splits));
    const dim3 block(512, 1, 1);
    const Index lda = static_cast<Index>(static_cast<long long>(c.lda));
    if (splits == 1) {
        return zq::launch<&i8gemvn_kernel<TileM, AVec, XVec, Index, Tscal, Ta, Ty>>(
            grid, block, 0, c.handle->call_stream(), c.m, c.n, scalar(c.alpha), c.stride_alpha, c.A, c.shifta, lda,
            c.strideA, c.x, c.shiftx, c.stridex, scalar(c.beta), c.stride_beta, c.y, c.shifty, c.stridey);
    }
    return zq::launch<&i8gemvn_splitk_kernel<TileM, AVec, XVec, Index, Tscal, Ta, float>>(
        grid, block, 0, c.handle->call_stream(), c.m, c.n, scalar(c.alpha), c.stride_alpha, c.A, c.shifta, lda,
        c.strideA, c.x, c.shiftx, c.stridex, workspace, splits);
}

// The chain of run-time choices down to one compiled instance: tile (8 or 64),
// A width and x width (2 or 4); larger values launch nothing (the dispatch
// never asks for them). Answers the launch's code, 0 without one.
template <class Index, bool Device, class Ts, class Ta, class Ty>
ZQ_CHECKED int launch_n_tree(const I8Call<Ts, Ta, Ty>& c, int tileM, int aVec, int xVec, int splits, float* workspace)
{
    auto byX = [&]<int TM, int AV>() {
        if (xVec <= 2)
            return launch_n<TM, AV, 2, Index, Device>(c, splits, workspace);
        if (xVec <= 4)
            return launch_n<TM, AV, 4, Index, Device>(c, splits, workspace);
        return 0;
    };
    auto byA = [&]<int TM>() {
        if (aVec <= 2)
            return byX.template operator()<TM, 2>();
        if (aVec <= 4)
            return byX.template operator()<TM, 4>();
        return 0;
    };
    if (tileM <= 8)
        return byA.template operator()<8>();
    if (tileM <= 64)
        return byA.template operator()<64>();
    return 0;
}

// The kernel description of the log line. The pointer-array dispatch writes
// the tile height and "a_vec:" without a blank between them.
template <class Ta>
std::string kernel_text(const char* kernel, int tileM, int aVec, int xVec, int splits)
{
    constexpr bool kPointerArrays = std::is_pointer_v<Ta>;
    return std::string(kernel) + ": tile_m: " + std::to_string(tileM) + (kPointerArrays ? "" : " ") +
           "a_vec:" + std::to_string(aVec) + " x_vec:" + std::to_string(xVec) +
           " split_nums:" + std::to_string(splits);
}

// Answers the launch's code.
template <class Index, class Ts, class Ta, class Ty>
ZQ_CHECKED int launch_t(const I8Call<Ts, Ta, Ty>& c, std::string& text)
{
    text = kernel_text<Ta>("i8gemvt_wave_kernel", 4, 4, 8, 1);
    const dim3 grid(static_cast<unsigned>((c.n - 1) / 16 + 1), static_cast<unsigned>(c.batch), 1), block(256, 1, 1);
    const Index lda = static_cast<Index>(static_cast<long long>(c.lda));
    ZQstream_st* const stream = c.handle->call_stream();
    if (c.handle->call_pointer_mode() == ZQBLAS_POINTER_MODE_DEVICE) {
        return zq::launch<&i8gemvt_wave_kernel<4, 4, 8, Index, const Ts*, Ta, Ty>>(
            grid, block, 0, stream, c.m, c.n, c.alpha, c.stride_alpha, c.A, c.shifta, lda, c.strideA, c.x, c.shiftx,
            c.stridex, c.beta, c.stride_beta, c.y, c.shifty, c.stridey);
    }
    return zq::launch<&i8gemvt_wave_kernel<4, 4, 8, Index, Ts, Ta, Ty>>(
        grid, block, 0, stream, c.m, c.n, *c.alpha, c.stride_alpha, c.A, c.shifta, lda, c.strideA, c.x, c.shiftx,
        c.stridex, *c.beta, c.stride_beta, c.y, c.shifty, c.stridey);
}

// The compute units of the current device, 0 when a query fails (no split).
inline int compute_units()
{
    int device = 0;
    zqDeviceProp_t properties{};
    if (zqGetDevice(&device) != zqSuccess || zqGetDeviceProperties(&properties, device) != zqSuccess) return 0;
    return properties.multiProcessorCount;
}

}  // namespace zqblaslt::i8gemv_impl

template <typename Ts, typename Ta, typename Ty>
zqblasStatus_t zqblas_dispatch_i8gemv_opt_kernel(zqblasLtContext* handle, zqblasOperation_t trans, int m, int n,
                                                 const Ts* alpha, long long stride_alpha, const Ta* A,
                                                 long long shifta, int lda, long long strideA, const Ta* x,
                                                 long long shiftx, long long stridex, const Ts* beta,
                                                 long long stride_beta, Ty* y, long long shifty, long long stridey,
                                                 int batch_count)
{
    using namespace zqblaslt::i8gemv_impl;
    const I8Call<Ts, Ta, Ty> call{handle, m, n, batch_count, alpha, stride_alpha, A, shifta, lda, strideA,
                                  x, shiftx, stridex, beta, stride_beta, y, shifty, stridey};
    const bool index64 = static_cast<long long>(n) * lda > 0x7fffffffLL;
    std::string text;
    // The runtime's code of the first launch that failed, or answered an
    // earlier failure of the stream: nothing is launched after it, and it is
    // the call's answer.
    int launched = 0;
    if (trans != ZQBLAS_OP_N) {
        launched = index64 ? launch_t<unsigned long>(call, text) : launch_t<int>(call, text);
    } else {
        const int units = compute_units();
        const int aVec = (lda | m) % 4 == 0 ? 4 : 2;
        const int xVec = n % 4 == 0 ? 4 : 2;
        int tileM = 8, splits = 1;
        if (m > 511) {
            tileM = 64;
            splits = num_splits_heuristic(((m - 1) >> 6) + 1, m, n, units, 32, 16);
        } else {
            splits = num_splits_heuristic((m - 1) / 8 + 1, m, n, units, 32, 16);
            if (m < 64) splits = 1;
        }
        if (batch_count >= 2) splits = 1;
        text = kernel_text<Ta>("i8gemvn_kernel", tileM, aVec, xVec, splits);
        const size_t bytes = splits >= 2 ? static_cast<size_t>(m) * static_cast<size_t>(batch_count) *
                                               static_cast<size_t>(splits) * 4
                                         : 0;
        zqblasLtContext::_device_malloc lease(handle, bytes);
        float* const workspace =
            bytes != 0 && !lease.pointers.empty() ? static_cast<float*>(lease.pointers[0]) : nullptr;
        if (workspace == nullptr) splits = 1;
        const bool device = handle->call_pointer_mode() == ZQBLAS_POINTER_MODE_DEVICE;
        if (device) {
            launched = index64 ? launch_n_tree<unsigned long, true>(call, tileM, aVec, xVec, splits, workspace)
                               : launch_n_tree<int, true>(call, tileM, aVec, xVec, splits, workspace);
        } else {
            launched = index64 ? launch_n_tree<unsigned long, false>(call, tileM, aVec, xVec, splits, workspace)
                               : launch_n_tree<int, false>(call, tileM, aVec, xVec, splits, workspace);
        }
        // The combine would read partial sums no kernel wrote.
        if (launched == 0 && splits >= 2) {
            const dim3 grid(((static_cast<unsigned>(m) - 1) >> 5) + 1, 1, static_cast<unsigned>(batch_count));
            const dim3 block(32, 16, 1);
            const int strideBeta = static_cast<int>(stride_beta);
            if (device) {
                launched = zq::launch<&i8gemv_splitk_combine_kernel<Ty, float, const Ts*>>(
                    grid, block, 0, handle->call_stream(), y, static_cast<const float*>(workspace), splits, m, beta,
                    strideBeta, shifty, stridey);
            } else {
                launched = zq::launch<&i8gemv_splitk_combine_kernel<Ty, float, Ts>>(
                    grid, block, 0, handle->call_stream(), y, static_cast<const float*>(workspace), splits, m, *beta,
                    strideBeta, shifty, stridey);
            }
        }
    }
    ZQBLASLT_LOG(2, "Kernel name: %s\n", text.c_str());
    return get_zqblas_status_for_zq_status(static_cast<_zqError_t>(launched));
}
