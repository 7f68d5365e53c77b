// Texts of descriptor attributes and one-line summaries of descriptors, for log
// lines. Nothing here logs; the caller decides where the text goes.
#pragma once

#include <string>

#include <zqblasLt.h>

struct _zqblaslt_impl_matrix_layout;
struct _zqblaslt_impl_matmul_desc;

ZQBLASLT_EXPORT const char* zqblaslt_matrix_layout_attributes_to_string(zqblasLtMatrixLayoutAttribute_t attr);
ZQBLASLT_EXPORT const char* zqblaslt_matmul_desc_attributes_to_string(zqblasLtMatmulDescAttributes_t attr);

// "[type=R_16F rows=128 cols=64 ld=128]", with batch_count and batch_stride for batches.
ZQBLASLT_EXPORT std::string zqblaslt_impl_matrix_layout_to_string(const _zqblaslt_impl_matrix_layout& layout);
// "[computeType=... scaleType=... transA=... transB=... epilogue=... biasPointer=0x...]",
// with biasType once a bias data type is set.
ZQBLASLT_EXPORT std::string zqblaslt_matmul_desc_to_string(const _zqblaslt_impl_matmul_desc& desc);
