// The matrix layout: one operand's element type, shape, leading dimension,
// order and batch settings, behind the opaque zqblasLtMatrixLayout_t.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zqblasLt.h>

struct _zqblaslt_impl_matrix_layout {
    uint64_t rows = 0;
    uint64_t cols = 0;
    int64_t ld = 0;
    tovaDataType_t type = R_32F;
    int32_t batch_count = 1;
    int64_t strided_batch_offset = 0;  // elements between consecutive matrices
    int64_t plane_offset = 0;          // kept for the caller; no path reads it
    zqblasLtOrder_t order = ZQBLASLT_ORDER_COL;
    uint8_t heap = 0;                  // 1: allocated by create, freed by destroy
};

static_assert(sizeof(_zqblaslt_impl_matrix_layout) <= sizeof(zqblasLtMatrixLayoutOpaque_t),
              "caller storage for init must hold a whole layout");

namespace zqblaslt {

inline _zqblaslt_impl_matrix_layout* impl(zqblasLtMatrixLayout_t layout)
{
    return reinterpret_cast<_zqblaslt_impl_matrix_layout*>(layout);
}

}  // namespace zqblaslt

zqblasStatus_t zqblaslt_impl_matrix_layout_create(_zqblaslt_impl_matrix_layout** matLayout, tovaDataType_t type,
                                                  uint64_t rows, uint64_t cols, int64_t ld);
zqblasStatus_t zqblaslt_impl_matrix_layout_init(_zqblaslt_impl_matrix_layout* matLayout, tovaDataType_t type,
                                                uint64_t rows, uint64_t cols, int64_t ld);
zqblasStatus_t zqblaslt_impl_matrix_layout_destory(_zqblaslt_impl_matrix_layout* matLayout);
zqblasStatus_t zqblaslt_impl_matrix_layout_set_attribute(_zqblaslt_impl_matrix_layout* matLayout,
                                                         zqblasLtMatrixLayoutAttribute_t attr, const void* buf,
                                                         size_t sizeInBytes);
zqblasStatus_t zqblaslt_impl_matrix_layout_get_attribute(_zqblaslt_impl_matrix_layout* matLayout,
                                                         zqblasLtMatrixLayoutAttribute_t attr, void* buf,
                                                         size_t sizeInBytes, size_t* sizeWritten);
