// Reference GEMM launcher and its 36 kernel variants: single precision.
#include "gemm/reference_gemm_launch.h"

ZQ_REFERENCE_GEMM_FORMS(, float, float, float)
