// Definitions of the GEMM template and its dispatcher, included only by their
// generated instantiation units.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "gemm/core/call_scope.h"
#include "gemm/core/compute_type_mapping.h"
#include "gemm/front/gemm_template.h"
#include "gemm/core/gemv_mapping.h"
#include "gemm/core/gemm_request.h"
#include "gemm/core/road_list.h"
#include "gemm/core/roads.h"
#include "gemm/core/scalar_tests.h"
#include "gemm/selector/kernel_selector.h"
#include "gemm/core/beta_scaling.h"

namespace zqblaslt::front_detail {

// Whether n * batch columns still fit the 32-bit count the roads take.
inline bool folded_width_fits(int n, int batch_count)
{
    // The cast makes the product 64-bit before it is compared: n 100000 with 30000 members is
    // 3000000000, above 2147483647, and is refused instead of wrapping.
    return static_cast<int64_t>(n) * batch_count <= std::numeric_limits<int>::max();
}

}  // namespace zqblaslt::front_detail

namespace zqblaslt::front_detail {

// One product of the dispatcher: in place (D is C), with what its roads ask of it.
template <bool Batched, class T>
struct FrontRequest {
    // A copy of the request, but its alpha and beta still point at the caller's scalars, which
    // must live until the road returns.
    GemmRequest<Batched, T, T, T> r;
    bool q200;          // a device of the Q200 family
    bool tf32;          // the handle computes single precision as tf32
    // Asked for by roads such as tf32_gemv, whose call carries no offsets and would otherwise work
    // on the wrong elements.
    bool offsetsZero;   // A, B and C start at their pointers
    bool columnGemv;    // one column that the GEMV driver can take
    bool rowGemv;       // one row that the GEMV driver can take
};

// The dispatcher's roads, in the order they are tried.
template <bool Batched, class T>
struct FrontRoads {
    using Request = FrontRequest<Batched, T>;
    using TA = typename GemmRequest<Batched, T, T, T>::TA;
    using TD = typename GemmRequest<Batched, T, T, T>::TD;

    // Roads of this kind return a plain status, which taken() wraps into the GemmKernelStatus that
    // a list entry must return.
    static GemmKernelStatus gemv_column(const Request& q) { return taken(gemv_for_gemm(GemvShape::Column, q.r)); }
    static GemmKernelStatus gemv_row(const Request& q) { return taken(gemv_for_gemm(GemvShape::Row, q.r)); }

    static GemmKernelStatus q200(const Request& q) { return taken(run_q200_road(q.r)); }
    static GemmKernelStatus deterministic(const Request& q) { return taken(run_deterministic(q.r)); }
    static GemmKernelStatus fp32_full_kernel(const Request& q)
    {
        const auto& r = q.r;
        return DealWithFP32FullKernelOpt<Batched, T, TA, TD>(r.handle, r.transa, r.transb, r.m, r.n, r.k, r.alpha,
                                                             r.A.data, r.A.ld, r.A.stride, r.A.offset, r.B.data,
                                                             r.B.ld, r.B.stride, r.B.offset, r.beta, r.D.data, r.D.ld,
                                                             r.D.stride, r.D.offset, r.batchCount);
    }
    static GemmKernelStatus tf32_gemv(const Request& q)
    {
        const auto& r = q.r;
        // n is passed as 1 and the strides, offsets and batch count are dropped, which holds only
        // because the list entry demands one column, one product and zero offsets.
        return DealTF32WithGemvHighLevelNN(r.handle, r.transa, r.transb, r.m, 1, r.k, *r.alpha, r.A.data, r.A.ld,
                                           r.B.data, *r.beta, r.D.data);
    }
    static GemmKernelStatus tf32_splitk_full_kernel(const Request& q)
    {
        const auto& r = q.r;
        // The closing 1 is the batch count, guaranteed by the test of the list entry.
        return zqblasGemm_tf32_splitk_opt_full_kernel(r.handle, r.transa, r.transb, r.m, r.n, r.k, r.alpha,
                                                      r.A.data, r.A.ld, r.A.stride, r.A.offset, r.B.data, r.B.ld,
                                                      r.B.stride, r.B.offset, r.beta, r.D.data, r.D.ld, r.D.stride,
                                                      r.D.offset, 1);
    }
    static GemmKernelStatus tf32_high_level_splitk(const Request& q)
    {
        return Tf32HighLevelSplitkRoad(q.r);
    }
    static GemmKernelStatus zgemm_full_kernel(const Request& q)
    {
        const auto& r = q.r;
        return DealWithFP64ComplexKernelOpt<Batched, T, TA, TD>(r.handle, r.transa, r.transb, r.m, r.n, r.k, r.alpha,
                                                                r.A.data, r.A.ld, r.A.stride, r.A.offset, r.B.data,
                                                                r.B.ld, r.B.stride, r.B.offset, r.beta, r.D.data,
                                                                r.D.ld, r.D.stride, r.D.offset, r.batchCount);
    }
    static GemmKernelStatus splitk_database(const Request& q)
    {
        const auto& r = q.r;
        // The pointer-array form has to compile too, because others() defines its strided arrays
        // in both forms and they name this function.
        if constexpr (Batched) {
            return {};  // not on any list of the pointer-array form
        } else {
            return SplitkDatabaseRoad<T>(r);
        }
    }
    static GemmKernelStatus selector(const Request& q) { return taken(run_kernel_selector(q.r)); }

    // On the Q200 family: a GEMV for one column or row, else the family's road.
    static constexpr Road<Request> kQ200[] = {
        {"gemv (one column)", [](const Request& q) { return q.columnGemv; }, gemv_column},
        {"gemv (one row)", [](const Request& q) { return q.rowGemv; }, gemv_row},
        {"q200", [](const Request&) { return true; }, q200},
    };

    static bool strided_tf32(const Request& q) { return !Batched && q.offsetsZero && q.tf32; }
    static bool gemv_column_applies(const Request& q)
    {
        const auto& r = q.r;
        // The Q200 list tests columnGemv alone; here the tuned shape exceptions apply as well,
        // with true choosing the column rule.
        return q.columnGemv && !gemv_shape_exception(true, r.transa, r.transb, r.m, r.n, r.k, r.batchCount);
    }
    static bool gemv_row_applies(const Request& q)
    {
        const auto& r = q.r;
        return q.rowGemv && !gemv_shape_exception(false, r.transa, r.transb, r.m, r.n, r.k, r.batchCount);
    }
    // A folded batch also passes, since the template has set its batch count to 1.
    static bool splitk_database_applies(const Request& q) { return q.r.batchCount == 1 && q.offsetsZero; }

    // Elsewhere: the deterministic path, the type's optimised paths, a GEMV,
    // the split-k database, the selector.
    static constexpr Road<Request> kDeterministic = {
        "deterministic", [](const Request&) { return deterministic_mode_requested(); }, deterministic};
    static constexpr Road<Request> kGemvColumn = {"gemv (one column)", gemv_column_applies, gemv_column};
    static constexpr Road<Request> kGemvRow = {"gemv (one row)", gemv_row_applies, gemv_row};
    static constexpr Road<Request> kSplitkDatabase = {"split-k database", splitk_database_applies, splitk_database};
    static constexpr Road<Request> kSelector = {"kernel selector", [](const Request&) { return true; }, selector};
    // In tf32 mode this entry is skipped, so strided products go on to the tf32 roads and pointer
    // arrays to a GEMV or the selector.
    static constexpr Road<Request> kFp32FullKernel = {
        "fp32 full kernel", [](const Request& q) { return q.offsetsZero && !q.tf32; }, fp32_full_kernel};
    // The test admits everything, so the status from zgemm_full_kernel has to tell whether the
    // later entries are tried.
    static constexpr Road<Request> kZgemmFullKernel = {
        "zgemm full kernel", [](const Request&) { return true; }, zgemm_full_kernel};

    // Picks the list at compile time by element type and form. The arrays are static because the
    // returned span only refers to them. Each list opens with the deterministic road, so that no
    // tuned path runs ahead of it, and closes with the selector, whose test is always true.
    static std::span<const Road<Request>> others()
    {
        // The split-k database and the tf32 paths take single strided products only.
        if constexpr (std::is_same_v<T, float> && !Batched) {
            // The order matters: the test of the tf32 split-k full kernel is also true for what
            // tf32 gemv accepts, so swapping them would offer single columns to the general road
            // first. The third tf32 entry does not test the batch count and is offered strided
            // batches too.
            static constexpr Road<Request> roads[] = {
                kDeterministic,
                kFp32FullKernel,
                {"tf32 gemv", [](const Request& q) { return strided_tf32(q) && q.r.batchCount == 1 && q.r.n == 1; },
                 tf32_gemv},
                {"tf32 split-k full kernel",
                 [](const Request& q) { return strided_tf32(q) && q.r.batchCount == 1; }, tf32_splitk_full_kernel},
                {"tf32 high-level split-k", strided_tf32, tf32_high_level_splitk},
                kGemvColumn,
                kGemvRow,
                kSplitkDatabase,
                kSelector,
            };
            return roads;
        } else if constexpr (std::is_same_v<T, float>) {
            static constexpr Road<Request> roads[] = {
                kDeterministic,
                kFp32FullKernel,
                kGemvColumn,
                kGemvRow,
                kSelector,
            };
            return roads;
        } else if constexpr (std::is_same_v<T, double2>) {
            static constexpr Road<Request> batched[] = {
                kDeterministic,
                kZgemmFullKernel,
                kGemvColumn,
                kGemvRow,
                kSelector,
            };
            static constexpr Road<Request> strided[] = {
                kDeterministic,
                kZgemmFullKernel,
                kGemvColumn,
                kGemvRow,
                kSplitkDatabase,
                kSelector,
            };
            if constexpr (Batched)
                return batched;
            else
                return strided;
        } else {
            static constexpr Road<Request> batched[] = {kDeterministic, kGemvColumn, kGemvRow, kSelector};
            static constexpr Road<Request> strided[] = {kDeterministic, kGemvColumn, kGemvRow, kSplitkDatabase,
                                                        kSelector};
            if constexpr (Batched)
                return batched;
            else
                return strided;
        }
    }
};

// The dispatcher over one in-place request (D is C, scalars on the host):
// what its roads ask of it, then the first road of its list that takes it.
template <bool Batched, class T>
zqblasStatus_t dispatch(const GemmRequest<Batched, T, T, T>& request)
{
    using Roads = FrontRoads<Batched, T>;
    constexpr bool complex = is_complex_scalar<T>;
    zqblasLtContext* const handle = request.handle;
    GemmRequest<Batched, T, T, T> r = request;
    r.Ctype = types::code_of<T>;
    r.compute = kernsel_computetype<T>(handle->call_math_mode());
    // Needs beta on the host and not null, which both callers ensure.
    r.betaIsZero = is_zero(*r.beta);
    // For complex types both GEMV flags depend on conjugation. With one column op(B) is the
    // vector, which GEMV cannot conjugate. With one row the product is transposed: op(A) becomes
    // the vector, under the same limit, and op(B) the matrix, where the transpose of B^H is
    // conj(B), which no GEMV operation expresses. Real types are exempt because C equals T for
    // them. A 1 x 1 product can set both flags and meets the column entry first.
    const typename Roads::Request q{
        .r = r,
        .q200 = is_q200_family(*handle),
        .tf32 = handle->call_math_mode() == ZQBLAS_TF32_TENSOR_OP_MATH,
        .offsetsZero = r.A.offset == 0 && r.B.offset == 0 && r.C.offset == 0,
        .columnGemv = r.n == 1 && (!complex || r.transb != ZQBLAS_OP_C),
        .rowGemv = r.m == 1 && (!complex || (r.transa != ZQBLAS_OP_C && r.transb != ZQBLAS_OP_C))};
    // The family has its own short list, without the deterministic and optimised entries.
    if (q.q200)
        return run_roads<typename Roads::Request>(Roads::kQ200, q);
    return run_roads<typename Roads::Request>(Roads::others(), q);
}

}  // namespace zqblaslt::front_detail

// Settles the cases that need no product, then folds the batch if it can and dispatches the rest.
// The scalars must be on the host before their values are tested, and folding must precede
// dispatch, because the roads are chosen by n and batch count.
template <bool Batched, class T, class TA, class TD>
zqblasStatus_t zqblaslt::zqblaslt_gemm_template(zqblasLtContext* handle, zqblasOperation_t transa,
                                                zqblasOperation_t transb, int m, int n, int k, const T* alpha,
                                                TA* A, long long offsetA, int lda, long long strideA, TA* B,
                                                long long offsetB, int ldb, long long strideB, const T* beta, TD* C,
                                                long long offsetC, int ldc, long long strideC, int batch_count)
{
    // Tested before the scalars are fetched, so an empty problem neither reads them nor minds a
    // null one.
    if (m == 0 || n == 0 || batch_count == 0)
        return ZQBLAS_STATUS_SUCCESS;

    // Storage for host values of the scalars. The request built below holds pointers, so this must
    // last until dispatch returns.
    T hostAlpha{}, hostBeta{};
    if (const zqblasStatus_t status = bring_scalars_to_host(handle, alpha, beta, hostAlpha, hostBeta, k);
        status != ZQBLAS_STATUS_SUCCESS)
        return status;
    // Callers without a check of their own may pass a scalar that must be read as null.
    if (beta == nullptr || (k != 0 && alpha == nullptr))
        return ZQBLAS_STATUS_INVALID_VALUE;

    // k is tested first, since alpha may be null when k is 0.
    if (k == 0 || is_zero(*alpha)) {
        // For float, the largest value below 1 differs by about 5.96e-08 and leaves C untouched;
        // the next value above 1 differs by about 1.1920929e-07, just over the tolerance
        // 1.19209e-07, and C is scaled.
        if (is_one(*beta))
            return ZQBLAS_STATUS_SUCCESS;
        // C is both source and destination, with the same ldc, offset and stride, so the scaling
        // is done in place.
        return get_zqblas_status_for_zq_status(zqblas::CalcBetaMultiDst<T, TD*, TD*, T, 0>(
            handle->call_stream(), C, C, m, n, ldc, ldc, offsetC, offsetC, strideC, strideC, *beta, batch_count,
            ZQBLAS_FILL_MODE_FULL, false));
    }

    if constexpr (!Batched) {
        // The members must share A (stride 0), and the columns of B and C must run on without a
        // gap. With ldb 64 and n 10, strideB must be 640, so that member 1 starts where column 10
        // of member 0 would; three members become one product of 30 columns. With a transposed B
        // the stored columns run along n inside each member, so adjacency would lengthen k
        // instead.
        if (batch_count >= 2 && transa == ZQBLAS_OP_T && transb == ZQBLAS_OP_N && offsetA == 0 && strideA == 0 &&
            offsetB == 0 && offsetC == 0 && strideB == static_cast<long long>(ldb) * n &&
            strideC == static_cast<long long>(ldc) * n && front_detail::folded_width_fits(n, batch_count)) {
            ZQBLASLT_LOG(2, "enable strided batch combination\n");
            // n has to be widened while batch_count still holds the member count. The count of 1
            // set afterwards opens the roads that take single products only, such as the split-k
            // database.
            n *= batch_count;
            strideB = 0;
            strideC = 0;
            batch_count = 1;
        }
    }
    return front_detail::dispatch(GemmRequest<Batched, T, T, T>{
        .handle = handle, .transa = transa, .transb = transb, .m = m, .n = n, .k = k, .alpha = alpha, .beta = beta,
        .A = {A, offsetA, lda, strideA}, .B = {B, offsetB, ldb, strideB}, .C = {C, offsetC, ldc, strideC},
        .D = {C, offsetC, ldc, strideC}, .batchCount = batch_count});
}

// The dispatcher's named entry over its parameters.
template <bool Batched, class T, class TA, class TD>
zqblasStatus_t zqblaslt::zqblas_gemm_launch(zqblasLtContext* handle, zqblasOperation_t transa,
                                            zqblasOperation_t transb, int m, int n, int k, T alpha, TA* A, int lda,
                                            long long strideA, long long offsetA, TA* B, int ldb, long long strideB,
                                            long long offsetB, T beta, TD* C, int ldc, long long strideC,
                                            long long offsetC, int batch_count)
{
    // The pointer types must be the request's own, since the optimised roads are instantiated with
    // those.
    static_assert(std::is_same_v<TA, typename front_detail::FrontRoads<Batched, T>::TA> &&
                  std::is_same_v<TD, typename front_detail::FrontRoads<Batched, T>::TD>);
    // The scalars arrived by value, so their addresses are good until this call returns. Empty and
    // beta-only products are not filtered here.
    return front_detail::dispatch(GemmRequest<Batched, T, T, T>{
        .handle = handle, .transa = transa, .transb = transb, .m = m, .n = n, .k = k, .alpha = &alpha, .beta = &beta,
        .A = {A, offsetA, lda, strideA}, .B = {B, offsetB, ldb, strideB}, .C = {C, offsetC, ldc, strideC},
        .D = {C, offsetC, ldc, strideC}, .batchCount = batch_count});
}
