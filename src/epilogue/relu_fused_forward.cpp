// The ReLU forward epilogue: optional bias, ReLU in place and, with Aux, a bit
// mask of the elements that passed (one 64-bit word per 64 rows of a column).
#include <cstdint>
#include <type_traits>

#include "epilogue/element_arith.h"
#include "epilogue/elementwise_frame.h"
#include "epilogue/launchers.h"
#include "epilogue/type_dispatch.h"

// The bias is added first, the mask flag is taken from that sum, and only then does the ReLU
// result overwrite C. Reading the flag from the stored result would lose the sign, since a
// negative value has become zero by then.
template <bool Aux, bool Bias, class T, class B>
void relu_fused_fwd_kernel(zq::Block& blk, zqblaslt::epilogue::AuxArgs<T, B, int64_t> a)
{
    using namespace zqblaslt::epilogue;
    // Bit strides turned into word strides, as in the backward kernel; both must be multiples of
    // 64 for the two passes to address the same words.
    const long batchWords = a.stride_e / 64, columnWords = a.lde / 64;
    for_each_tile_column<Bias>(blk, a.d, [&](const TileColumn& t, [[maybe_unused]] const B* staged) {
        T* x = a.d.C + t.batch * a.d.batch_stride_c + t.column * a.d.ldc + t.row0;
        // Starts cleared so that the lanes past t.rows vote zero: a last tile of 5 rows that all
        // pass gives the word 31, with the upper 59 bits clear.
        zq::Lanes<uint8_t> passed{};
        for (unsigned l = 0; l < t.rows; ++l) {
            T v = x[l];
            if constexpr (Bias)
                v = add_in(v, convert<T>(staged[l]));
            passed[l] = passes_relu(v);
            x[l] = relu(v);
        }
        if constexpr (Aux) {
            // One ballot gathers the column's 64 rows; lane 0 stores the word.
            const zq::LaneMask word = zq::ballot(t.wave, passed);
            // The word index is batch, then column, then the block's 64-row tile, so each block
            // writes a different word of a column and no atomic is needed there.
            a.e[t.batch * batchWords + t.column * columnWords + blk.blockIdx.x] = static_cast<int64_t>(word);
        }
    });
}

namespace {

// Second step of the dispatch: T is already fixed by the type of C, and the bias type is resolved
// here. The bias code is looked up even when Bias is false, so an unknown one launches nothing in
// that case too.
template <bool Aux, bool Bias, class T>
void relu_fused_fwd_func(T* C, long m, long n, long ldc, long batch_stride_c, int num_batches, void* bias,
                         tovaDataType_t bias_type, long bias_batch_stride, int64_t* e, long lde, long stride_e,
                         zqStream_t stream)
{
    zqblaslt::epilogue::with_element_type(bias_type, [&]<class B>() {
        // Without a bias the kernels of every bias type do the same work: one serves them all.
        using K = std::conditional_t<Bias, B, T>;
        // The launch result would otherwise be dropped, as neither this function nor the exported
        // launcher returns anything; record passes it to the outcome the caller may be keeping.
        zqblaslt::epilogue::LaunchOutcome::record(
            zqblaslt::epilogue::launch_elementwise<relu_fused_fwd_kernel<Aux, Bias, T, K>>(
                m, n, stream,
                zqblaslt::epilogue::AuxArgs<T, K, int64_t>{
                    {C, m, n, ldc, batch_stride_c, num_batches, static_cast<K*>(bias), bias_batch_stride},
                    e,
                    lde,
                    stride_e}));
    });
}

}  // namespace

template <bool Aux, bool Bias>
void ReluFusedForward(void* C, long m, long n, tovaDataType_t type, long ldc, long batch_stride_c, int num_batches,
                      void* bias, tovaDataType_t bias_type, long bias_batch_stride, void* e, long lde, long stride_e,
                      zqStream_t stream)
{
    // The boundary is the outermost call so that an exception from the dispatch or the launch ends
    // here instead of leaving the exported function.
    zqblaslt::epilogue::launcher_boundary([&] {
        zqblaslt::epilogue::dispatch_output_type("ReluFusedForward", type, [&]<class T>() {
            relu_fused_fwd_func<Aux, Bias>(static_cast<T*>(C), m, n, ldc, batch_stride_c, num_batches, bias,
                                           bias_type, bias_batch_stride, static_cast<int64_t*>(e), lde, stride_e,
                                           stream);
        });
    });
}

// The template bodies are visible only in this source file, so callers link against these four
// instantiations, one for each pair of Aux and Bias.
template void ReluFusedForward<false, false>(void*, long, long, tovaDataType_t, long, long, int, void*,
                                             tovaDataType_t, long, void*, long, long, zqStream_t);
template void ReluFusedForward<false, true>(void*, long, long, tovaDataType_t, long, long, int, void*,
                                            tovaDataType_t, long, void*, long, long, zqStream_t);
template void ReluFusedForward<true, false>(void*, long, long, tovaDataType_t, long, long, int, void*,
                                            tovaDataType_t, long, void*, long, long, zqStream_t);
template void ReluFusedForward<true, true>(void*, long, long, tovaDataType_t, long, long, int, void*,
                                           tovaDataType_t, long, void*, long, long, zqStream_t);
