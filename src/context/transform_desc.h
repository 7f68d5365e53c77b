// The transform descriptor: scale type and the two transposes of the matrix
// layout transform, behind the opaque zqblasLtMatrixTransformDesc_t.
#pragma once

#include <cstdint>

#include <zqblasLt.h>

struct _zqblaslt_matrix_transform_desc {
    tovaDataType_t scale_type = R_32F;  // type of alpha and beta
    int32_t pointer_mode = 0;              // 1: alpha and beta are in device memory
    zqblasOperation_t transa = ZQBLAS_OP_N;
    zqblasOperation_t transb = ZQBLAS_OP_N;
    uint8_t heap = 0;  // 1: allocated by create, freed by destroy
};

static_assert(sizeof(_zqblaslt_matrix_transform_desc) <= sizeof(zqblasLtMatrixTransformDescOpaque_t),
              "caller storage for init must hold a whole transform descriptor");

namespace zqblaslt {

inline _zqblaslt_matrix_transform_desc* impl(zqblasLtMatrixTransformDesc_t desc)
{
    return reinterpret_cast<_zqblaslt_matrix_transform_desc*>(desc);
}

}  // namespace zqblaslt
