#include "gemv/kernels/int8_runs.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The vector forms are only ever inlined into the clones of one instruction set.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zqblaslt::gemv_impl {

namespace {

// Vectors of W int8 values, their 32-bit widening and its float form.
template <int W>
struct Int8Lanes {
    typedef int8_t B __attribute__((vector_size(W)));
    typedef int32_t I __attribute__((vector_size(4 * W)));
    typedef float F __attribute__((vector_size(4 * W)));
};

template <int W>
[[gnu::always_inline]] inline void run_body(float* chain, const int8_t* a, const int8_t* x, long long incx, int count)
{
    using B = typename Int8Lanes<W>::B;
    using I = typename Int8Lanes<W>::I;
    using F = typename Int8Lanes<W>::F;
    // Through 32-bit integers: one sign extension and one conversion.
    auto load = [](const int8_t* p) [[gnu::always_inline]] {
        B b;
        std::memcpy(&b, p, sizeof b);
        return __builtin_convertvector(__builtin_convertvector(b, I), F);
    };
    F xv = F{} + static_cast<float>(x[0]);
    const int whole = count / W * W;
    for (int f = 0; f < whole; f += W) {
        if (incx == 1) {
            xv = load(x + f);
        } else if (incx != 0) {
            for (int l = 0; l < W; ++l) xv[l] = static_cast<float>(x[(f + l) * incx]);
        }
        F c;
        std::memcpy(&c, chain + f, sizeof c);
        c = c + load(a + f) * xv;
        std::memcpy(chain + f, &c, sizeof c);
    }
    for (int f = whole; f < count; ++f)
        chain[f] = chain[f] + static_cast<float>(a[f]) * static_cast<float>(x[f * incx]);
}

[[gnu::target("avx512f")]] void run_avx512(float* chain, const int8_t* a, const int8_t* x, long long incx, int count)
{
    run_body<16>(chain, a, x, incx, count);
}

[[gnu::target("avx2")]] void run_avx2(float* chain, const int8_t* a, const int8_t* x, long long incx, int count)
{
    run_body<8>(chain, a, x, incx, count);
}

void run_base(float* chain, const int8_t* a, const int8_t* x, long long incx, int count)
{
    run_body<4>(chain, a, x, incx, count);
}

// The sums of four products one chain at a time, in 32-bit integers.
void quads_base(float* chain, const int8_t* a, const int8_t* x, long long incx, int rows, int from)
{
    for (int r0 = from; r0 < rows; r0 += 4) {
        int32_t t = 0;
        for (int r = r0; r < std::min(rows, r0 + 4); ++r) t += int32_t(a[r]) * int32_t(x[r * incx]);
        chain[r0 / 4] = chain[r0 / 4] + static_cast<float>(t);
    }
}

#if defined(__x86_64__)
// The sums of the eight pairs of products of 16 rows.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i pair_sums(const int8_t* a, const int8_t* x)
{
    const __m256i av = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
    const __m256i xv = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)));
    return _mm256_madd_epi16(av, xv);
}

// Eight chains (32 rows) per step for unit x: the rows widened to 16 bits, a
// multiply-add sums each pair, a horizontal add each two pairs, and a
// permutation puts the chains in order (the adds work per 128-bit half).
[[gnu::target("avx2")]] void quads_avx2(float* chain, const int8_t* a, const int8_t* x, long long incx, int rows)
{
    int whole = 0;
    if (incx == 1) {
        whole = rows / 32 * 32;
        for (int r = 0; r < whole; r += 32) {
            const __m256i halves = _mm256_hadd_epi32(pair_sums(a + r, x + r), pair_sums(a + r + 16, x + r + 16));
            const __m256i quads = _mm256_permute4x64_epi64(halves, 0xd8);
            float* const c = chain + r / 4;
            _mm256_storeu_ps(c, _mm256_add_ps(_mm256_loadu_ps(c), _mm256_cvtepi32_ps(quads)));
        }
    }
    quads_base(chain, a, x, incx, rows, whole);
}
#endif

}  // namespace

void int8_quads(float* chain, const int8_t* a, const int8_t* x, long long incx, int rows, Int8Isa isa)
{
#if defined(__x86_64__)
    if (isa != Int8Isa::portable) return quads_avx2(chain, a, x, incx, rows);
#endif
    quads_base(chain, a, x, incx, rows, 0);
}

void int8_run(float* chain, const int8_t* a, const int8_t* x, long long incx, int count, Int8Isa isa)
{
    switch (isa) {
    case Int8Isa::avx512vnni:
    case Int8Isa::avx512: return run_avx512(chain, a, x, incx, count);
    case Int8Isa::avx2: return run_avx2(chain, a, x, incx, count);
    default: return run_base(chain, a, x, incx, count);
    }
}

void int8_sweeps(float* chain, const int8_t* column, const int8_t* x, long long incx, int rows, int chains,
                 Int8Isa isa)
{
    for (int r = 0; r < rows; r += chains)
        int8_run(chain, column + r, x + r * incx, incx, std::min(chains, rows - r), isa);
}

}  // namespace zqblaslt::gemv_impl
