// The GEMM road of devices of compute-capability major 15 and 16: the Q200
// kernel database's module kernel when it knows the product (with its split-k
// modes), else the kernel selector; and the selector's hand-off for solutions
// of block size 0. KernelCompletenessForQ200 and LaunchGemm1m1n1kQ200 are
// declared with the other roads (gemm/core/roads.h).
#pragma once

#include <type_traits>

#include <zqblasLt.h>

#include "common/type_catalog.h"
#include "gemm/core/road_instances.h"

struct zqblasLtContext;
struct KernelInfo;

namespace zqblaslt {

// Runs the database's kernel of `info`: strided records with split-k through
// the split-k modes (FUSE refused with 15), everything else as one launch of
// the named kernel over the swizzled tile grid, z = batchCount. Answers 0
// after enqueuing, 3 when a split-k workspace cannot be leased, 15 when the
// module lacks the kernel. Instances: ZQ_KERNEL_SELECTOR_INSTANCES and ZQ_MIXED_ROAD_INSTANCES,
// both forms.
template <bool Batched, class Ti, class To, class Tc, class TA, class TD>
zqblasStatus_t DBKernelInferenceForQ200(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb,
                                        int m, int n, int k, const Tc* alpha, TA* A, long long offsetA, int lda,
                                        long long strideA, TA* B, long long offsetB, int ldb, long long strideB,
                                        const Tc* beta, const TD* C, long long offsetC, int ldc, long long strideC,
                                        TD* D, long long offsetD, int ldd, long long strideD, int batchCount,
                                        tovaDataType_t type, zqblasComputeType_t computeType, const KernelInfo& info);

#define ZQ_Q200_DATABASE_DECLARE(ZQ_EXTERN, Batched, Ti, To, Tc, TA, TD)                                             \
    ZQ_EXTERN template zqblasStatus_t DBKernelInferenceForQ200<Batched, Ti, To, Tc, TA, TD>(                         \
        zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, int, const Tc*, TA*, long long, int,       \
        long long, TA*, long long, int, long long, const Tc*, std::add_const_t<TD>*, long long, int, long long, TD*, long long,  \
        int, long long, int, tovaDataType_t, zqblasComputeType_t, const KernelInfo&);
#define ZQ_Q200_DATABASE_EXTERN(Ti, To, Tc)                                      \
    ZQ_Q200_DATABASE_DECLARE(extern, false, Ti, To, Tc, const Ti, To)            \
    ZQ_Q200_DATABASE_DECLARE(extern, true, Ti, To, Tc, const Ti* const, To* const)
ZQ_KERNEL_SELECTOR_INSTANCES(ZQ_Q200_DATABASE_EXTERN)
ZQ_MIXED_ROAD_INSTANCES(ZQ_Q200_DATABASE_EXTERN)
#undef ZQ_Q200_DATABASE_EXTERN

}  // namespace zqblaslt
