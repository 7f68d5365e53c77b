// Unaligned element access for device buffers, whose offsets the caller chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

}  // namespace zqgemm
