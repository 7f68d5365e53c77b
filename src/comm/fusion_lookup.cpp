/*
 * Packs one collective request into a set kind and a problem size and asks the shared tuning
 * library for the matching record. The first call may also build that library, so it can take
 * longer and can throw.
 */
#include "comm/fusion_lookup.h"

#include "context/matmul_desc.h"
#include "kernsel/fusion_master_library.h"

namespace zqblaslt {

fuse_tune::CommFuseKernelDescSolution GetSolutionFromLib(zqblasOperation_t transA, zqblasOperation_t transB, int m,
                                                         int n, int k, tovaDataType_t Atype, tovaDataType_t,
                                                         tovaDataType_t Ctype, zqblasComputeType_t computeType,
                                                         const _zqblaslt_impl_matmul_desc* desc, bool useBeta)
{
    const int rankNum = desc->comm_type == 2 ? desc->AG_rank_num : desc->RS_rank_num;
    auto& library = fuse_tune::GemmCommFuseMasterLibrary::GetGemmCommFuseLibrary(10, 2, 0x200000);
    fuse_tune::GemmCommFuseProblem problem;
    problem.kind = fuse_tune::CommFuseSetKind{desc->comm_type, Atype, Ctype, computeType, transA, transB, false,
                                              useBeta};
    // Batch goes in as 1, the value that each built-in row carries in its third column.
    problem.size = fuse_tune::CommFuseProblemSizeDesc(m, n, 1, k, rankNum);
    return library.findBestSolution(problem);
}

}  // namespace zqblaslt
