// Runs of int8 chains on vectors: every chain must equal, bit for bit, its
// products float(a) * float(x) added one by one from its starting value,
// whatever the vector width leaves over, for one x for all chains, unit,
// strided and reversed x, and in sweeps that wrap around the chains, on
// every instruction path this processor runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gemv/kernels/int8_runs.h"

namespace {

using zqblaslt::gemv_impl::Int8Isa;
using zqblaslt::gemv_impl::int8_quads;
using zqblaslt::gemv_impl::int8_run;
using zqblaslt::gemv_impl::int8_sweeps;

// Starting values whose sums round: fractions at magnitudes up to 2^24.
float order_sensitive(std::mt19937& rng)
{
    return static_cast<float>(std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng), int(rng() % 26)));
}

std::vector<int8_t> bytes(size_t n, std::mt19937& rng)
{
    std::vector<int8_t> v(n);
    for (int8_t& e : v) e = static_cast<int8_t>(int(rng() % 256) - 128);
    return v;
}

struct Case {
    int rows, chains;  // chains == rows: one run
    long long incx;
};
// Whole vectors of 4, 8 and 16 lanes and every kind of tail, x shared by all
// chains (0), unit, strided and reversed; sweeps of 256 chains over 700 rows
// and of 5 chains (narrower than any vector) over 23.
const Case kCases[] = {{1, 1, 1},    {3, 3, 0},     {16, 16, 1},   {17, 17, 2},   {31, 31, -1},
                       {64, 64, 0},  {100, 100, -3}, {700, 256, 1}, {23, 5, 2},    {513, 256, -1}};

TEST(Int8Runs, EveryChainAsTheOneByOneLoop)
{
    std::mt19937 rng(11);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.chains << " chains, incx " << c.incx);
        const std::vector<int8_t> a = bytes(size_t(c.rows), rng);
        const long long step = c.incx == 0 ? 1 : std::abs(c.incx);
        const std::vector<int8_t> xs = bytes(size_t(c.rows) * step + 1, rng);
        const int8_t* x = xs.data() + (c.incx < 0 ? (c.rows - 1) * -c.incx : 0);
        std::vector<float> expected(c.chains);
        for (float& v : expected) v = order_sensitive(rng);
        const std::vector<float> start = expected;
        for (int r = 0; r < c.rows; ++r) {
            const double product = double(a[r]) * double(x[r * c.incx]);  // exact in float
            expected[r % c.chains] = expected[r % c.chains] + static_cast<float>(product);
        }
        for (Int8Isa isa : {Int8Isa::portable, Int8Isa::avx2, Int8Isa::avx512}) {
            if (isa > zqblaslt::i8gemv_impl::best_int8_isa()) continue;
            std::vector<float> chain = start;
            if (c.chains == c.rows) {
                int8_run(chain.data(), a.data(), x, c.incx, c.rows, isa);
            } else {
                int8_sweeps(chain.data(), a.data(), x, c.incx, c.rows, c.chains, isa);
            }
            for (int f = 0; f < c.chains; ++f)
                EXPECT_EQ(std::memcmp(&expected[f], &chain[f], sizeof(float)), 0)
                    << "path " << int(isa) << ", chain " << f << ": expected " << expected[f] << " got " << chain[f];
        }
    }
}

// Chains of four rows from zero, summed as exact integers: each must equal
// its products added one by one in float. Whole steps of 32 rows and every
// tail (a chain of one to three rows at the end), unit, strided and reversed
// x, and rows all -128 (the largest sums, 4 * 16384).
TEST(Int8Runs, QuadsAsTheOneByOneLoopFromZero)
{
    struct QuadCase {
        int rows;
        long long incx;
        bool extremes;
    };
    const QuadCase kQuads[] = {{1, 1, false},   {3, 1, false},    {32, 1, false}, {33, 1, false}, {100, 2, false},
                               {1023, -1, false}, {1024, 1, false}, {64, 1, true},  {70, -3, true}};
    std::mt19937 rng(13);
    for (const QuadCase& c : kQuads) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, incx " << c.incx << (c.extremes ? ", -128" : ""));
        const long long step = std::abs(c.incx);
        std::vector<int8_t> a = bytes(size_t(c.rows), rng), xs = bytes(size_t(c.rows) * step, rng);
        if (c.extremes) a.assign(a.size(), -128), xs.assign(xs.size(), -128);
        const int8_t* x = xs.data() + (c.incx < 0 ? (c.rows - 1) * -c.incx : 0);
        const int chains = (c.rows + 3) / 4;
        std::vector<float> expected(chains, 0.0f);
        for (int r = 0; r < c.rows; ++r)
            expected[r / 4] = expected[r / 4] + static_cast<float>(double(a[r]) * double(x[r * c.incx]));
        for (Int8Isa isa : {Int8Isa::portable, Int8Isa::avx2}) {
            if (isa > zqblaslt::i8gemv_impl::best_int8_isa()) continue;
            std::vector<float> chain(chains, 0.0f);
            int8_quads(chain.data(), a.data(), x, c.incx, c.rows, isa);
            for (int f = 0; f < chains; ++f)
                EXPECT_EQ(std::memcmp(&expected[f], &chain[f], sizeof(float)), 0)
                    << "path " << int(isa) << ", chain " << f << ": expected " << expected[f] << " got " << chain[f];
        }
    }
}

}  // namespace
