// The transform entry: pointer checks, the map from (A type, scale type,
// orders of A, B and C) to the launcher of one kernel instance, the request
// checks, the host copies of device-resident alpha and beta, and the launch,
// whose refusal is the call's answer.
#include "transform/matrix_transform.h"

#include <cstdint>
#include <map>
#include <tuple>

#include "common/log.h"
#include "common/status.h"
#include "common/type_catalog.h"
#include "transform/transform_launch.h"
#include "transform/transform_layout_check.h"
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
    return zqblaslt::kArgumentsValid;
}

zqblasStatus_t zqblaslt_matrix_transform(zqblasLtContext* handle, _zqblaslt_matrix_transform_desc* transformDesc,
                                         const void* alpha, const void* A, _zqblaslt_impl_matrix_layout* Adesc,
                                         const void* beta, const void* B, _zqblaslt_impl_matrix_layout* Bdesc,
                                         void* C, _zqblaslt_impl_matrix_layout* Cdesc, ZQstream_st* stream)
{
    const zqblasStatus_t check =
        zqblas_matrix_transform_argCheck(handle, transformDesc, alpha, A, Adesc, beta, B, Bdesc, C, Cdesc);
    if (check != zqblaslt::kArgumentsValid)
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

    // An empty grid (A's batch count is the launch's) touches no element of
    // A, B or C, so nothing else of the request matters: success with
    // nothing done, as a launch of an empty grid would be.
    if (Adesc->batch_count == 0 || Cdesc->rows == 0 || Cdesc->cols == 0)
        return ZQBLAS_STATUS_SUCCESS;

    const _zqblaslt_impl_matrix_layout* layoutB = B ? Bdesc : nullptr;  // without B its layout is not read
    if (const zqblasStatus_t status = zqblaslt::transform::check_transform_request(
            *transformDesc, {.A = A, .layoutA = *Adesc, .B = B, .layoutB = layoutB, .C = C, .layoutC = *Cdesc}))
        return status;

    // Device-resident scalars are read on the host only after copying them.
    float hostAlpha = 0, hostBeta = 0;  // room for either scalar type
    if (transformDesc->pointer_mode == ZQBLAS_POINTER_MODE_DEVICE) {
        const size_t bytes = transformDesc->scale_type == R_16F ? sizeof(__half) : sizeof(float);
        if (const zqblasStatus_t status = copy_scalars_to_host(alpha, beta, hostAlpha, hostBeta, bytes, stream))
            return status;
    }

    // The checks above keep every value below within 32 bits.
    const uint32_t ldB = layoutB ? uint32_t(layoutB->ld) : 0;  // not read by the kernel without B
    // A's batch count and batch offset serve all three matrices. With offset 0
    // every member reads and writes the same elements (C is then not read,
    // as checked), so one member computes them all, and no two blocks store
    // to one element at once.
    const uint32_t stride = uint32_t(Adesc->strided_batch_offset);
    const uint32_t batchCount = stride == 0 ? 1 : uint32_t(Adesc->batch_count);
    const zqError_t launched =
        hit->second(C, A, B, alpha, beta, uint32_t(Cdesc->rows), uint32_t(Cdesc->cols), uint32_t(Adesc->ld), ldB,
                    uint32_t(Cdesc->ld), batchCount, stride, transformDesc->transa == ZQBLAS_OP_T,
                    transformDesc->transb == ZQBLAS_OP_T, stream);
    if (launched != zqSuccess) {
        // A refused launch wrote nothing; a failure of earlier work on the
        // stream that the launch answers is the caller's to hear too.
        zqblaslt::log_runtime_error(launched, "zqblaslt_matrix_transform", __LINE__);
        return get_zqblas_status_for_zq_status(launched);
    }
    return ZQBLAS_STATUS_SUCCESS;
}
