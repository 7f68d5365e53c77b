// What a split-k configuration of the split-k database needs of the handle's
// workspace before it may run.
#pragma once

#include <cstdint>
#include <type_traits>

#include <zqblasLt.h>

struct zqblasLtContext;

namespace zqblaslt {

template <class T>
inline constexpr bool is_sixteen_bit = std::is_same_v<T, __half> || std::is_same_v<T, __tova_bfloat16>;

// Bytes of one split-k accumulator element for a product of A and B of Ti into
// To: partial results of 16-bit operands are kept in float.
template <class Ti, class To = Ti>
inline constexpr uint64_t kSplitkAccumulatorBytes = is_sixteen_bit<Ti> ? 4 : sizeof(To);

// The workspace of a hit of split-k type `type` with `splits` slices, in 64-bit
// arithmetic: none for ATOMIC (which adds into D) except for 16-bit outputs;
// rows x n x splits accumulators otherwise, rows being ldc for FUSE and m else.
template <class Ti, class To = Ti>
uint64_t splitk_database_workspace(zqblasLtSplitkType type, int splits, int m, int n, int ldc)
{
    if (type == ZQBLASLT_SPLITK_ATOMIC && !is_sixteen_bit<To>)
        return 0;
    const int64_t rows = type == ZQBLASLT_SPLITK_FUSE ? ldc : m;
    return static_cast<uint64_t>(rows) * static_cast<uint64_t>(static_cast<int64_t>(n)) *
           static_cast<uint64_t>(static_cast<int64_t>(splits)) * kSplitkAccumulatorBytes<Ti, To>;
}

// Whether the handle can give `bytes`: always when the library manages the
// workspace, else when they fit what is free of it.
bool splitk_workspace_fits(const zqblasLtContext& handle, uint64_t bytes);

}  // namespace zqblaslt
