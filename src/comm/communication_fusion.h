// GEMM fused with a reduce-scatter or all-gather between the devices of a node.
#pragma once

#include <zqblasLt.h>

#include "comm/comm_request.h"

namespace zqblaslt {

// The door from the matmul path: one rank's share of the collective GEMM that
// the descriptor's communication attributes describe, on the request's stream,
// with the matmul's D as C. Epilogue 1, or 4 in all-gather mode with a bias;
// another epilogue answers 15. The request's bias is read only under the bias
// epilogue. Every call runs with its own default kernel record.
zqblasStatus_t communication_fusion(const CommRequest& request, zqblasLtEpilogue_t epilogue);

}  // namespace zqblaslt
