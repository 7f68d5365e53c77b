// Unaligned element access for device buffers, whose offsets the caller chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zq_types.h"

namespace zqgemm {

template <class T>
inline T loadAt(const std::byte* base, int64_t i) {
    T v;
    std::memcpy(&v, base + i * int64_t(sizeof(T)), sizeof(T));
    return v;
}

template <class T>
inline void storeAt(std::byte* base, int64_t i, T v) {
    std::memcpy(base + i * int64_t(sizeof(T)), &v, sizeof(T));
}

// Byte address of element `index` of a buffer of `elemSize`-byte elements.
inline const std::byte* elementAt(const std::byte* base, int64_t index, size_t elemSize) {
    return reinterpret_cast<const std::byte*>(reinterpret_cast<uintptr_t>(base) +
                                              uint64_t(index) * uint64_t(elemSize));
}
inline std::byte* elementAt(std::byte* base, int64_t index, size_t elemSize) {
    return reinterpret_cast<std::byte*>(reinterpret_cast<uintptr_t>(base) + uint64_t(index) * uint64_t(elemSize));
}

// 16-bit elements as stored (their bits) and their exact widening to float
// and round-to-nearest-even narrowing from it.
struct Half {
    using Stored = uint16_t;
    static float widen(uint16_t v) { return zq::half_bits_to_float(v); }
    static uint16_t narrow(float v) { return zq::float_to_half_bits(v); }
};
struct Bf16 {
    using Stored = uint16_t;
    static float widen(uint16_t v) { return zq::bits_float(uint32_t(v) << 16); }
    static uint16_t narrow(float v) { return zq::float_to_bf16(v).bits; }
};

}  // namespace zqgemm
