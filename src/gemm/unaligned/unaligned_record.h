// The field list of the argument records of the unaligned GEMM kernels, shared
// by every instance: the instances differ only in the types of the four matrix
// pointers and of alpha and beta. Host code that fills or reads a record goes
// through the untyped form RecordFields<const void*, const void*, const void*,
// void*, Scalar>, whose layout is every instance's.
#pragma once

#include <zqblasLt.h>

namespace cpp_gemm::unalign_gemm {

// The fields in order, at their natural alignment: 160 bytes with 4-byte
// scalars, 152 with half scalars.
template <class PA, class PB, class PC, class PD, class Scalar>
struct RecordFields {
    PA A;
    PB B;
    PC C;
    PD D;
    int m, n, k, lda, ldb, ldc, ldd;
    long long offsetA, offsetB, offsetC, offsetD;
    long long strideA, strideB, strideC, strideD;
    zqblasComputeType_t computeType;
    zqblasLtSplitkType splitkType;
    int kslice, swizzleLogTile, swapBidxy;
    Scalar alpha, beta;
};

template <class Scalar>
using UntypedRecord = RecordFields<const void*, const void*, const void*, void*, Scalar>;

}  // namespace cpp_gemm::unalign_gemm
