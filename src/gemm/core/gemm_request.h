// The typed view of one product inside the GEMM roads: built once where a
// fixed parameter list enters (a template instance, a road's entry) and handed
// on by const reference to the steps and launches below it. Batched false:
// strided batches, A and B of const Ti, C and D of To; Batched true: arrays of
// matrix pointers. Scalars point at host values of Tc.
#pragma once

#include <type_traits>

#include <zqblasLt.h>

struct zqblasLtContext;
struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt {

// One operand: pointer (matrix or pointer array), element offset, leading
// dimension and batch stride.
template <class P>
struct TypedOperand {
    P* data = nullptr;
    long long offset = 0;
    int ld = 0;
    long long stride = 0;
};

template <bool Batched, class Ti, class To, class Tc>
struct GemmRequest {
    using TA = std::conditional_t<Batched, const Ti* const, const Ti>;
    using TD = std::conditional_t<Batched, To* const, To>;

    zqblasLtContext* handle = nullptr;
    zqblasOperation_t transa = ZQBLAS_OP_N, transb = ZQBLAS_OP_N;
    int m = 0, n = 0, k = 0;
    const Tc* alpha = nullptr;
    const Tc* beta = nullptr;
    TypedOperand<TA> A, B;
    TypedOperand<const TD> C;  // read
    TypedOperand<TD> D;        // written
    int batchCount = 1;
    tovaDataType_t Ctype = R_32F;  // the output type code the roads are given
    zqblasComputeType_t compute = ZQBLAS_COMPUTE_32F;
    bool betaIsZero = false;
    _zqblaslt_impl_matmul_desc* desc = nullptr;  // for the roads that read its scales
};

}  // namespace zqblaslt
