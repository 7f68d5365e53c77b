// Definition of the GEMV driver template, included by the unit that
// instantiates the built drivers (gemv_driver_instances.cpp).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <typeinfo>
#include <type_traits>

#include "common/log.h"
#include "common/operand_extent.h"
#include "common/status.h"
#include "context/handle.h"
#include "gemv/drivers/gemv_kernel_tree.h"
#include "gemv/drivers/gemv_scalars.h"
#include "gemv/gemv.h"
#include "gemv/int8/i8gemv_opt.h"
#include "gemv/kernels/gemv_arith.h"
#include "gemv/selector/gemv_selector.h"

namespace zqblaslt {

namespace gemv_driver {

// The platform's name of a type, a leading '*' dropped ("f", "PKf").
template <class T>
const char* type_name()
{
    const char* name = typeid(T).name();
    return name[0] == '*' ? name + 1 : name;
}

inline unsigned low32(long long v)
{
    return static_cast<unsigned>(v);
}


// The tree variant for the TF32 and 64-bit index flags.
template <class Tex, class Ts, class Ta, class Ty>
zqblasStatus_t run_kernel_tree(const gemv_impl::GemvCall<Tex, Ts, Ta, Ty>& call, bool tf32, bool index64)
{
    using gemv_impl::launch_gemv_builtin_kernels;
    if constexpr (std::is_same_v<Tex, float>) {
        if (tf32) {
            return index64 ? launch_gemv_builtin_kernels<Tex, Ts, Ta, Ty, true, unsigned long>(call)
                           : launch_gemv_builtin_kernels<Tex, Ts, Ta, Ty, true, int>(call);
        }
    }
    return index64 ? launch_gemv_builtin_kernels<Tex, Ts, Ta, Ty, false, unsigned long>(call)
                   : launch_gemv_builtin_kernels<Tex, Ts, Ta, Ty, false, int>(call);
}

// Which requests the GEMV selector may take, and the selector instance that
// serves them: strided single precision, and bfloat16 or half A and x in both
// forms (half with float or half scalars: the two half-scalar members share
// one instance).
template <class Ts, class Ta, class Ty>
struct SelectorRoute {
    static constexpr bool kTaken = false;
};
template <>
struct SelectorRoute<float, float, float> {
    static constexpr bool kTaken = true;
    static constexpr auto kRun = &RunGemvKernelSelector<false, float, float, float, float const, float>;
};
template <class Tc, class Ti, class To>
    requires std::is_same_v<Ti, __tova_bfloat16> || std::is_same_v<Ti, __half>
struct SelectorRoute<Tc, Ti, To> {
    static constexpr bool kTaken = true;
    static constexpr auto kRun = &RunGemvKernelSelector<false, Ti, To, Tc, Ti const, To>;
};
template <class Tc, class Ti, class To>
    requires std::is_same_v<Ti, __tova_bfloat16> || std::is_same_v<Ti, __half>
struct SelectorRoute<Tc, const Ti*, To* const> {
    static constexpr bool kTaken = true;
    static constexpr auto kRun = &RunGemvKernelSelector<true, Ti, To, Tc, Ti const* const, To* const>;
};

// The alignment notice's parameter test: the shapes, shifts and strides are
// multiples of four bytes' worth of elements for 16-bit half data (even), of
// four elements otherwise.
template <class Ta>
inline constexpr int kParamMultiple = std::is_same_v<gemv_impl::element_t<Ta>, __half> ? 2 : 4;

}  // namespace gemv_driver

// The argument check of a GEMV request, in this order: 7 for a bad trans,
// size, leading dimension, increment or batch count; 0 for an empty problem;
// 7 for a null alpha or beta; then, only with host scalars, 0 when alpha is
// zero and beta one, 7 for a null y, and 7 for a null A or x with a non-zero
// alpha. The scalar tests are those of Ts (half scalars: gemv_arith.h).
// Answers kArgumentsValid otherwise; the handle is not null.
template <typename Tex, typename Ts, typename Ta, typename Ty>
zqblasStatus_t zqblas_gemv_arg_check(zqblasLtContext* handle, zqblasOperation_t trans, int m, int n, const Ts* alpha,
                                     long long, const Ta* A, long long shifta, int lda, long long strideA,
                                     const Ta* x, long long shiftx, int incx, long long stridex, const Ts* beta,
                                     long long, Ty* y, long long shifty, int incy, long long stridey,
                                     int batch_count)
{
    if (static_cast<unsigned>(trans) > ZQBLAS_OP_C || m < 0 || n < 0) return ZQBLAS_STATUS_INVALID_VALUE;
    if (lda <= 0 || lda < m || incx == 0 || incy == 0 || batch_count < 0) return ZQBLAS_STATUS_INVALID_VALUE;
    if (m == 0 || n == 0 || batch_count == 0) return ZQBLAS_STATUS_SUCCESS;
    // Every member of A, x and y lies after its pointer within a 64-bit byte
    // range, and the members of y, which are written, do not meet. A vector's
    // element i lies |inc| elements after element i - 1, from either end.
    {
        constexpr bool kArrays = std::is_pointer_v<Ta>;
        const long long lenX = trans == ZQBLAS_OP_N ? n : m, lenY = trans == ZQBLAS_OP_N ? m : n;
        const auto vector = [](long long length, int inc, long long shift, long long stride, size_t bytes) {
            OperandLayout v = operand_layout(inc < 0 ? -static_cast<int64_t>(inc) : inc, shift, stride, bytes);
            v.rows = 1, v.cols = length;
            return v;
        };
        OperandLayout a = operand_layout(lda, shifta, strideA, sizeof(gemv_impl::element_t<Ta>));
        a.rows = m, a.cols = n;
        const struct {
            const char* name;
            OperandLayout layout;
            bool written;
        } operands[] = {{"A", a, false},
                        {"x", vector(lenX, incx, shiftx, stridex, sizeof(gemv_impl::element_t<Ta>)), false},
                        {"y", vector(lenY, incy, shifty, stridey, sizeof(gemv_impl::element_t<Ty>)), true}};
        for (const auto& o : operands) {
            if (check_operand(o.layout, batch_count, kArrays, o.written) != LayoutFault::None) {
                ZQBLASLT_LOG(4, "invalid layout of %s: offset %lld, stride %lld, ld %lld, batch %d\n", o.name,
                             static_cast<long long>(o.layout.offset), static_cast<long long>(o.layout.stride),
                             static_cast<long long>(o.layout.ld), batch_count);
                return ZQBLAS_STATUS_INVALID_VALUE;
            }
        }
    }
    if (alpha == nullptr || beta == nullptr) return ZQBLAS_STATUS_INVALID_VALUE;
    if (handle->call_pointer_mode() == ZQBLAS_POINTER_MODE_DEVICE) return kArgumentsValid;
    if (gemv_impl::nothing_to_do(*alpha, *beta)) return ZQBLAS_STATUS_SUCCESS;
    if (y == nullptr) return ZQBLAS_STATUS_INVALID_VALUE;
    if (!gemv_impl::is_zero(*alpha) && (A == nullptr || x == nullptr)) return ZQBLAS_STATUS_INVALID_VALUE;
    return kArgumentsValid;
}

template <typename Tex, typename Ts, typename Ta, typename Ty>
zqblasStatus_t zqblaslt_gemv_template(zqblasLtContext* handle, zqblasOperation_t trans, int m, int n, const Ts* alpha,
                                      long long stride_alpha, const Ta* A, long long shifta, int lda,
                                      long long strideA, const Ta* x, long long shiftx, int incx, long long stridex,
                                      const Ts* beta, long long stride_beta, Ty* y, long long shifty, int incy,
                                      long long stridey, int batch_count)
{
    using namespace gemv_driver;
    constexpr bool kSingle = std::is_same_v<Tex, float>;
    // Strided single precision, bfloat16 and half may run on the tuned
    // kernels of the selector.
    constexpr bool kSelector = SelectorRoute<Ts, Ta, Ty>::kTaken;
    // int8 with float or int32 output has an optimised path.
    constexpr bool kInt8Opt = std::is_same_v<gemv_impl::element_t<Ta>, int8_t> &&
                              (std::is_same_v<Tex, float> || std::is_same_v<Tex, int32_t>);

    ZQBLASLT_LOG(2, "zqblasGemvTemplate %d %u %u %u %u %u %u %s %s %u %u %u %u %u %u\n", static_cast<int>(trans),
                 static_cast<unsigned>(m), static_cast<unsigned>(n), static_cast<unsigned>(lda),
                 static_cast<unsigned>(incx), static_cast<unsigned>(incy), static_cast<unsigned>(batch_count),
                 type_name<Ta>(), type_name<Ty>(), low32(shifta), low32(shiftx), low32(shifty), low32(strideA),
                 low32(stridex), low32(stridey));
    if (handle == nullptr) return ZQBLAS_STATUS_NOT_INITIALIZED;
    if (handle->is_size_query) return ZQBLAS_STATUS_SUCCESS;
    if (const zqblasStatus_t status =
            zqblas_gemv_arg_check<Tex, Ts, Ta, Ty>(handle, trans, m, n, alpha, stride_alpha, A, shifta, lda, strideA,
                                                   x, shiftx, incx, stridex, beta, stride_beta, y, shifty, incy,
                                                   stridey, batch_count);
        status != kArgumentsValid)
        return status;
    const bool deviceScalars = handle->call_pointer_mode() == ZQBLAS_POINTER_MODE_DEVICE;
    // y is written whatever the device scalars turn out to be.
    if (deviceScalars && y == nullptr) return ZQBLAS_STATUS_INVALID_VALUE;

    // Element i of a vector lies at shift + i * inc, so a negative increment
    // starts at the far end.
    const long long lenX = trans == ZQBLAS_OP_N ? n : m, lenY = trans == ZQBLAS_OP_N ? m : n;
    const long long passedShiftx = shiftx, passedShifty = shifty;
    if (incx < 0) shiftx -= (lenX - 1) * incx;
    if (incy < 0) shifty -= (lenY - 1) * incy;
    const bool index64 = static_cast<int64_t>(lda) * n > 2147483647;

    // Pointer arrays: the arrays' own addresses are tested.
    const bool addressesAligned =
        ((reinterpret_cast<uintptr_t>(A) | reinterpret_cast<uintptr_t>(x) | reinterpret_cast<uintptr_t>(y)) % 4) == 0;
    constexpr int P = kParamMultiple<Ta>;
    const bool paramsAligned = m % P == 0 && n % P == 0 && lda % P == 0 && shifta % P == 0 &&
                               passedShiftx % P == 0 && passedShifty % P == 0 && strideA % P == 0 &&
                               stridex % P == 0 && stridey % P == 0 && incx == 1 && incy == 1;
    if (!addressesAligned)
        ZQBLASLT_LOG(2, "Address is not 4byte aligned A:%u, x:%u, y:%u\n",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(A)),
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(x)),
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(y)));
    if (!paramsAligned) ZQBLASLT_LOG(2, "Param is not 4byte aligned\n");

    // Aligned int8 requests run on the optimised int8 kernels: every
    // non-transposed one, transposed ones of multiples of 64 from 256 up.
    if constexpr (kInt8Opt) {
        if (addressesAligned && paramsAligned &&
            (trans == ZQBLAS_OP_N || ((m | n) % 64 == 0 && m >= 256 && n >= 256)))
            return zqblas_dispatch_i8gemv_opt_kernel<Ts, Ta, Ty>(handle, trans, m, n, alpha, stride_alpha, A, shifta,
                                                                 lda, strideA, x, shiftx, stridex, beta,
                                                                 stride_beta, y, shifty, stridey, batch_count);
    }

    // One partial sum per column, 1024-row block and batch entry for the
    // small-n kernel pair of tall, narrow transposed problems.
    size_t workspaceBytes = 0;
    if (trans != ZQBLAS_OP_N && n < gemv_impl::kSmallNColumnLimit<Tex> && (n << 11) <= m)
        workspaceBytes = static_cast<size_t>(batch_count) * static_cast<size_t>(n) * sizeof(Tex) *
                         static_cast<size_t>((m - 1) / 1024 + 1);
    // Single and double precision lease first; the 16-bit members lease only
    // once the selector is ruled out, so that its split solutions see the
    // whole workspace.
    constexpr bool kLeaseAfterSelector =
        std::is_same_v<gemv_impl::element_t<Ta>, __half> || std::is_same_v<gemv_impl::element_t<Ta>, __tova_bfloat16>;
    std::optional<zqblasLtContext::_device_malloc> lease;
    if constexpr (!kLeaseAfterSelector) lease.emplace(handle, workspaceBytes);
    const bool tf32 = kSingle && handle->call_math_mode() == ZQBLAS_TF32_TENSOR_OP_MATH;

    if constexpr (kSelector) {
        // The selector applies the first scalars to every batch entry: per-entry
        // device scalars stay on the built-in kernels.
        const bool perEntryScalars = deviceScalars && batch_count > 1 && (stride_alpha != 0 || stride_beta != 0);
        if (!index64 && addressesAligned && incx == 1 && incy == 1 && !perEntryScalars) {
            Ts hostAlpha{}, hostBeta{};
            if (const zqblasStatus_t status =
                    copy_alpha_beta_to_host_if_on_device_gemv(handle, alpha, beta, hostAlpha, hostBeta);
                status != ZQBLAS_STATUS_SUCCESS) {
                ZQBLASLT_LOG(4, "zqblas error: %d\n", static_cast<int>(status));
                return status;
            }
            const zqblasLtHostPointerModeScope hostMode(handle);
            return SelectorRoute<Ts, Ta, Ty>::kRun(
                handle, trans, m, n, alpha, A, shifta, lda, strideA, x, shiftx, 1, stridex, beta, y, shifty, 1,
                stridey, batch_count);
        }
    }

    if constexpr (kLeaseAfterSelector) lease.emplace(handle, workspaceBytes);
    Tex* const workspace = workspaceBytes != 0 ? static_cast<Tex*>(lease->pointers[0]) : nullptr;
    const gemv_impl::GemvCall<Tex, Ts, Ta, Ty> call{handle, trans, m,      n,       batch_count, alpha,  stride_alpha,
                                               A,      shifta, lda,    strideA, x,           shiftx, incx,
                                               stridex, beta,  stride_beta, y,  shifty,      incy,   stridey,
                                               workspace};
    return run_kernel_tree(call, tf32, index64);
}

}  // namespace zqblaslt
