// The general road of a GEMM: describe the product to the process-wide
// selection library, take its solution (or the default one when the operands'
// alignment does not suit it), shape the grid, the block swizzle and the k
// slicing, and launch: a module kernel by name with its argument record, a
// built-in kernel through its launch map, a split-k mode with its workspace
// and follow-up kernels, or the Q200 family's hand-off for a solution of block
// size 0.
#pragma once

#include <type_traits>

#include <zqblasLt.h>

#include "common/type_catalog.h"
#include "gemm/core/gemm_request.h"
#include "gemm/core/road_instances.h"

struct zqblasLtContext;
struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt {

// Batched false: strided batches, TA = const Ti, TD = To. Batched true: arrays
// of matrix pointers, TA = const Ti* const, TD = To* const. Scalars point at
// host values of Tc. `betaIsZero` is the caller's test of beta. The descriptor
// only travels to the Q200 hand-off. Answers 0 after a launch; 15 for no
// solution, a split-k solution with a batch of 2 or more or pointer arrays, or
// an unsupported split type; 3 when the split-k workspace cannot be leased
// (nothing enqueued then); a refused launch answers 15 for a missing kernel,
// else the mapped runtime error. The complex int8 instance throws
// std::runtime_error once the library is fetched (the selection problem has no
// type code for it). Instances: ZQ_KERNEL_SELECTOR_INSTANCES and
// ZQ_MIXED_ROAD_INSTANCES and ZQ_SELECTOR_ONLY_INSTANCES (both forms), ZQ_FP8_SELECTOR_INSTANCES
// (strided): on devices outside the Q200 family the fp8 instances run the
// block-scaled fp8 chooser with the descriptor's scale modes and pointers
// (15 without a descriptor).
template <bool Batched, class Ti, class To, class Tc, class TA, class TD>
zqblasStatus_t RunKernelSelector(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb, int m,
                                 int n, int k, const Tc* alpha, TA* A, long long offsetA, int lda, long long strideA,
                                 TA* B, long long offsetB, int ldb, long long strideB, const Tc* beta, const TD* C,
                                 long long offsetC, int ldc, long long strideC, TD* D, long long offsetD, int ldd,
                                 long long strideD, int batchCount, zqblasComputeType_t computeType,
                                 bool betaIsZero, _zqblaslt_impl_matmul_desc* desc);

// The selector over one typed request, which RunKernelSelector builds from its
// parameters: the request's compute type is the selection's, its descriptor
// travels as RunKernelSelector's does.
template <bool Batched, class Ti, class To, class Tc>
zqblasStatus_t run_kernel_selector(const GemmRequest<Batched, Ti, To, Tc>& request);

// How the selector launches for one instance (the element types of A and B, of
// C and D, and the scalars). The mixed-precision rows: 16-bit operands keep
// their partial results in float (and reduce with single-precision scalars and
// compute type), int8 operands in the output type; 16-bit outputs accumulate
// ATOMIC slices in a cleared float workspace; only 16-bit operands have the
// fused mode.
template <class Ti, class To, class Tc>
struct SelectorTraits {
    static constexpr bool sixteen = std::is_same_v<Ti, __half> || std::is_same_v<Ti, __tova_bfloat16>;
    static constexpr bool float_partials = sixteen;
    static constexpr bool complex = false;
    static constexpr bool wide = false;
    using Partial = std::conditional_t<sixteen, float, To>;
    static constexpr bool atomic_in_workspace = sixteen && sizeof(To) == 2;
    static constexpr bool fuse = sixteen;
    static constexpr bool q200_bias_form = true;
    static constexpr bool q200_reference_handoff = false;
    static constexpr bool q200_builtin_reduction = true;
    static constexpr bool conjugate_on_reference = false;
};

// The GEMM front's own instances, one type throughout.
template <class T>
struct SelectorTraits<T, T, T> {
    static constexpr bool float_partials = std::is_same_v<T, __half>;
    static constexpr bool complex = std::is_same_v<T, float2> || std::is_same_v<T, double2>;
    static constexpr bool wide = std::is_same_v<T, double> || std::is_same_v<T, double2>;
    // Element type of the REDUCTION partial results and of the ATOMIC accumulator.
    using Partial = std::conditional_t<float_partials, float, T>;
    // ATOMIC accumulates in a cleared float workspace (then reduced into D)
    // rather than in D itself after D = beta * C.
    static constexpr bool atomic_in_workspace = float_partials;
    // The module kernel combines the k slices itself.
    static constexpr bool fuse = float_partials;
    // On the Q200 family: the record's bias form for plain, ATOMIC and
    // REDUCTION launches; the reference kernel (rather than the 1m1n1k
    // launcher) for a solution of block size 0; a built-in REDUCTION kernel
    // for a built-in solution (rather than the module kernel of that name).
    static constexpr bool q200_bias_form = !wide;
    static constexpr bool q200_reference_handoff = complex;
    static constexpr bool q200_builtin_reduction = !wide;
    // A conjugated operand runs on the reference kernel: the selection problem
    // folds conjugation into transposition, so the chosen kernel's name (and
    // with it the kernel) would transpose without conjugating.
    static constexpr bool conjugate_on_reference = complex;
};

#define ZQ_KERNEL_SELECTOR_STRIDED_DECLARE(ZQ_EXTERN, Ti, To, Tc)                                                    \
    ZQ_EXTERN template zqblasStatus_t zqblaslt::RunKernelSelector<false, Ti, To, Tc, const Ti, To>(                  \
        zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, int, const Tc*, const Ti*, long long, int, \
        long long, const Ti*, long long, int, long long, const Tc*, const To*, long long, int, long long, To*,       \
        long long, int, long long, int, zqblasComputeType_t, bool, _zqblaslt_impl_matmul_desc*);              \
    ZQ_EXTERN template zqblasStatus_t zqblaslt::run_kernel_selector<false, Ti, To, Tc>(                          \
        const zqblaslt::GemmRequest<false, Ti, To, Tc>&);
#define ZQ_KERNEL_SELECTOR_DECLARE(ZQ_EXTERN, Ti, To, Tc)                                                            \
    ZQ_KERNEL_SELECTOR_STRIDED_DECLARE(ZQ_EXTERN, Ti, To, Tc)                                                        \
    ZQ_EXTERN template zqblasStatus_t zqblaslt::RunKernelSelector<true, Ti, To, Tc, const Ti* const, To* const>(     \
        zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, int, const Tc*, const Ti* const*,          \
        long long, int, long long, const Ti* const*, long long, int, long long, const Tc*, To* const*, long long,     \
        int, long long, To* const*, long long, int, long long, int, zqblasComputeType_t, bool,                        \
        _zqblaslt_impl_matmul_desc*);                                                                                 \
    ZQ_EXTERN template zqblasStatus_t zqblaslt::run_kernel_selector<true, Ti, To, Tc>(                           \
        const zqblaslt::GemmRequest<true, Ti, To, Tc>&);

}  // namespace zqblaslt

#define ZQ_KERNEL_SELECTOR_EXTERN(Ti, To, Tc) ZQ_KERNEL_SELECTOR_DECLARE(extern, Ti, To, Tc)
ZQ_KERNEL_SELECTOR_INSTANCES(ZQ_KERNEL_SELECTOR_EXTERN)
ZQ_MIXED_ROAD_INSTANCES(ZQ_KERNEL_SELECTOR_EXTERN)
ZQ_SELECTOR_ONLY_INSTANCES(ZQ_KERNEL_SELECTOR_EXTERN)
#undef ZQ_KERNEL_SELECTOR_EXTERN
#define ZQ_KERNEL_SELECTOR_STRIDED_EXTERN(Ti, To, Tc) ZQ_KERNEL_SELECTOR_STRIDED_DECLARE(extern, Ti, To, Tc)
ZQ_FP8_SELECTOR_INSTANCES(ZQ_KERNEL_SELECTOR_STRIDED_EXTERN)
#undef ZQ_KERNEL_SELECTOR_STRIDED_EXTERN
