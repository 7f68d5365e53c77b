// The GemmEx template instances as a table of services. Every caller inside
// the library reaches an instance through its entry, so that a test can swap
// entries and see which instance a request reaches and with which arguments.
#pragma once

#include <cstddef>
#include <span>
#include <type_traits>

#include <zqblasLt.h>

#include "common/gemm_problem.h"
#include "common/type_catalog.h"

struct zqblasLtContext;
struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt {

// One call of a GemmEx instance, its operands untyped (see zqblaslt_gemmex_template
// in gemm/gemmex.h): D.type is the output type code, the compute type is the
// one the instance is given, and pointerArrays is ignored (the entry fixes the
// form). The descriptor travels only to the instances that read it.
struct GemmExCall {
    zqblasLtContext* handle = nullptr;
    GemmProblem problem;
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
