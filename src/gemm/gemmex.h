// What the matmul dispatcher, the GEMM's peers and the exported entries call
// of the GEMM: the GemmEx template by instance (callers reach an instance
// through its entry in gemm/mixed/gemmex_services.h) and the GemmEx fronts,
// each over one product record.
#pragma once

#include <zqblasLt.h>

#include "common/gemm_problem.h"
#include "common/type_catalog.h"
#include "gemm/core/gemm_request.h"

struct zqblasLtContext;
struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt {

// D = alpha * op(A) * op(B) + beta * C for batchCount members, <Ti, To, Tc> =
// input, output and scalar (compute) types. Batched false: strided batches,
// TA = const Ti, TD = To; Batched true: arrays of matrix pointers, TA = const
// Ti* const, TD = To* const. Offsets and strides in elements; the scalars
// follow the handle's pointer mode. C may differ from D (then only the
// selector roads run and D receives beta * C where nothing is multiplied) and
// may be read with ldc 0 (a bias broadcast). `Ctype` names the output type;
// the descriptor travels to the roads that read it. Returns 0, 7 for invalid
// arguments, or the status of the road taken (15 where none is built).
// Instances: the rows of ZQ_GEMM_TYPE_CONFIGS (common/type_catalog.h), both forms.
template <bool Batched, class Ti, class To, class Tc, class TA, class TD>
zqblasStatus_t zqblaslt_gemmex_template(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb,
                                        int m, int n, int k, const Tc* alpha, TA* A, long long offsetA, int lda,
                                        long long strideA, TA* B, long long offsetB, int ldb, long long strideB,
                                        const Tc* beta, TD* C, long long offsetC, int ldc, long long strideC, TD* D,
                                        long long offsetD, int ldd, long long strideD, int batchCount,
                                        tovaDataType_t Ctype, zqblasComputeType_t computeType,
                                        _zqblaslt_impl_matmul_desc* matmulDesc);

// The same over one typed request (its compute type the caller's, its
// descriptor travelling as matmulDesc does).
template <bool Batched, class Ti, class To, class Tc>
zqblasStatus_t run_gemmex_template(const GemmRequest<Batched, Ti, To, Tc>& request);

// The GemmEx fronts: C = alpha * op(A) * op(B) + beta * C in place, the types
// picked from the run-time codes (A and B of one type); a combination without
// a row answers 15.
//
// run_gemm takes one product record, as zqblasLtGemmBatchedEx (arrays of
// matrix pointers, where problem.pointerArrays) and
// zqblasLtGemmStridedBatchedEx (strided batches) and the GEMM's peers hand it
// over: D is the C read and written (problem.C is not looked at), offsets
// count as in the record, and no descriptor is read.
zqblasStatus_t run_gemm(zqblasLtContext* handle, const GemmProblem& problem);
// zqblasLtGemmEx's front over one product record, as that entry and the
// collectives' normal road hand it over: D is the C read and written, the
// record's batch count, strides, pointer-array form and descriptor are not
// looked at, and the call is logged as that entry's.
zqblasStatus_t run_gemm_ex(zqblasLtContext* handle, const GemmProblem& problem);

}  // namespace zqblaslt

#define ZQ_GEMMEX_TEMPLATE_DECLARE(ZQ_EXTERN, Ti, To, Tc)                                                           \
    ZQ_EXTERN template zqblasStatus_t zqblaslt::zqblaslt_gemmex_template<false, Ti, To, Tc, const Ti, To>(          \
        zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, int, const Tc*, const Ti*, long long, int, \
        long long, const Ti*, long long, int, long long, const Tc*, To*, long long, int, long long, To*, long long,   \
        int, long long, int, tovaDataType_t, zqblasComputeType_t, _zqblaslt_impl_matmul_desc*);                      \
    ZQ_EXTERN template zqblasStatus_t zqblaslt::run_gemmex_template<false, Ti, To, Tc>(                              \
        const zqblaslt::GemmRequest<false, Ti, To, Tc>&);                                                            \
    ZQ_EXTERN template zqblasStatus_t zqblaslt::run_gemmex_template<true, Ti, To, Tc>(                               \
        const zqblaslt::GemmRequest<true, Ti, To, Tc>&);                                                             \
    ZQ_EXTERN template zqblasStatus_t                                                                                \
    zqblaslt::zqblaslt_gemmex_template<true, Ti, To, Tc, const Ti* const, To* const>(                                \
        zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, int, const Tc*, const Ti* const*,          \
        long long, int, long long, const Ti* const*, long long, int, long long, const Tc*, To* const*, long long,     \
        int, long long, To* const*, long long, int, long long, int, tovaDataType_t, zqblasComputeType_t,             \
        _zqblaslt_impl_matmul_desc*);

#define ZQ_GEMMEX_TEMPLATE_EXTERN(Ti, To, Tc, ...) ZQ_GEMMEX_TEMPLATE_DECLARE(extern, Ti, To, Tc)
ZQ_GEMM_TYPE_CONFIGS(ZQ_GEMMEX_TEMPLATE_EXTERN)
#undef ZQ_GEMMEX_TEMPLATE_EXTERN
