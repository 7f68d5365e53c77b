// Runs of complex chains on vectors: every chain must equal, bit for bit, its
// products formed and added one by one, (ar xr - ai xi, ai xr + ar xi), from
// its starting value, whatever the vector width leaves over.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "gemv/kernels/complex_engines.h"
#include "support/complex_path_cap.h"

namespace {

using zqblaslt::gemv_impl::cap_complex_path;
using zqblaslt::gemv_impl::complex_run;
using zqblaslt::gemv_impl::ComplexPath;
using zqblaslt::gemv_impl::widest_complex_path;

// Scales a uniform draw from [-1, 1) by a power of two between 2^-12 and 2^12, so neighbouring
// values differ widely in size and a changed order or rounding of the additions shows in the low
// bits.
template <class R>
R order_sensitive(std::mt19937& rng)
{
    return static_cast<R>(std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng), int(rng() % 25) - 12));
}

// The char2 branch covers the full range -128 to 127 in both parts; other types get two scaled
// draws.
template <class Acc, class E>
E element(std::mt19937& rng)
{
    if constexpr (std::is_same_v<E, char2>) {
        return char2{static_cast<signed char>(int(rng() % 256) - 128), static_cast<signed char>(int(rng() % 256) - 128)};
    } else {
        using R = decltype(E{}.x);
        return E{order_sensitive<R>(rng), order_sensitive<R>(rng)};
    }
}

// Computes each chain with scalar arithmetic, runs complex_run on the same inputs and compares
// bytes. The generator is seeded once, so runs repeat, yet each path gets fresh data.
template <class Acc, class E>
void check_runs()
{
    using R = decltype(Acc{}.x);
    std::mt19937 rng(7);
    struct Case {
        int count;
        long long incx;
        bool conj;
    };
    // Whole vectors and tails, one x for all, strided and reversed x, conjugates.
    const Case kCases[] = {{1, 1, false}, {3, 0, false}, {8, 1, false}, {13, 2, true}, {31, -1, true}, {64, 0, true}};
    // Every vector width this processor has.
    for (int path = 0; path <= int(widest_complex_path()); ++path) {
        cap_complex_path(ComplexPath(path));
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << "path " << path << ", " << c.count << " chains, incx " << c.incx
                                            << (c.conj ? " conj" : ""));
            // An increment of 0 still needs one element, hence the factor 1. With 13 chains and
            // incx 2 this gives 27 elements, and the last chain reads index 24.
            std::vector<E> a(c.count), xs(size_t(c.count) * (c.incx == 0 ? 1 : std::abs(c.incx)) + 1);
            for (E& v : a) v = element<Acc, E>(rng);
            for (E& v : xs) v = element<Acc, E>(rng);
            // For a negative increment x starts at the far end: 31 chains with incx -1 start at
            // index 30, and chain 30 reads index 0.
            const E* x = xs.data() + (c.incx < 0 ? (c.count - 1) * -c.incx : 0);
            std::vector<Acc> expected(c.count), chain(c.count);
            for (Acc& v : expected) v = Acc{order_sensitive<R>(rng), order_sensitive<R>(rng)};
            chain = expected;
            for (int f = 0; f < c.count; ++f) {
                // The sign flips after widening, so -128 becomes 128 without overflow.
                const R ar = static_cast<R>(a[f].x), ai0 = static_cast<R>(a[f].y), ai = c.conj ? -ai0 : ai0;
                const E xe = x[f * c.incx];
                const R xr = static_cast<R>(xe.x), xi = static_cast<R>(xe.y);
                const R re = ar * xr - ai * xi, im = ai * xr + ar * xi;
                expected[f] = Acc{expected[f].x + re, expected[f].y + im};
            }
            complex_run(chain.data(), a.data(), x, c.incx, c.count, c.conj);
            for (int f = 0; f < c.count; ++f) {
                // Comparing bytes also tells -0 from +0, which == would not.
                EXPECT_EQ(std::memcmp(&expected[f], &chain[f], sizeof(Acc)), 0)
                    << "chain " << f << ": expected " << expected[f].x << "," << expected[f].y << " got "
                    << chain[f].x << "," << chain[f].y;
            }
        }
    }
    cap_complex_path(ComplexPath::avx512);
}

TEST(ComplexRuns, SingleComplex) { check_runs<float2, float2>(); }
// Products of int8 parts are exact in float, at most 32768 in size, so only the addition to the
// start value can round.
TEST(ComplexRuns, ComplexInt8) { check_runs<float2, char2>(); }
TEST(ComplexRuns, DoubleComplex) { check_runs<double2, double2>(); }

}  // namespace
