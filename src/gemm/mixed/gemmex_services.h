// The GemmEx template instances as a table of services. Every caller inside
// the library reaches an instance through its entry, so that a test can swap
// entries and see which instance a request reaches and with which arguments.
#pragma once

#include <cstddef>
#include <span>
#include <type_traits>

#include <zqblasLt.h>

#include "common/type_catalog.h"

struct zqblasLtContext;
struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt {

// One call of a GemmEx instance, its operands untyped (see zqblaslt_gemmex_template
// in gemm/gemmex.h). In the pointer-array form A, B, C and D point at arrays
// of matrix pointers.
struct GemmExCall {
    zqblasLtContext* handle = nullptr;
    zqblasOperation_t transa = ZQBLAS_OP_N, transb = ZQBLAS_OP_N;
    int m = 0, n = 0, k = 0;
    const void* alpha = nullptr;
    const void* A = nullptr;
    long long offsetA = 0;
    int lda = 0;
    long long strideA = 0;
    const void* B = nullptr;
    long long offsetB = 0;
    int ldb = 0;
    long long strideB = 0;
    const void* beta = nullptr;
    void* C = nullptr;
    long long offsetC = 0;
    int ldc = 0;
    long long strideC = 0;
    void* D = nullptr;
    long long offsetD = 0;
    int ldd = 0;
    long long strideD = 0;
    int batchCount = 1;
    tovaDataType_t Ctype = R_32F;
    zqblasComputeType_t computeType = ZQBLAS_COMPUTE_32F;
    _zqblaslt_impl_matmul_desc* desc = nullptr;
};

struct GemmExService {
    const char* name;  // the instance, e.g. "zqblaslt_gemmex_template<__half, __half, float>"
    bool built;        // false: the instance answers ZQBLAS_STATUS_NOT_SUPPORTED
    zqblasStatus_t (*run)(const GemmExCall&);
};

#define ZQ_GEMMEX_SERVICE_COUNT(...) +2
inline constexpr std::size_t kGemmExServiceCount = 0 ZQ_GEMM_TYPE_CONFIGS(ZQ_GEMMEX_SERVICE_COUNT);
#undef ZQ_GEMMEX_SERVICE_COUNT

// Every instance in both forms: entry 2 * row + 1 for the pointer-array form,
// rows in the order of ZQ_GEMM_TYPE_CONFIGS. Process-wide; only tests swap entries.
std::span<GemmExService> gemmex_services();

// The row of <Ti, To, Tc> in ZQ_GEMM_TYPE_CONFIGS, or -1.
template <class Ti, class To, class Tc>
constexpr int gemmex_row()
{
    int row = 0, found = -1;
#define ZQ_GEMMEX_ROW_OF(I, O, C, ...)                                                         \
    if (std::is_same_v<Ti, I> && std::is_same_v<To, O> && std::is_same_v<Tc, C> && found < 0) \
        found = row;                                                                           \
    ++row;
    ZQ_GEMM_TYPE_CONFIGS(ZQ_GEMMEX_ROW_OF)
#undef ZQ_GEMMEX_ROW_OF
    return found;
}

// Runs `call` through the entry of instance <Batched, Ti, To, Tc>.
template <bool Batched, class Ti, class To, class Tc>
zqblasStatus_t run_gemmex(const GemmExCall& call)
{
    constexpr int row = gemmex_row<Ti, To, Tc>();
    static_assert(row >= 0, "not a GemmEx instance");
    return gemmex_services()[2 * row + (Batched ? 1 : 0)].run(call);
}

}  // namespace zqblaslt
