// The argument record of the grouped GEMM kernels in the module files: a GEMM
// record (plain form for the kelp-10 names, the form with the reserved pair
// for the kelp-15 names) followed by the 256 per-group extents. Packed as one
// value by the library and read back by the module kernel, so the two sides
// share one layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zq_gemm_record.h"

namespace zqrec {

inline constexpr int kGroupedMaxGroups = 256;

#pragma pack(push, 1)

// The varying extent of each group (n under NN and TN, k under NT), 0 from the
// group count on.
template <class S>
struct GroupedGemmRecord {
    GemmRecord<S> gemm;
    int32_t extents[kGroupedMaxGroups] = {};
};

// `gemm.bias` and `gemm.strideBias` are the reserved pair: null and 0.
template <class S>
struct GroupedGemmQ200Record {
    GemmBiasRecord<S> gemm;
    int32_t extents[kGroupedMaxGroups] = {};
};

#pragma pack(pop)

static_assert(offsetof(GroupedGemmRecord<__half>, extents) == 140 && sizeof(GroupedGemmRecord<__half>) == 1164);
static_assert(offsetof(GroupedGemmRecord<float>, extents) == 144 && sizeof(GroupedGemmRecord<float>) == 1168);
static_assert(offsetof(GroupedGemmQ200Record<__half>, extents) == 156 &&
              sizeof(GroupedGemmQ200Record<__half>) == 1180);
static_assert(offsetof(GroupedGemmQ200Record<float>, extents) == 160 &&
              sizeof(GroupedGemmQ200Record<float>) == 1184);

}  // namespace zqrec
