// The matrix layout transform behind zqblasLtMatrixTransform, which hands it
// its eleven arguments unchanged.
#pragma once

#include <zqblasLt.h>

#include "context/matrix_layout.h"
#include "context/transform_desc.h"

zqblasStatus_t zqblaslt_matrix_transform(zqblasLtContext* handle, _zqblaslt_matrix_transform_desc* transformDesc,
                                         const void* alpha, const void* A, _zqblaslt_impl_matrix_layout* Adesc,
                                         const void* beta, const void* B, _zqblaslt_impl_matrix_layout* Bdesc,
                                         void* C, _zqblaslt_impl_matrix_layout* Cdesc, ZQstream_st* stream);
