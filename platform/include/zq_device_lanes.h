// Lane operations of one wave. Every operation reads the values all 64 lanes
// held before it and returns the new per-lane values: the wave acts in
// lockstep. Values read from lanes that do not exist or have exited are
// whatever those lanes last held.
#pragma once

#include <bit>
#include <cstdint>

#include "zq_device_block.h"

namespace zq {

// Lane l gets v[l + d]; lanes with l + d >= 64 keep their own value.
template <class T>
Lanes<T> shfl_down(const Lanes<T>& v, unsigned d) {
    Lanes<T> out;
    for (unsigned l = 0; l < kWaveSize; ++l) out[l] = v[l + d < kWaveSize ? l + d : l];
    return out;
}

// Within each 16-lane row: lane l gets v[l + d] of its own row; a lane whose
// partner is outside the row keeps its own value.
template <class T>
Lanes<T> row_shift(const Lanes<T>& v, unsigned d) {
    Lanes<T> out;
    for (unsigned l = 0; l < kWaveSize; ++l) out[l] = v[(l % kRowSize) + d < kRowSize ? l + d : l];
    return out;
}

// Lane l gets v[l XOR m] (m < 64), e.g. m in {16, 32, 48} reads across rows.
template <class T>
Lanes<T> xor_gather(const Lanes<T>& v, unsigned m) {
    Lanes<T> out;
    for (unsigned l = 0; l < kWaveSize; ++l) out[l] = v[(l ^ m) % kWaveSize];
    return out;
}

// Lane l gets v[src[l] mod 64]: any permutation or gather.
template <class T>
Lanes<T> gather(const Lanes<T>& v, const Lanes<unsigned>& src) {
    Lanes<T> out;
    for (unsigned l = 0; l < kWaveSize; ++l) out[l] = v[src[l] % kWaveSize];
    return out;
}

// The value of the first active lane (lane 0 when none is active): uniform.
template <class T>
T readfirstlane(const Wave& w, const Lanes<T>& v) {
    return v[w.exec != 0 ? unsigned(std::countr_zero(w.exec)) : 0u];
}

// Bit l is set when lane l is active and its predicate holds; inactive lanes
// contribute 0.
template <class P>
LaneMask ballot(const Wave& w, const Lanes<P>& pred) {
    LaneMask bits = 0;
    for (unsigned l = 0; l < kWaveSize; ++l) bits |= LaneMask(static_cast<bool>(pred[l])) << l;
    return bits & w.exec;
}

// Signed 32-bit compare of every lane into a 64-bit mask (bit l = a[l] < b[l]),
// active lanes only.
inline LaneMask vote_less(const Wave& w, const Lanes<int32_t>& a, const Lanes<int32_t>& b) {
    LaneMask bits = 0;
    for (unsigned l = 0; l < kWaveSize; ++l) bits |= LaneMask(a[l] < b[l]) << l;
    return bits & w.exec;
}

}  // namespace zq
