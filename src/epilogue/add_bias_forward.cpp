// The bias epilogue: D(i, j, b) += bias(i, b) for every column of every batch.
#include "epilogue/element_arith.h"
#include "epilogue/elementwise_frame.h"
#include "epilogue/launchers.h"
#include "epilogue/type_dispatch.h"

// Updates C in place. Each staged bias value is converted to the output type T before it is added.
template <class T, class B>
void add_bias_fwd_kernel(zq::Block& blk, zqblaslt::epilogue::MatrixArgs<T, B> a)
{
    using namespace zqblaslt::epilogue;
    for_each_tile_column<true>(blk, a, [&](const TileColumn& t, const B* staged) {
        // Both x and staged count from the tile's first row, so one index serves both. With batch
        // stride 1000, ldc 100, batch 1, column 2 and row0 64, x starts at element 1000 + 200 + 64
        // = 1264.
        T* x = a.C + t.batch * a.batch_stride_c + t.column * a.ldc + t.row0;
        for (unsigned l = 0; l < t.rows; ++l)
            x[l] = add_in(x[l], convert<T>(staged[l]));
    });
}

namespace {

// Second half of the type choice: T is already fixed, and bias_type selects B, so the bias may
// differ in type from the output.
template <class T>
void add_bias_fwd_func(T* C, long m, long n, long ldc, long batch_stride_c, int num_batches, void* bias,
                       tovaDataType_t bias_type, long bias_batch_stride, zqStream_t stream)
{
    zqblaslt::epilogue::with_element_type(bias_type, [&]<class B>() {
        // The launch result is recorded because this chain returns void and has no status to hand
        // back.
        zqblaslt::epilogue::LaunchOutcome::record(zqblaslt::epilogue::launch_elementwise<add_bias_fwd_kernel<T, B>>(
            m, n, stream,
            zqblaslt::epilogue::MatrixArgs<T, B>{C, m, n, ldc, batch_stride_c, num_batches, static_cast<B*>(bias),
                                                 bias_batch_stride}));
    });
}

}  // namespace

void AddBiasForward(void* C, long m, long n, tovaDataType_t type, long ldc, long batch_stride_c, int num_batches,
                    void* bias, tovaDataType_t bias_type, long bias_batch_stride, zqStream_t stream)
{
    zqblaslt::epilogue::launcher_boundary([&] {
        zqblaslt::epilogue::dispatch_output_type("AddBiasForward", type, [&]<class T>() {
            add_bias_fwd_func(static_cast<T*>(C), m, n, ldc, batch_stride_c, num_batches, bias, bias_type,
                              bias_batch_stride, stream);
        });
    });
}
