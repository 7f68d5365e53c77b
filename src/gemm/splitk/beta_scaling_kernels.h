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

// beta * c in the element type T (for __half a correctly rounded half product).
template <class T>
T scaled(T c, T beta)
{
    if constexpr (is_complex<T>)
        return complex_product(c, beta);
    else
        return c * beta;
}

// A value of the element or scalar type widened exactly to the type of a sum.
template <class TR, class V>
TR widen(V v)
{
    if constexpr (std::is_same_v<V, __half>)
        return static_cast<TR>(zq::half_to_float(v));
    else
        return static_cast<TR>(v);
}

template <class T>
T zero_value()
{
    if constexpr (is_complex<T>)
        return T{0, 0};
    else if constexpr (std::is_same_v<T, __half>)
        return __half{0};
    else
        return T(0);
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
        for (unsigned s = 0; s < splitk_nums; ++s) {
            const TR part = reduc[at + static_cast<long long>(s) * stride_reduc];
            if constexpr (is_complex<TR>)
                sum = TR{sum.x + part.x, sum.y + part.y};
            else
                sum = sum + part;
        }
        if (!zero) {
            const T cv = c[element(offset_c, unsigned(i), unsigned(j), ldc)];
            if constexpr (is_complex<TR>) {
                const TR p = complex_product(TR{cv.x, cv.y}, TR{beta.x, beta.y});
                sum = TR{sum.x + p.x, sum.y + p.y};
            } else {
                sum = sum + widen<TR>(beta) * widen<TR>(cv);
            }
        }
        T out;
        if constexpr (std::is_same_v<T, __half>)
            out = zq::float_to_half(sum);
        else if constexpr (is_complex<T>)
            out = T{sum.x, sum.y};
        else
            out = static_cast<T>(sum);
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
