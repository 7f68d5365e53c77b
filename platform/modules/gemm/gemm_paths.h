// The execution paths of the GEMM kernels, by element type of A and B.
#pragma once

#include "gemm_products.h"

namespace zqgemm {

// float, double and complex products through OpenBLAS, and the products whose
// operands are converted to float first (tf32, half, bf16, fp8).
void runBlasProducts(const ProductSet& set);
// int8 products, accumulated exactly in 32-bit integers.
void runInt8Products(const ProductSet& set);

}  // namespace zqgemm
