// float, double and complex products through OpenBLAS, and the products whose
// operands are widened or rounded to float first (tf32, half, bf16, fp8).
//
// One cblas_?gemm per product, on OpenBLAS's own threads; the module never
// changes OpenBLAS's thread count, which belongs to the host program. Operands
// that OpenBLAS cannot read as they are (other element types, tf32 rounding, a
// leading dimension below the BLAS minimum) are converted by k panels on the
// pool; a D that OpenBLAS cannot write (another element type, a short leading
// dimension) gets its sums in a temporary, which one conversion then turns into D.
// Batches of small products run side by side on the pool, each call small
// enough that OpenBLAS runs it on the calling thread. Small products of half
// operands skip OpenBLAS: they are summed in tiles whose sums go straight
// into D (half_tiles.h).
#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "gemm_convert.h"
#include "gemm_elements.h"
#include "gemm_epilogue.h"
#include "gemm_paths.h"
#include "gemm_pool.h"
#include "gemm_scratch.h"
#include "half_tiles.h"
#include "openblas_calls.h"

namespace zqgemm {
namespace {

// OpenBLAS runs a level-3 call of at most this many multiply-adds (m * n * k)
// on the calling thread alone. Larger calls fan out on its threads, and such
// calls made at once from several threads wait for one another.
constexpr int64_t kSingleThreadWork = int64_t(1) << 18;
// Products of a batch up to this size run side by side on the pool, split into
// single-threaded pieces; larger ones run one after another on OpenBLAS's threads.
constexpr int64_t kSideBySideWork = int64_t(1) << 24;
// Narrowest piece worth a call of its own.
constexpr int64_t kMinPieceWidth = 16;
// Bound of the converted operand panels, in elements.
constexpr int64_t kPanelElements = int64_t(1) << 23;

CBLAS_TRANSPOSE blasOp(Op op) {
    return op == Op::N ? CblasNoTrans : op == Op::T ? CblasTrans : CblasConjTrans;
}

void gemm(Op ta, Op tb, int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb,
          float beta, float* c, int ldc) {
    zqmod::openBlas().sgemm(CblasColMajor, blasOp(ta), blasOp(tb), m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
void gemm(Op ta, Op tb, int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb,
          double beta, double* c, int ldc) {
    zqmod::openBlas().dgemm(CblasColMajor, blasOp(ta), blasOp(tb), m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
void gemm(Op ta, Op tb, int m, int n, int k, float2 alpha, const float2* a, int lda, const float2* b, int ldb,
          float2 beta, float2* c, int ldc) {
    zqmod::openBlas().cgemm(CblasColMajor, blasOp(ta), blasOp(tb), m, n, k, &alpha, a, lda, b, ldb, &beta, c, ldc);
}
void gemm(Op ta, Op tb, int m, int n, int k, double2 alpha, const double2* a, int lda, const double2* b, int ldb,
          double2 beta, double2* c, int ldc) {
    zqmod::openBlas().zgemm(CblasColMajor, blasOp(ta), blasOp(tb), m, n, k, &alpha, a, lda, b, ldb, &beta, c, ldc);
}

template <class Acc>
Acc unit(double v) {
    if constexpr (std::is_same_v<Acc, float2> || std::is_same_v<Acc, double2>)
        return Acc{decltype(Acc::x)(v), 0};
    else
        return Acc(v);
}

// alpha or beta in the type the products are computed in (half widened exactly).
template <class Acc>
Acc scalarAs(const ScalarBytes& v, ScalarType type) {
    if constexpr (std::is_same_v<Acc, float>) {
        if (type == ScalarType::Half)
            return zq::half_bits_to_float(loadAt<uint16_t>(reinterpret_cast<const std::byte*>(v.bytes), 0));
    }
    return loadAt<Acc>(reinterpret_cast<const std::byte*>(v.bytes), 0);
}

// A product over an m x n part of a product's D.
struct Piece {
    Product p;
    int64_t m;
    int64_t n;
};

// A sub-matrix of a stored operand, in storage orientation.
struct Block {
    const std::byte* base;
    int64_t rows;
    int64_t cols;
    int64_t ld;
};

template <class Acc>
class Engine {
public:
    explicit Engine(const ProductSet& set)
        : set_(set),
          alpha_(scalarAs<Acc>(set.alpha, set.scalar)),
          beta_(scalarAs<Acc>(set.beta, set.scalar)),
          inPlace_(set.aElem == accumulateElem(set.aElem) && !set.tf32) {}

    // Whether operands of a piece of this size are converted before the product.
    bool converts(int64_t m, int64_t n, int64_t k) const {
        const Product& p = set_.products.front();
        return !readable(blockA({p, m, n}, 0, k)) || !readable(blockB({p, m, n}, 0, k));
    }

    void run(const Piece& piece, bool serial) const {
        const Product& p = piece.p;
        const int64_t m = piece.m, n = piece.n, kr = p.k1 - p.k0;
        if (kr <= 0) return finish(nullptr, 0, piece, serial);
        // Tile by tile, D's columns are written in pieces: they must not overlap.
        if constexpr (std::is_same_v<Acc, float>)
            if (set_.aElem == Elem::F16 && p.ldd >= m && halfTilesServe(m, n, kr)) return sumTiles(piece);
        const bool directD = set_.outElem == accumulateElem(set_.aElem) && p.ldd >= std::max<int64_t>(1, m);
        const bool whole = readable(blockA(piece, p.k0, p.k1)) && readable(blockB(piece, p.k0, p.k1));
        const int64_t kb = whole ? kr : std::min(kr, std::max<int64_t>(256, kPanelElements / (m + n)));

        std::optional<ScratchBlock> temp;
        Acc* target;
        int64_t ldt;
        Acc alpha = alpha_, firstBeta = unit<Acc>(0);
        bool overwrites = true;  // the first call's beta is 0
        if (directD) {
            target = reinterpret_cast<Acc*>(p.d);
            ldt = p.ldd;
            if (set_.useBeta && p.c.base == p.d && p.c.ld == p.ldd) {
                firstBeta = beta_;
                overwrites = false;
            } else if (set_.useBeta) {
                finish(nullptr, 0, piece, serial);  // D = beta * C
                firstBeta = unit<Acc>(1);
                overwrites = false;
            }
        } else {
            temp.emplace(size_t(m * n) * sizeof(Acc));
            target = temp->as<Acc>();
            ldt = m;
            alpha = unit<Acc>(1);
        }
        // OpenBLAS given beta 0 first clears its C with a loop of its own, which
        // costs a product on one thread about a tenth of its time; it adds the
        // products to the cleared C just as it adds them to a C cleared here and
        // passed with beta 1 (the same bits, zeros' signs included).
        if (overwrites && m * n * kr <= kSingleThreadWork) {
            for (int64_t j = 0; j < n; ++j) std::memset(target + j * ldt, 0, size_t(m) * sizeof(Acc));
            firstBeta = unit<Acc>(1);
        }
        std::optional<ScratchBlock> panelA, panelB;
        for (int64_t k0 = p.k0; k0 < p.k1; k0 += kb) {
            const int64_t k1 = std::min(p.k1, k0 + kb);
            int64_t lda = 0, ldb = 0;
            const Acc* a = operand(blockA(piece, k0, k1), serial, panelA, lda);
            const Acc* b = operand(blockB(piece, k0, k1), serial, panelB, ldb);
            gemm(set_.opA, set_.opB, int(m), int(n), int(k1 - k0), alpha, a, int(lda), b, int(ldb),
                 k0 == p.k0 ? firstBeta : unit<Acc>(1), target, int(ldt));
        }
        if (!directD) finish(target, m, piece, serial);
    }

private:
    // D from the sums of the product's tiles, a tile at a time.
    void sumTiles(const Piece& piece) const {
        const Product& p = piece.p;
        const auto operand = [](const Block& b, bool transposed) { return HalfOperand{b.base, b.ld, transposed}; };
        const HalfTileProduct product{operand(blockA(piece, p.k0, p.k1), set_.opA != Op::N),
                                      operand(blockB(piece, p.k0, p.k1), set_.opB != Op::N), piece.m, piece.n,
                                      p.k1 - p.k0};
        struct Target {
            const Engine* engine;
            const Product* p;
        } target{this, &p};
        halfTileProduct(
            product,
            [](void* context, const float* sums, int64_t ld, int64_t i0, int64_t j0, int64_t rows, int64_t cols) {
                const Target& t = *static_cast<const Target*>(context);
                const ProductSet& set = t.engine->set_;
                const size_t es = elemBytes(set.outElem);
                const ColumnOut out{elementAt(t.p->c.base, i0 + j0 * t.p->c.ld, es),
                                    elementAt(t.p->d, i0 + j0 * t.p->ldd, es), set.outElem};
                finishTile(sums, ld, t.engine->alpha_, t.engine->beta_, set.useBeta, out, t.p->c.ld, t.p->ldd, rows,
                           cols);
            },
            &target);
    }

    Block blockA(const Piece& pc, int64_t k0, int64_t k1) const {
        const size_t es = elemBytes(set_.aElem);
        const MatrixView& a = pc.p.a;
        if (set_.opA == Op::N) return {elementAt(a.base, k0 * a.ld, es), pc.m, k1 - k0, a.ld};
        return {elementAt(a.base, k0, es), k1 - k0, pc.m, a.ld};
    }
    Block blockB(const Piece& pc, int64_t k0, int64_t k1) const {
        const size_t es = elemBytes(set_.aElem);
        const MatrixView& b = pc.p.b;
        if (set_.opB == Op::N) return {elementAt(b.base, k0, es), k1 - k0, pc.n, b.ld};
        return {elementAt(b.base, k0 * b.ld, es), pc.n, k1 - k0, b.ld};
    }
    bool readable(const Block& b) const { return inPlace_ && b.ld >= std::max<int64_t>(1, b.rows); }

    // The block as OpenBLAS reads it: in place, or converted into `panel`.
    const Acc* operand(const Block& b, bool serial, std::optional<ScratchBlock>& panel, int64_t& ld) const {
        if (readable(b)) {
            ld = b.ld;
            return reinterpret_cast<const Acc*>(b.base);
        }
        if (!panel) panel.emplace(size_t(b.rows * b.cols) * sizeof(Acc));  // the first panel is the largest
        Acc* to = panel->as<Acc>();
        const size_t es = elemBytes(set_.aElem);
        forEachColumnChunk(serial, b.rows, b.cols, [&](int64_t j, int64_t i0, int64_t i1) {
            widenColumn(set_.aElem, set_.tf32, elementAt(b.base, i0 + j * b.ld, es), to + j * b.rows + i0, i1 - i0);
        });
        ld = b.rows;
        return to;
    }

    // D = alpha * acc + beta * C, or D = beta * C for a null acc.
    void finish(const Acc* acc, int64_t ldacc, const Piece& pc, bool serial) const {
        const size_t es = elemBytes(set_.outElem);
        const Product& p = pc.p;
        forEachColumnChunk(serial, pc.m, pc.n, [&](int64_t j, int64_t i0, int64_t i1) {
            const ColumnOut out{elementAt(p.c.base, i0 + j * p.c.ld, es), elementAt(p.d, i0 + j * p.ldd, es),
                                set_.outElem};
            finishColumn(acc == nullptr ? nullptr : acc + j * ldacc + i0, alpha_, beta_, set_.useBeta, out,
                         i1 - i0);
        });
    }

    const ProductSet& set_;
    Acc alpha_;
    Acc beta_;
    bool inPlace_;  // A and B are read by OpenBLAS as they are stored
};

// Column part [j0, j1) or row part [i0, i1) of a product.
Piece columns(const ProductSet& s, const Product& p, int64_t j0, int64_t j1) {
    Piece pc{p, s.m, j1 - j0};
    const size_t ea = elemBytes(s.aElem), eo = elemBytes(s.outElem);
    pc.p.b.base = elementAt(p.b.base, s.opB == Op::N ? j0 * p.b.ld : j0, ea);
    pc.p.c.base = elementAt(p.c.base, j0 * p.c.ld, eo);
    pc.p.d = elementAt(p.d, j0 * p.ldd, eo);
    return pc;
}
Piece rows(const ProductSet& s, const Product& p, int64_t i0, int64_t i1) {
    Piece pc{p, i1 - i0, s.n};
    const size_t ea = elemBytes(s.aElem), eo = elemBytes(s.outElem);
    pc.p.a.base = elementAt(p.a.base, s.opA == Op::N ? i0 : i0 * p.a.ld, ea);
    pc.p.c.base = elementAt(p.c.base, i0, eo);
    pc.p.d = elementAt(p.d, i0, eo);
    return pc;
}

// The pieces of a batch of small products that can run side by side, each a
// single-threaded OpenBLAS call; empty when the products run one after another.
template <class Acc>
std::vector<Piece> sideBySide(const ProductSet& set, const Engine<Acc>& engine) {
    std::vector<Piece> pieces;
    const auto& products = set.products;
    if (products.size() < 2 || !disjointOutputs(set)) return pieces;
    int64_t k = 0;
    for (const Product& p : products) k = std::max(k, p.k1 - p.k0);
    const int64_t work = set.m * set.n * std::max<int64_t>(k, 1);
    if (work <= kSingleThreadWork) {
        for (const Product& p : products) pieces.push_back({p, set.m, set.n});
        return pieces;
    }
    if (work > kSideBySideWork || engine.converts(set.m, set.n, k)) return pieces;
    const bool byColumns = set.m * k * kMinPieceWidth <= kSingleThreadWork;
    const bool byRows = !byColumns && set.n * k * kMinPieceWidth <= kSingleThreadWork;
    if (!byColumns && !byRows) return pieces;
    const int64_t extent = byColumns ? set.n : set.m;
    const int64_t maxWidth = kSingleThreadWork / ((byColumns ? set.m : set.n) * k);
    const int64_t count = (extent + maxWidth - 1) / maxWidth;
    const int64_t width = (extent + count - 1) / count;
    for (const Product& p : products) {
        if (p.ldd < set.m) return {};  // overlapping columns of D: no parts side by side
        for (int64_t x = 0; x < extent; x += width) {
            const int64_t end = std::min(extent, x + width);
            pieces.push_back(byColumns ? columns(set, p, x, end) : rows(set, p, x, end));
        }
    }
    return pieces;
}

template <class Acc>
void runAll(const ProductSet& set) {
    const Engine<Acc> engine(set);
    const std::vector<Piece> pieces = sideBySide(set, engine);
    if (!pieces.empty()) {
        forEachIndex(pieces.size(), [&](size_t i) { engine.run(pieces[i], true); });
        return;
    }
    for (const Product& p : set.products) engine.run({p, set.m, set.n}, false);
}

}  // namespace

void runBlasProducts(const ProductSet& set) {
    switch (accumulateElem(set.aElem)) {
        case Elem::F64: return runAll<double>(set);
        case Elem::C32: return runAll<float2>(set);
        case Elem::C64: return runAll<double2>(set);
        default: return runAll<float>(set);
    }
}

}  // namespace zqgemm
