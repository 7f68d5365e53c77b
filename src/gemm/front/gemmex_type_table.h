// The table that maps the run-time type codes of a product (A and B, C, compute
// type) onto one instance of the mixed-precision GEMM template.
#pragma once

#include <zqblasLt.h>

#include "common/gemm_problem.h"

struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt {

// Runs the instance that the first matching row names for the product's A, C and
// compute types (A and B of one type); 15 when no row matches. `desc` is handed
// on only to the fp8 instances. With `biasBroadcast`, C is a bias vector read
// with ldc 0 and beta one, so the product gains the bias in every column; the
// fp8 instances take no part.
zqblasStatus_t run_gemmex_by_types(zqblasLtContext& handle, const GemmProblem& problem,
                                   _zqblaslt_impl_matmul_desc* desc, bool biasBroadcast);

}  // namespace zqblaslt
