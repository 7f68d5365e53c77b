// Transposing copy for packing the reference GEMM's panels: values are only
// moved, never converted, so the packed panels are the same bits a scalar
// gather would write.
//
// Square blocks of one 16-byte register per row are loaded, transposed in
// registers and stored as rows of the destination; what is left over at the
// edges is copied element by element. Sixteen bytes exist on every x86-64, so
// the same code serves both instruction paths.
#pragma once

#include <cstring>
#include <utility>

namespace zqblaslt::refgemm {

namespace detail {

template <class R>
struct TransposeBlock {
    static constexpr int W = 16 / int(sizeof(R));
    typedef R V __attribute__((vector_size(16)));
};

// Lane p of the interleave of a and b (lanes of a numbered 0..W-1, of b W..2W-1):
// the low half takes a0 b0 a1 b1 ..., the high half the upper lanes alike.
template <int W, bool High>
constexpr int interleave_lane(int p) {
    return (p % 2 ? W : 0) + (High ? W / 2 : 0) + p / 2;
}

template <bool High, class V, int... P>
[[gnu::always_inline]] inline V interleave(const V& a, const V& b, std::integer_sequence<int, P...>) {
    constexpr int W = int(sizeof...(P));
    return __builtin_shufflevector(a, b, interleave_lane<W, High>(P)...);
}

// Transposes the W x W block held one row per register: log2(W) rounds of
// pairing row i with row i + W/2, each round moving one bit of the column index
// into the row index.
template <class V, int W>
[[gnu::always_inline]] inline void transpose_block(V (&v)[W]) {
    using Lanes = std::make_integer_sequence<int, W>;
#pragma GCC unroll 4
    for (int round = 1; round < W; round *= 2) {
        V t[W];
#pragma GCC unroll 8
        for (int i = 0; i < W / 2; ++i) {
            t[2 * i] = interleave<false>(v[i], v[i + W / 2], Lanes{});
            t[2 * i + 1] = interleave<true>(v[i], v[i + W / 2], Lanes{});
        }
#pragma GCC unroll 8
        for (int i = 0; i < W; ++i) v[i] = t[i];
    }
}

}  // namespace detail

// dst[c * dstStride + r] = src[r * srcStride + c] for r < rows, c < cols.
template <class R>
[[gnu::always_inline]] inline void transpose_copy(R* dst, long long dstStride, const R* src, long long srcStride,
                                                  int rows, int cols) {
    using B = detail::TransposeBlock<R>;
    using V = typename B::V;
    constexpr int W = B::W;
    int r = 0;
    for (; r + W <= rows; r += W) {
        int c = 0;
        for (; c + W <= cols; c += W) {
            V v[W];
#pragma GCC unroll 8
            for (int i = 0; i < W; ++i) std::memcpy(&v[i], src + (r + i) * srcStride + c, sizeof(V));
            detail::transpose_block(v);
#pragma GCC unroll 8
            for (int i = 0; i < W; ++i) std::memcpy(dst + (c + i) * dstStride + r, &v[i], sizeof(V));
        }
        for (; c < cols; ++c)
#pragma GCC unroll 8
            for (int i = 0; i < W; ++i) dst[c * dstStride + r + i] = src[(r + i) * srcStride + c];
    }
    for (; r < rows; ++r)
        for (int c = 0; c < cols; ++c) dst[c * dstStride + r] = src[r * srcStride + c];
}

}  // namespace zqblaslt::refgemm
