/*
 * Computes scaled dot-product attention and its gradients on the CPU for one sequence and head at
 * a time. Operands are widened from 16-bit elements to dense float panels in a scratch block,
 * multiplied by gemmRows in small OpenBLAS calls, and rounded back by storeRow. The forward pass
 * walks blocks of query rows and the backward pass walks tiles of keys, which bounds one side of
 * each score panel. The backward pass takes each row's log-sum-exp as input, so it can rebuild the
 * softmax weights of one tile without looking at the other keys.
 */
#include "attention_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <vector>

#include "gemm/gemm_convert.h"
#include "gemm/gemm_scratch.h"
#include "openblas_calls.h"
#include "zq_types.h"

namespace zqattn {
namespace {

// OpenBLAS runs a call of at most this many multiply-adds on the calling thread;
// larger calls made at once from several pool threads would wait for one another.
constexpr int64_t kSingleThreadWork = int64_t(1) << 18;
// Query rows of the forward pass handled together.
constexpr int64_t kRowBlock = 64;
// Rows (and, for long reductions, columns) of one OpenBLAS call.
constexpr int64_t kPieceRows = 64;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Whether key j is admissible for query row i, and its ALiBi term.
bool admits(const Mask& m, int64_t i, int64_t j) { return !m.causal || j <= i + m.offset; }
// With offset 2 and slope 0.5, row 1 sits at key 3, so key 3 gets 0 and key 0 gets -1.5.
float alibiTerm(const Mask& m, int64_t i, int64_t j) {
    return m.alibi ? -m.slope * static_cast<float>(std::llabs(i + m.offset - j)) : 0.0f;
}

// Keys [0, end) that row i may see (all keys without the causal mask).
int64_t keyEnd(const Mask& m, int64_t i, int64_t keys) {
    // The clamp covers rows that sit before the first key: with offset -2, row 0 gives -1 and so
    // no keys, while row 4 gives 3. The result never falls as i grows, so the last row of a block
    // bounds the whole block.
    return m.causal ? std::clamp<int64_t>(i + m.offset + 1, 0, keys) : keys;
}

}  // namespace

float alibiSlope(int h, int heads) {
    // p is the largest power of two not above heads. For 12 heads p is 8: heads 0 to 7 take 2^-1
    // to 2^-8, and heads 8 to 11 take 2^-0.5, 2^-1.5, 2^-2.5 and 2^-3.5.
    int p = 1;
    while (p * 2 <= heads) p *= 2;
    const double exponent = h < p ? -8.0 * (h + 1) / p : -4.0 * (2.0 * (h - p) + 1.0) / p;
    return static_cast<float>(std::exp2(exponent));
}

void gemmRows(bool transA, bool transB, int64_t m, int64_t n, int64_t k, float alpha, const float* a, int64_t lda,
              const float* b, int64_t ldb, float beta, float* c, int64_t ldc) {
    if (m <= 0 || n <= 0) return;
    // An empty sum still has to apply beta. A zero beta stores 0 without reading c, which may be
    // uninitialised.
    if (k <= 0) {
        for (int64_t i = 0; i < m; ++i)
            for (int64_t j = 0; j < n; ++j) c[i * ldc + j] = beta == 0.0f ? 0.0f : beta * c[i * ldc + j];
        return;
    }
    // Pieces of at most kSingleThreadWork multiply-adds: whole reductions where
    // they fit, else reductions split too (later parts added with beta 1).
    const int64_t mb = std::min(m, kPieceRows);
    // With mb = 64 and k = 64 this allows 262144 / 4096 = 64 columns. A k above 4096 makes the
    // quotient 0, which the clamp lifts to 1; the test below then splits k, into parts of 64 when
    // n is at least 64.
    int64_t nb = std::clamp<int64_t>(kSingleThreadWork / (mb * k), 1, n);
    int64_t kb = k;
    if (mb * nb * kb > kSingleThreadWork) {
        nb = std::min(n, kPieceRows);
        kb = std::max<int64_t>(1, kSingleThreadWork / (mb * nb));
    }
    for (int64_t i0 = 0; i0 < m; i0 += mb)
        for (int64_t j0 = 0; j0 < n; j0 += nb)
            for (int64_t p0 = 0; p0 < k; p0 += kb) {
                const float* ap = transA ? a + p0 * lda + i0 : a + i0 * lda + p0;
                const float* bp = transB ? b + j0 * ldb + p0 : b + p0 * ldb + j0;
                zqmod::openBlas().sgemm(CblasRowMajor, transA ? CblasTrans : CblasNoTrans,
                                        transB ? CblasTrans : CblasNoTrans, int(std::min(mb, m - i0)),
                                        int(std::min(nb, n - j0)), int(std::min(kb, k - p0)), alpha, ap, int(lda),
                                        bp, int(ldb), p0 == 0 ? beta : 1.0f, c + i0 * ldc + j0, int(ldc));
            }
}

// Source strides count elements, hence the factor 2 for bytes; the panel is packed, dim floats to
// a row.
void widenRows(Elem elem, const HeadRows& src, int64_t firstRow, int64_t rows, int dim, float* panel) {
    for (int64_t r = 0; r < rows; ++r)
        zqgemm::widenColumn(elem, false, src.base + (firstRow + r) * src.rowStride * 2, panel + r * dim, dim);
}

void storeRow(Elem elem, const float* row, int dim, std::byte* to) {
    for (int d = 0; d < dim; ++d) {
        const uint16_t bits =
            elem == Elem::F16 ? zq::float_to_half_bits(row[d]) : zq::float_to_bf16(row[d]).bits;
        std::memcpy(to + 2 * d, &bits, 2);
    }
}

void attendRows(const ForwardHead& h, int64_t firstRow, int64_t endRow) {
    if (endRow <= firstRow) return;
    const int dim = h.dim;
    // Keys that some row of the range may see.
    const int64_t keys = keyEnd(h.mask, endRow - 1, h.keys);
    const int64_t block = std::min(kRowBlock, endRow - firstRow);
    // One block holds, in order, the key and value panels, then the query, score and output panels
    // of a row block. For 100 keys, dim 64 and 64 rows that is 12800 + 64 * 228 = 27392 floats.
    zqgemm::ScratchBlock scratch(sizeof(float) * size_t(2 * keys * dim + block * (dim + keys + dim)));
    float* k = scratch.as<float>();
    float* v = k + keys * dim;
    float* q = v + keys * dim;
    float* s = q + block * dim;
    float* o = s + block * keys;
    widenRows(h.elem, h.k, 0, keys, dim, k);
    widenRows(h.elem, h.v, 0, keys, dim, v);

    for (int64_t i0 = firstRow; i0 < endRow; i0 += kRowBlock) {
        const int64_t rows = std::min(kRowBlock, endRow - i0);
        // Under the causal mask later blocks see more keys, so the score row length changes per
        // block; s is indexed by blockKeys, not by keys.
        const int64_t blockKeys = keyEnd(h.mask, i0 + rows - 1, keys);
        widenRows(h.elem, h.q, i0, rows, dim, q);
        gemmRows(false, true, rows, blockKeys, dim, h.scale, q, dim, k, dim, 0.0f, s, blockKeys);
        std::vector<float> sums(size_t(rows), 0.0f);
        for (int64_t r = 0; r < rows; ++r) {
            const int64_t i = i0 + r;
            float* row = s + r * blockKeys;
            const int64_t end = keyEnd(h.mask, i, blockKeys);
            float max = -kInfinity;
            for (int64_t j = 0; j < end; ++j) {
                row[j] += alibiTerm(h.mask, i, j);
                max = std::max(max, row[j]);
            }
            float sum = 0.0f;
            for (int64_t j = 0; j < end; ++j) {
                row[j] = std::exp(row[j] - max);
                sum += row[j];
            }
            // The product with V below runs over all blockKeys columns, so the raw scores of
            // masked keys must be cleared or they would act as weights.
            std::fill(row + end, row + blockKeys, 0.0f);
            sums[size_t(r)] = sum;
            // Two scores of 1000 become weights 1 and 1, sum 2, and log-sum-exp 1000.69, where
            // exp(1000) itself would overflow a float.
            if (h.lse != nullptr) h.lse[i] = end > 0 ? max + std::log(sum) : kInfinity;
        }
        gemmRows(false, false, rows, dim, blockKeys, 1.0f, s, blockKeys, v, dim, 0.0f, o, dim);
        for (int64_t r = 0; r < rows; ++r) {
            float* row = o + r * dim;
            const float sum = sums[size_t(r)];
            // The weights in s were not normalised, so the division happens here; a sum of 0 marks
            // a row without keys.
            for (int d = 0; d < dim; ++d) row[d] = sum > 0.0f ? row[d] / sum : 0.0f;
            storeRow(h.elem, row, dim, h.out + (i0 + r) * h.outRowStride * 2);
        }
    }
}

namespace {

// P and dP of one key tile for every row: P_ij = exp(s_ij - LSE_i) where key j
// is admissible, else 0; dP_ij = dO_i . v_j.
struct TilePanels {
    // All four point into the caller's scratch block. p and dp are packed with nk columns, so a
    // short last tile has shorter rows.
    float* k;
    float* v;
    float* p;
    float* dp;
};

void tileProducts(const BackwardHead& h, const float* q, const float* dout, int64_t j0, int64_t nk,
                  const TilePanels& t) {
    constexpr int D = kBackwardDim;
    widenRows(Elem::BF16, h.k, j0, nk, D, t.k);
    widenRows(Elem::BF16, h.v, j0, nk, D, t.v);
    gemmRows(false, true, h.rows, nk, D, h.scale, q, D, t.k, D, 0.0f, t.p, nk);
    gemmRows(false, true, h.rows, nk, D, 1.0f, dout, D, t.v, D, 0.0f, t.dp, nk);
    for (int64_t i = 0; i < h.rows; ++i) {
        float* row = t.p + i * nk;
        for (int64_t j = 0; j < nk; ++j)
            row[j] = admits(h.mask, i, j0 + j) ? std::exp(row[j] + alibiTerm(h.mask, i, j0 + j) - h.lse[i]) : 0.0f;
    }
}

}  // namespace

// Goes over the tiles twice, because dS of any key needs D, which sums over all keys. The first
// pass covers every tile even when the requested range is only a part.
void backwardHead(const BackwardHead& h, int64_t firstTile, int64_t endTile) {
    constexpr int D = kBackwardDim;
    const int64_t rows = std::max<int64_t>(h.rows, 0);
    const int64_t tiles = (std::max<int64_t>(h.keys, 0) + kKeyTile - 1) / kKeyTile;
    // out holds key rows for dV and dK but query rows for dS K, so a panel must fit the larger of
    // the two.
    const size_t panel = size_t(std::max<int64_t>(rows, kKeyTile)) * D;
    const size_t tile = size_t(rows) * kKeyTile;
    zqgemm::ScratchBlock scratch(sizeof(float) * (5 * panel + 2 * tile + rows));
    float* q = scratch.as<float>();
    float* dout = q + panel;
    float* out = dout + panel;  // dK, dV or the tile's dS K
    TilePanels t{out + panel, out + 2 * panel, out + 3 * panel, out + 3 * panel + tile};
    float* d = t.dp + tile;
    widenRows(Elem::BF16, h.q, 0, rows, D, q);
    widenRows(Elem::BF16, h.dout, 0, rows, D, dout);

    // D over every admissible key, tile by tile in order.
    std::fill(d, d + rows, 0.0f);
    for (int64_t tt = 0; tt < tiles; ++tt) {
        const int64_t j0 = tt * kKeyTile, nk = std::min<int64_t>(kKeyTile, h.keys - j0);
        tileProducts(h, q, dout, j0, nk, t);
        for (int64_t i = 0; i < rows; ++i)
            for (int64_t j = 0; j < nk; ++j) d[i] += t.p[i * nk + j] * t.dp[i * nk + j];
    }
    std::copy(d, d + rows, h.d);

    for (int64_t tt = std::max<int64_t>(firstTile, 0); tt < std::min(endTile, tiles); ++tt) {
        const int64_t j0 = tt * kKeyTile, nk = std::min<int64_t>(kKeyTile, h.keys - j0);
        // The panels hold one tile at a time, so P and dP are computed again rather than kept from
        // the first pass.
        tileProducts(h, q, dout, j0, nk, t);
        // dV = P^T dO, written before dP turns into dS.
        gemmRows(true, false, nk, D, rows, 1.0f, t.p, nk, dout, D, 0.0f, out, D);
        for (int64_t j = 0; j < nk; ++j) storeRow(Elem::BF16, out + j * D, D, h.dv + (j0 + j) * h.v.rowStride * 2);
        // dS = P * (dP - D): with P = 0.25, dP = 3 and D = 1 the entry becomes 0.5.
        for (int64_t i = 0; i < rows; ++i)
            for (int64_t j = 0; j < nk; ++j) t.dp[i * nk + j] = t.p[i * nk + j] * (t.dp[i * nk + j] - d[i]);
        gemmRows(true, false, nk, D, rows, h.scale, t.dp, nk, q, D, 0.0f, out, D);
        for (int64_t j = 0; j < nk; ++j) storeRow(Elem::BF16, out + j * D, D, h.dk + (j0 + j) * h.k.rowStride * 2);
        gemmRows(false, false, rows, D, nk, 1.0f, t.dp, nk, t.k, D, 0.0f, out, D);
        for (int64_t i = 0; i < rows; ++i) {
            const float* src = out + i * D;
            // These rows are added to and not cleared here, so they must hold a valid running sum
            // on entry. The row stride counts doubles or floats, as accumDouble says.
            if (h.accumDouble) {
                double* acc = static_cast<double*>(h.accum) + i * h.accumRowStride;
                for (int c = 0; c < D; ++c) acc[c] += static_cast<double>(src[c]);
            } else {
                float* acc = static_cast<float*>(h.accum) + i * h.accumRowStride;
                for (int c = 0; c < D; ++c) acc[c] += src[c];
            }
        }
    }
}

}  // namespace zqattn
