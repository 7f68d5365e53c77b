// Checks that the attention kernels and the entries that launch them share:
// whether the elements a strided tensor's writes reach are distinct, and
// whether the sequence offsets of a packed batch stay inside its rows.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace zqspan {

// One dimension of a written tensor: `extent` indices `stride` elements apart
// (either sign).
struct Dim {
    int64_t extent = 0;
    int64_t stride = 0;
};

// Whether the writes of a tensor reach every element at most once: `inner`
// contiguous elements at each index of `dims` (at most four dimensions). The
// dimensions are taken by the magnitude of their strides, in whatever order
// they nest: each stride must step over the whole span of the dimensions
// inside it. An empty tensor writes nothing and passes; a span past 2^63
// elements does not.
inline bool writesDistinct(std::initializer_list<Dim> dims, int64_t inner)
{
    std::array<Dim, 4> sorted{};
    size_t count = 0;
    for (const Dim& d : dims) {
        if (d.extent <= 0)
            return true;
        if (d.extent == 1)
            continue;
        if (count == sorted.size())
            return false;
        sorted[count++] = {d.extent, d.stride < 0 ? -d.stride : d.stride};
    }
    if (inner <= 0)
        return true;
    for (size_t i = 1; i < count; ++i)  // insertion sort by stride: at most four
        for (size_t j = i; j > 0 && sorted[j].stride < sorted[j - 1].stride; --j)
            std::swap(sorted[j], sorted[j - 1]);
    int64_t span = inner;  // elements from the first to past the last of the inner dimensions
    for (size_t i = 0; i < count; ++i) {
        if (sorted[i].stride < span)
            return false;
        int64_t reach = 0;
        if (__builtin_mul_overflow(sorted[i].extent - 1, sorted[i].stride, &reach) ||
            __builtin_add_overflow(span, reach, &span))
            return false;
    }
    return true;
}

// Whether the `batch` + 1 offsets of a packed batch index inside its rows:
// 0 <= o[0] <= o[1] <= ... <= o[batch], and o[batch] <= total when total >= 0.
inline bool offsetsInside(const int32_t* offsets, int64_t batch, int64_t total)
{
    int64_t previous = 0;
    for (int64_t b = 0; b <= batch; ++b) {
        if (offsets[b] < previous)
            return false;
        previous = offsets[b];
    }
    return total < 0 || previous <= total;
}

// Past the last row that a kernel reaches when sequence b covers rows
// [o[b], o[b] + min(o[b + 1] - o[b], max_rows)) (offsets checked first).
inline int64_t rowsReached(const int32_t* offsets, int64_t batch, int64_t max_rows)
{
    int64_t end = 0;
    for (int64_t b = 0; b < batch; ++b) {
        const int64_t rows = std::min<int64_t>(int64_t(offsets[b + 1]) - offsets[b], max_rows);
        if (rows > 0)
            end = std::max<int64_t>(end, int64_t(offsets[b]) + rows);
    }
    return end;
}

}  // namespace zqspan
