// The collectives' one question to the fusion tuning library.
#pragma once

#include <zqblasLt.h>

#include "kernsel/fusion_records.h"

struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt {

// The record of the tuned fused kernel for this request, or the default record
// (valid false) on a miss. The library is built with the key (10, 2, 2 MiB)
// whatever the device. The rank count is the all-gather one for communication
// type 2, else the reduce-scatter one. Btype takes no part.
fuse_tune::CommFuseKernelDescSolution GetSolutionFromLib(zqblasOperation_t transA, zqblasOperation_t transB, int m,
                                                         int n, int k, tovaDataType_t Atype, tovaDataType_t Btype,
                                                         tovaDataType_t Ctype, zqblasComputeType_t computeType,
                                                         const _zqblaslt_impl_matmul_desc* desc, bool useBeta);

}  // namespace zqblaslt
