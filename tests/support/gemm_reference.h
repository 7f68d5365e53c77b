// An independent reference for products in the tests: exact widening of the
// element types to complex double, random operands, column-major batches, and
// the comparison of a result with alpha * op(A) * op(B) + beta * C computed in
// double. Public types only, so that end-to-end tests can use it.
#pragma once

#include <gtest/gtest.h>
#include <zq_types.h>

#include <cmath>
#include <complex>
#include <random>
#include <type_traits>
#include <vector>

#include <zqblasLt.h>

namespace gemm_reference {

using cd = std::complex<double>;

inline cd widen(float v) { return v; }
inline cd widen(double v) { return v; }
inline cd widen(float2 v) { return {v.x, v.y}; }
inline cd widen(double2 v) { return {v.x, v.y}; }
inline cd widen(__half v) { return zq::half_to_float(v); }
inline cd widen(__tova_bfloat16 v) { return zq::bf16_to_float(v); }
inline cd widen(__tova_fp8_e4m3 v) { return zq::fp8_to_float(v); }
inline cd widen(signed char v) { return double(v); }
inline cd widen(int v) { return double(v); }
inline cd widen(char2 v) { return {double(v.x), double(v.y)}; }

template <class T>
inline constexpr bool is_integer_element = std::is_same_v<T, signed char> || std::is_same_v<T, int>;

// The element nearest to v (integers: rounded to nearest, wrapped to the type).
template <class T>
T from_double(cd v)
{
    if constexpr (std::is_same_v<T, float2>)
        return float2{float(v.real()), float(v.imag())};
    else if constexpr (std::is_same_v<T, double2>)
        return double2{v.real(), v.imag()};
    else if constexpr (std::is_same_v<T, __half>)
        return zq::float_to_half(float(v.real()));
    else if constexpr (std::is_same_v<T, __tova_bfloat16>)
        return zq::float_to_bf16(float(v.real()));
    else if constexpr (std::is_same_v<T, __tova_fp8_e4m3>)
        return zq::float_to_fp8(float(v.real()));
    else if constexpr (std::is_same_v<T, char2>)
        return char2{static_cast<signed char>(std::lround(v.real())), static_cast<signed char>(std::lround(v.imag()))};
    else if constexpr (is_integer_element<T>)
        return static_cast<T>(std::llround(v.real()));
    else
        return T(v.real());
}

// Unit roundoff of storing a value in T (0: integers are exact).
template <class T>
constexpr double unit_roundoff()
{
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, float2>)
        return 0x1p-24;
    else if constexpr (std::is_same_v<T, __half>)
        return 0x1p-11;
    else if constexpr (std::is_same_v<T, __tova_bfloat16>)
        return 0x1p-8;
    else if constexpr (std::is_same_v<T, __tova_fp8_e4m3>)
        return 0x1p-4;
    else if constexpr (is_integer_element<T> || std::is_same_v<T, char2>)
        return 0.0;
    else
        return 0x1p-53;
}

// Random elements: reals and complex parts in [-1, 1]; integer types over a
// range of their own (int8 the whole type, int32 up to 1000 in magnitude), fp8
// in [-4, 4].
template <class T>
std::vector<T> random_values(size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double scale = std::is_same_v<T, signed char> || std::is_same_v<T, char2> ? 127.0
                         : std::is_same_v<T, int>                                   ? 1000.0
                         : std::is_same_v<T, __tova_fp8_e4m3>                       ? 4.0
                                                                                    : 1.0;
    const bool complex = std::is_same_v<T, float2> || std::is_same_v<T, double2> || std::is_same_v<T, char2>;
    std::vector<T> v(count);
    for (auto& x : v) {
        const double re = scale * u(rng);
        x = from_double<T>(cd(re, complex ? scale * u(rng) : 0.0));
    }
    return v;
}

// One column-major operand of a batch: element (i, j) of member b at
// offset + b * stride + i + j * ld.
struct Layout {
    int ld = 1;
    long long stride = 0;
    long long offset = 0;
    long long at(int b, int i, int j) const { return offset + b * stride + i + static_cast<long long>(j) * ld; }
};

// op(X)(row, col) of a member, widened; C conjugates complex values.
template <class T>
cd op_element(const std::vector<T>& x, const Layout& l, zqblasOperation_t op, int b, int row, int col)
{
    const cd v = widen(op == ZQBLAS_OP_N ? x[l.at(b, row, col)] : x[l.at(b, col, row)]);
    return op == ZQBLAS_OP_C ? std::conj(v) : v;
}

// Compares D against alpha * op(A) * op(B) + beta * C computed in double, with
// the error bound of a recursive sum in the type's precision (doubled for
// complex products): (k + 2) u (|alpha| sum |a||b| + |beta c|).
// The rounding of a product computed as the types say: `sum` per term of the
// sum (relative to the sum of magnitudes), `out` once on the result.
struct ProductRounding {
    double sum;
    double out;
};

// Compares D against alpha * op(A) * op(B) + beta * C computed in double:
// |got - want| <= (k + 2) sum (|alpha| sum |a||b| + |beta c|) + out |want|.
template <class Ti, class To>
void expect_product(const std::vector<To>& D, const Layout& dl, zqblasOperation_t opA, zqblasOperation_t opB, int m,
                    int n, int k, int batch, cd alpha, const std::vector<Ti>& A, const Layout& al,
                    const std::vector<Ti>& B, const Layout& bl, cd beta, const std::vector<To>& C, const Layout& cl,
                    ProductRounding rounding)
{
    const double u = rounding.sum;
    int failures = 0;
    for (int b = 0; b < batch; ++b)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) {
                cd sum = 0;
                double magnitude = 0;
                for (int p = 0; p < k; ++p) {
                    const cd x = op_element(A, al, opA, b, i, p), y = op_element(B, bl, opB, b, p, j);
                    sum += x * y;
                    magnitude += std::abs(x) * std::abs(y);
                }
                cd want = alpha * sum;
                magnitude *= std::abs(alpha);
                if (beta != cd(0)) {
                    const cd c = widen(C[cl.at(b, i, j)]);
                    want += beta * c;
                    magnitude += std::abs(beta * c);
                }
                const cd got = widen(D[dl.at(b, i, j)]);
                const double tolerance = (k + 2) * u * magnitude + rounding.out * std::abs(want) + 1e-300;
                if (!(std::abs(got - want) <= tolerance) && failures++ < 5)
                    ADD_FAILURE() << "member " << b << " (" << i << ", " << j << "): got " << got << ", want " << want
                                  << " +- " << tolerance;
            }
    EXPECT_EQ(failures, 0);
}

// The same for one type throughout, with the error bound of a recursive sum in
// the type's precision (doubled for complex products), plus `extraRelative`.
template <class T>
void expect_product(const std::vector<T>& D, const Layout& dl, zqblasOperation_t opA, zqblasOperation_t opB, int m,
                    int n, int k, int batch, cd alpha, const std::vector<T>& A, const Layout& al,
                    const std::vector<T>& B, const Layout& bl, cd beta, const std::vector<T>& C, const Layout& cl,
                    double extraRelative = 0.0)
{
    const bool complex = std::is_same_v<T, float2> || std::is_same_v<T, double2>;
    expect_product<T, T>(D, dl, opA, opB, m, n, k, batch, alpha, A, al, B, bl, beta, C, cl,
                         {unit_roundoff<T>() * (complex ? 2.0 : 1.0) + extraRelative, 0.0});
}

// The rounding of a mixed-precision product: 16-bit and fp8 operands widened
// exactly and summed in float, int8 summed exactly in int32 (then, for a
// float output, converted and combined with beta * C in float), one rounding
// into a 16-bit output.
template <class Ti, class To>
constexpr ProductRounding mixed_rounding()
{
    const bool integerSums = is_integer_element<Ti> || std::is_same_v<Ti, char2>;
    const double sum = integerSums ? (is_integer_element<To> ? 0.0 : 0x1p-24) : 0x1p-24;
    const double out = unit_roundoff<To>() > 0x1p-24 ? unit_roundoff<To>() : 0.0;
    return {sum * (std::is_same_v<Ti, char2> ? 2.0 : 1.0), out};
}

}  // namespace gemm_reference
