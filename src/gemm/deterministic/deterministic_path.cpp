// The deterministic full-tile path: every product of an element type runs on
// one fixed full-tile module kernel, whatever its shape, so that results do not
// depend on a tuning table, a split of k or a cache. The name varies only with
// the operations, a zero beta, the storage form and (single precision) the
// math mode.
#include <string>
#include <type_traits>
#include <typeinfo>

#include "common/log.h"
#include "context/handle.h"
#include "gemm/core/gemm_record.h"
#include "gemm/core/operand_record.h"
#include "gemm/core/road_instances.h"
#include "gemm/core/roads.h"
#include "gemm/core/scalar_tests.h"
#include "gemm/names/kernel_names.h"
#include "kernsel/tile_repositories.h"

namespace zqblaslt {
namespace {

// One constant serves both the kernel name and the launch, so the size launched cannot drift from
// the size the name was built with.
constexpr int kBlockSize = 256;

// The tile of an element type's kernel: tile rows and columns.
template <class T>
struct DeterministicTile {
    // The primary template answers for each type without a specialisation, so a new element type
    // gets 256 x 96 without any error unless it has its own entry. The values must match the tile
    // of the kernel that is named.
    static constexpr int rows = 256, columns = 96;  // 16-bit and single precision
};
template <>
struct DeterministicTile<int8_t> {
    static constexpr int rows = 128, columns = 128;
};
template <>
struct DeterministicTile<double> {
    static constexpr int rows = 256, columns = 64;
};
template <>
struct DeterministicTile<float2> {
    static constexpr int rows = 128, columns = 32;
};
template <>
struct DeterministicTile<double2> {
    static constexpr int rows = 128, columns = 32;
};

// Element types of A and B whose full-tile kernels carry the output and
// compute types in their names.
template <class T>
inline constexpr bool kMixedFull =
    std::is_same_v<T, __half> || std::is_same_v<T, __tova_bfloat16> || std::is_same_v<T, int8_t>;

// Element types without a full-tile kernel.
template <class T>
inline constexpr bool kNoFullKernel = std::is_same_v<T, char2> || std::is_same_v<T, __tova_fp8_e4m3>;

// Builds the name by one of three routes, chosen by element type. An empty result means that no
// kernel was found, and run_deterministic turns it into NOT_SUPPORTED. The tile is read from
// DeterministicTile<T> here and again for the grid, so that the kernel and the number of blocks
// agree.
template <bool Batched, class T>
std::string deterministic_name(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb,
                               bool zeroBeta, tovaDataType_t Ctype, zqblasComputeType_t computeType)
{
    using Tile = DeterministicTile<T>;
    // Discarded branches are not instantiated, so each name generator is compiled only for the
    // element types that reach it.
    if constexpr (kMixedFull<T>) {
        return GenMixedGemmKernelName<T>(kBlockSize, Tile::rows, Tile::columns, transa, transb, zeroBeta, Ctype,
                                         computeType, Batched, ZQBLASLT_SPLITK_NONE);
    } else if constexpr (std::is_same_v<T, float>) {
        // The only route that looks at the handle: its math mode can change the single precision
        // kernel.
        return SelectKernelGemmFull<Batched, float, ZQBLASLT_SPLITK_NONE>(
            kBlockSize, Tile::rows, Tile::columns, transa, transb, zeroBeta, handle->call_math_mode(), Ctype, computeType);
    } else {
        // double2 is the fall-through: the types of kNoFullKernel were turned away by
        // run_deterministic, and the mixed types and float have left above. A further element type
        // would get the zgemm name without any error.
        const auto [base, tiles] =
            std::is_same_v<T, double>  ? std::pair{"Zqk_dgemm_full_1m1n1k_xt", &Kernsel::dgemmFullRepoTest}
            : std::is_same_v<T, float2> ? std::pair{"Zqk_cgemm_full_1m1n1k_xt", &Kernsel::cgemmFullRepoTest}
                                        : std::pair{"Zqk_zgemm_full_1m1n1k_xt", &Kernsel::zgemmFullRepoTest};
        return SelectGemmKernelName<T>(base, *tiles, kBlockSize, Tile::rows, Tile::columns, transa, transb, zeroBeta,
                                       Batched, ZQBLASLT_SPLITK_NONE, false);
    }
}

}  // namespace

// Gathers the parameters into a request whose C and D are one location, then takes the same route
// as a direct call of run_deterministic.
template <bool Batched, class Ti, class To, class Tc, class TA, class TD>
zqblasStatus_t DeterministicComputeWithFullKernel(zqblasLtContext* handle, zqblasOperation_t transa,
                                                  zqblasOperation_t transb, int m, int n, int k, const Tc* alpha,
                                                  TA* A, long long offsetA, int lda, long long strideA, TA* B,
                                                  long long offsetB, int ldb, long long strideB, const Tc* beta,
                                                  TD* C, long long offsetC, int ldc, long long strideC,
                                                  int batchCount, tovaDataType_t Ctype,
                                                  zqblasComputeType_t computeType)
{
    return run_deterministic(GemmRequest<Batched, Ti, To, Tc>{
        .handle = handle, .transa = transa, .transb = transb, .m = m, .n = n, .k = k, .alpha = alpha, .beta = beta,
        .A = {A, offsetA, lda, strideA}, .B = {B, offsetB, ldb, strideB}, .C = {C, offsetC, ldc, strideC},
        .D = {C, offsetC, ldc, strideC}, .batchCount = batchCount, .Ctype = Ctype, .compute = computeType});
}

template <bool Batched, class Ti, class To, class Tc>
zqblasStatus_t run_deterministic(const GemmRequest<Batched, Ti, To, Tc>& r)
{
    // Decided at compile time, so these types still have an instance to link against, one that
    // logs and refuses.
    if constexpr (kNoFullKernel<Ti>) {
        ZQBLASLT_LOG(4, "%s data type is not supported", typeid(Ti).name());
        ZQBLASLT_LOG(4, "Sorry, cannot find kernel in current Deterministic Mode\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    } else {
        static_assert(kMixedFull<Ti> || (std::is_same_v<Ti, Tc> && std::is_same_v<To, Tc>),
                      "one element type throughout, or a mixed-precision row");
        using Tile = DeterministicTile<Ti>;
        const bool zeroBeta = r.beta != nullptr && is_zero(*r.beta);
        const std::string name =
            deterministic_name<Batched, Ti>(r.handle, r.transa, r.transb, zeroBeta, r.Ctype, r.compute);
        if (name.empty()) {
            ZQBLASLT_LOG(4, "Sorry, cannot find kernel in current Deterministic Mode\n");
            return ZQBLAS_STATUS_NOT_SUPPORTED;
        }
        ZQBLASLT_LOG(2, "BLAS Deterministic Compute enabled with Kernel name: %s\n", name.c_str());

        // D is read and written in place; k is not split.
        GemmRequest<Batched, Ti, To, Tc> inPlace = r;
        // Only the local copy is changed, as the caller's request is const. The record is then
        // built with D's location as C, whatever r.C held.
        inPlace.C = {r.D.data, r.D.offset, r.D.ld, r.D.stride};
        const zqrec::GemmRecordHead head = operand_record(inPlace);
        // Rounded up to whole tiles, with one z layer per batch member: a double product with m
        // 1000 and n 200 gives 999 / 256 + 1 = 4 by 199 / 64 + 1 = 4. With m 0 the quotient is 0
        // and one block row would remain, so empty products have to be dealt with earlier.
        const dim3 grid(static_cast<unsigned>((r.m - 1) / Tile::rows + 1),
                        static_cast<unsigned>((r.n - 1) / Tile::columns + 1), static_cast<unsigned>(r.batchCount));
        // Both scalars are dereferenced on the host at this point, so device pointers must have
        // been replaced before.
        return launch_record<Tc>(name, grid, kBlockSize, r.handle->call_stream(), RecordForm::Plain, head, 0, 0,
                                 *r.alpha, *r.beta);
    }
}

#define ZQ_DETERMINISTIC_PATH(Batched, Ti, To, Tc, TA, TD)                                                    \
    template zqblasStatus_t DeterministicComputeWithFullKernel<Batched, Ti, To, Tc, TA, TD>(                  \
        zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, int, const Tc*, TA*, long long, int, \
        long long, TA*, long long, int, long long, const Tc*, TD*, long long, int, long long, int,              \
        tovaDataType_t, zqblasComputeType_t);                                                                  \
    template zqblasStatus_t run_deterministic<Batched, Ti, To, Tc>(const GemmRequest<Batched, Ti, To, Tc>&);
#define ZQ_DETERMINISTIC_FORMS(Ti, To, Tc)                \
    ZQ_DETERMINISTIC_PATH(false, Ti, To, Tc, const Ti, To) \
    ZQ_DETERMINISTIC_PATH(true, Ti, To, Tc, const Ti* const, To* const)
// The char2 and fp8 rows come out as the refusing variant of run_deterministic; fp8 is
// instantiated for strided batches only.
ZQ_KERNEL_SELECTOR_INSTANCES(ZQ_DETERMINISTIC_FORMS)
ZQ_MIXED_ROAD_INSTANCES(ZQ_DETERMINISTIC_FORMS)
ZQ_DETERMINISTIC_FORMS(char2, float2, float2)
ZQ_DETERMINISTIC_PATH(false, __tova_fp8_e4m3, float, float, const __tova_fp8_e4m3, float)
ZQ_DETERMINISTIC_PATH(false, __tova_fp8_e4m3, __tova_bfloat16, float, const __tova_fp8_e4m3, __tova_bfloat16)
#undef ZQ_DETERMINISTIC_FORMS
#undef ZQ_DETERMINISTIC_PATH

}  // namespace zqblaslt
