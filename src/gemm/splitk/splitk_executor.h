// The split-k executors of a database hit: one product D = alpha * op(A) *
// op(B) + beta * C (a single matrix) computed by the hit's module kernel with k
// cut into slices, in one of three modes:
//   ATOMIC     every slice adds into one accumulator: a cleared float
//              workspace for half precision (reduced into D with beta * C
//              afterwards), D itself after D = beta * C for the other types;
//   REDUCTION  every slice writes its partial product into its own slice of a
//              workspace (float for half precision), which a reduction kernel
//              sums into D with beta * C;
//   FUSE       half precision on the split-k database's road only: the module
//              kernel combines the slices itself, with a workspace and the
//              handle's signal buffer.
// All work goes on the handle's stream; the workspace is leased from the
// handle for the call.
#pragma once

#include <string>

#include <zqblasLt.h>

#include "common/type_catalog.h"
#include "gemm/core/road_instances.h"
#include "gemm/core/gemm_record.h"
#include "gemm/core/gemm_request.h"

struct zqblasLtContext;
struct KernelSplitkInfo;

namespace zqblaslt {

// How a hit launches: its kernel, grid over the output tiles (x along m, or
// along n when the hit swaps; swizzled), block, the k-slice length (the
// smallest multiple of the granularity not below ceil(k / split count)) and
// the number of slices, ceil(k / kslice), which is grid z.
struct SplitkLaunch {
    std::string name;
    zqblasLtSplitkType type = ZQBLASLT_SPLITK_NONE;
    dim3 grid;
    int block = 0;
    int kslice = 0;
    int slices = 0;
    int swizzle = 0, swap = 0;
};

// Record: KernelSplitkInfo or KernelInfo. `granularity` -1 takes the hit's own.
template <class Record>
SplitkLaunch splitk_launch(const Record& hit, int m, int n, int k, int granularity = -1);

// The modes as the roads use them: the record form of the module launch and
// whether FUSE may run (otherwise it is refused with 15 and a level-4 line).
struct SplitkModes {
    RecordForm form = RecordForm::Plain;
    bool fuse = false;
};

// Logs the launch at level 2 and runs its mode. Answers 0 after enqueuing; 3
// when the workspace cannot be leased (nothing enqueued); 15 for a refused
// FUSE, or when the module lacks the kernel (D is then as it was: the kernel
// is found before anything writes D); a type outside 1 to 3 runs
// nothing and answers 0. A and B of Ti, C and D of To, scalars of Tc: partial
// results are float for 16-bit operands and of To otherwise; ATOMIC adds into
// a cleared float accumulator for 16-bit outputs and into D after D = beta * C
// for the others; FUSE exists for 16-bit operands only.
// Instances: ZQ_SPLITK_EXECUTOR_INSTANCES.
template <class Ti, class To, class Tc>
zqblasStatus_t run_splitk(const GemmRequest<false, Ti, To, Tc>& request, const SplitkLaunch& launch,
                          SplitkModes modes);

// The split-k database's executor: the product in place (C is D), the hit's
// own launch, 24-field records, FUSE for 16-bit operands only.
template <class Ti, class To, class Tc>
zqblasStatus_t CalcWithSplitk(zqblasLtContext* handle, int m, int n, int k, const Tc* alpha, const Ti* A,
                              long long offsetA, int lda, long long strideA, const Ti* B, long long offsetB, int ldb,
                              long long strideB, const Tc* beta, To* D, long long offsetD, int ldd,
                              long long strideD, const KernelSplitkInfo& info, int granularity);

#define ZQ_SPLITK_EXECUTOR_DECLARE(ZQ_EXTERN, Ti, To, Tc)                                                         \
    ZQ_EXTERN template zqblasStatus_t run_splitk<Ti, To, Tc>(const GemmRequest<false, Ti, To, Tc>&,          \
                                                             const SplitkLaunch&, SplitkModes);               \
    ZQ_EXTERN template zqblasStatus_t CalcWithSplitk<Ti, To, Tc>(zqblasLtContext*, int, int, int, const Tc*,         \
                                                                 const Ti*, long long, int, long long, const Ti*,    \
                                                                 long long, int, long long, const Tc*, To*,          \
                                                                 long long, int, long long, const KernelSplitkInfo&, \
                                                                 int);
// Instances: the front's types, one type throughout, and the mixed rows.
#define ZQ_SPLITK_EXECUTOR_EACH(X_ONE_TYPE, X_ROW) \
    ZQ_GEMM_FRONT_TYPES(X_ONE_TYPE)                \
    ZQ_MIXED_ROAD_INSTANCES(X_ROW)
#define ZQ_SPLITK_EXECUTOR_EXTERN(Ti, To, Tc) ZQ_SPLITK_EXECUTOR_DECLARE(extern, Ti, To, Tc)
#define ZQ_SPLITK_EXECUTOR_EXTERN_ONE(T) ZQ_SPLITK_EXECUTOR_EXTERN(T, T, T)
ZQ_SPLITK_EXECUTOR_EACH(ZQ_SPLITK_EXECUTOR_EXTERN_ONE, ZQ_SPLITK_EXECUTOR_EXTERN)
#undef ZQ_SPLITK_EXECUTOR_EXTERN_ONE
#undef ZQ_SPLITK_EXECUTOR_EXTERN

}  // namespace zqblaslt
