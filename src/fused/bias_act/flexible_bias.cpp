/*
 * Turns the run-time type codes of a flexible-bias call into template types, one code per level:
 * output type first, then bias, then coefficient. The innermost level calls
 * add_flexible_bias_act_fwd_func2, which picks the kernel by bias mode and launches it. The levels
 * return nothing, so only an unserved output type is reported; flexible_bias_types_served lets a
 * caller ask about all three codes beforehand.
 */
#include "fused/bias_act/flexible_bias.h"

#include <cstdio>

#include "common/log.h"
#include "epilogue/type_dispatch.h"
#include "fused/bias_act/flexible_bias_launch.h"

namespace {

using zqblaslt::epilogue::with_element_type;

// Picks the coefficient's type; the pointer is not looked at, so an unserved
// type launches nothing even when it is null.
template <class T, class B, int Act>
void add_flexible_bias_act_fwd_func1(T* C, long m, long n, long ldc, long batch_stride_c, int num_batches, B* bias,
                                     long bias_batch_stride, long ldbias, unsigned bias_mode, void* bias_coef_ptr,
                                     tovaDataType_t coef_type, zqStream_t stream)
{
    // The result of with_element_type is dropped here, so a coefficient type without kernels ends
    // the call silently. The cast only gives the pointer its type; the value is read later, in the
    // kernel body.
    with_element_type(coef_type, [&]<class A>() {
        add_flexible_bias_act_fwd_func2<T, B, A, Act>(C, m, n, ldc, batch_stride_c, num_batches, bias,
                                                      bias_batch_stride, ldbias, bias_mode,
                                                      static_cast<A*>(bias_coef_ptr), stream);
    });
}

// Second level: T is fixed and bias_type picks B. As with the coefficient, a code that matches no
// type launches nothing and tells the caller nothing.
template <class T, int Act>
void add_flexible_bias_act_fwd_func(T* C, long m, long n, long ldc, long batch_stride_c, int num_batches, void* bias,
                                    tovaDataType_t bias_type, long bias_batch_stride, long ldbias, unsigned bias_mode,
                                    void* bias_coef_ptr, tovaDataType_t coef_type, zqStream_t stream)
{
    with_element_type(bias_type, [&]<class B>() {
        add_flexible_bias_act_fwd_func1<T, B, Act>(C, m, n, ldc, batch_stride_c, num_batches, static_cast<B*>(bias),
                                                   bias_batch_stride, ldbias, bias_mode, bias_coef_ptr, coef_type,
                                                   stream);
    });
}

}  // namespace

namespace zqblaslt {

template <int Act>
void AddFlexibleBiasActForward(void* C, long m, long n, tovaDataType_t type_c, long ldc, long batch_stride_c,
                               int num_batches, void* bias, tovaDataType_t bias_type, long bias_batch_stride,
                               long ldbias, unsigned bias_mode, void* bias_coef_ptr, tovaDataType_t coef_type,
                               zqStream_t stream)
{
    // served speaks for type_c alone. It is true even when a nested level found no match for the
    // bias or coefficient type and launched nothing.
    const bool served = with_element_type(type_c, [&]<class T>() {
        add_flexible_bias_act_fwd_func<T, Act>(static_cast<T*>(C), m, n, ldc, batch_stride_c, num_batches, bias,
                                               bias_type, bias_batch_stride, ldbias, bias_mode, bias_coef_ptr,
                                               coef_type, stream);
    });
    // The function returns void, so this text is the only sign of the refusal; the flush makes it
    // appear at once even when stdout is buffered.
    if (!served) {
        std::printf("type_c: %d is not supported for AddFlexibleBiasForward\n", static_cast<int>(type_c));
        std::fflush(stdout);
        ZQBLASLT_LOG(4, "type_c: %d is not supported for AddFlexibleBiasForward\n", static_cast<int>(type_c));
    }
}

// The template is defined in this source file, so other units can link only to the activations
// instantiated here. A further activation code needs its own line.
template void AddFlexibleBiasActForward<0>(void*, long, long, tovaDataType_t, long, long, int, void*, tovaDataType_t,
                                           long, long, unsigned, void*, tovaDataType_t, zqStream_t);
template void AddFlexibleBiasActForward<1>(void*, long, long, tovaDataType_t, long, long, int, void*, tovaDataType_t,
                                           long, long, unsigned, void*, tovaDataType_t, zqStream_t);
template void AddFlexibleBiasActForward<2>(void*, long, long, tovaDataType_t, long, long, int, void*, tovaDataType_t,
                                           long, long, unsigned, void*, tovaDataType_t, zqStream_t);
template void AddFlexibleBiasActForward<3>(void*, long, long, tovaDataType_t, long, long, int, void*, tovaDataType_t,
                                           long, long, unsigned, void*, tovaDataType_t, zqStream_t);

bool flexible_bias_types_served(tovaDataType_t type_c, tovaDataType_t bias_type, tovaDataType_t coef_type)
{
    // The empty lambda makes with_element_type a pure lookup: it reports whether the code matches
    // an element type, and nothing is launched.
    const auto known = [](tovaDataType_t t) { return with_element_type(t, []<class>() {}); };
    return known(type_c) && known(bias_type) && known(coef_type);
}

}  // namespace zqblaslt
