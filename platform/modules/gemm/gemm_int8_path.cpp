// int8 products, exact: int32 sums with two's-complement wrap-around, then
// alpha * sum + beta * C in int32 (int32 D) or in float (float D).
//
// Each product's D is cut into macro blocks whose packed operands stay within a
// bound; the packed operands of several macro blocks (of one large product, or
// of many small products of a batch) are built side by side on the pool, then
// their tiles are computed side by side. A tile block's sums go through the
// epilogue straight into D.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "gemm_elements.h"
#include "gemm_epilogue.h"
#include "gemm_paths.h"
#include "gemm_pool.h"
#include "gemm_scratch.h"
#include "int8_tiles.h"

namespace zqgemm {
namespace {

constexpr int64_t kMr = kInt8TileRows;
constexpr int64_t kNr = kInt8TileCols;
// One compute task: a block of D this large (whole tiles).
constexpr int64_t kBlockRows = 4 * kMr;
constexpr int64_t kBlockCols = 8 * kNr;
// Packed bytes of one operand of a macro block, and of a batch of macro blocks.
constexpr int64_t kPackedBytes = int64_t(32) << 20;

// A macro block [i0, i1) x [j0, j1) of one product's D, with its packed operands.
struct Unit {
    const Product* p;
    int64_t i0, i1, j0, j1;
    int64_t groups;                    // k groups of four
    // Packed operands while the unit is computed: ceil(rows / kMr) A panels of
    // groups * 4 * kMr bytes, ceil(cols / kNr) B panels of groups * 4 * kNr
    // bytes, and per column of the block the sum over k of op(B)(k, j).
    std::optional<ScratchBlock> packed;
    uint8_t* a = nullptr;
    int8_t* b = nullptr;
    int32_t* colSum = nullptr;

    int64_t panelsA() const { return (i1 - i0 + kMr - 1) / kMr; }
    int64_t panelsB() const { return (j1 - j0 + kNr - 1) / kNr; }
    int64_t blocksDown() const { return (i1 - i0 + kBlockRows - 1) / kBlockRows; }
    int64_t blocks() const { return blocksDown() * ((j1 - j0 + kBlockCols - 1) / kBlockCols); }
    int64_t packedBytes() const { return groups * 4 * (panelsA() * kMr + panelsB() * kNr); }
};

class Int8Products {
public:
    explicit Int8Products(const ProductSet& set)
        : set_(set), tile_(int8Tile()), sideBySide_(disjointOutputs(set) && set.products.front().ldd >= set.m) {
        if (set.scalar == ScalarType::Int32) {
            std::memcpy(&alphaI_, set.alpha.bytes, 4);
            std::memcpy(&betaI_, set.beta.bytes, 4);
        } else {
            std::memcpy(&alphaF_, set.alpha.bytes, 4);
            std::memcpy(&betaF_, set.beta.bytes, 4);
        }
    }

    void run() {
        std::vector<Unit> units;
        for (const Product& p : set_.products) split(p, units);
        // Batches of units whose packed operands stay within the bound.
        for (size_t first = 0; first < units.size();) {
            size_t last = first;
            int64_t bytes = units[first].packedBytes();
            while (last + 1 < units.size() && bytes + units[last + 1].packedBytes() <= 2 * kPackedBytes)
                bytes += units[++last].packedBytes();
            runBatch(units.data() + first, units.data() + last + 1);
            first = last + 1;
        }
    }

private:
    int64_t opA(const Product& p, int64_t i, int64_t k) const {
        return int8_t(loadAt<int8_t>(p.a.base, set_.opA == Op::N ? i + k * p.a.ld : k + i * p.a.ld));
    }
    int64_t opB(const Product& p, int64_t k, int64_t j) const {
        return int8_t(loadAt<int8_t>(p.b.base, set_.opB == Op::N ? k + j * p.b.ld : j + k * p.b.ld));
    }

    // Macro blocks of one product.
    void split(const Product& p, std::vector<Unit>& units) const {
        const int64_t kr = std::max<int64_t>(p.k1 - p.k0, 0);
        const int64_t groups = (kr + 3) / 4;
        const int64_t k4 = std::max<int64_t>(4 * groups, 4);
        const int64_t rows = std::max(kBlockRows, kPackedBytes / k4 / kBlockRows * kBlockRows);
        const int64_t cols = std::max(kBlockCols, kPackedBytes / k4 / kBlockCols * kBlockCols);
        for (int64_t j0 = 0; j0 < set_.n; j0 += cols)
            for (int64_t i0 = 0; i0 < set_.m; i0 += rows)
                units.push_back({&p, i0, std::min(set_.m, i0 + rows), j0, std::min(set_.n, j0 + cols), groups,
                                 std::nullopt, nullptr, nullptr, nullptr});
    }

    void packA(const Unit& u, int64_t panel) const {
        const Product& p = *u.p;
        uint8_t* out = u.a + panel * u.groups * 4 * kMr;
        std::memset(out, 0x80, size_t(u.groups * 4 * kMr));
        const int64_t r0 = u.i0 + panel * kMr, rows = std::min(kMr, u.i1 - r0);
        auto put = [&](int64_t r, int64_t k) {
            out[(k - p.k0) / 4 * 4 * kMr + r * 4 + (k - p.k0) % 4] = uint8_t(opA(p, r0 + r, k) + 128);
        };
        // Read along the stored columns.
        if (set_.opA == Op::N) {
            for (int64_t k = p.k0; k < p.k1; ++k)
                for (int64_t r = 0; r < rows; ++r) put(r, k);
        } else {
            for (int64_t r = 0; r < rows; ++r)
                for (int64_t k = p.k0; k < p.k1; ++k) put(r, k);
        }
    }

    void packB(const Unit& u, int64_t panel) const {
        const Product& p = *u.p;
        int8_t* out = u.b + panel * u.groups * 4 * kNr;
        std::memset(out, 0, size_t(u.groups * 4 * kNr));
        const int64_t c0 = panel * kNr, cols = std::min(kNr, u.j1 - u.j0 - c0);
        for (int64_t c = 0; c < cols; ++c) {
            uint32_t sum = 0;
            for (int64_t k = p.k0; k < p.k1; ++k) {
                const int64_t v = opB(p, k, u.j0 + c0 + c);
                out[(k - p.k0) / 4 * 4 * kNr + c * 4 + (k - p.k0) % 4] = int8_t(v);
                sum += uint32_t(v);
            }
            u.colSum[c0 + c] = int32_t(sum);
        }
    }

    // One block of D: its tiles, the offset correction, the epilogue.
    void computeBlock(const Unit& u, int64_t block) const {
        alignas(64) int32_t acc[kBlockRows * kBlockCols];
        const int64_t down = u.blocksDown();
        const int64_t bi = (block % down) * kBlockRows, bj = (block / down) * kBlockCols;
        const int64_t rows = std::min(kBlockRows, u.i1 - u.i0 - bi), cols = std::min(kBlockCols, u.j1 - u.j0 - bj);
        for (int64_t jt = 0; jt < cols; jt += kNr) {
            const int8_t* b = u.b + (bj + jt) / kNr * u.groups * 4 * kNr;
            for (int64_t it = 0; it < rows; it += kMr)
                tile_(u.a + (bi + it) / kMr * u.groups * 4 * kMr, b, u.groups, acc + jt * kBlockRows + it,
                      kBlockRows);
        }
        const Product& p = *u.p;
        const size_t es = elemBytes(set_.outElem);
        const bool hasSums = p.k1 > p.k0;
        for (int64_t j = 0; j < cols; ++j) {
            int32_t* column = acc + j * kBlockRows;
            const uint32_t offset = uint32_t(u.colSum[bj + j]) * 128u;
            for (int64_t i = 0; i < rows; ++i) column[i] = int32_t(uint32_t(column[i]) - offset);
            const int64_t gi = u.i0 + bi, gj = u.j0 + bj + j;
            const ColumnOut out{elementAt(p.c.base, gi + gj * p.c.ld, es), elementAt(p.d, gi + gj * p.ldd, es),
                                set_.outElem};
            const int32_t* sums = hasSums ? column : nullptr;
            if (set_.outElem == Elem::I32)
                finishColumn(sums, alphaI_, betaI_, set_.useBeta, out, rows);
            else
                finishColumn(sums, alphaF_, betaF_, set_.useBeta, out, rows);
        }
    }

    void runBatch(Unit* first, Unit* last) const {
        std::vector<std::pair<Unit*, int64_t>> packs, blocks;
        for (Unit* u = first; u != last; ++u) {
            const size_t aBytes = size_t(u->panelsA() * u->groups * 4 * kMr);
            const size_t bBytes = size_t(u->panelsB() * u->groups * 4 * kNr);
            const size_t sumBytes = size_t(u->panelsB() * kNr) * sizeof(int32_t);
            // The column sums first: 4-byte aligned in any block.
            u->packed.emplace(sumBytes + aBytes + bBytes);
            u->colSum = u->packed->as<int32_t>();
            u->a = u->packed->as<uint8_t>() + sumBytes;
            u->b = reinterpret_cast<int8_t*>(u->a + aBytes);
            for (int64_t i = 0; i < u->panelsA() + u->panelsB(); ++i) packs.emplace_back(u, i);
            for (int64_t i = 0; i < u->blocks(); ++i) blocks.emplace_back(u, i);
        }
        forEachIndex(packs.size(), [&](size_t t) {
            const auto& [u, i] = packs[t];
            if (i < u->panelsA())
                packA(*u, i);
            else
                packB(*u, i - u->panelsA());
        });
        // Blocks that may share elements of D (overlapping outputs) run in order.
        if (sideBySide_)
            forEachIndex(blocks.size(), [&](size_t t) { computeBlock(*blocks[t].first, blocks[t].second); });
        else
            for (const auto& [u, i] : blocks) computeBlock(*u, i);
        for (Unit* u = first; u != last; ++u) u->packed.reset();
    }

    const ProductSet& set_;
    Int8TileFn tile_;
    bool sideBySide_;
    int32_t alphaI_ = 0, betaI_ = 0;
    float alphaF_ = 0, betaF_ = 0;
};

}  // namespace

void runInt8Products(const ProductSet& set) { Int8Products(set).run(); }

}  // namespace zqgemm
