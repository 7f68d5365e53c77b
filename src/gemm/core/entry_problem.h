// The product of a GEMM entry built from its fixed parameter list, and the
// layout check of that product when it runs in place (D is C).
#pragma once

#include <cstddef>

#include "common/gemm_problem.h"
#include "common/operand_extent.h"

namespace zqblaslt {

// Operations, sizes and scalars; the entry sets the rest.
inline GemmProblem product_shape(zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,
                                 const void* alpha, const void* beta)
{
    GemmProblem p;
    p.opA = transa, p.opB = transb, p.m = m, p.n = n, p.k = k;
    p.alpha = alpha, p.beta = beta;
    return p;
}

// The shape with its operands, in place: D is C.
inline GemmProblem in_place_product(GemmProblem shape, const MatrixOperand& A, const MatrixOperand& B,
                                    const MatrixOperand& C)
{
    shape.A = A, shape.B = B, shape.C = C, shape.D = C;
    return shape;
}

// The layout check of an in-place product with elements of Ti in A and B and
// of To in C.
template <class Ti, class To>
zqblasStatus_t check_in_place_layouts(const GemmProblem& p)
{
    const OperandLayout c = operand_layout(p.C.ld, p.C.offset, p.C.stride, sizeof(To));
    return check_product_operands({.transa = p.opA,
                                   .transb = p.opB,
                                   .m = p.m,
                                   .n = p.n,
                                   .k = p.k,
                                   .batch = p.batchCount,
                                   .pointer_arrays = p.pointerArrays,
                                   .A = operand_layout(p.A.ld, p.A.offset, p.A.stride, sizeof(Ti)),
                                   .B = operand_layout(p.B.ld, p.B.offset, p.B.stride, sizeof(Ti)),
                                   .C = c,
                                   .D = c});
}

}  // namespace zqblaslt
