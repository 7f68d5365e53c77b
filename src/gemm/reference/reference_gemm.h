// The reference GEMM launcher: D_b = alpha * op(A_b) * op(B_b) + beta * C_b for
// every batch b with one launch of the built-in tiled kernel, on the caller's
// stream. No selection, no workspace: callers check their arguments first. The
// answer is the runtime's to the launch (0 when it was enqueued, or when an
// operation outside N, T and C launched nothing).
#pragma once

#include <zqblasLt.h>
#include <zq_types.h>

#include "common/type_catalog.h"
#include "gemm/core/gemm_request.h"

// Launcher template. `Batched` false: strided form, TA = `const X`, TD = `Y`.
// `Batched` true: pointer-array form, TA = `const X* const`, TD = `Y* const`, and
// A, B, C, D are device arrays of one matrix pointer per batch (the strides are
// then ignored and the offsets are added to every batch's pointer).
// Alpha and beta are host values in the compute type `Tc`.
template <bool Batched, class Tc, class TA, class TD>
ZQ_CHECKED zqError_t launch_gemm_comm(zqblasOperation_t opA, zqblasOperation_t opB, int m, int n, int k, Tc alpha,
                                      TA* A, int lda, long long strideA, long long offsetA, TA* B, int ldb,
                                      long long strideB, long long offsetB, Tc beta, const TD* C, int ldc,
                                      long long strideC, long long offsetC, TD* D, int ldd, long long strideD,
                                      long long offsetD, int batch_count, ZQstream_st* stream);

// The reference kernel over one typed request, on `stream`.
template <bool Batched, class Ti, class To, class Tc>
ZQ_CHECKED zqError_t launch_gemm_comm(const zqblaslt::GemmRequest<Batched, Ti, To, Tc>& r, ZQstream_st* stream)
{
    using Request = zqblaslt::GemmRequest<Batched, Ti, To, Tc>;
    return launch_gemm_comm<Batched, Tc, typename Request::TA, typename Request::TD>(
        r.transa, r.transb, r.m, r.n, r.k, *r.alpha, r.A.data, r.A.ld, r.A.stride, r.A.offset, r.B.data, r.B.ld,
        r.B.stride, r.B.offset, *r.beta, r.C.data, r.C.ld, r.C.stride, r.C.offset, r.D.data, r.D.ld, r.D.stride,
        r.D.offset, r.batchCount, stream);
}

// Instantiates both forms of one configuration of ZQ_REFERENCE_GEMM_CONFIGS
// (gemm/reference/reference_gemm_configs.h), or declares them (ZQ_EXTERN =
// extern). Only the generated units see the launcher's definition, so no
// other unit instantiates it and the list needs no extern declarations here:
// a new configuration compiles only its own unit.
#define ZQ_REFERENCE_GEMM_FORMS(ZQ_EXTERN, Tc, X, Y)                                                  \
    ZQ_EXTERN template zqError_t launch_gemm_comm<false, Tc, const X, Y>(                                  \
        zqblasOperation_t, zqblasOperation_t, int, int, int, Tc, const X*, int, long long, long long,  \
        const X*, int, long long, long long, Tc, const Y*, int, long long, long long, Y*, int,         \
        long long, long long, int, ZQstream_st*);                                                      \
    ZQ_EXTERN template zqError_t launch_gemm_comm<true, Tc, const X* const, Y* const>(                     \
        zqblasOperation_t, zqblasOperation_t, int, int, int, Tc, const X* const*, int, long long,      \
        long long, const X* const*, int, long long, long long, Tc, Y* const*, int, long long,          \
        long long, Y* const*, int, long long, long long, int, ZQstream_st*);

