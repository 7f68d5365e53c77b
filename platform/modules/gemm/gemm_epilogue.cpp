#include "gemm_epilogue.h"

#include <cstring>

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

// C and D elements as stored, and their conversion to and from the epilogue type E.
template <class E, class S = E>
struct Plain {
    using Stored = S;
    static E widen(S v) { return E(v); }
    static S narrow(E v) { return S(v); }
};
struct Half {
    using Stored = uint16_t;
    static float widen(uint16_t v) { return zq::half_bits_to_float(v); }
    static uint16_t narrow(float v) { return zq::float_to_half_bits(v); }
};
struct Bf16 {
    using Stored = uint16_t;
    static float widen(uint16_t v) { return zq::bits_float(uint32_t(v) << 16); }
    static uint16_t narrow(float v) { return zq::float_to_bf16(v).bits; }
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

}  // namespace

void finishColumn(const float* acc, float alpha, float beta, bool useBeta, ColumnOut out, int64_t count) {
    switch (out.elem) {
        case Elem::F16: return finish<Half>(acc, alpha, beta, useBeta, out, count);
        case Elem::BF16: return finish<Bf16>(acc, alpha, beta, useBeta, out, count);
        default: return finish<Plain<float>>(acc, alpha, beta, useBeta, out, count);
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
