// The argument record of a module GEMM launch over a product's own operands:
// A and B, C read and D written, each with its offset, leading dimension and
// stride, k not split. Sites that split k or move operands change the fields
// they differ in by name.
#pragma once

#include <zq_gemm_record.h>

#include "gemm/core/gemm_record.h"
#include "gemm/core/gemm_request.h"

namespace zqblaslt {

template <class TA, class TC, class TD>
zqrec::GemmRecordHead operand_record(int m, int n, int k, TA* A, long long offsetA, int lda, long long strideA, TA* B,
                                     long long offsetB, int ldb, long long strideB, TC* C, long long offsetC, int ldc,
                                     long long strideC, TD* D, long long offsetD, int ldd, long long strideD)
{
    return {.A = device_address(A),
            .B = device_address(B),
            .m = m,
            .n = n,
            .lda = lda,
            .ldb = ldb,
            .k = k,
            .offsetA = offsetA,
            .offsetB = offsetB,
            .strideA = strideA,
            .strideB = strideB,
            .C = device_address(C),
            .D = writable_address(D),
            .offsetC = offsetC,
            .offsetD = offsetD,
            .strideC = strideC,
            .strideD = strideD,
            .ldc = ldc,
            .ldd = ldd,
            .kslice = 0};
}

// The record over a request's own operands.
template <bool Batched, class Ti, class To, class Tc>
zqrec::GemmRecordHead operand_record(const GemmRequest<Batched, Ti, To, Tc>& r)
{
    return operand_record(r.m, r.n, r.k, r.A.data, r.A.offset, r.A.ld, r.A.stride, r.B.data, r.B.offset, r.B.ld,
                          r.B.stride, r.C.data, r.C.offset, r.C.ld, r.C.stride, r.D.data, r.D.offset, r.D.ld,
                          r.D.stride);
}

}  // namespace zqblaslt
