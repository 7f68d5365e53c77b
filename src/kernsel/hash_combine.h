// The combining step that every selection-map key hashes its fields with, in
// declaration order from a seed of 0. Table iteration order (and therefore the
// tie-breaks of the nearest-neighbour searches) depends on it, so it must stay
// exactly this step.
#pragma once

#include <cstdint>
#include <type_traits>

namespace Kernsel {

inline void hash_combine(uint64_t& seed, uint64_t value) {
    seed ^= value + 0x9e3779b9ULL + (seed << 6) + (seed >> 2);
}

// Field hashes: bools as 0/1, enumerations zero-extended, signed ints sign-extended.
inline uint64_t field_hash(bool v) { return v ? 1 : 0; }
inline uint64_t field_hash(int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }
template <typename E>
    requires std::is_enum_v<E>
inline uint64_t field_hash(E v) {
    return static_cast<uint64_t>(static_cast<uint32_t>(v));
}

template <typename... Fields>
inline uint64_t hash_fields(const Fields&... fields) {
    uint64_t seed = 0;
    (hash_combine(seed, field_hash(fields)), ...);
    return seed;
}

}  // namespace Kernsel
