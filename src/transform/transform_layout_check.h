// The transform's request checks beyond its pointers: the descriptor's pointer mode
// in range, the three layouts agreeing with each other, and every matrix
// addressable by the kernel's 32-bit element offsets.
#pragma once

#include <zqblasLt.h>

#include "context/matrix_layout.h"
#include "context/transform_desc.h"

namespace zqblaslt::transform {

// The request's matrices; `B` and `layoutB` are both null when B is absent
// (a layout B given without B is not read).
struct TransformOperands {
    const void* A;
    const _zqblaslt_impl_matrix_layout& layoutA;
    const void* B;
    const _zqblaslt_impl_matrix_layout* layoutB;
    const void* C;
    const _zqblaslt_impl_matrix_layout& layoutC;
};

// ZQBLAS_STATUS_SUCCESS, or ZQBLAS_STATUS_INVALID_VALUE with the first fault
// logged at level 4: a pointer mode out of range; element types
// of B or C other than A's; batch counts that differ or are negative; op(A) or
// op(B) not of C's shape; a leading dimension below the extent it strides
// over; a negative or over-wide size, leading dimension or batch offset; C's
// batch members overlapping; an element beyond a 32-bit offset; A or B being C
// itself under another layout.
zqblasStatus_t check_transform_request(const _zqblaslt_matrix_transform_desc& desc, const TransformOperands& ops);

}  // namespace zqblaslt::transform
