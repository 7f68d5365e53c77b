// The generic matmul path: the in-place strided-batched GEMM into D followed
// by the launcher of the descriptor's epilogue.
#pragma once

#include <zqblasLt.h>

#include "api/matmul_request.h"

// C and D must be the same buffer. An epilogue without a launcher is refused
// only after the GEMM has written D.
zqblasStatus_t zqblaslt_matmul_generic(const MatmulRequest& request);
