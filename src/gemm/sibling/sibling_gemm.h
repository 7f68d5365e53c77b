// The GEMM calls of the sibling library over one product record: type
// characters pick one instance of the GEMM template (one element type) or of
// the GemmEx template (the lettered rows of ZQ_GEMM_TYPE_CONFIGS), which
// receives the call's operands with their element offsets and strides; C is
// also the output. Characters outside
// the tables answer ZQBLAS_STATUS_NOT_SUPPORTED without a message.
#pragma once

#include <zqblasLt.h>

#include "common/gemm_problem.h"

struct zqblasLtContext;

namespace zqblaslt {

// One element type (precision S, D, C, Z or H): 1 for a null handle, 0 at once
// for a size query, then the arguments are checked (7 for invalid ones, 0 when
// there is nothing to do; nothing is enqueued then) before the template runs
// in host pointer mode with host copies of device scalars. The product is in
// place (D is C), strided or, where problem.pointerArrays, arrays of matrix
// pointers; the operands' types are the precision's.
zqblasStatus_t sibling_gemm(zqblasLtContext* handle, const GemmProblem& problem, char precision);

// Separate types: the GemmEx template with C as D; C's type and the compute
// type pass through as the record gives them.
zqblasStatus_t sibling_gemmex(zqblasLtContext* handle, const GemmProblem& problem, char typeAB, char typeC,
                              char typeCompute);

}  // namespace zqblaslt
