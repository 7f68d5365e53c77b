// The GELU forward epilogue: optional bias, with Aux the pre-activation values
// into the auxiliary matrix, GELU in place. Its kernels are compiled in the
// generated units of gelu_forward_instance.inc.
#include <type_traits>

#include "epilogue/gelu_forward_launch.h"
#include "epilogue/launchers.h"
#include "epilogue/type_dispatch.h"

namespace {

template <bool Aux, bool Bias, class T>
void gelu_fused_fwd_func1(T* C, long m, long n, long ldc, long batch_stride_c, int num_batches, void* bias,
                          tovaDataType_t bias_type, long bias_batch_stride, void* e, tovaDataType_t aux_type, long lde,
                          long stride_e, zqStream_t stream)
{
    zqblaslt::epilogue::with_element_type(bias_type, [&]<class B>() {
        // Without a bias the kernels of every bias type do the same work: one serves them all.
        using K = std::conditional_t<Bias, B, T>;
        gelu_fused_fwd_func2<Aux, Bias, T, K>(C, m, n, ldc, batch_stride_c, num_batches, static_cast<K*>(bias),
                                              bias_batch_stride, e, aux_type, lde, stride_e, stream);
    });
}

}  // namespace

template <bool Aux, bool Bias>
void GeluFusedForward(void* C, long m, long n, tovaDataType_t type, long ldc, long batch_stride_c, int num_batches,
                      void* bias, tovaDataType_t bias_type, long bias_batch_stride, void* e, tovaDataType_t aux_type,
                      long lde, long stride_e, zqStream_t stream)
{
    zqblaslt::epilogue::launcher_boundary([&] {
        zqblaslt::epilogue::dispatch_output_type("GeluFusedForward", type, [&]<class T>() {
            gelu_fused_fwd_func1<Aux, Bias>(static_cast<T*>(C), m, n, ldc, batch_stride_c, num_batches, bias,
                                            bias_type, bias_batch_stride, e, aux_type, lde, stride_e, stream);
        });
    });
}

#define ZQ_GELU_FUSED_FORWARD(Aux, Bias)                                                                          \
    template void GeluFusedForward<Aux, Bias>(void*, long, long, tovaDataType_t, long, long, int, void*,         \
                                              tovaDataType_t, long, void*, tovaDataType_t, long, long, zqStream_t);
ZQ_GELU_FUSED_FORWARD(false, false)
ZQ_GELU_FUSED_FORWARD(false, true)
ZQ_GELU_FUSED_FORWARD(true, false)
ZQ_GELU_FUSED_FORWARD(true, true)
#undef ZQ_GELU_FUSED_FORWARD
