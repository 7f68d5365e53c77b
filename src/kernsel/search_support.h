// Helpers that the GEMM and GEMV solution searches share: the two-level lookup
// of their problem maps, the size of a split-k partial-result buffer and the
// workspace rule of an exact-match step.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <stdexcept>

#include <zqblasLt.h>

#include "common/log.h"
#include "kernsel/type_text.h"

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

// Bytes of one split-k partial result of an output type (16-bit outputs of the
// GEMM and 16-bit GEMV inputs reduce in single precision: their callers say so).
inline int64_t splitkElementBytes(tovaDataType_t t) {
    switch (t) {
        case R_32F: return 4;
        case R_64F: return 8;
        case R_16F: return 2;
        case R_8I: return 1;
        case C_32F: return 8;
        case C_64F: return 16;
        case R_32I: return 4;
        case R_16BF: return 2;
        default: break;
    }
    throw std::runtime_error(concatenate("Can't get splitk reduce type size for ", static_cast<int>(t)));
}

// The lines of one exact-match step (tuning file, built-in rows, cache).
struct StepLines {
    const char* found;
    const char* tooLarge;
};

// A step's hit is kept when its split-k buffer fits the workspace; otherwise
// the search goes on (null) after the step's line that says so.
template <typename Solution>
std::shared_ptr<Solution> keepIfFits(bool fits, const std::shared_ptr<Solution>& s, const StepLines& lines) {
    ZQBLASLT_LOG(1, "%s", fits ? lines.found : lines.tooLarge);
    return fits ? s : nullptr;
}

}  // namespace Kernsel
