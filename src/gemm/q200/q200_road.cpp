/*
 * Routes a product either to the module kernel the database names for it or to the kernel
 * selector. The positional entry packs its arguments into a request; the road copies it, records
 * whether beta is zero, searches the database and checks alignment and free workspace before it
 * commits to a hit. A hit then runs as a split over k or as one launch over the tile grid. A miss
 * or a failed check is no error: the same request goes on to the selector. Nothing is enqueued
 * before that choice, so falling back leaves D untouched.
 */
#include "gemm/q200/q200_road.h"

#include <cstdint>
#include <string>
#include <type_traits>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "gemm/core/gemm_record.h"
#include "gemm/core/operand_record.h"
#include "gemm/core/roads.h"
#include "gemm/core/scalar_tests.h"
#include "gemm/core/selector_geometry.h"
#include "gemm/core/splitk_workspace.h"
#include "gemm/selector/kernel_selector.h"
#include "gemm/splitk/splitk_database.h"
#include "gemm/splitk/splitk_executor.h"

namespace zqblaslt {
namespace {

// The record forms of the family's database launches: double precision packs
// the 24-field list everywhere; the others the 26-field list with its null
// workspace pair, except that the complex types split k on the 24-field list.
template <class T>
inline constexpr RecordForm kPlainLaunchForm = std::is_same_v<T, double> ? RecordForm::Plain : RecordForm::Bias;
// Keyed by the output type, whereas the plain form is keyed by the scalar type. The two differ in
// mixed products, so neither can stand in for the other.
template <class T>
inline constexpr RecordForm kSplitLaunchForm =
    is_sixteen_bit<T> || std::is_same_v<T, float> || std::is_same_v<T, int32_t> ? RecordForm::Bias
                                                                                 : RecordForm::Plain;

// Whether a database hit of `type` must fit the free workspace: 16-bit
// outputs keep every split in float workspace; the others only their
// REDUCTION and FUSE partials (ATOMIC adds into D).
template <class To>
bool needs_workspace_test(zqblasLtSplitkType type)
{
    // Example: an ATOMIC hit needs the test for a half output, whose partial sums are kept as
    // floats, but not for a float output, whose slices add straight into D.
    if constexpr (is_sixteen_bit<To>)
        return type != ZQBLASLT_SPLITK_NONE;
    else
        return type == ZQBLASLT_SPLITK_REDUCTION || type == ZQBLASLT_SPLITK_FUSE;
}

template <class P>
bool address_aligned_4(P* p)
{
    // A half array that starts at its second element has an address such as 0x1002, which leaves 2
    // and counts as misaligned. A null pointer leaves 0 and passes.
    return reinterpret_cast<uintptr_t>(p) % 4 == 0;
}

}  // namespace

// Positional entry of the road. Unlike the fallback's entry it carries the data type along as
// Ctype, because the database search takes it as part of its key.
template <bool Batched, class Ti, class To, class Tc, class TA, class TD>
zqblasStatus_t KernelCompletenessForQ200(zqblasLtContext* handle, zqblasOperation_t transa,
                                         zqblasOperation_t transb, int m, int n, int k, const Tc* alpha, TA* A,
                                         long long offsetA, int lda, long long strideA, TA* B, long long offsetB,
                                         int ldb, long long strideB, const Tc* beta, const TD* C, long long offsetC,
                                         int ldc, long long strideC, TD* D, long long offsetD, int ldd,
                                         long long strideD, int batchCount, tovaDataType_t type,
                                         zqblasComputeType_t computeType, _zqblaslt_impl_matmul_desc* desc)
{
    return run_q200_road(GemmRequest<Batched, Ti, To, Tc>{
        .handle = handle, .transa = transa, .transb = transb, .m = m, .n = n, .k = k, .alpha = alpha, .beta = beta,
        .A = {A, offsetA, lda, strideA}, .B = {B, offsetB, ldb, strideB}, .C = {C, offsetC, ldc, strideC},
        .D = {D, offsetD, ldd, strideD}, .batchCount = batchCount, .Ctype = type, .compute = computeType,
        .desc = desc});
}

template <bool Batched, class Ti, class To, class Tc>
zqblasStatus_t run_q200_road(const GemmRequest<Batched, Ti, To, Tc>& request)
{
    using TA = typename GemmRequest<Batched, Ti, To, Tc>::TA;
    using TD = typename GemmRequest<Batched, Ti, To, Tc>::TD;
    // The caller's request is const, so the beta flag is set in a copy. It must be set before the
    // search, which takes it as an argument, and the selector later receives this same copy.
    GemmRequest<Batched, Ti, To, Tc> r = request;
    r.betaIsZero = is_zero(*r.beta);
    bool misaligned = false;
    // Elements of four bytes or more are not tested. Neither are arrays of pointers, where data is
    // the address of the array and says nothing about where the matrices lie.
    if constexpr (!Batched && sizeof(Ti) < 4) {
        if (!address_aligned_4(r.A.data) || !address_aligned_4(r.B.data) || !address_aligned_4(r.C.data)) {
            ZQBLASLT_LOG(2, "Address is not 4byte aligned\n");
            misaligned = true;
        }
    }
    KernelInfo info;
    // The search reports through info, and a tile_m below 1 means no entry. It also runs for
    // misaligned operands, whose hit is then ignored.
    KernelDBManage::search(info, r.transa, r.transb, r.m, r.n, r.k, r.batchCount, types::code_of<Ti>, r.Ctype,
                           r.compute, ZQBLASLT_EPILOGUE_DEFAULT, Batched, r.betaIsZero);
    if (!misaligned && info.tile_m >= 1) {
        // Bytes for one m x n partial product per slice: 4096 x 4096 with 8 slices and 4-byte
        // accumulators needs 536870912. Each factor is widened before multiplying, because m * n
        // alone overflows an int from 65536 x 32768 on.
        const uint64_t need = static_cast<uint64_t>(static_cast<int64_t>(r.m)) *
                              static_cast<uint64_t>(static_cast<int64_t>(r.n)) *
                              static_cast<uint64_t>(static_cast<int64_t>(info.splitk_num)) *
                              kSplitkAccumulatorBytes<Ti, To>;
        // The free workspace is looked at only when the split type needs it. The test reserves
        // nothing: the workspace is leased later, so a hit that passes here can still end with
        // status 3. A hit that does not fit goes to the selector.
        if (!needs_workspace_test<To>(info.splitk_type) || splitk_workspace_fits(*r.handle, need))
            return DBKernelInferenceForQ200<Batched, Ti, To, Tc, TA, TD>(
                r.handle, r.transa, r.transb, r.m, r.n, r.k, r.alpha, r.A.data, r.A.offset, r.A.ld, r.A.stride,
                r.B.data, r.B.offset, r.B.ld, r.B.stride, r.beta, r.C.data, r.C.offset, r.C.ld, r.C.stride, r.D.data,
                r.D.offset, r.D.ld, r.D.stride, r.batchCount, r.Ctype, r.compute, info);
    }
    return run_kernel_selector(r);
}

// The operations, data type and compute type stay unnamed because the search already used them to
// pick info. info must be a hit, since its tile sizes shape the grid.
template <bool Batched, class Ti, class To, class Tc, class TA, class TD>
zqblasStatus_t DBKernelInferenceForQ200(zqblasLtContext* handle, zqblasOperation_t /*transa*/,
                                        zqblasOperation_t /*transb*/, int m, int n, int k, const Tc* alpha, TA* A,
                                        long long offsetA, int lda, long long strideA, TA* B, long long offsetB,
                                        int ldb, long long strideB, const Tc* beta, const TD* C, long long offsetC,
                                        int ldc, long long strideC, TD* D, long long offsetD, int ldd,
                                        long long strideD, int batchCount, tovaDataType_t /*type*/,
                                        zqblasComputeType_t /*computeType*/, const KernelInfo& info)
{
    // Decided at compile time because the split runs on a strided request, which cannot hold
    // arrays of pointers.
    if constexpr (!Batched) {
        if (info.splitk_type != ZQBLASLT_SPLITK_NONE) {
            const GemmRequest<false, Ti, To, Tc> r{
                .handle = handle, .m = m, .n = n, .k = k, .alpha = alpha, .beta = beta, .A = {A, offsetA, lda, strideA},
                .B = {B, offsetB, ldb, strideB}, .C = {C, offsetC, ldc, strideC}, .D = {D, offsetD, ldd, strideD}};
            // The record form follows To here, the type the slices are summed into, while the
            // single launch below follows Tc.
            return run_splitk(r, splitk_launch(info, m, n, k), SplitkModes{kSplitLaunchForm<To>, false});
        }
    }
    const std::string name = info.kernel_name;
    ZQBLASLT_LOG(2, "CalcWithDB with Kernel name: %s, is_swap: %d, swizzle_log_tile: %d\n", name.c_str(),
                 info.is_swap, info.swizzle_log_tile);
    const zqrec::GemmRecordHead head = operand_record(m, n, k, A, offsetA, lda, strideA, B, offsetB, ldb, strideB, C,
                                                       offsetC, ldc, strideC, D, offsetD, ldd, strideD);
    // The same swizzle and swap shape the grid and go to the launch. They must stay equal, or the
    // kernel would map its blocks to tiles that this grid does not lay out.
    const dim3 grid = selector_grid(m, n, info.tile_m, info.tile_n, info.swizzle_log_tile, info.is_swap,
                                    static_cast<unsigned>(batchCount));
    // beta needs no test at this point: whether it is zero was part of the search that chose the
    // kernel name.
    return launch_record<Tc>(name, grid, info.block_size, handle->call_stream(), kPlainLaunchForm<Tc>, head,
                             info.swizzle_log_tile, info.is_swap, *alpha, *beta);
}

// The last line, with its first argument left empty, turns the extern template declaration of the
// header into the actual instantiation of the database launch.
#define ZQ_Q200_ROAD(Batched, Ti, To, Tc, TA, TD)                                                                    \
    template zqblasStatus_t KernelCompletenessForQ200<Batched, Ti, To, Tc, TA, TD>(                                  \
        zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, int, const Tc*, TA*, long long, int,       \
        long long, TA*, long long, int, long long, const Tc*, std::add_const_t<TD>*, long long, int, long long, TD*, long long,  \
        int, long long, int, tovaDataType_t, zqblasComputeType_t, _zqblaslt_impl_matmul_desc*);                      \
    template zqblasStatus_t run_q200_road<Batched, Ti, To, Tc>(const GemmRequest<Batched, Ti, To, Tc>&);           \
    ZQ_Q200_DATABASE_DECLARE(, Batched, Ti, To, Tc, TA, TD)
#define ZQ_Q200_ROAD_FORMS(Ti, To, Tc)                  \
    ZQ_Q200_ROAD(false, Ti, To, Tc, const Ti, To)       \
    ZQ_Q200_ROAD(true, Ti, To, Tc, const Ti* const, To* const)
// These two lists must match the ones the header declares extern. A type listed only there would
// compile in its users and then fail to link.
ZQ_KERNEL_SELECTOR_INSTANCES(ZQ_Q200_ROAD_FORMS)
ZQ_MIXED_ROAD_INSTANCES(ZQ_Q200_ROAD_FORMS)
#undef ZQ_Q200_ROAD_FORMS
#undef ZQ_Q200_ROAD

}  // namespace zqblaslt
