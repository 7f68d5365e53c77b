// Definition of the GemmEx template, included only by its generated
// instantiation units.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "gemm/core/call_scope.h"
#include "gemm/core/compute_type_mapping.h"
#include "gemm/core/gemv_mapping.h"
#include "gemm/core/gemm_request.h"
#include "gemm/core/road_list.h"
#include "gemm/core/roads.h"
#include "gemm/core/scalar_tests.h"
#include "gemm/core/validate_args.h"
#include "gemm/gemmex.h"
#include "gemm/mixed/fp8_scale_gemm.h"
#include "gemm/mixed/gemmex_rows.h"
#include "gemm/reference/reference_gemm.h"
#include "gemm/selector/kernel_selector.h"
#include "gemm/core/beta_scaling.h"
#include "gemm/builtin/cpp_gemm_1m1n1k.h"
#include "gemm/core/splitk_workspace.h"
#include "gemm/splitk/splitk_database.h"
#include "gemm/splitk/splitk_executor.h"

namespace zqblaslt::gemmex_detail {

// Only the address's remainder by 4 counts: an address ending in 0x2 fails. A null pointer passes,
// since 0 % 4 is 0, so this says nothing about whether the pointer is usable.
template <class P>
bool aligned4(P* p)
{
    return reinterpret_cast<uintptr_t>(p) % 4 == 0;
}

// The Q200 database's refusal of a type it has no tag for.
[[noreturn]] void refuse_database_type(tovaDataType_t type);

// run_gemmex_template sends these compute types to launch_gemm_comm before any road is tried, so a
// pedantic type reaches the roads only on the fp8 rows, which skip that test.
inline bool is_pedantic(zqblasComputeType_t c)
{
    return c == ZQBLAS_COMPUTE_16F_PEDANTIC || c == ZQBLAS_COMPUTE_32F_PEDANTIC ||
           c == ZQBLAS_COMPUTE_64F_PEDANTIC || c == ZQBLAS_COMPUTE_32I_PEDANTIC;
}


// One product of the template past its checks: C and D as the caller gave
// them (the in-place roads read the output through C's layout), the caller's
// compute type and descriptor, with what the roads ask of it.
template <bool Batched, class Ti, class To, class Tc>
struct GemmExRequest {
    // Holds the request after run_gemmex_template has rewritten operations, set betaIsZero and
    // perhaps folded the batch. Roads receive it const and copy it before changing anything.
    GemmRequest<Batched, Ti, To, Tc> r;
    bool q200;     // a device of the Q200 family
    bool inPlace;  // C is D
};

// The template's roads; each row's order is its list (exrow_roads), in the
// order the roads are tried.
template <bool Batched, class Ti, class To, class Tc>
struct GemmExRoads {
    using Row = GemmExRow<Ti, To, Tc>;
    using Request = GemmExRequest<Batched, Ti, To, Tc>;
    using TA = typename GemmRequest<Batched, Ti, To, Tc>::TA;
    using TD = typename GemmRequest<Batched, Ti, To, Tc>::TD;
    using RoadT = Road<Request>;

    // The in-place product, its output in C's layout.
    static GemmRequest<Batched, Ti, To, Tc> in_place(const Request& q)
    {
        GemmRequest<Batched, Ti, To, Tc> r = q.r;
        // Keeps D's pointer but takes offset, leading dimension and stride from C. With C.ld 128
        // and D.ld 256 on the same data, the output is written with 128. Its users stand behind
        // the out-of-place roads in their lists.
        r.D = {q.r.D.data, q.r.C.offset, q.r.C.ld, q.r.C.stride};
        return r;
    }

    static GemmKernelStatus q200(const Request& q)
    {
        // Chosen at compile time, so run_q200_road is not instantiated for char2. The refusal is
        // declared noreturn, which is why this branch has no return value.
        if constexpr (std::is_same_v<Ti, char2>) {
            // The family's kernel database has no type tag for complex int8.
            refuse_database_type(types::code_of<Ti>);
        } else {
            // Gets the request unchanged: D's own layout, the caller's compute type and the
            // descriptor. That lets one function serve both the in-place and the out-of-place
            // entry.
            return taken(run_q200_road(q.r));
        }
    }
    static zqblasStatus_t run_selector(const Request& q, _zqblaslt_impl_matmul_desc* desc)
    {
        // Works on a copy because the compute type is replaced by its kernsel_computetype mapping
        // and the descriptor by the argument, while q must stay as the other roads expect it.
        GemmRequest<Batched, Ti, To, Tc> r = q.r;
        r.compute = kernsel_computetype(q.r.compute);
        r.desc = desc;
        return run_kernel_selector(r);
    }
    // The selector with the descriptor, for the roads that may read its scales.
    static GemmKernelStatus selector_with_desc(const Request& q) { return taken(run_selector(q, q.r.desc)); }
    // Passes a null descriptor, so this road cannot read the descriptor's scales. It closes the
    // in-place list of the non-fp8 rows; the fp8 rows use selector_with_desc for both of their
    // selector entries.
    static GemmKernelStatus selector(const Request& q) { return taken(run_selector(q, nullptr)); }
    static GemmKernelStatus gemv_column(const Request& q)
    {
        return taken(gemv_for_gemm(GemvShape::Column, in_place(q)));
    }
    static GemmKernelStatus gemv_row(const Request& q) { return taken(gemv_for_gemm(GemvShape::Row, in_place(q))); }
    static GemmKernelStatus deterministic(const Request& q) { return taken(run_deterministic(in_place(q))); }
    static GemmKernelStatus scale_gemm(const Request& q) { return taken(run_scale_gemm(q.r)); }
    // A hit of the split-k database runs when its workspace fits; otherwise the road declines.
    static GemmKernelStatus splitk_database(const Request& q)
    {
        const auto& r = q.r;
        KernelSplitkInfo info;
        // Fills info from the operations, sizes, types, compute type and whether beta is zero, so
        // betaIsZero must be set before the roads run. The compute type goes in unmapped, unlike
        // on the selector road.
        KernelSplitkDBManage::search(info, r.transa, r.transb, r.m, r.n, r.k, types::code_of<Ti>, r.Ctype, r.compute,
                                     static_cast<zqblasMath_t>(0), false, r.betaIsZero);
        // No match in the database: the empty status lets the next road in the list have the
        // product.
        if (info.splitk_type == ZQBLASLT_SPLITK_NONE)
            return {};
        // The need is worked out from the split kind, split count, m, n and C's leading dimension
        // before anything is launched, so a workspace that does not fit still leaves the product
        // untouched for the next road.
        const uint64_t need = splitk_database_workspace<Ti, To>(static_cast<zqblasLtSplitkType>(info.splitk_type),
                                                                info.splitk_num, r.m, r.n, r.C.ld);
        if (!splitk_workspace_fits(*r.handle, need))
            return {};
        // Passes D's pointer with C's offset, leading dimension and stride, which is the layout
        // in_place builds, written out argument by argument.
        return taken(CalcWithSplitk<Ti, To, Tc>(r.handle, r.m, r.n, r.k, r.alpha, r.A.data, r.A.offset, r.A.ld,
                                                r.A.stride, r.B.data, r.B.offset, r.B.ld, r.B.stride, r.beta,
                                                r.D.data, r.C.offset, r.C.ld, r.C.stride, info, -1));
    }
    static GemmKernelStatus builtin_1m1n1k(const Request& q)
    {
        // Needs both adjustments: the output in C's layout, as for the other in-place roads, and
        // the mapped compute type, as for the selector.
        GemmRequest<Batched, Ti, To, Tc> r = in_place(q);
        r.compute = kernsel_computetype(q.r.compute);
        return taken(run_cpp_gemm_1m1n1k(r, 1));
    }

    // D's offset is not tested, because the roads that ask this write the output through C's
    // offset.
    static bool offsets_zero(const Request& q) { return q.r.A.offset == 0 && q.r.B.offset == 0 && q.r.C.offset == 0; }
    // Tests the operands the row names for 4-byte alignment, saying so when one is not.
    static bool misaligned(const Request& q)
    {
        bool off = false;
        // For pointer-array batches and rows without an alignment test the body drops out at
        // compile time and the answer is false. C is looked at only under AlignmentTest::ABC; in
        // place that covers the output as well.
        if constexpr (!Batched && Row::alignment != AlignmentTest::None) {
            off = !aligned4(q.r.A.data) || !aligned4(q.r.B.data) ||
                  (Row::alignment == AlignmentTest::ABC && !aligned4(q.r.C.data));
            if (off)
                ZQBLASLT_LOG(2, "Address is not 4byte aligned\n");
        }
        return off;
    }
    // The alignment test runs first, so its log line appears even when deterministic mode is
    // requested as well. One misaligned operand is enough to choose this road.
    static bool deterministic_applies(const Request& q) { return misaligned(q) || deterministic_mode_requested(); }

    static constexpr RoadT kOutOfPlaceQ200 = {"q200 (out of place)",
                                              [](const Request& q) { return !q.inPlace && q.q200; }, q200};
    static constexpr RoadT kOutOfPlaceSelector = {"kernel selector (out of place)",
                                                  [](const Request& q) { return !q.inPlace; }, selector_with_desc};
    // With n == 1, op(B) is the vector of the GEMV. GEMV can conjugate its matrix but not its
    // vector, so a complex row with OP_C on B must go on to a later road, while OP_C on A is fine.
    static constexpr RoadT kGemvColumn = {
        "gemv (one column)",
        [](const Request& q) { return q.r.n == 1 && (!Row::complex || q.r.transb != ZQBLAS_OP_C); }, gemv_column};
    static constexpr RoadT kGemvRow = {
        "gemv (one row)",
        [](const Request& q) {
            // With m == 1 the product is transposed: op(A) becomes the vector and op(B) transposed
            // the matrix. OP_C on A would need a conjugated vector, and OP_C on B a matrix
            // conjugated without transposing; GEMV offers neither.
            return q.r.m == 1 && (!Row::complex || (q.r.transa != ZQBLAS_OP_C && q.r.transb != ZQBLAS_OP_C));
        },
        gemv_row};
    static constexpr RoadT kQ200 = {"q200", [](const Request& q) { return q.q200; }, q200};
    static constexpr RoadT kDeterministic = {"deterministic", deterministic_applies, deterministic};
    static constexpr RoadT kSelector = {"kernel selector", [](const Request&) { return true; }, selector};

    // The rows of every type but fp8: out of place the family's road or the
    // selector; in place a GEMV, the family's road, the deterministic path,
    // the split-k database and the built-in 1m1n1k kernels where the row has
    // them, the selector.
    static constexpr auto in_place_roads()
    {
        constexpr bool splitk = !Batched && Row::splitk_database;
        constexpr bool builtin = !Batched && Row::builtin_1m1n1k;
        // Seven counts the six roads copied by the loop plus the closing selector; a row with both
        // optional roads gets nine. The size must change together with the list, or entries stay
        // empty or the index runs past the end.
        std::array<RoadT, 7 + (splitk ? 1 : 0) + (builtin ? 1 : 0)> roads{};
        std::size_t i = 0;
        for (const RoadT& road : {kOutOfPlaceQ200, kOutOfPlaceSelector, kGemvColumn, kGemvRow, kQ200, kDeterministic})
            roads[i++] = road;
        if constexpr (splitk)
            roads[i++] = {"split-k database",
                          [](const Request& q) {
                              const auto& r = q.r;
                              // Every leading dimension must be even: 128 passes, 129 has its low
                              // bit set and skips the database. The batch count is the one left
                              // after run_gemmex_template's folding, so a folded batch can
                              // qualify.
                              return (r.A.ld & 1) == 0 && (r.B.ld & 1) == 0 && (r.C.ld & 1) == 0 &&
                                     r.batchCount == 1 && offsets_zero(q);
                          },
                          splitk_database};
        if constexpr (builtin)
            roads[i++] = {"built-in 1m1n1k",
                          [](const Request& q) {
                              const auto& r = q.r;
                              // These NN shapes take the road whatever useGemm_1m1n1k answers, and
                              // without the offset test. Everything else needs k above 64, a
                              // single product, zero offsets and that function's consent: k = 65
                              // is put to it, k = 64 is not.
                              const bool fixedShape = r.k == 197 && r.m == 64 && r.n == 197 &&
                                                      r.transa == ZQBLAS_OP_N && r.transb == ZQBLAS_OP_N &&
                                                      (r.batchCount == 8832 || r.batchCount == 24576);
                              const bool sizes = r.k > 64 && r.batchCount == 1 && offsets_zero(q);
                              return (fixedShape || sizes) &&
                                     (useGemm_1m1n1k(r.transa, r.transb, r.m, r.n, r.k, r.A.ld, r.B.ld, r.C.ld) ||
                                      fixedShape);
                          },
                          builtin_1m1n1k};
        // Must stay last: its condition is always true, so a road placed after it would be reached
        // only if the selector declined.
        roads[i++] = kSelector;
        return roads;
    }

    // The fp8 rows (strided form): the scale kernels on major 16 for TN
    // products of suited sizes; the selector, with the descriptor's scales, on
    // the Q200 family or out of place; in place the deterministic path, else
    // the selector.
    static constexpr auto fp8_roads()
    {
        return std::array<RoadT, 4>{{
            {"block-scaled fp8",
             [](const Request& q) {
                 const auto& r = q.r;
                 // Stands first, so it serves in-place and out-of-place products alike. Sizes m =
                 // n = 64 with k = 48 qualify; k = 40 leaves 8 over 16 and goes on to the selector
                 // or the deterministic path.
                 return r.handle->cc_major == 16 && r.transa == ZQBLAS_OP_T && r.transb == ZQBLAS_OP_N &&
                        r.m % 4 == 0 && r.n % 4 == 0 && r.k % 16 == 0;
             },
             scale_gemm},
            {"kernel selector (q200 or out of place)", [](const Request& q) { return q.q200 || !q.inPlace; },
             selector_with_desc},
            {"deterministic",
             [](const Request& q) {
                 // Tests A and B only, without consulting Row::alignment, and is reached after the
                 // road that accepts Q200 devices and out-of-place products.
                 const bool off = !aligned4(q.r.A.data) || !aligned4(q.r.B.data);
                 if (off)
                     ZQBLASLT_LOG(2, "Address is not 4byte aligned\n");
                 return off || deterministic_mode_requested();
             },
             deterministic},
            {"kernel selector", [](const Request&) { return true; }, selector_with_desc},
        }};
    }

    static std::span<const RoadT> exrow_roads()
    {
        // Only the row's own list is built. It is a static constexpr local because the returned
        // span merely points at it and must stay valid after the return.
        if constexpr (Row::fp8) {
            static constexpr auto roads = fp8_roads();
            return roads;
        } else {
            static constexpr auto roads = in_place_roads();
            return roads;
        }
    }
};

}  // namespace zqblaslt::gemmex_detail

// The instance's fixed parameter list as one request.
template <bool Batched, class Ti, class To, class Tc, class TA, class TD>
zqblasStatus_t zqblaslt::zqblaslt_gemmex_template(zqblasLtContext* handle, zqblasOperation_t transa,
                                                  zqblasOperation_t transb, int m, int n, int k, const Tc* alpha,
                                                  TA* A, long long offsetA, int lda, long long strideA, TA* B,
                                                  long long offsetB, int ldb, long long strideB, const Tc* beta,
                                                  TD* C, long long offsetC, int ldc, long long strideC, TD* D,
                                                  long long offsetD, int ldd, long long strideD, int batchCount,
                                                  tovaDataType_t Ctype, zqblasComputeType_t computeType,
                                                  _zqblaslt_impl_matmul_desc* matmulDesc)
{
    using Request = GemmRequest<Batched, Ti, To, Tc>;
    // TA and TD are spelled out in the parameter list but must equal the types GemmRequest
    // derives; a wrong instantiation stops here at compile time.
    static_assert(std::is_same_v<TA, typename Request::TA> && std::is_same_v<TD, typename Request::TD>);
    // betaIsZero is not filled in here: beta may still be out of the host's reach, so
    // run_gemmex_template sets it once the scalars are brought over.
    return run_gemmex_template(Request{
        .handle = handle, .transa = transa, .transb = transb, .m = m, .n = n, .k = k, .alpha = alpha, .beta = beta,
        .A = {A, offsetA, lda, strideA}, .B = {B, offsetB, ldb, strideB}, .C = {C, offsetC, ldc, strideC},
        .D = {D, offsetD, ldd, strideD}, .batchCount = batchCount, .Ctype = Ctype, .compute = computeType,
        .desc = matmulDesc});
}

template <bool Batched, class Ti, class To, class Tc>
zqblasStatus_t zqblaslt::run_gemmex_template(const GemmRequest<Batched, Ti, To, Tc>& request)
{
    using Row = GemmExRow<Ti, To, Tc>;
    // Rows that are not built, and fp8 with pointer arrays, answer before even the handle is
    // looked at, and none of the code below is instantiated for them.
    if constexpr (!Row::built || (Row::fp8 && Batched)) {
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    } else {
        using TD = typename GemmRequest<Batched, Ti, To, Tc>::TD;
        // A private copy, since the scalars, operations, sizes and strides are rewritten below
        // while the caller's request is const.
        GemmRequest<Batched, Ti, To, Tc> r = request;
        zqblasLtContext* const handle = r.handle;
        if (handle == nullptr)
            return ZQBLAS_STATUS_NOT_INITIALIZED;
        // A size query ends here, before the scalars or any operand are touched. The null test has
        // to come first because this reads the handle.
        if (handle->is_size_query)
            return ZQBLAS_STATUS_SUCCESS;
        // Declared at function level because r.alpha and r.beta may refer to this storage until
        // the last road has returned.
        Tc hostAlpha{}, hostBeta{};
        if (const zqblasStatus_t status = bring_scalars_to_host(handle, r.alpha, r.beta, hostAlpha, hostBeta, r.k);
            status != ZQBLAS_STATUS_SUCCESS)
            return status;
        // A named local, so it lasts until the function returns and covers every launch below.
        HostPointerModeScope hostMode(handle);

        const zqblasStatus_t valid =
            validateArgs<Tc>(handle, r.transa, r.transb, r.m, r.n, r.k, r.alpha, r.A.data, r.A.ld, r.B.data, r.B.ld,
                             r.beta, r.C.data, r.C.ld, r.D.data, r.D.ld, r.batchCount);
        // validateArgs has three outcomes. Success means the call is already complete and nothing
        // may be launched; kArgumentsValid means carry on; any other value is the error to return.
        if (valid == ZQBLAS_STATUS_SUCCESS) {
            ZQBLASLT_LOG(2, "zqblaslt_gemmex_template return success after validateArgs.\n");
            return valid;
        }
        if (valid != kArgumentsValid) {
            ZQBLASLT_LOG(4, "invalid arguments for zqblaslt_gemmex_template\n");
            return valid;
        }

        // Nothing is multiplied: D = beta * C, unless that is D already.
        if (r.k == 0 || (r.alpha != nullptr && is_zero(*r.alpha))) {
            // With beta 1 and C on D's data the result is already in place. With beta 1 and
            // different data, C still has to be copied to D, so the call below is made.
            if (is_one(*r.beta) && r.C.data == r.D.data)
                return ZQBLAS_STATUS_SUCCESS;
            // The instance's C is writable: it is D in place.
            return get_zqblas_status_for_zq_status(zqblas::CalcBetaMultiDst<To, TD*, TD*, Tc, 0>(
                handle->call_stream(), r.D.data, const_cast<TD*>(r.C.data), r.m, r.n, r.D.ld, r.C.ld, r.D.offset,
                r.C.offset, r.D.stride, r.C.stride, *r.beta, r.batchCount, ZQBLAS_FILL_MODE_FULL, false));
        }

        r.betaIsZero = is_zero(*r.beta);
        // For real types a conjugate transpose is a plain transpose. Rewriting it here lets the
        // batch folding and the road conditions test for OP_T alone: a real C,N product can then
        // fold like T,N.
        if constexpr (!Row::complex && !Row::fp8) {
            if (r.transa == ZQBLAS_OP_C)
                r.transa = ZQBLAS_OP_T;
            if (r.transb == ZQBLAS_OP_C)
                r.transb = ZQBLAS_OP_T;
        }

        if constexpr (!Row::fp8) {
            // Runs before the folding below, so launch_gemm_comm sees the batch as the caller gave
            // it.
            if (gemmex_detail::is_pedantic(r.compute))
                return get_zqblas_status_for_zq_status(launch_gemm_comm(r, handle->call_stream()));
        }

        if constexpr (!Batched) {
            const int n = r.n, batchCount = r.batchCount;
            // With one shared A (stride 0) and B, C and D packed without gaps, the products are
            // one product with more columns. For n = 8, ldb = 128 and 4 products, B's stride must
            // be 1024 and n becomes 32. B must not be transposed, or its columns would not line up
            // along n. The 64-bit check refuses 65536 x 32768, which is one more than an int
            // holds.
            if (batchCount >= 2 && r.transa == ZQBLAS_OP_T && r.transb == ZQBLAS_OP_N && r.A.stride == 0 &&
                r.A.offset == 0 && r.B.offset == 0 && r.C.offset == 0 && r.D.offset == 0 &&
                r.B.stride == static_cast<long long>(r.B.ld) * n && r.C.stride == static_cast<long long>(r.C.ld) * n &&
                r.D.stride == static_cast<long long>(r.D.ld) * n &&
                static_cast<long long>(n) * batchCount <= INT32_MAX) {
                ZQBLASLT_LOG(2, "enable strided batch combination\n");
                // Done before q is built, so the roads judge the folded shape: four products with
                // n = 1 become one with n = 4 and no longer match the one-column GEMV.
                r.n = n * batchCount;
                r.batchCount = 1;
                r.B.stride = r.C.stride = r.D.stride = 0;
            }
        }

        using Roads = gemmex_detail::GemmExRoads<Batched, Ti, To, Tc>;
        // In place is decided by the data pointers alone; D's offset, leading dimension and stride
        // are not compared, and the in-place roads use C's.
        const typename Roads::Request q{.r = r, .q200 = is_q200_family(*handle), .inPlace = r.C.data == r.D.data};
        return run_roads<typename Roads::Request>(Roads::exrow_roads(), q);
    }
}
