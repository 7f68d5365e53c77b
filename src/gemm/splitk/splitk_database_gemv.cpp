// The GEMV split-k range database: built while the library loads, in the order
// of the definitions below, and released at exit in the reverse order. No
// operation reads it.
#include <span>

#include "gemm/splitk/splitk_database.h"
#include "gemm/splitk/splitk_database_rows.h"
#include "splitk_database_rows.inc"

namespace {

using Gemv = GemvKernelSplitkDBManage;
namespace rows = zqblaslt::splitk_rows;

// Only these two operations appear in the reflect map's keys, so the conjugate transpose has no
// entry there.
constexpr zqblasOperation_t N = ZQBLAS_OP_N;
constexpr zqblasOperation_t T = ZQBLAS_OP_T;

// Turns one generated row list into a map by copying each row's values, so the result does not
// refer back to the rows. An empty list would give an empty map.
Gemv::RangeMap range_map(std::span<const rows::GemvBranchRow> list)
{
    Gemv::RangeMap map;
    // Rows with the same key all stay, since a multimap drops no duplicates, and they keep the
    // order of the list because each insertion goes behind its equals. Reordering the generated
    // rows therefore reorders the branches under a key.
    for (const rows::GemvBranchRow& r : list)
        map.emplace(std::tuple(r.key),
                    Gemv::GemvKernelSplitkBranch{r.value1, r.cond1, r.value2, r.cond2,
                                                 GemvKernelSplitkInfo(r.param0, r.param1, r.param2, r.param3,
                                                                      r.flag ? 1 : 0)});
    return map;
}

}  // namespace

// The flag arrives as an int and any nonzero value becomes true: 0 gives false, while 1 and 2 both
// give true. The four parameters are stored unchecked.
GemvKernelSplitkInfo::GemvKernelSplitkInfo(int p0, int p1, int p2, int p3, int f)
    : param0(p0), param1(p1), param2(p2), param3(p3), flag(f != 0)
{
}

// Defined without an initialiser, this map is empty, yet its key still exists in the reflect map:
// finding it yields an empty map, not a missing entry. These definitions must stay above
// DataTypeReflectDBMap, which copies them by value while it is being built; within one source file
// such objects are initialised from top to bottom, so a map defined below it would be copied
// before its construction.
const Gemv::RangeMap Gemv::b16_n_splitk_m_range_map;
// This map and the next two are the ones filled from generated rows.
const Gemv::RangeMap Gemv::b16_t_splitk_m_range_map = range_map(rows::b16_t_splitk_m_range_map);
const Gemv::RangeMap Gemv::b16_n_splitk_k_range_map = range_map(rows::b16_n_splitk_k_range_map);
const Gemv::RangeMap Gemv::b16_t_splitk_k_range_map = range_map(rows::b16_t_splitk_k_range_map);
// From here to the last fp32 map there are no rows, so the tf32, fp64, i8 and fp32 keys all lead
// to empty maps.
const Gemv::RangeMap Gemv::tf32_n_splitk_m_range_map;
const Gemv::RangeMap Gemv::tf32_t_splitk_m_range_map;
const Gemv::RangeMap Gemv::tf32_n_splitk_k_range_map;
const Gemv::RangeMap Gemv::tf32_t_splitk_k_range_map;
const Gemv::RangeMap Gemv::fp64_n_splitk_m_range_map;
const Gemv::RangeMap Gemv::fp64_t_splitk_m_range_map;
const Gemv::RangeMap Gemv::fp64_n_splitk_k_range_map;
const Gemv::RangeMap Gemv::fp64_t_splitk_k_range_map;
const Gemv::RangeMap Gemv::i8_n_splitk_m_range_map;
const Gemv::RangeMap Gemv::i8_t_splitk_m_range_map;
const Gemv::RangeMap Gemv::i8_n_splitk_k_range_map;
const Gemv::RangeMap Gemv::i8_t_splitk_k_range_map;
const Gemv::RangeMap Gemv::fp32_n_splitk_m_range_map;
const Gemv::RangeMap Gemv::fp32_t_splitk_m_range_map;
const Gemv::RangeMap Gemv::fp32_n_splitk_k_range_map;
const Gemv::RangeMap Gemv::fp32_t_splitk_k_range_map;

// "bf16" and "fp16" share the 16-bit maps.
const Gemv::ReflectMap Gemv::DataTypeReflectDBMap = {
    {{"bf16", N, M_RANGE}, b16_n_splitk_m_range_map},  {{"bf16", T, M_RANGE}, b16_t_splitk_m_range_map},
    {{"bf16", N, K_RANGE}, b16_n_splitk_k_range_map},  {{"bf16", T, K_RANGE}, b16_t_splitk_k_range_map},
    {{"fp16", N, M_RANGE}, b16_n_splitk_m_range_map},  {{"fp16", T, M_RANGE}, b16_t_splitk_m_range_map},
    {{"fp16", N, K_RANGE}, b16_n_splitk_k_range_map},  {{"fp16", T, K_RANGE}, b16_t_splitk_k_range_map},
    {{"tf32", N, M_RANGE}, tf32_n_splitk_m_range_map}, {{"tf32", T, M_RANGE}, tf32_t_splitk_m_range_map},
    {{"tf32", N, K_RANGE}, tf32_n_splitk_k_range_map}, {{"tf32", T, K_RANGE}, tf32_t_splitk_k_range_map},
    {{"fp64", N, M_RANGE}, fp64_n_splitk_m_range_map}, {{"fp64", T, M_RANGE}, fp64_t_splitk_m_range_map},
    {{"fp64", N, K_RANGE}, fp64_n_splitk_k_range_map}, {{"fp64", T, K_RANGE}, fp64_t_splitk_k_range_map},
    {{"i8", N, M_RANGE}, i8_n_splitk_m_range_map},     {{"i8", T, M_RANGE}, i8_t_splitk_m_range_map},
    {{"i8", N, K_RANGE}, i8_n_splitk_k_range_map},     {{"i8", T, K_RANGE}, i8_t_splitk_k_range_map},
    {{"fp32", N, M_RANGE}, fp32_n_splitk_m_range_map}, {{"fp32", T, M_RANGE}, fp32_t_splitk_m_range_map},
    {{"fp32", N, K_RANGE}, fp32_n_splitk_k_range_map}, {{"fp32", T, K_RANGE}, fp32_t_splitk_k_range_map},
};
