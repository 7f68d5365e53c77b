// Reference GEMM launcher and its 36 kernel variants: int8 in, single out.
#include "gemm/reference_gemm_launch.h"

ZQ_REFERENCE_GEMM_FORMS(, float, signed char, float)
