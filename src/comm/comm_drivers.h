// The drivers of the collectives and the door's pieces, for the door and the tests.
#pragma once

#include <cstdint>
#include <string>

#include <zqblasLt.h>

#include "comm/comm_request.h"
#include "comm/rank_group.h"
#include "common/log.h"
#include "common/status.h"
#include "kernsel/fusion_records.h"

namespace zqblaslt {

// Argument checks of a request and its collective's group: kArgumentsValid, 0
// nothing to do, else the status to answer.
int zqblaslt_gemm_comm_fuse_valid_input(const CommRequest& request, const RankGroup& group);

// The one-line description of a request that the door logs.
std::string zqblaslt_gemm_comm_fuse_log(const CommRequest& request, const RankGroup& group);

// The rank group of a collective, for the door and the exported pieces:
// kArgumentsValid when it can run, else the status to refuse it with, after a
// level-4 message. Lists present, a rank count of 1, 2, 4 or 8, a rank index
// below it, steps of at least 1, a barrier offset of at least 0, a barrier
// value other than 0 (what the words hold before any call) and, in host lists,
// a buffer for every rank and no buffer named by two ranks: a rank whose request fails here refuses before
// any launch, where later it would leave its peers waiting. The ranks need not
// be devices of this process (peers reached through peer pointers).
int check_rank_group(const RankGroup& group);

// A rank list the library reads on the host: kArgumentsValid when each of the
// R entries list[r * step] names a buffer of its own, else
// ZQBLAS_STATUS_INVALID_VALUE after a level-4 message. A rank without a buffer
// would have its copies, flags or slice written through a null address; two
// ranks with one would have them written over each other.
template <class P>
int check_rank_list(P* const* list, int step, int ranks)
{
    for (int r = 0; r < ranks; ++r)
        if (list[int64_t(r) * step] == nullptr) {
            ZQBLASLT_LOG(4, "A rank array names no buffer for a rank.\n");
            return ZQBLAS_STATUS_INVALID_VALUE;
        }
    for (int r = 1; r < ranks; ++r)
        for (int s = 0; s < r; ++s)
            if (list[int64_t(r) * step] == list[int64_t(s) * step]) {
                ZQBLASLT_LOG(4, "Two ranks name the same buffer in a rank array.\n");
                return ZQBLAS_STATUS_INVALID_VALUE;
            }
    return kArgumentsValid;
}

// kArgumentsValid: go on to the fused driver; otherwise the normal road ran
// and this is its status.
int CheckIfNormalMode(const CommRequest& request, const RankGroup& group,
                      const fuse_tune::CommFuseKernelDescSolution& solution);

// Log, validate, choose the road and run it. `solution` with valid true is
// used instead of a lookup.
zqblasStatus_t zqblaslt_gemm_comm_fuse(const CommRequest& request,
                                       const fuse_tune::CommFuseKernelDescSolution& solution);

// The door of a tuning tool: runs the request (no bias) with the given kernel record.
zqblasStatus_t zqblaslt_gemm_comm_fuse_export(const CommRequest& request,
                                              const fuse_tune::CommFuseKernelDescSolution& solution);

// The drivers, with the group of the request's collective.
zqblasStatus_t zqblaslt_gemm_reduce_scatter(const CommRequest& request, const RankGroup& group,
                                            const fuse_tune::CommFuseKernelDescSolution& solution);
zqblasStatus_t zqblaslt_gemm_reduce_scatter_normal(const CommRequest& request, const RankGroup& group);
zqblasStatus_t zqblaslt_all_gather_gemm(const CommRequest& request, const RankGroup& group,
                                        const fuse_tune::CommFuseKernelDescSolution& solution);
zqblasStatus_t zqblaslt_all_gather_gemm_normal(const CommRequest& request, const RankGroup& group);

// Only the barrier and the local reduce, for a caller that filled the receive
// buffers itself; 15 for a Ctype other than half and bf16, 7 for rank fields
// or sizes the collective cannot run with.
zqblasStatus_t zqblaslt_wait_and_reduce_scatter(tovaDataType_t Ctype, void* C, const _zqblaslt_impl_matmul_desc* desc,
                                                int m, int n, int ldc, zqStream_t stream);
// Only the all-gather's copies; 15 for a Btype other than half and bf16, 7 for
// rank fields the collective cannot run with, a negative count or chunks < 1.
zqblasStatus_t zqblaslt_all_gather_copy(const _zqblaslt_impl_matmul_desc* desc, int count, int chunks,
                                        tovaDataType_t Btype, zqStream_t stream);

// The normal road's GEMM with the request's bias: C = alpha * op(A) * op(B) +
// bias broadcast over the columns (beta is not read). 15 for types other than
// all half or all bf16 with float compute.
zqblasStatus_t gemm_comm_fuse_gemmex(const CommRequest& request);

}  // namespace zqblaslt
