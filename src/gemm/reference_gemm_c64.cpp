// Reference GEMM launcher and its 36 kernel variants: double complex.
#include "gemm/reference_gemm_launch.h"

ZQ_REFERENCE_GEMM_FORMS(, double2, double2, double2)
