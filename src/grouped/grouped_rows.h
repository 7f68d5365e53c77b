// The grouped rows as the catalogue gives them: whether a type configuration
// has a grouped driver instance, and the compute types a grouped request of
// that row may ask for.
#pragma once

#include <type_traits>

#include "common/type_catalog.h"
#include "grouped/grouped_instances.h"

namespace zqblas {

template <class TAB, class TC, class TCompute>
inline constexpr bool kGroupedRow = false;
#define ZQ_GROUPED_ROW(TAB, TC, TCompute)                                                  \
    template <>                                                                            \
    inline constexpr bool kGroupedRow<TAB, TC, TCompute> = true;                           \
    static_assert(zqblaslt::types::is_gemm_type_config<TAB, TC, TCompute>,                  \
                  "a grouped instance is a row of the type catalogue");
ZQ_GROUPED_GEMM_INSTANCES(ZQ_GROUPED_ROW)
#undef ZQ_GROUPED_ROW

// The row's compute types without the 16-bit fast forms of single precision,
// which the grouped entries refuse.
template <class Row>
constexpr bool grouped_accepts(zqblasComputeType_t c)
{
    return Row::computes.contains(c) && c != ZQBLAS_COMPUTE_32F_FAST_16F && c != ZQBLAS_COMPUTE_32F_FAST_16BF;
}

}  // namespace zqblas
