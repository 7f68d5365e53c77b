#include "gemm_epilogue.h"

#include "gemm_elements.h"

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

// Element access of C and D in the epilogue type E.
template <class E, class Stored = E>
struct Plain {
    static E load(const std::byte* p, int64_t i) { return E(loadAt<Stored>(p, i)); }
    static void store(std::byte* p, int64_t i, E v) { storeAt<Stored>(p, i, Stored(v)); }
};
struct Half {
    static float load(const std::byte* p, int64_t i) { return zq::half_bits_to_float(loadAt<uint16_t>(p, i)); }
    static void store(std::byte* p, int64_t i, float v) { storeAt<uint16_t>(p, i, zq::float_to_half_bits(v)); }
};
struct Bf16 {
    static float load(const std::byte* p, int64_t i) { return zq::bits_float(uint32_t(loadAt<uint16_t>(p, i)) << 16); }
    static void store(std::byte* p, int64_t i, float v) { storeAt<uint16_t>(p, i, zq::float_to_bf16(v).bits); }
};

template <class Access, class E, class Acc>
void finish(const Acc* acc, E alpha, E beta, bool useBeta, ColumnOut out, int64_t n) {
    if (acc == nullptr) {
        if (useBeta)
            for (int64_t i = 0; i < n; ++i) Access::store(out.d, i, mul(beta, Access::load(out.c, i)));
        else
            for (int64_t i = 0; i < n; ++i) Access::store(out.d, i, E{});
    } else if (useBeta) {
        for (int64_t i = 0; i < n; ++i)
            Access::store(out.d, i, add(mul(alpha, E(acc[i])), mul(beta, Access::load(out.c, i))));
    } else {
        for (int64_t i = 0; i < n; ++i) Access::store(out.d, i, mul(alpha, E(acc[i])));
    }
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
