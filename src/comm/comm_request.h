// One rank's share of a collective GEMM, built once behind the exported
// signature and handed by const reference to the checks, the log, the mode
// choice and the drivers: the product's record and what the collective adds.
#pragma once

#include <zqblasLt.h>

#include "common/gemm_problem.h"

struct zqblasLtContext;

namespace zqblaslt {

struct CommRequest {
    zqblasLtContext* handle = nullptr;
    zqStream_t stream = nullptr;
    // D is written, the output of this rank's share; C is not read. desc is the
    // matmul descriptor that carries the collective and its rank group.
    GemmProblem product;
    // Read by the all-gather with the descriptor's bias epilogue; null otherwise.
    const void* bias = nullptr;
};

}  // namespace zqblaslt
