// The exact int8 dot products under the optimised int8 kernels, on every
// instruction path this processor runs: each total must equal the wrapping
// 32-bit sum of the products, whatever the vector width leaves over.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "gemv/int8/i8gemv_blocks.h"

namespace {

using namespace zqblaslt::i8gemv_impl;

// Every path up to the widest this processor runs.
std::vector<Int8Isa> paths()
{
    std::vector<Int8Isa> p;
    for (Int8Isa isa : {Int8Isa::portable, Int8Isa::avx2, Int8Isa::avx512, Int8Isa::avx512vnni})
        if (isa <= best_int8_isa()) p.push_back(isa);
    return p;
}

const char* name(Int8Isa isa)
{
    switch (isa) {
    case Int8Isa::avx512vnni: return "avx512vnni";
    case Int8Isa::avx512: return "avx512";
    case Int8Isa::avx2: return "avx2";
    default: return "portable";
    }
}

struct Shape {
    int rows, cols;
    bool extremes;  // every element -128: the largest products and pair sums
};
// The tiles of the kernels (64 and 8 rows), rows cut inside a vector, odd
// column counts (a column without its pair, one to three past a group of
// four), one row or column, rows just past a 64-row tile (72, 130), strips
// of several groups of four tiles with a cut last tile (1000), and
// sums of -128 * -128 past 2^31 that must wrap (131100 * 16384) along the
// rows of a column and along the columns of a row.
const Shape kShapes[] = {{64, 257, false}, {8, 33, false},  {37, 5, false},   {1, 1, false},
                         {16, 2, false},   {100, 7, false}, {64, 3000, true}, {77, 4, true},
                         {72, 6, false},   {130, 3, false}, {9, 10, false},   {8, 131100, true},
                         {131100, 3, true}, {1000, 7, false}, {250, 9, false}};

std::vector<int8_t> operand(size_t n, bool extremes, std::mt19937& rng)
{
    std::uniform_int_distribution<int> d(-128, 127);
    std::vector<int8_t> v(n);
    for (int8_t& e : v) e = static_cast<int8_t>(extremes ? -128 : d(rng));
    return v;
}

TEST(I8GemvTotals, RowsAndColumnsOnEveryPath)
{
    std::mt19937 rng(5);
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(testing::Message() << s.rows << "x" << s.cols);
        const long long lda = s.rows + 3;
        const std::vector<int8_t> A = operand(size_t(lda) * s.cols, s.extremes, rng);
        const std::vector<int8_t> xr = operand(size_t(s.cols), s.extremes, rng);  // along the columns
        const std::vector<int8_t> xc = operand(size_t(s.rows), s.extremes, rng);  // along the rows
        std::vector<int32_t> rowExpected(s.rows), columnExpected(s.cols);
        for (int i = 0; i < s.rows; ++i) {
            int64_t t = 0;
            for (int j = 0; j < s.cols; ++j) t += int64_t(A[i + j * lda]) * xr[j];
            rowExpected[i] = static_cast<int32_t>(static_cast<uint32_t>(t));
        }
        for (int j = 0; j < s.cols; ++j) {
            int64_t t = 0;
            for (int i = 0; i < s.rows; ++i) t += int64_t(A[i + j * lda]) * xc[i];
            columnExpected[j] = static_cast<int32_t>(static_cast<uint32_t>(t));
        }
        for (Int8Isa isa : paths()) {
            std::vector<int32_t> rows(s.rows, -1), columns(s.cols, -1);
            row_totals(A.data(), lda, xr.data(), s.rows, s.cols, rows.data(), isa);
            column_totals(A.data(), lda, xc.data(), s.rows, s.cols, columns.data(), isa);
            EXPECT_EQ(rows, rowExpected) << name(isa);
            EXPECT_EQ(columns, columnExpected) << name(isa);
        }
    }
}

}  // namespace
