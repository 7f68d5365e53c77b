// Per-block work of the tuned 16-bit GEMV kernels: the bodies of
// tuned_block_bodies.h on half, bfloat16 or float elements. The engines widen
// A and x to single precision (exact) as they load them; the results are
// narrowed once, at the store.
#include <cmath>

#include "gemv/kernels/b16_elements.h"
#include "gemv/kernels/tuned_block_bodies.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The result helpers run on GCC vectors of several outputs; they are inline,
// so no vector crosses a call boundary whatever the instruction set.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zqblaslt::gemv_impl {

namespace {

float load(const void* base, long long i, B16Element e)
{
    switch (e) {
    case B16Element::half: return widen(static_cast<const __half*>(base)[i]);
    case B16Element::bf16: return widen(static_cast<const __tova_bfloat16*>(base)[i]);
    default: return static_cast<const float*>(base)[i];
    }
}

// Stores go through memcpy-free typed writes of one element: a 16-bit y at
// an odd element offset is fine on the host.
void store(void* base, long long i, float v, B16Element e)
{
    switch (e) {
    case B16Element::half: static_cast<__half*>(base)[i] = narrow<__half>(v); break;
    case B16Element::bf16: static_cast<__tova_bfloat16*>(base)[i] = narrow<__tova_bfloat16>(v); break;
    default: static_cast<float*>(base)[i] = v; break;
    }
}

size_t element_bytes(B16Element e)
{
    return e == B16Element::f32 ? 4 : 2;
}

const void* advance(const void* base, long long elements, B16Element e)
{
    return static_cast<const char*>(base) + elements * static_cast<long long>(element_bytes(e));
}

// Output i of the member from its result r: a split slot takes r as it is;
// y takes r + beta * y (y not read when beta is zero), narrowed once.
void write(const tuned::Member& mb, long long i, float r, const TunedArgs& a)
{
    if (mb.split) {
        static_cast<float*>(mb.out)[i] = r;
        return;
    }
    store(mb.out, i, a.beta == 0.0f ? r : r + a.beta * load(mb.out, i, a.out), a.out);
}

#if defined(__x86_64__)
// y[k] = r[k], or r[k] + beta * y[k], narrowed to half, eight at a time by
// F16C: its rounding to nearest even, its overflow to infinity and its NaN
// (quiet, sign and upper payload kept) are the platform's own narrowing; a
// widened NaN takes the canonical pattern, as the platform widens it.
[[gnu::target("avx2,f16c")]] void write_halves(__half* y, int count, const float* r, float beta)
{
    const __m256 canonical = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 b = _mm256_set1_ps(beta);
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        __m256 v = _mm256_loadu_ps(r + k);
        if (beta != 0.0f) {
            __m256 old = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + k)));
            old = _mm256_blendv_ps(old, canonical, _mm256_cmp_ps(old, old, _CMP_UNORD_Q));
            v = _mm256_add_ps(v, _mm256_mul_ps(b, old));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + k), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
    }
    for (; k < count; ++k) y[k] = narrow<__half>(beta == 0.0f ? r[k] : r[k] + beta * widen(y[k]));
}
#endif

// Outputs [first, first + count) of the member from their results r, as
// `write` gives them one by one (a half y by vectors).
void write_run(const tuned::Member& mb, long long first, int count, const float* r, const TunedArgs& a)
{
#if defined(__x86_64__)
    static const bool f16c = best_isa() != Isa::base;  // AVX2 with F16C, or wider
    if (f16c && !mb.split && a.out == B16Element::half)
        return write_halves(static_cast<__half*>(mb.out) + first, count, r, a.beta);
#endif
    for (int k = 0; k < count; ++k) write(mb, first + k, r[k], a);
}

// The engines' source for elements of type e: 16-bit elements are widened
// inside the engines' loads.
Source source_of(B16Element e)
{
    return e == B16Element::half ? Source::half : e == B16Element::bf16 ? Source::bf16 : Source::native;
}

struct Half {
    static const void* at(const void* base, long long i, const TunedArgs& a) { return advance(base, i, a.in); }
    static void* atOut(void* base, long long i, const TunedArgs& a)
    {
        return const_cast<void*>(advance(base, i, a.out));
    }
    static size_t inBytes(const TunedArgs& a) { return element_bytes(a.in); }
    static Source source(const TunedArgs& a) { return source_of(a.in); }
    // Only the strided instances with a float y have the split mode.
    static bool hasSplit(const TunedArgs& a) { return a.out == B16Element::f32; }
    static bool quickReturn(const TunedArgs& a)
    {
        return is_zero(a.alpha) && static_cast<double>(std::fabs(a.beta - 1.0f)) < a.oneBound;
    }
    static void writeRun(const tuned::Member& mb, long long first, int count, const float* r, const TunedArgs& a)
    {
        write_run(mb, first, count, r, a);
    }
    // The b16gemvn kernels run 512 threads.
    static int rowThreads(const TunedShape&) { return 512; }
    static bool tf32(const TunedShape&) { return false; }
    // The 16-bit kernels' lane sums go down to the neighbouring lane, and
    // their wave chains start from alpha * s0 and alpha * s1 (a product: the
    // non-transposed kernel's fused step from zero would differ only in the
    // sign of a zero sum; the transposed kernels' product is taken for both).
    static constexpr int kLastShift = 1;
    static constexpr bool kFromEnd = true;
    // Every element by a fused step into one chain per lane, or (xVec >= 2)
    // into an even and an odd chain.
    static int waveRun(int V) { return V >= 4 ? V : 1; }
    static ChainLayout waveLayout(int V) { return V >= 4 ? ChainLayout::pairs : ChainLayout::runs; }
    static bool waveFused(const TunedShape&) { return true; }
};

}  // namespace

void b16gemvn_tile_block(const dim3& idx, const TunedShape& sh, const TunedArgs& a)
{
    tuned::row_tile<Half>(idx, sh, a);
}

void b16gemvt_tile_block(const dim3& idx, const TunedShape& sh, const TunedArgs& a)
{
    tuned::column_tile<Half>(idx, sh, a);
}

void b16gemvt_wave_block(const dim3& idx, const TunedShape& sh, const TunedArgs& a)
{
    tuned::wave_block<Half>(idx, sh, a);
}

}  // namespace zqblaslt::gemv_impl
