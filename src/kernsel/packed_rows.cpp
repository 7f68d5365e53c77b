/*
 * Packs a row-major table of 32-bit integers into bytes and reads it back. packRows cuts the table
 * into columns; packColumn replaces each value by its position among the column's sorted distinct
 * values, and packBlock stores those positions in as few bits as their range needs. On the way
 * back the PackedRows constructor walks only the length prefixes and notes where each column lies,
 * and column() decodes one on request. Those extents point into the caller's bytes, which must
 * therefore outlive the PackedRows object. The two directions mirror each other, so a change to
 * the format has to be made in both.
 */
#include "kernsel/packed_rows.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Kernsel {

namespace {

[[noreturn]] void malformed() { throw std::runtime_error("Kernsel: built-in table rows are malformed"); }

// Gives numbers near zero of either sign short codes: 0, -1, 1, -2 become 0, 1, 2, 3.
uint64_t zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
int64_t unzigzag(uint64_t u) { return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1); }

// Seven bits a byte, low group first, with the top bit set on all but the last: 300 becomes 0xAC
// 0x02, and 0 still takes one byte.
void putVarint(std::vector<uint8_t>& out, uint64_t v) {
    for (; v >= 0x80; v >>= 7) out.push_back(static_cast<uint8_t>(v | 0x80));
    out.push_back(static_cast<uint8_t>(v));
}

// Reads within [p, end) only.
struct Reader {
    const uint8_t* p;
    const uint8_t* end;

    uint64_t varint() {
        uint64_t v = 0;
        // Ten groups of seven bits cover a 64-bit value, so a tenth byte that still announces
        // another one is malformed.
        for (int shift = 0; shift < 64; shift += 7) {
            if (p == end) malformed();
            const uint8_t b = *p++;
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if ((b & 0x80) == 0) return v;
        }
        malformed();
    }
    int64_t signedVarint() { return unzigzag(varint()); }
    const uint8_t* take(uint64_t n) {
        // Compares with the bytes left instead of forming p + n first, which a huge n could carry
        // past any valid pointer.
        if (n > static_cast<uint64_t>(end - p)) malformed();
        const uint8_t* start = p;
        p += n;
        return start;
    }
};

constexpr uint8_t kDifferences = 0x80;
constexpr uint8_t kWidthMask = 0x3f;
constexpr int kMaxWidth = 33;             // a difference of two positions below 2^32
// Keeps base + packed value + previous position far inside int64_t in column(), so the sum cannot
// overflow before its range check.
constexpr int64_t kMaxBase = int64_t{1} << 33;

int bitWidth(uint64_t v) {
    int w = 0;
    for (; v != 0; v >>= 1) ++w;
    return w;
}

// One block of positions, as plain positions or as differences, whichever is narrower.
void packBlock(std::vector<uint8_t>& out, std::span<const int64_t> positions, int64_t previous) {
    // `previous` enters as the position of the row just before the block and then follows the
    // rows, so diffs[0] links the block to the one before it.
    std::vector<int64_t> plain(positions.begin(), positions.end()), diffs(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        diffs[i] = positions[i] - previous;
        previous = positions[i];
    }
    // The smallest value becomes the base, so the width only has to hold the range above it.
    // Positions 5, 6, 7, 8 after a 4 need 2 bits as they stand (range 3), but their differences
    // are all 1, which gives base 1, width 0 and no data bytes.
    auto span = [](const std::vector<int64_t>& v) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return std::pair{*lo, bitWidth(static_cast<uint64_t>(*hi - *lo))};
    };
    const auto [plainBase, plainWidth] = span(plain);
    const auto [diffBase, diffWidth] = span(diffs);
    const bool useDiffs = diffWidth < plainWidth;
    const std::vector<int64_t>& values = useDiffs ? diffs : plain;
    const int64_t base = useDiffs ? diffBase : plainBase;
    const int width = useDiffs ? diffWidth : plainWidth;
    out.push_back(static_cast<uint8_t>((useDiffs ? kDifferences : 0) | width));
    putVarint(out, zigzag(base));
    uint64_t bits = 0;
    int held = 0;
    // At most 7 bits are left over when the next value enters, and a width of at most 33 makes
    // that 40, so the 64-bit buffer never loses bits.
    for (int64_t v : values) {
        bits |= static_cast<uint64_t>(v - base) << held;
        held += width;
        for (; held >= 8; held -= 8, bits >>= 8) out.push_back(static_cast<uint8_t>(bits));
    }
    // The last byte is padded with zero bits, so the next block starts on a byte boundary, where
    // column() expects it.
    if (held > 0) out.push_back(static_cast<uint8_t>(bits));
}

// Values 8, 4, 8, 16 give the list 4, 8, 16, stored as count 3, first value 4 and gaps 4 and 8,
// and the positions 1, 0, 1, 2.
std::vector<uint8_t> packColumn(std::span<const int32_t> rows, size_t columns, size_t c) {
    const size_t count = rows.size() / columns;
    std::vector<int32_t> values(count);
    for (size_t j = 0; j < count; ++j) values[j] = rows[j * columns + c];
    std::vector<int32_t> distinct = values;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

    std::vector<uint8_t> out;
    putVarint(out, distinct.size());
    // The subtraction is done in 64 bits because two int32_t values can lie up to 2^32 - 1 apart.
    // Sorting and removing duplicates makes each gap at least 1, which column() insists on.
    for (size_t i = 0; i < distinct.size(); ++i)
        putVarint(out, i == 0 ? zigzag(distinct[0]) : static_cast<uint64_t>(int64_t{distinct[i]} - distinct[i - 1]));
    std::vector<int64_t> positions(count);
    for (size_t j = 0; j < count; ++j)
        positions[j] = std::lower_bound(distinct.begin(), distinct.end(), values[j]) - distinct.begin();
    for (size_t b = 0; b < count; b += kPackedBlock) {
        const size_t n = std::min(kPackedBlock, count - b);
        packBlock(out, std::span<const int64_t>(positions).subspan(b, n), b == 0 ? 0 : positions[b - 1]);
    }
    return out;
}

}  // namespace

std::vector<uint8_t> packRows(std::span<const int32_t> rows, size_t columns) {
    if (columns == 0 || rows.size() % columns != 0) throw std::invalid_argument("packRows: rows of unequal length");
    std::vector<uint8_t> body;
    putVarint(body, rows.size() / columns);
    putVarint(body, columns);
    for (size_t c = 0; c < columns; ++c) {
        const std::vector<uint8_t> column = packColumn(rows, columns, c);
        putVarint(body, column.size());
        body.insert(body.end(), column.begin(), column.end());
    }
    std::vector<uint8_t> out;
    // The total goes in front but is known only once the body is complete, hence the second
    // buffer.
    putVarint(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

PackedRows::PackedRows(const uint8_t* data) {
    if (data == nullptr) malformed();
    // The leading length (at most five bytes) bounds every later read.
    uint64_t length = 0;
    const uint8_t* p = data;
    // Read by hand because a Reader needs an end, and the end is known only from this length.
    for (int shift = 0;; shift += 7) {
        if (shift > 28) malformed();
        const uint8_t b = *p++;
        length |= static_cast<uint64_t>(b & 0x7f) << shift;
        if ((b & 0x80) == 0) break;
    }
    if (length > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) malformed();
    Reader r{p, p + length};
    const uint64_t rows = r.varint(), columns = r.varint();
    if (rows > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) || columns == 0 || columns > 64) malformed();
    rows_ = static_cast<size_t>(rows);
    for (uint64_t c = 0; c < columns; ++c) {
        const uint64_t bytes = r.varint();
        const uint8_t* begin = r.take(bytes);
        columns_.push_back({begin, begin + bytes});
    }
    // The columns must fill the announced length exactly; leftover bytes mean that the counts and
    // the data disagree.
    if (r.p != r.end) malformed();
}

std::vector<int32_t> PackedRows::column(size_t c) const {
    if (c >= columns_.size()) throw std::out_of_range("PackedRows: no such column");
    Reader r{columns_[c].begin, columns_[c].end};
    const uint64_t distinct = r.varint();
    // Each listed value occurs in at least one row, so there cannot be more of them than rows. The
    // check also bounds the allocation below.
    if (distinct > rows_ || (distinct == 0 && rows_ > 0)) malformed();
    std::vector<int32_t> values(static_cast<size_t>(distinct));
    int64_t v = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i == 0) {
            v = r.signedVarint();
        } else {
            const uint64_t gap = r.varint();
            // A zero gap would repeat a value, and the upper limit keeps the addition inside
            // int64_t until the int32_t range check.
            if (gap == 0 || gap > (uint64_t{1} << 32)) malformed();
            v += static_cast<int64_t>(gap);
        }
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) malformed();
        values[i] = static_cast<int32_t>(v);
    }

    std::vector<int32_t> out(rows_);
    int64_t previous = 0;
    for (size_t b = 0; b < rows_; b += kPackedBlock) {
        const size_t n = std::min(kPackedBlock, rows_ - b);
        const uint8_t header = *r.take(1);
        const int width = header & kWidthMask;
        const int64_t base = r.signedVarint();
        if ((header & ~(kDifferences | kWidthMask)) != 0 || width > kMaxWidth || base > kMaxBase || base < -kMaxBase)
            malformed();
        const bool differences = (header & kDifferences) != 0;
        // Whole bytes for the block's bits: 5 rows of width 3 are 15 bits, so 2 bytes. The bounds
        // check happens once here, and the loop below reads no more than this.
        const uint8_t* bits = r.take((static_cast<uint64_t>(width) * n + 7) / 8);
        // Width 0 gives mask 0 and reads no data, so each row's stored number is the base itself.
        const uint64_t mask = (uint64_t{1} << width) - 1;
        uint64_t held = 0;
        int heldBits = 0;
        for (size_t i = 0; i < n; ++i) {
            for (; heldBits < width; heldBits += 8) held |= static_cast<uint64_t>(*bits++) << heldBits;
            int64_t position = base + static_cast<int64_t>(held & mask);
            held >>= width;
            heldBits -= width;
            if (differences) position += previous;
            // Must come before the position is used as an index or becomes the next row's
            // `previous`.
            if (position < 0 || static_cast<uint64_t>(position) >= distinct) malformed();
            previous = position;
            out[b + i] = values[static_cast<size_t>(position)];
        }
    }
    if (r.p != r.end) malformed();
    return out;
}

// Decodes one column at a time and spreads it over the rows: with 3 columns, column 1 of row 2
// lands at index 7.
std::vector<int32_t> PackedRows::unpack() const {
    const size_t columns = columns_.size();
    std::vector<int32_t> rows(rows_ * columns);
    for (size_t c = 0; c < columns; ++c) {
        const std::vector<int32_t> values = column(c);
        for (size_t j = 0; j < rows_; ++j) rows[j * columns + c] = values[j];
    }
    return rows;
}

}  // namespace Kernsel
