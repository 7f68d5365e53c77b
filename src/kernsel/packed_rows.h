// The compact storage of the built-in problem rows. The generator packs each
// type's rows column by column; the library unpacks a type's rows when that
// type is first looked up, so a platform's tables cost their packed size in the
// library file and in memory until they are used.
//
// Layout (varints are little-endian base-128; signed values are zig-zag coded):
//   varint byte count of what follows, varint rows, varint columns,
//   then per column: varint byte count of the column, the column.
// A column: the sorted distinct values (varint count, signed first value, then
// the gaps to the next value), then the rows' positions in that list, in
// blocks of up to kPackedBlock rows. A block starts with one byte (bit 7: the
// block stores differences from the previous position, the first block's
// previous position being 0; bits 0-5: bit width w), a signed varint base, and
// w bits per row, least significant bit first, that are added to the base.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Kernsel {

inline constexpr size_t kPackedBlock = 32;

// Packs `rows` (row-major, `columns` values per row).
std::vector<uint8_t> packRows(std::span<const int32_t> rows, size_t columns);

// A view of packed rows. Any inconsistency of the packed bytes (a count, length
// or position out of range) throws std::runtime_error; nothing is read outside them.
class PackedRows {
public:
    explicit PackedRows(const uint8_t* data);

    size_t rows() const { return rows_; }
    size_t columns() const { return columns_.size(); }
    // The values of one column, in row order.
    std::vector<int32_t> column(size_t c) const;
    // Every row, row-major.
    std::vector<int32_t> unpack() const;

private:
    struct Extent {
        const uint8_t* begin;
        const uint8_t* end;
    };
    size_t rows_ = 0;
    std::vector<Extent> columns_;
};

}  // namespace Kernsel
