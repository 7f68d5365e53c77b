// The device code behind zqblas::CalcBetaMultiDst and zqblas::CalcDstReduction,
// and the int8 reduction of the outside framework's GEMM. Every thread handles
// one element: row i = blockIdx.x * blockDim.x + x, column j = blockIdx.y *
// blockDim.y + y, the block size taken from the launch.
#pragma once

#include <cstdint>
#include <type_traits>

#include <zq_device.h>
#include <zq_launch.h>

#include <zqblasLt.h>

namespace zqblas::splitk_detail {

template <class T>
inline constexpr bool is_complex = std::is_same_v<T, float2> || std::is_same_v<T, double2>;

// Beta as the kernels test it: a half by its 15 bits below the sign, a complex
// value by both parts, anything else by comparison (a NaN is not zero).
template <class TS>
bool beta_is_zero(TS beta)
{
    if constexpr (std::is_same_v<TS, __half>)
        return (beta.bits & 0x7FFFu) == 0;
    else if constexpr (is_complex<TS>)
        return beta.x == 0 && beta.y == 0;
    else
        return beta == TS(0);
}

// Element (i, j) of a column-major matrix: the index products are formed in 64
// bits from the non-negative row and column and the sign-extended ld.
inline long long element(long long offset, unsigned i, unsigned j, int ld)
{
    return offset + static_cast<long long>(i) + static_cast<long long>(j) * ld;
}

// The fill mode's triangle: 0 keeps i >= j, 1 keeps i <= j, anything else all.
inline bool in_fill(zqblasFillMode_t uplo, unsigned i, unsigned j)
{
    if (uplo == ZQBLAS_FILL_MODE_UPPER)
        return i <= j;
    if (uplo == ZQBLAS_FILL_MODE_LOWER)
        return i >= j;
    return true;
}

// Runs f(i, j) for the block's threads whose element lies inside m x n (row i
// from x, column j from y, both compared as `Index`).
template <class Index, class F>
void for_each_element(const zq::Block& b, int m, int n, F&& f)
{
    for (unsigned y = 0; y < b.blockDim.y; ++y) {
        const Index j = static_cast<Index>(b.blockIdx.y * b.blockDim.y + y);
        if (j >= static_cast<Index>(n))
            continue;
        for (unsigned x = 0; x < b.blockDim.x; ++x) {
            const Index i = static_cast<Index>(b.blockIdx.x * b.blockDim.x + x);
            if (i < static_cast<Index>(m))
                f(i, j);
        }
    }
}

template <class T>
T complex_product(T a, T b)
{
    return T{a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x};
}

template <class T>
inline constexpr bool is_16bit = std::is_same_v<T, __half> || std::is_same_v<T, __tova_bfloat16>;

// A 16-bit value widened exactly to float, and a float rounded once to the
// 16-bit type: half to nearest even, bf16 by the platform's conversion.
template <class T>
float to_float(T v)
{
    if constexpr (std::is_same_v<T, __half>)
        return zq::half_to_float(v);
    else
        return zq::bf16_to_float(v);
}
template <class T>
T from_float(float v)
{
    if constexpr (std::is_same_v<T, __half>)
        return zq::float_to_half(v);
    else
        return zq::float_to_bf16(v);
}

// A value of the element or scalar type widened exactly to the type of a sum.
template <class TR, class V>
TR widen(V v)
{
    if constexpr (is_16bit<V>)
        return static_cast<TR>(to_float(v));
    else
        return static_cast<TR>(v);
}

template <class T>
T zero_value()
{
    if constexpr (is_complex<T>)
        return T{0, 0};
    else if constexpr (is_16bit<T>)
        return T{0};
    else
        return T(0);
}

// 32-bit integer arithmetic wraps around (two's complement).
inline int32_t wrap_mul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t wrap_add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// bf16 arithmetic of the reduction over bf16 partial results: each operation in
// float, rounded back to bf16 at once (to nearest, ties to even on the bits).
inline __tova_bfloat16 bf16_add(__tova_bfloat16 a, __tova_bfloat16 b)
{
    return zq::bf16_rule(zq::bf16_to_float(a) + zq::bf16_to_float(b));
}
inline __tova_bfloat16 bf16_mul(__tova_bfloat16 a, __tova_bfloat16 b)
{
    return zq::bf16_rule(zq::bf16_to_float(a) * zq::bf16_to_float(b));
}

// beta * c: in the element type T when beta has that type (a correctly rounded
// half product, a wrapping int product); a 16-bit c with a float beta is
// widened, multiplied in float and rounded once to T.
template <class T, class TS>
T scaled(T c, TS beta)
{
    if constexpr (is_complex<T>)
        return complex_product(c, beta);
    else if constexpr (is_16bit<T> && std::is_same_v<TS, float>)
        return from_float<T>(to_float(c) * beta);
    else if constexpr (std::is_same_v<T, int32_t>)
        return wrap_mul(c, beta);
    else
        return c * beta;
}

// The running sum of the reduction: TR's own arithmetic.
template <class TR>
TR sum_add(TR a, TR b)
{
    if constexpr (is_complex<TR>)
        return TR{a.x + b.x, a.y + b.y};
    else if constexpr (std::is_same_v<TR, __tova_bfloat16>)
        return bf16_add(a, b);
    else if constexpr (std::is_same_v<TR, int32_t>)
        return wrap_add(a, b);
    else
        return a + b;
}

// beta * c in TR, with beta of type TS and c of the element type T.
template <class TR, class TS, class T>
TR sum_product(TS beta, T c)
{
    if constexpr (is_complex<TR>)
        return complex_product(TR{c.x, c.y}, TR{beta.x, beta.y});
    else if constexpr (std::is_same_v<TR, __tova_bfloat16>)
        return bf16_mul(zq::float_to_bf16(beta), c);
    else if constexpr (std::is_same_v<TR, int32_t>)
        return wrap_mul(beta, c);
    else
        return widen<TR>(beta) * widen<TR>(c);
}

// The finished sum in the element type: one rounding for a 16-bit T.
template <class T, class TR>
T narrow_sum(TR sum)
{
    if constexpr (std::is_same_v<T, TR>)
        return sum;
    else if constexpr (is_16bit<T>)
        return from_float<T>(sum);
    else if constexpr (is_complex<T>)
        return T{sum.x, sum.y};
    else
        return static_cast<T>(sum);
}

// The matrix of batch member z: an array entry plus the offset, or the base
// plus z strides plus the offset. Address arithmetic only: C may be null when
// it is never read.
template <class TP>
auto member(TP p, unsigned z, long long offset, long long stride)
{
    if constexpr (std::is_pointer_v<std::remove_pointer_t<TP>>) {
        using E = std::remove_const_t<std::remove_pointer_t<std::remove_pointer_t<TP>>>;
        return reinterpret_cast<E*>(reinterpret_cast<uintptr_t>(p[z]) +
                                    static_cast<uintptr_t>(offset) * sizeof(E));
    } else {
        using E = std::remove_pointer_t<TP>;
        return reinterpret_cast<E*>(reinterpret_cast<uintptr_t>(p) +
                                    static_cast<uintptr_t>(z * stride + offset) * sizeof(E));
    }
}

}  // namespace zqblas::splitk_detail

namespace zqblas {

template <class T, class TD, class TC, class TS, int Variant>
void CalcBetaMultiDevDst(zq::Block& b, TD d, TC c, int m, int n, int ldd, int ldc, long long offset_d,
                         long long offset_c, long long stride_d, long long stride_c, TS beta, zqblasFillMode_t uplo,
                         bool isHermitian)
{
    using namespace splitk_detail;
    const unsigned z = b.blockIdx.z;
    T* D = member(d, z, offset_d, stride_d);
    const bool zero = beta_is_zero(beta);
    const T* C = zero ? nullptr : member(c, z, offset_c, stride_c);
    // The bounds are unsigned comparisons here.
    for_each_element<unsigned>(b, m, n, [&](unsigned i, unsigned j) {
        if (!in_fill(uplo, i, j))
            return;
        T v = zero ? zero_value<T>() : scaled(C[element(0, i, j, ldc)], beta);
        if constexpr (is_complex<T>)
            if (isHermitian && i == j)
                v.y = 0;
        D[element(0, i, j, ldd)] = v;
    });
}

template <class T, class TR, class TS, int Variant>
void DevDstElementwiseAdd(zq::Block& b, T* d, const T* c, const TR* reduc, unsigned int splitk_nums, int m, int n,
                          int ldd, int ldc, int ld_reduc, long long offset_d, long long offset_c,
                          long long offset_reduc, long long stride_reduc, TS beta, zqblasFillMode_t uplo,
                          bool isHermitian)
{
    using namespace splitk_detail;
    const bool zero = beta_is_zero(beta);
    for_each_element<int>(b, m, n, [&](int i, int j) {
        if (!in_fill(uplo, unsigned(i), unsigned(j)))
            return;
        TR sum = zero_value<TR>();
        const long long at = element(offset_reduc, unsigned(i), unsigned(j), ld_reduc);
        for (unsigned s = 0; s < splitk_nums; ++s)
            sum = sum_add(sum, reduc[at + static_cast<long long>(s) * stride_reduc]);
        if (!zero)
            sum = sum_add(sum, sum_product<TR>(beta, c[element(offset_c, unsigned(i), unsigned(j), ldc)]));
        T out = narrow_sum<T>(sum);
        if constexpr (is_complex<T>)
            if (isHermitian && i == j)
                out.y = 0;
        d[element(offset_d, unsigned(i), unsigned(j), ldd)] = out;
    });
}

// The int8 outside framework's reduction: dst = clamp(sum of the partial
// results + bias) truncated toward zero, or clamp(bias) with `quickreturn`.
template <class T>
void DevDstElementwiseAdd_JRT(zq::Block& b, T* dst, float* dst_reduc, const float* bias, unsigned int splitk_nums,
                              int m, int n, int lda, int lda_reduc, long long offset, long long offset_reduc,
                              long long stride_reduc, bool quickreturn)
{
    using namespace splitk_detail;
    for_each_element<int>(b, m, n, [&](int i, int j) {
        const long long idx = element(offset, unsigned(i), unsigned(j), lda);
        float v = bias[idx];
        if (!quickreturn) {
            float sum = 0.0f;
            const long long at = element(offset_reduc, unsigned(i), unsigned(j), lda_reduc);
            for (unsigned s = 0; s < splitk_nums; ++s)
                sum += dst_reduc[at + static_cast<long long>(s) * stride_reduc];
            v = sum + bias[idx];
        }
        // A NaN has no integer value; it stores zero.
        v = v != v ? 0.0f : v > 127.0f ? 127.0f : v < -128.0f ? -128.0f : v;
        dst[idx] = static_cast<T>(static_cast<int>(v));
    });
}

}  // namespace zqblas
