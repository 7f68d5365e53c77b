// Reference GEMM launcher and its 36 kernel variants: complex int8 in, single complex out.
#include "gemm/reference_gemm_launch.h"

ZQ_REFERENCE_GEMM_FORMS(, float2, char2, float2)
