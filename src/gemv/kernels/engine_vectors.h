// The vector forms the GEMV engines share, once for the baseline instruction
// set (16-byte vectors, fused steps through std::fma) and once for AVX2 with
// FMA and F16C (32-byte vectors, fused steps and half widening in hardware;
// 64-byte vectors on AVX-512): the same operations on the same operands in the
// same order either way. Vectors of the accumulation type, unaligned loads and
// stores, 16-bit elements widened exactly, the TF32 operand rule and the
// multiply-add; only the engines' own files include it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <zq_types.h>

#if defined(__x86_64__)
#include <immintrin.h>  // declares the FMA builtins of the AVX2 path
#endif

// The AVX2 vector forms are only ever inlined into the functions compiled
// for AVX2 and FMA; their own (never emitted) bodies would pass vectors
// without AVX.
#pragma GCC diagnostic ignored "-Wpsabi"

// GCC expands an x86 builtin where it ends up inlined, so these helpers call
// them for the AVX2 and AVX-512 functions they inline into. Clang checks the
// instruction set of each function a builtin is written in, so there the
// helpers take their generic vector forms: the same values, their
// instructions picked once inlined.
#if defined(__x86_64__) && !defined(__clang__)
#define ZQ_INLINE_X86_BUILTINS 1
#else
#define ZQ_INLINE_X86_BUILTINS 0
#endif

namespace zqblaslt::gemv_impl::engine {

constexpr bool kInlineX86Builtins = ZQ_INLINE_X86_BUILTINS;

template <class T, int Bytes>
struct Simd {
    typedef T V __attribute__((vector_size(Bytes)));
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    typedef Bits U __attribute__((vector_size(Bytes)));
    static constexpr int W = Bytes / int(sizeof(T));
};

// Loads and stores through references and memcpy: unaligned, and no vector
// ever crosses a call boundary.
template <class V, class T>
[[gnu::always_inline]] inline void vload(V& v, const T* p)
{
    std::memcpy(&v, p, sizeof v);
}
template <class V, class T>
[[gnu::always_inline]] inline void vstore(T* p, const V& v)
{
    std::memcpy(p, &v, sizeof v);
}

// An element of A or x in the accumulation type: 16-bit elements widen
// exactly, by the platform's own conversions.
template <class T, class E>
[[gnu::always_inline]] inline T element(const E* p, long long i)
{
    if constexpr (std::is_same_v<E, __half>) {
        return zq::half_to_float(p[i]);
    } else if constexpr (std::is_same_v<E, __tova_bfloat16>) {
        return zq::bf16_to_float(p[i]);
    } else {
        return p[i];
    }
}

template <int W>
struct Lanes16 {
    typedef uint16_t H __attribute__((vector_size(2 * W)));
    typedef uint32_t U __attribute__((vector_size(4 * W)));
    typedef int32_t I __attribute__((vector_size(4 * W)));
};

// A vector of elements from p, 16-bit ones widened on the whole vector. The
// AVX2 path (F16C) converts halves in hardware, exactly, but a NaN keeps its
// sign and payload where the platform gives every NaN one pattern: the
// callers run a call whose chains end with a NaN again on the base path
// (platform_nans), whose widening is the platform's bit operations on the
// whole vector. A bfloat16 is the upper half of its float pattern.
template <bool F16c, class V, class E>
[[gnu::always_inline]] inline void vload_from(V& v, const E* p)
{
    using T = std::remove_reference_t<decltype(v[0])>;
    if constexpr (std::is_same_v<E, T>) {
        vload(v, p);
    } else {
        constexpr int W = sizeof(V) / sizeof(T);
        using H = typename Lanes16<W>::H;
        using U = typename Lanes16<W>::U;
        using I = typename Lanes16<W>::I;
        H h;
        std::memcpy(&h, p, sizeof h);
        U bits;
        if constexpr (kInlineX86Builtins && std::is_same_v<E, __half> && F16c && W == 16) {
#if ZQ_INLINE_X86_BUILTINS
            typedef short S16 __attribute__((vector_size(32)));
            S16 in;
            std::memcpy(&in, &h, sizeof h);
            v = __builtin_ia32_vcvtph2ps512_mask(in, V{}, 0xFFFF, 4);
            return;
#endif
        } else if constexpr (kInlineX86Builtins && std::is_same_v<E, __half> && F16c && (W == 4 || W == 8)) {
#if ZQ_INLINE_X86_BUILTINS
            typedef short S8 __attribute__((vector_size(16)));
            S8 in{};
            std::memcpy(&in, &h, sizeof h);
            if constexpr (W == 8)
                v = __builtin_ia32_vcvtph2ps256(in);
            else
                v = __builtin_ia32_vcvtph2ps(in);
            return;
#endif
        } else if constexpr (std::is_same_v<E, __half>) {
            const U w = __builtin_convertvector(h, U);
            const U sign = (w & 0x8000u) << 16, mag = w & 0x7FFFu;
            bits = (mag << 13) + (112u << 23);
            bits += U(mag >= 0x7C00u) & (112u << 23);
            const V tinyF = __builtin_convertvector(I(mag), V) * T(0x1p-24f);
            U tiny;
            std::memcpy(&tiny, &tinyF, sizeof tiny);
            const U small = U(mag < 0x0400u), nan = U(mag > 0x7C00u);
            bits = (tiny & small) | (bits & ~small);
            bits = (nan & 0x7FFFFFFFu) | ((sign | bits) & ~nan);
        } else if constexpr (kInlineX86Builtins && F16c && (W == 8 || W == 16)) {
#if ZQ_INLINE_X86_BUILTINS
            // One zero extension per vector (the generic conversion may go
            // by quarters and inserts).
            typedef short S8 __attribute__((vector_size(16)));
            typedef short S16 __attribute__((vector_size(32)));
            std::conditional_t<W == 8, S8, S16> in;
            std::memcpy(&in, &h, sizeof h);
            if constexpr (W == 8) {
                const auto wide = __builtin_ia32_pmovzxwd256(in);
                std::memcpy(&bits, &wide, sizeof bits);
            } else {
                const auto wide = __builtin_ia32_pmovzxwd512_mask(in, I{}, 0xFFFF);
                std::memcpy(&bits, &wide, sizeof bits);
            }
            bits <<= 16;
#endif
        } else {
            bits = __builtin_convertvector(h, U) << 16;
        }
        std::memcpy(&v, &bits, sizeof v);
    }
}

// One element in the accumulation type, as `element` gives it; with F16C a
// half widens in hardware, as vload_from widens it.
template <bool F16c, class T, class E>
[[gnu::always_inline]] inline T element_from(const E* p, long long i)
{
#if ZQ_INLINE_X86_BUILTINS
    if constexpr (F16c && std::is_same_v<E, __half>) {
        typedef short S8 __attribute__((vector_size(16)));
        S8 in{};
        std::memcpy(&in, p + i, sizeof(E));
        return __builtin_ia32_vcvtph2ps(in)[0];
    }
#endif
    return element<T>(p, i);
}

// The operand rule of one call: a single-precision operand's bit pattern u
// becomes (u + add) & mask, i.e. the TF32 reduction, or itself (add 0, all
// bits kept). Double-precision operands are never reduced.
struct Operand {
    uint32_t add, mask;
    explicit Operand(bool tf32) : add(tf32 ? 0x1000u : 0u), mask(tf32 ? 0xFFFFE000u : ~0u) {}
};

template <class T>
[[gnu::always_inline]] inline T operand(T v, const Operand& op)
{
    if constexpr (sizeof(T) == 4) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        u = (u + op.add) & op.mask;
        std::memcpy(&v, &u, 4);
    }
    return v;
}

template <class T, int Bytes>
[[gnu::always_inline]] inline void voperand(typename Simd<T, Bytes>::V& v, const Operand& op)
{
    if constexpr (sizeof(T) == 4) {
        typename Simd<T, Bytes>::U u;
        std::memcpy(&u, &v, sizeof u);
        u = (u + op.add) & op.mask;
        std::memcpy(&v, &u, sizeof v);
    }
}

// acc + a * x, with one rounding when fused.
template <class T>
[[gnu::always_inline]] inline T madd(T acc, T a, T x, bool fused)
{
    return fused ? std::fma(a, x, acc) : acc + a * x;
}

template <bool Avx2, class T, int Bytes>
[[gnu::always_inline]] inline void vmadd(typename Simd<T, Bytes>::V& acc, const typename Simd<T, Bytes>::V& a,
                                         const typename Simd<T, Bytes>::V& x, bool fused)
{
    if (!fused) {
        acc = acc + a * x;
#if ZQ_INLINE_X86_BUILTINS
    } else if constexpr (Avx2 && Bytes == 64 && sizeof(T) == 4) {
        acc = __builtin_ia32_vfmaddps512_mask(a, x, acc, 0xFFFF, 4);
    } else if constexpr (Avx2 && Bytes == 64) {
        acc = __builtin_ia32_vfmaddpd512_mask(a, x, acc, 0xFF, 4);
    } else if constexpr (Avx2 && Bytes == 32 && sizeof(T) == 4) {
        acc = __builtin_ia32_vfmaddps256(a, x, acc);
    } else if constexpr (Avx2 && Bytes == 32) {
        acc = __builtin_ia32_vfmaddpd256(a, x, acc);
    } else if constexpr (Avx2 && Bytes == 16 && sizeof(T) == 4) {
        acc = __builtin_ia32_vfmaddps(a, x, acc);
    } else if constexpr (Avx2 && Bytes == 16) {
        acc = __builtin_ia32_vfmaddpd(a, x, acc);
#endif
    } else {
        for (int i = 0; i < Simd<T, Bytes>::W; ++i) acc[i] = std::fma(a[i], x[i], acc[i]);
    }
}

}  // namespace zqblaslt::gemv_impl::engine
