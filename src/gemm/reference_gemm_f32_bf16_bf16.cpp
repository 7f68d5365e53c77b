// Reference GEMM launcher and its 36 kernel variants: bfloat16 in and out, single-precision compute.
#include "gemm/reference_gemm_launch.h"

ZQ_REFERENCE_GEMM_FORMS(, float, __tova_bfloat16, __tova_bfloat16)
