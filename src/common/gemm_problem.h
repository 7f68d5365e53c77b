// One description of a product, handed by reference from the dispatcher
// through the services and roads down to the launch record. Sizes, leading
// dimensions, strides and offsets are 64-bit element counts; a function whose
// fixed parameter list takes narrower ones narrows them where it is called.
#pragma once

#include <cstdint>

#include <zqblasLt.h>

struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt {

// One matrix operand: batch member b starts at element offset + b * stride, or,
// in the pointer-array form, at element offset of the b-th matrix of the array
// that data points at.
struct MatrixOperand {
    const void* data = nullptr;
    tovaDataType_t type = R_32F;
    int64_t ld = 0;
    int64_t stride = 0;
    int64_t offset = 0;
};

// D = alpha * op(A) * op(B) + beta * C for batchCount members; alpha and beta
// point at values of the instance's scalar type (host values past the entries
// that bring device scalars over). D.type is the output type code the services
// are given.
struct GemmProblem {
    zqblasOperation_t opA = ZQBLAS_OP_N;
    zqblasOperation_t opB = ZQBLAS_OP_N;
    int64_t m = 0, n = 0, k = 0;
    const void* alpha = nullptr;
    const void* beta = nullptr;
    MatrixOperand A, B, C, D;  // D is written
    int64_t batchCount = 1;
    zqblasComputeType_t compute = ZQBLAS_COMPUTE_32F;
    bool pointerArrays = false;  // A, B, C and D point at arrays of matrix pointers
    // The descriptor's extras (block-scale modes and arrays) for the roads that
    // read them; null where the caller has no descriptor.
    _zqblaslt_impl_matmul_desc* desc = nullptr;

    void* output() const { return const_cast<void*>(D.data); }
};

}  // namespace zqblaslt
