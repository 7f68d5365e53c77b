// Reference GEMM launcher and its 36 kernel variants: half in, out and compute.
#include "gemm/reference_gemm_launch.h"

ZQ_REFERENCE_GEMM_FORMS(, __half, __half, __half)
