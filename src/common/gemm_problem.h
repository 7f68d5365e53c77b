// One description of a product, handed by reference between the dispatcher and
// the services where no fixed parameter list is prescribed. Sizes, leading
// dimensions, strides and offsets are 64-bit element counts.
#pragma once

#include <cstdint>

#include <zqblasLt.h>

namespace zqblaslt {

// One matrix operand: batch member b starts at element offset + b * stride.
struct MatrixOperand {
    const void* data = nullptr;
    tovaDataType_t type = R_32F;
    int64_t ld = 0;
    int64_t stride = 0;
    int64_t offset = 0;
};

// D = alpha * op(A) * op(B) + beta * C for batchCount members; alpha and beta
// point at host values of the compute type's scalar.
struct GemmProblem {
    zqblasOperation_t opA = ZQBLAS_OP_N;
    zqblasOperation_t opB = ZQBLAS_OP_N;
    int64_t m = 0, n = 0, k = 0;
    const void* alpha = nullptr;
    const void* beta = nullptr;
    MatrixOperand A, B, C, D;  // D is written
    int64_t batchCount = 1;
    zqblasComputeType_t compute = ZQBLAS_COMPUTE_32F;

    void* output() const { return const_cast<void*>(D.data); }
};

}  // namespace zqblaslt
