// The matrix layout transform behind zqblasLtMatrixTransform, which hands it
// its eleven arguments unchanged.
#pragma once

#include <zqblasLt.h>

#include "context/matrix_layout.h"
#include "context/transform_desc.h"

// The pointer checks of the transform: 1111 (valid, go on), 1 (null handle) or
// 7 (a null scalar, A or C, a null descriptor or layout, B without its layout).
ZQBLASLT_EXPORT zqblasStatus_t zqblas_matrix_transform_argCheck(
    zqblasLtContext* handle, _zqblaslt_matrix_transform_desc* transformDesc, const void* alpha, const void* A,
    _zqblaslt_impl_matrix_layout* Adesc, const void* beta, const void* B, _zqblaslt_impl_matrix_layout* Bdesc,
    void* C, _zqblaslt_impl_matrix_layout* Cdesc);

// C = alpha op(A) + beta op(B) for the whole batch, in one launch on
// `stream`; returns without waiting for it. 0, 1, 7, 14 (no kernel for the
// types and orders), or the status of a failed copy of device-resident alpha
// and beta or of a refused launch.
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_matrix_transform(
    zqblasLtContext* handle, _zqblaslt_matrix_transform_desc* transformDesc, const void* alpha, const void* A,
    _zqblaslt_impl_matrix_layout* Adesc, const void* beta, const void* B, _zqblaslt_impl_matrix_layout* Bdesc,
    void* C, _zqblaslt_impl_matrix_layout* Cdesc, ZQstream_st* stream);
