// The int8 reduction kernel of the outside framework's GEMM is part of the
// library's device code from load, like every other kernel of this family;
// its launcher belongs to that GEMM path.
#include "gemm/splitk/beta_scaling_kernels.h"

template struct zq::Kernel<&zqblas::DevDstElementwiseAdd_JRT<signed char>>;
