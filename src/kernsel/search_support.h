// Helpers that the GEMM and GEMV solution searches share: the two-level lookup
// of their problem maps and the size of a split-k partial-result buffer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>

namespace Kernsel {

// The solution stored under `size` in one type's sizes (a hash map, or built-in
// rows whose find answers a pointer), or null.
template <typename Sizes, typename SizeKey>
auto findSize(const Sizes& sizes, const SizeKey& size) {
    if constexpr (requires { sizes.end(); }) {
        auto hit = sizes.find(size);
        return hit == sizes.end() ? nullptr : &hit->second;
    } else {
        return sizes.find(size);
    }
}

// The solution stored under (type, size), or null.
template <typename ProblemMap, typename TypeKey, typename SizeKey>
auto findSolution(const ProblemMap& map, const TypeKey& type, const SizeKey& size) {
    auto sizes = map.find(type);
    if (sizes == map.end()) return decltype(findSize(sizes->second, size)){nullptr};
    return findSize(sizes->second, size);
}

// Bytes of a split-k buffer: the product of its factors, held at the largest
// value instead of wrapping (a wrapped product could pass for a small buffer),
// and the largest value for a negative factor, which names no buffer that fits.
inline uint64_t splitkBufferBytes(std::initializer_list<int64_t> factors) {
    constexpr uint64_t kHuge = std::numeric_limits<uint64_t>::max();
    for (int64_t f : factors)
        if (f < 0) return kHuge;
    uint64_t bytes = 1;
    for (int64_t f : factors)
        if (__builtin_mul_overflow(bytes, static_cast<uint64_t>(f), &bytes)) return kHuge;
    return bytes;
}

// Rounded up to whole KiB, then to whole MiB.
inline uint64_t mebibytesRoundedUp(uint64_t bytes) {
    const uint64_t kib = bytes / 1024 + (bytes % 1024 != 0);
    return kib / 1024 + (kib % 1024 != 0);
}

}  // namespace Kernsel
