// The transform entry: pointer checks, the map from (A type, scale type,
// orders of A, B and C) to the launcher of one kernel instance, the range
// checks that keep the kernel's 32-bit offsets exact, and the host copies of
// device-resident alpha and beta.
#include "transform/matrix_transform.h"

#include <cstdint>
#include <map>
#include <tuple>

#include "common/log.h"
#include "common/status.h"
#include "common/type_catalog.h"
#include "transform/transform_launch.h"
#include "transform/transform_types.h"

namespace {

using zqblaslt::transform::launch_transform;
using zqblaslt::transform::TransformLauncher;

// (A type, scale type, order of A, order of B, order of C), compared field by
// field as signed 32-bit integers.
using TransformKey = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>;

template <class T, class Ts>
void add_orders(std::map<TransformKey, TransformLauncher>& map, tovaDataType_t type, tovaDataType_t scale)
{
    auto add = [&]<bool rowA, bool rowB, bool rowC>() {
        map.emplace(TransformKey{type, scale, rowA, rowB, rowC}, &launch_transform<T, Ts, rowA, rowB, rowC>);
    };
    add.template operator()<false, false, false>();
    add.template operator()<false, false, true>();
    add.template operator()<false, true, false>();
    add.template operator()<false, true, true>();
    add.template operator()<true, false, false>();
    add.template operator()<true, false, true>();
    add.template operator()<true, true, false>();
    add.template operator()<true, true, true>();
}

std::map<TransformKey, TransformLauncher> build_transform_kernels()
{
    std::map<TransformKey, TransformLauncher> map;
#define ZQ_TRANSFORM_ROWS(T, Ts, typeCode, scaleCode) add_orders<T, Ts>(map, typeCode, scaleCode);
    ZQ_TRANSFORM_TYPES(ZQ_TRANSFORM_ROWS)
#undef ZQ_TRANSFORM_ROWS
    return map;
}

// Built while the library loads and only read afterwards.
const std::map<TransformKey, TransformLauncher> transformKernels = build_transform_kernels();

constexpr uint64_t kOffsetLimit = uint64_t(1) << 32;

bool fits_32_bits(int64_t v)
{
    return v >= 0 && uint64_t(v) < kOffsetLimit;
}

// Offset of the last element of op(X) (rows x cols) in the last matrix of the
// batch, in exact arithmetic: the kernel's 32-bit offsets address every
// element correctly only while this stays below 2^32.
unsigned __int128 last_offset(uint64_t rows, uint64_t cols, uint64_t ld, bool rowMajor, bool trans, uint64_t batches,
                              uint64_t stride)
{
    const unsigned __int128 i = rows - 1, j = cols - 1;
    const unsigned __int128 own = rowMajor != trans ? i * ld + j : i + j * ld;
    return own + (unsigned __int128)(batches - 1) * stride;
}

// Whether every field the kernel takes fits its 32 bits and no offset of the
// batch reaches 2^32; the kernel's arithmetic would wrap otherwise and write
// elements other than those asked for.
bool fits_kernel(const _zqblaslt_impl_matrix_layout& a, const _zqblaslt_impl_matrix_layout* b,
                 const _zqblaslt_impl_matrix_layout& c, bool transA, bool transB)
{
    if (a.batch_count < 0 || !fits_32_bits(a.strided_batch_offset) || !fits_32_bits(a.ld) || !fits_32_bits(c.ld) ||
        c.rows >= kOffsetLimit || c.cols >= kOffsetLimit || (b && !fits_32_bits(b->ld)))
        return false;
    if (c.rows == 0 || c.cols == 0 || a.batch_count == 0)
        return true;  // nothing is read or written
    const uint64_t batches = uint64_t(a.batch_count), stride = uint64_t(a.strided_batch_offset);
    const bool rowC = c.order == ZQBLASLT_ORDER_ROW;
    return last_offset(c.rows, c.cols, uint64_t(a.ld), a.order == ZQBLASLT_ORDER_ROW, transA, batches, stride) <
               kOffsetLimit &&
           (!b || last_offset(c.rows, c.cols, uint64_t(b->ld), b->order == ZQBLASLT_ORDER_ROW, transB, batches,
                              stride) < kOffsetLimit) &&
           last_offset(c.rows, c.cols, uint64_t(c.ld), rowC, false, batches, stride) < kOffsetLimit;
}

// Alpha and beta of `bytes` each, copied device-to-host on the call's stream.
zqblasStatus_t copy_scalars_to_host(const void*& alpha, const void*& beta, float& hostAlpha, float& hostBeta,
                                    size_t bytes, ZQstream_st* stream)
{
    for (auto [src, dst] : {std::pair{&alpha, &hostAlpha}, std::pair{&beta, &hostBeta}}) {
        const zqError_t err = zqMemcpyAsync(dst, *src, bytes, zqMemcpyDeviceToHost, stream);
        if (err != zqSuccess) {
            ZQBLASLT_LOG(4, "transform: copying alpha or beta to the host failed: zqruntime error %d\n", int(err));
            return get_zqblas_status_for_zq_status(err);
        }
        *src = dst;
    }
    return ZQBLAS_STATUS_SUCCESS;
}

}  // namespace

zqblasStatus_t zqblas_matrix_transform_argCheck(zqblasLtContext* handle, _zqblaslt_matrix_transform_desc* transformDesc,
                                                const void* alpha, const void* A, _zqblaslt_impl_matrix_layout* Adesc,
                                                const void* beta, const void* B, _zqblaslt_impl_matrix_layout* Bdesc,
                                                void* C, _zqblaslt_impl_matrix_layout* Cdesc)
{
    if (!handle) {
        ZQBLASLT_LOG(4, "invalid handle pointer\n");
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    }
    if (!alpha || !beta || !A || !C) {
        ZQBLASLT_LOG(4, "invalid scalar or matrix input pointer, alpha(%p), beta(%p), A(%p), C(%p), \n", alpha, beta,
                     A, static_cast<const void*>(C));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (!transformDesc || !Adesc || !Cdesc || (B && !Bdesc)) {
        ZQBLASLT_LOG(4,
                     "invalid transform_descr or matrix_layout pointer, desc(%p), layoutA(%p), layoutB(%p), "
                     "layoutC(%p)\n",
                     static_cast<const void*>(transformDesc), static_cast<const void*>(Adesc),
                     static_cast<const void*>(Bdesc), static_cast<const void*>(Cdesc));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    return static_cast<zqblasStatus_t>(1111);
}

zqblasStatus_t zqblaslt_matrix_transform(zqblasLtContext* handle, _zqblaslt_matrix_transform_desc* transformDesc,
                                         const void* alpha, const void* A, _zqblaslt_impl_matrix_layout* Adesc,
                                         const void* beta, const void* B, _zqblaslt_impl_matrix_layout* Bdesc,
                                         void* C, _zqblaslt_impl_matrix_layout* Cdesc, ZQstream_st* stream)
{
    const zqblasStatus_t check =
        zqblas_matrix_transform_argCheck(handle, transformDesc, alpha, A, Adesc, beta, B, Bdesc, C, Cdesc);
    if (check != static_cast<zqblasStatus_t>(1111))
        return check;

    const int32_t orderB = B ? Bdesc->order : Adesc->order;
    const TransformKey key{Adesc->type, transformDesc->scale_type, Adesc->order, orderB, Cdesc->order};
    const auto hit = transformKernels.find(key);
    if (hit == transformKernels.end()) {
        ZQBLASLT_LOG(4,
                     "Unsupported transform. layoutA->type: %d, desc->scaleType: %d, layoutA->order: %d, "
                     "layoutB->order: %d, layoutC->order: %d\n",
                     int(Adesc->type), int(transformDesc->scale_type), int(Adesc->order),
                     Bdesc ? int(Bdesc->order) : int(orderB), int(Cdesc->order));
        return ZQBLAS_STATUS_INTERNAL_ERROR;
    }

    const bool transA = transformDesc->transa == ZQBLAS_OP_T;
    const bool transB = transformDesc->transb == ZQBLAS_OP_T;
    const _zqblaslt_impl_matrix_layout* layoutB = B ? Bdesc : nullptr;  // without B its layout is not read
    if (!fits_kernel(*Adesc, layoutB, *Cdesc, transA, transB)) {
        ZQBLASLT_LOG(4,
                     "transform: a size, leading dimension, batch count or batch offset is negative or takes the "
                     "matrices beyond 2^32 elements: rows %llu, cols %llu, ldA %lld, ldB %lld, ldC %lld, "
                     "batch count %d, batch offset %lld\n",
                     (unsigned long long)Cdesc->rows, (unsigned long long)Cdesc->cols, (long long)Adesc->ld,
                     layoutB ? (long long)layoutB->ld : 0LL, (long long)Cdesc->ld, int(Adesc->batch_count),
                     (long long)Adesc->strided_batch_offset);
        return ZQBLAS_STATUS_INVALID_VALUE;
    }

    // Device-resident scalars are read on the host only after copying them.
    float hostAlpha = 0, hostBeta = 0;  // room for either scalar type
    if (transformDesc->pointer_mode == ZQBLAS_POINTER_MODE_DEVICE) {
        const size_t bytes = transformDesc->scale_type == R_16F ? sizeof(__half) : sizeof(float);
        if (const zqblasStatus_t status = copy_scalars_to_host(alpha, beta, hostAlpha, hostBeta, bytes, stream))
            return status;
    }

    const uint32_t ldB = layoutB ? uint32_t(layoutB->ld) : 0;  // not read by the kernel without B
    hit->second(C, A, B, alpha, beta, uint32_t(Cdesc->rows), uint32_t(Cdesc->cols), uint32_t(Adesc->ld), ldB,
                uint32_t(Cdesc->ld), uint32_t(Adesc->batch_count), uint32_t(Adesc->strided_batch_offset), transA,
                transB, stream);
    return ZQBLAS_STATUS_SUCCESS;
}
