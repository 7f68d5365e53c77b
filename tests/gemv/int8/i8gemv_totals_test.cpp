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

std::vector<Int8Isa> paths()
{
    std::vector<Int8Isa> p{Int8Isa::portable};
    if (best_int8_isa() != Int8Isa::portable) p.push_back(Int8Isa::avx2);
    if (best_int8_isa() == Int8Isa::avx512) p.push_back(Int8Isa::avx512);
    return p;
}

const char* name(Int8Isa isa)
{
    return isa == Int8Isa::avx512 ? "avx512" : isa == Int8Isa::avx2 ? "avx2" : "portable";
}

struct Shape {
    int rows, cols;
    bool extremes;  // every element -128: the largest products and pair sums
};
// The tiles of the kernels (64 and 8 rows), rows cut inside a vector, odd
// column counts (a column without its pair), one row or column.
const Shape kShapes[] = {{64, 257, false}, {8, 33, false},  {37, 5, false},  {1, 1, false},
                         {16, 2, false},   {100, 7, false}, {64, 3000, true}, {77, 4, true}};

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
