#include "gemm_epilogue.h"

#include <immintrin.h>

#include <cstring>

#include "gemm_elements.h"
#include "zq_cpu_features.h"

namespace zqgemm {
namespace {

float mul(float a, float b) { return a * b; }
double mul(double a, double b) { return a * b; }
int32_t mul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
template <class C>
C mul(C a, C b) {
    return C{a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x};
}
float add(float a, float b) { return a + b; }
double add(double a, double b) { return a + b; }
int32_t add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
template <class C>
C add(C a, C b) {
    return C{a.x + b.x, a.y + b.y};
}

// C and D elements as stored, and their conversion to and from the epilogue
// type E (the 16-bit forms Half and Bf16 are in gemm_elements.h).
template <class E, class S = E>
struct Plain {
    using Stored = S;
    static E widen(S v) { return E(v); }
    static S narrow(E v) { return S(v); }
};

// Blocks of a fixed length over local arrays, so that the compiler vectorises
// the loops; C is read element by element before D is written (C may be D).
constexpr int64_t kBlock = 64;

template <class Access, class E, class Acc>
void finish(const Acc* acc, E alpha, E beta, bool useBeta, ColumnOut out, int64_t n) {
    using S = typename Access::Stored;
    Acc a[kBlock];
    S c[kBlock];
    S d[kBlock];
    auto block = [&](int64_t i, int64_t len) {
        if (acc != nullptr) std::memcpy(a, acc + i, size_t(len) * sizeof(Acc));
        if (useBeta) std::memcpy(c, out.c + i * int64_t(sizeof(S)), size_t(len) * sizeof(S));
        if (acc == nullptr && useBeta)
            for (int64_t l = 0; l < len; ++l) d[l] = Access::narrow(mul(beta, Access::widen(c[l])));
        else if (acc == nullptr)
            for (int64_t l = 0; l < len; ++l) d[l] = Access::narrow(E{});
        else if (useBeta)
            for (int64_t l = 0; l < len; ++l)
                d[l] = Access::narrow(add(mul(alpha, E(a[l])), mul(beta, Access::widen(c[l]))));
        else
            for (int64_t l = 0; l < len; ++l) d[l] = Access::narrow(mul(alpha, E(a[l])));
        std::memcpy(out.d + i * int64_t(sizeof(S)), d, size_t(len) * sizeof(S));
    };
    int64_t i = 0;
    for (; i + kBlock <= n; i += kBlock) block(i, kBlock);
    if (i < n) block(i, n - i);
}

// Half D in hardware, eight at a time: the same float operations, and the
// same rounding to nearest even (overflow to infinity) as the portable loop.
// Eight elements of finishHalf: d = half(alpha * a + beta * c), a null `a`
// leaves beta * c.
__attribute__((target("avx,f16c"))) inline void finishEight(const float* a, __m256 alpha, __m256 beta, bool useBeta,
                                                             const std::byte* c, std::byte* d) {
    __m256 v = a != nullptr ? _mm256_mul_ps(alpha, _mm256_loadu_ps(a)) : _mm256_setzero_ps();
    if (useBeta) {
        const __m256 cv = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)));
        v = a != nullptr ? _mm256_add_ps(v, _mm256_mul_ps(beta, cv)) : _mm256_mul_ps(beta, cv);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

__attribute__((target("avx,f16c"))) void finishHalf(const float* acc, float alpha, float beta, bool useBeta,
                                                      ColumnOut out, int64_t n) {
    const __m256 va = _mm256_set1_ps(alpha), vb = _mm256_set1_ps(beta);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        finishEight(acc != nullptr ? acc + i : nullptr, va, vb, useBeta, out.c + 2 * i, out.d + 2 * i);
    if (i == n) return;
    // The last few through zero-padded copies (C is read before D is written).
    const size_t rest = size_t(n - i);
    float a[8] = {};
    std::byte c[16] = {}, d[16];
    if (acc != nullptr) std::memcpy(a, acc + i, rest * sizeof(float));
    if (useBeta) std::memcpy(c, out.c + 2 * i, rest * 2);
    finishEight(acc != nullptr ? a : nullptr, va, vb, useBeta, c, d);
    std::memcpy(out.d + 2 * i, d, rest * 2);
}

}  // namespace

void finishColumn(const float* acc, float alpha, float beta, bool useBeta, ColumnOut out, int64_t count) {
    switch (out.elem) {
        case Elem::F16:
            if (zq::cpuFeatures().f16c) return finishHalf(acc, alpha, beta, useBeta, out, count);
            return finish<Half>(acc, alpha, beta, useBeta, out, count);
        case Elem::BF16: return finish<Bf16>(acc, alpha, beta, useBeta, out, count);
        default: return finish<Plain<float>>(acc, alpha, beta, useBeta, out, count);
    }
}

void finishTile(const float* acc, int64_t ldAcc, float alpha, float beta, bool useBeta, ColumnOut out, int64_t ldc,
                int64_t ldd, int64_t rows, int64_t cols) {
    const size_t es = elemBytes(out.elem);
    for (int64_t j = 0; j < cols; ++j) {
        const ColumnOut column{elementAt(out.c, j * ldc, es), elementAt(out.d, j * ldd, es), out.elem};
        finishColumn(acc + j * ldAcc, alpha, beta, useBeta, column, rows);
    }
}

void finishColumn(const double* acc, double alpha, double beta, bool useBeta, ColumnOut out, int64_t count) {
    finish<Plain<double>>(acc, alpha, beta, useBeta, out, count);
}

void finishColumn(const float2* acc, float2 alpha, float2 beta, bool useBeta, ColumnOut out, int64_t count) {
    finish<Plain<float2>>(acc, alpha, beta, useBeta, out, count);
}

void finishColumn(const double2* acc, double2 alpha, double2 beta, bool useBeta, ColumnOut out, int64_t count) {
    finish<Plain<double2>>(acc, alpha, beta, useBeta, out, count);
}

void finishColumn(const int32_t* acc, int32_t alpha, int32_t beta, bool useBeta, ColumnOut out, int64_t count) {
    finish<Plain<int32_t>>(acc, alpha, beta, useBeta, out, count);
}

void finishColumn(const int32_t* acc, float alpha, float beta, bool useBeta, ColumnOut out, int64_t count) {
    finish<Plain<float>>(acc, alpha, beta, useBeta, out, count);
}

}  // namespace zqgemm
