// The work of the flexible-bias kernel instances (see flexible_bias_kernel.h).
#include "epilogue/type_dispatch.h"
#include "fused/bias_act/activation_arith.h"
#include "fused/bias_act/flexible_bias_kernel.h"

namespace zqblaslt::fused {
namespace {

// out[l] = T(coef * A(bias[l])) for l < rows, the product in A and the
// conversions as the types define them; coef 1 when null.
template <class T>
using TermFunction = void (*)(T* out, const void* bias, unsigned rows, const void* coef);

// The coefficient is read once, before the loop, and a null pointer is never dereferenced. Each
// bias value is converted to A before the multiplication, so with an int32_t coefficient type a
// fractional bias loses its fraction before it is scaled. Indexing starts at bias[0]; the caller
// applies any row or column offset.
template <class T, class B, class A>
void flexible_bias_terms(T* out, const void* bias, unsigned rows, const void* coef)
{
    const A k = coef != nullptr ? *static_cast<const A*>(coef) : convert<A>(1.0f);
    const B* b = static_cast<const B*>(bias);
    for (unsigned l = 0; l < rows; ++l)
        out[l] = convert<T>(mul_in<A>(k, convert<A>(b[l])));
}

// Resolves both type codes once per block, so that the column loops call through a plain pointer
// instead of dispatching again. The pointer stays null unless both codes match; flexible_bias_body
// calls it untested, and the kernel entry supplies codes taken from its own B and A.
template <class T>
TermFunction<T> term_function(tovaDataType_t bias_type, tovaDataType_t coef_type)
{
    TermFunction<T> f = nullptr;
    epilogue::with_element_type(bias_type, [&]<class B>() {
        epilogue::with_element_type(coef_type, [&]<class A>() { f = &flexible_bias_terms<T, B, A>; });
    });
    return f;
}

// Adds terms[l] (when given) to the rows of one column of one wave and applies
// the activation; one loop per activation, so that each vectorises.
template <class T>
void finish_column(T* x, const T* terms, unsigned rows, int act)
{
    with_activation(act, [&]<int Act>() {
        if (terms != nullptr) {
            for (unsigned l = 0; l < rows; ++l)
                x[l] = activate<Act>(add_in(x[l], terms[l]));
        } else {
            for (unsigned l = 0; l < rows; ++l)
                x[l] = activate<Act>(x[l]);
        }
    });
}

}  // namespace

// B carries only a width here, which is why half and bf16 biases share one body; the real type
// returns through terms_of. The frame walks the block's tiles and calls the column lambda, which
// prepares the terms for the mode and lets finish_column update C in place.
template <class T, size_t BiasBytes>
void flexible_bias_body(zq::Block& blk, const FlexibleBiasKernelArgs<T, RawElement<BiasBytes>, void>& a, int mode,
                        int act, tovaDataType_t bias_type, tovaDataType_t coef_type)
{
    using namespace zqblaslt::epilogue;
    using B = RawElement<BiasBytes>;
    const TermFunction<T> terms_of = term_function<T>(bias_type, coef_type);
    T terms[kTileRows];
    bool broadcast = false;  // mode 1: terms[] holds the one term already
    const auto column = [&](const TileColumn& t, const B* staged) {
        // First element of this column piece. With batch_stride_c 5000 and ldc 1000, batch 1,
        // column 2, row0 64 starts at 5000 + 2000 + 64 = 7064.
        T* x = a.C + t.batch * a.batch_stride_c + t.column * a.ldc + t.row0;
        const T* add = terms;
        if (mode == 1) {
            if (!broadcast) {
                terms_of(terms, a.bias, 1, a.bias_coef_ptr);
                // Fills the whole buffer rather than t.rows entries, because the terms are
                // computed only once and a later column piece may have more rows than the first.
                for (unsigned l = 1; l < kTileRows; ++l)
                    terms[l] = terms[0];
                broadcast = true;
            }
        } else if (mode == 2) {
            // The staged values already belong to this block's rows, so they are read from index
            // 0.
            terms_of(terms, staged, t.rows, a.bias_coef_ptr);
        } else if (mode == 3) {
            // The offset has no batch part, so every batch adds the same bias matrix. Raw elements
            // have the bias type's size, so ldbias counts elements: ldbias 100, column 2, row0 64
            // reads from element 264.
            terms_of(terms, a.bias + t.column * a.ldbias + t.row0, t.rows, a.bias_coef_ptr);
        } else {
            // Mode 0 has no term; the null pointer makes finish_column apply the activation alone.
            add = nullptr;
        }
        finish_column(x, add, t.rows, act);
    };
    const MatrixArgs<T, B> d{a.C, a.m, a.n, a.ldc, a.batch_stride_c, a.num_batches_a, a.bias, a.bias_batch_stride};
    if (mode == 2)
        for_each_tile_column<true>(blk, d, column);  // stages the block's 64 row values per batch
    else
        for_each_tile_column<false>(blk, d, column);
}

#define ZQ_FLEXIBLE_BIAS_BODIES(T)                                                                              \
    template void flexible_bias_body<T, 2>(zq::Block&, const FlexibleBiasKernelArgs<T, RawElement<2>, void>&, int, \
                                           int, tovaDataType_t, tovaDataType_t);                                \
    template void flexible_bias_body<T, 4>(zq::Block&, const FlexibleBiasKernelArgs<T, RawElement<4>, void>&, int, \
                                           int, tovaDataType_t, tovaDataType_t);                                \
    template void flexible_bias_body<T, 8>(zq::Block&, const FlexibleBiasKernelArgs<T, RawElement<8>, void>&, int, \
                                           int, tovaDataType_t, tovaDataType_t);
ZQ_EPILOGUE_ELEMENT_TYPES(ZQ_FLEXIBLE_BIAS_BODIES)
#undef ZQ_FLEXIBLE_BIAS_BODIES

}  // namespace zqblaslt::fused
