// The arithmetic of the attention kernels, for one (sequence, head) pair at a
// time: operands widened exactly to float panels, products through OpenBLAS,
// softmax in float with the row maximum subtracted, outputs rounded to nearest
// even once.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>

#include "gemm/gemm_desc.h"
#include "gemm/gemm_pool.h"

namespace zqattn {

using zqgemm::Elem;  // F16 or BF16 here

// Rows of one head of a tensor: row r, element d at base + r * rowStride + d.
struct HeadRows {
    const std::byte* base = nullptr;
    int64_t rowStride = 0;  // elements
};

// Where a key sits relative to a query row, and what that changes: the causal
// mask admits key j for row i when j <= i + offset; ALiBi adds
// -slope * |i + offset - j|.
struct Mask {
    bool causal = false;
    bool alibi = false;
    int64_t offset = 0;  // keys minus queries of the sequence
    float slope = 0.0f;
};

// The ALiBi slope of head h of `heads`.
float alibiSlope(int h, int heads);

// Query rows [firstRow, endRow) of one head of the forward pass over `keys`
// keys: out row i = sum_j softmax(scale * q_i . k_j + bias)_j v_j, and lse[i]
// (when not null) the row's log-sum-exp. A row without an admissible key gets
// zeros and log-sum-exp +infinity.
struct ForwardHead {
    Elem elem = Elem::F16;
    int dim = 0;
    HeadRows q, k, v;
    std::byte* out = nullptr;
    int64_t outRowStride = 0;
    int64_t keys = 0;
    float scale = 1.0f;
    Mask mask;
    float* lse = nullptr;
};
void attendRows(const ForwardHead& head, int64_t firstRow, int64_t endRow);

// Runs fn(b, h, firstRow, endRow) for every b < batches, h < heads and block of
// kTaskRows of the rows [0, rows), side by side on the pool.
constexpr int64_t kTaskRows = 64;
template <class Fn>
void forEachRowBlock(int64_t batches, int64_t heads, int64_t rows, Fn fn) {
    const int64_t blocks = (rows + kTaskRows - 1) / kTaskRows;
    if (batches <= 0 || heads <= 0 || blocks <= 0) return;
    zqgemm::forEachIndex(size_t(batches * heads * blocks), [&](size_t t) {
        const int64_t block = int64_t(t) % blocks, h = int64_t(t) / blocks % heads, b = int64_t(t) / blocks / heads;
        fn(b, h, block * kTaskRows, std::min(rows, (block + 1) * kTaskRows));
    });
}

// One head of the backward pass over `rows` query rows and `keys` keys of head
// dimension 128 (bfloat16 operands). D (the row sums of P * dP over all keys) is
// written to `d`; then for the key tiles of 128 from firstTile to endTile (in
// order): dV and dK of the tile's keys, and the tile's dS K added into `accum`
// rows (double or float, row stride accumRowStride), unscaled.
struct BackwardHead {
    HeadRows q, k, v, dout;
    const float* lse = nullptr;
    float* d = nullptr;
    std::byte* dk = nullptr;  // key rows with k's row stride
    std::byte* dv = nullptr;  // key rows with v's row stride
    int64_t rows = 0, keys = 0;
    float scale = 1.0f;
    Mask mask;
    void* accum = nullptr;
    bool accumDouble = true;
    int64_t accumRowStride = 0;
};
constexpr int kBackwardDim = 128;
constexpr int kKeyTile = 128;
void backwardHead(const BackwardHead& head, int64_t firstTile, int64_t endTile);

// Row-major C (m x n) = alpha * op(A) * op(B) + beta * C in pieces small enough
// that OpenBLAS runs each on the calling thread, in a fixed order.
void gemmRows(bool transA, bool transB, int64_t m, int64_t n, int64_t k, float alpha, const float* a, int64_t lda,
              const float* b, int64_t ldb, float beta, float* c, int64_t ldc);

// `rows` rows of `dim` elements widened to a dense float panel.
void widenRows(Elem elem, const HeadRows& src, int64_t firstRow, int64_t rows, int dim, float* panel);
// One float row rounded to the element type, written at `to`.
void storeRow(Elem elem, const float* row, int dim, std::byte* to);

}  // namespace zqattn
