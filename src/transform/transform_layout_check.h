// The transform's request checks beyond its pointers: the descriptor's pointer
// mode in range, nothing written twice or outside C, and every matrix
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
// logged at level 4. op(A) and op(B) take C's shape and all three advance by
// A's batch offset over A's batch count, so only what could write outside C,
// write one element of C from two values, or read at another width is
// refused: a pointer mode out of range; element types of B or C other than
// A's; a negative batch count; a size, leading dimension or batch offset that
// is negative or over-wide; an element beyond a 32-bit offset; C's leading
// dimension below the extent it strides over, or the extents of C's batch
// members overlapping, even where their elements interleave without meeting
// (at one place they receive the same values, unless C is also read); A or B
// being C itself under another layout or transposed. A's and B's leading
// dimensions are taken as given: reads that meet harm nothing.
zqblasStatus_t check_transform_request(const _zqblaslt_matrix_transform_desc& desc, const TransformOperands& ops);

}  // namespace zqblaslt::transform
