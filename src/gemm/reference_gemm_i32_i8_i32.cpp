// Reference GEMM launcher and its 36 kernel variants: int8 in, 32-bit integer out.
#include "gemm/reference_gemm_launch.h"

ZQ_REFERENCE_GEMM_FORMS(, int, signed char, int)
