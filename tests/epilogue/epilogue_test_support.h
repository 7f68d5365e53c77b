// Test support of the epilogue launchers: the five element types handled by
// type code, device arrays of them, and an independent host model of the
// arithmetic (exact values in double, rounding to nearest even by scaling).
#pragma once

#include <gtest/gtest.h>
#include <zq_runtime.h>
#include <zq_testing.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace ep {

inline constexpr tovaDataType_t kTypes[] = {R_32F, R_64F, R_16F, R_32I, R_16BF};
inline constexpr tovaDataType_t kGradientTypes[] = {R_32F, R_64F, R_16F, R_16BF};

inline size_t size_of(tovaDataType_t t)
{
    switch (t) {
    case R_64F: return 8;
    case R_16F:
    case R_16BF: return 2;
    default: return 4;
    }
}

inline std::string name_of(tovaDataType_t t)
{
    switch (t) {
    case R_32F: return "float";
    case R_64F: return "double";
    case R_16F: return "half";
    case R_32I: return "int";
    case R_16BF: return "bf16";
    default: return "type " + std::to_string(int(t));
    }
}

inline bool is_float(tovaDataType_t t)
{
    return t != R_32I;
}

// ---------------------------------------------------------------- rounding
// x rounded to nearest even in a binary format with `fraction` stored bits,
// smallest normal exponent `emin` and largest finite value `max`; values
// beyond the rounding boundary become infinite.
inline double round_format(double x, int fraction, int emin, double max)
{
    if (x == 0 || !std::isfinite(x))
        return x;
    const int e = std::max(std::ilogb(x), emin);
    const double quantum = std::ldexp(1.0, e - fraction);
    const double r = std::nearbyint(x / quantum) * quantum;  // the scaling is exact: only the rounding rounds
    return std::fabs(r) > max ? std::copysign(INFINITY, x) : r;
}

inline double round_float(double x)
{
    return round_format(x, 23, -126, 3.4028234663852886e38);
}
inline double round_half(double x)
{
    return round_format(x, 10, -14, 65504.0);
}
inline double round_bf16(double x)
{
    return round_format(x, 7, -126, 3.3895313892515355e38);
}

// Truncation toward zero; NaN 0, beyond int32 saturated.
inline int32_t trunc_int(double x)
{
    if (std::isnan(x))
        return 0;
    return int32_t(std::clamp(std::trunc(x), -2147483648.0, 2147483647.0));
}

inline int32_t wrap_int(int64_t v)
{
    return int32_t(uint32_t(uint64_t(v)));
}

// ---------------------------------------------------------------- bits
inline double half_value(uint16_t h)
{
    const int e = (h >> 10) & 0x1F;
    const double mag = e == 0 ? std::ldexp(h & 0x3FF, -24)
                       : e == 31 ? ((h & 0x3FF) ? NAN : INFINITY)
                                 : std::ldexp(1024 + (h & 0x3FF), e - 25);
    return (h & 0x8000) ? -mag : mag;
}

// The pattern of a value that half represents exactly (or an infinity, or
// the quiet NaN).
inline uint16_t half_bits(double v)
{
    const uint16_t sign = std::signbit(v) ? 0x8000 : 0;
    const double a = std::fabs(v);
    if (std::isnan(a))
        return sign | 0x7E00;
    if (std::isinf(a))
        return sign | 0x7C00;
    if (a < std::ldexp(1.0, -14))
        return sign | uint16_t(a * std::ldexp(1.0, 24));
    const int e = std::ilogb(a);
    return sign | uint16_t((e + 15) << 10) | uint16_t(a * std::ldexp(1.0, 10 - e) - 1024);
}

// Exact value of element bits of type t (NaN for every NaN).
inline double value_of(tovaDataType_t t, uint64_t bits)
{
    switch (t) {
    case R_32F: return std::bit_cast<float>(uint32_t(bits));
    case R_64F: return std::bit_cast<double>(bits);
    case R_16F: return half_value(uint16_t(bits));
    case R_16BF: return std::bit_cast<float>(uint32_t(bits) << 16);
    default: return int32_t(uint32_t(bits));
    }
}

// Pattern of a value that t represents exactly.
inline uint64_t bits_of(tovaDataType_t t, double v)
{
    switch (t) {
    case R_32F: return std::bit_cast<uint32_t>(float(v));
    case R_64F: return std::bit_cast<uint64_t>(v);
    case R_16F: return half_bits(v);
    case R_16BF: return std::bit_cast<uint32_t>(float(v)) >> 16;
    default: return uint32_t(int32_t(v));
    }
}

// ---------------------------------------------------------------- conversions
// The value `from` holds converted to `to`: one rounding to nearest even,
// from int through float, to int by truncation. NaN stays NaN (0 for int).
inline double convert(tovaDataType_t from, tovaDataType_t to, double v)
{
    if (to == R_32I)
        return trunc_int(v);
    if (from == R_32I && to != R_64F)
        v = round_float(v);
    switch (to) {
    case R_32F: return round_float(v);
    case R_16F: return round_half(v);
    case R_16BF: return round_bf16(v);
    default: return v;
    }
}

// x + y in t: float and double natively, half rounded once from the exact
// sum, bf16 added in float and rounded, int wrapping.
inline double add_in(tovaDataType_t t, double x, double y)
{
    switch (t) {
    case R_32F: return float(x) + float(y);
    case R_64F: return x + y;
    case R_16F: return round_half(x + y);
    case R_16BF: return round_bf16(float(x) + float(y));
    default: return wrap_int(int64_t(x) + int64_t(y));
    }
}

// A fixed expected value: any NaN for NaN, within `within` when positive,
// otherwise the exact pattern.
inline void expect_value(tovaDataType_t t, uint64_t got, double want, double within)
{
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(value_of(t, got)));
    else if (within > 0)
        EXPECT_NEAR(value_of(t, got), want, within);
    else
        EXPECT_EQ(got, bits_of(t, want));
}

// The library logged exactly `message` (at level 4), or nothing when it is null.
inline void expect_logged(const zqtest::LogCapture& capture, const char* message)
{
    const auto records = capture.records("ZQBLASLT");
    ASSERT_EQ(records.size(), message ? 1u : 0u);
    if (message) {
        EXPECT_EQ(records[0].level, 4);
        EXPECT_EQ(records[0].text, message);
    }
}

// ---------------------------------------------------------------- values
// Values exactly representable in t: special values first, then a spread of
// pseudo-random ones of both signs.
inline std::vector<double> sample_values(tovaDataType_t t, size_t count, uint32_t seed)
{
    std::vector<double> v;
    if (t == R_32I) {
        v = {0, 1, -1, 2, 7, -9, 2147483647.0, -2147483648.0, 100000, -65520};
    } else {
        v = {0.0, -0.0, 1.0, -1.0, 0.5, -3.25, 1.5, 6.0, -6.5, INFINITY, -INFINITY, NAN};
    }
    uint32_t s = seed * 2654435761u + 12345u;
    while (v.size() < count) {
        s = s * 1664525u + 1013904223u;
        const double unit = double(s >> 8) / double(1u << 24) * 8.0 - 4.0;  // [-4, 4)
        v.push_back(t == R_32I ? std::floor(unit * 50) : convert(R_64F, t, unit));
    }
    v.resize(count);
    return v;
}

// ---------------------------------------------------------------- device arrays
// `count` elements of type t in device memory, filled with 0x5A bytes.
class DeviceArray {
public:
    DeviceArray(tovaDataType_t type, size_t count) : type_(type), count_(count), host_(count * size_of(type), 0x5A)
    {
        EXPECT_EQ(zqMalloc(&ptr_, std::max<size_t>(host_.size(), 1)), zqSuccess);
        upload();
    }
    ~DeviceArray() { zqFree(ptr_); }
    DeviceArray(DeviceArray&& other) noexcept
        : type_(other.type_), count_(other.count_), host_(std::move(other.host_)), ptr_(std::exchange(other.ptr_, nullptr))
    {
    }
    DeviceArray& operator=(DeviceArray&&) = delete;

    void* ptr() const { return ptr_; }
    size_t count() const { return count_; }
    tovaDataType_t type() const { return type_; }

    uint64_t bits(size_t i) const
    {
        uint64_t b = 0;
        std::memcpy(&b, host_.data() + i * size_of(type_), size_of(type_));
        return b;
    }
    double value(size_t i) const { return value_of(type_, bits(i)); }
    void set_bits(size_t i, uint64_t b) { std::memcpy(host_.data() + i * size_of(type_), &b, size_of(type_)); }
    void set(size_t i, double v) { set_bits(i, bits_of(type_, v)); }
    bool untouched(size_t i) const
    {
        for (size_t k = 0; k < size_of(type_); ++k)
            if (host_[i * size_of(type_) + k] != 0x5A)
                return false;
        return true;
    }

    void upload() { ASSERT_EQ(zqMemcpy(ptr_, host_.data(), host_.size(), 1), zqSuccess); }
    void download() { ASSERT_EQ(zqMemcpy(host_.data(), ptr_, host_.size(), 2), zqSuccess); }

private:
    tovaDataType_t type_;
    size_t count_;
    std::vector<unsigned char> host_;
    void* ptr_ = nullptr;
};

// Whether element bits `got` of type t are the expected value: equal
// patterns, or both NaN where any NaN is allowed.
inline bool same(tovaDataType_t t, uint64_t got, double expected)
{
    if (std::isnan(expected))
        return t != R_32I && std::isnan(value_of(t, got));
    return got == bits_of(t, expected);
}

// ---------------------------------------------------------------- layouts
// A column-major batched matrix: m x n per batch, leading dimension and batch
// stride in elements.
struct Layout {
    long m, n, ld, stride;
    int batches;

    size_t count() const { return size_t(std::max(batches - 1, 0)) * size_t(stride) + size_t(n * ld) + 8; }
    size_t at(int b, long i, long j) const { return size_t(b * stride + j * ld + i); }
    // Every element inside the matrices, the rest being padding.
    std::vector<bool> inside() const
    {
        std::vector<bool> in(count(), false);
        for (int b = 0; b < batches; ++b)
            for (long j = 0; j < n; ++j)
                for (long i = 0; i < m; ++i)
                    in[at(b, i, j)] = true;
        return in;
    }
};

// A stream per test; sync() waits for what the launchers queued.
struct StreamTest : ::testing::Test {
    void SetUp() override { ASSERT_EQ(zqStreamCreate(&stream), zqSuccess); }
    void TearDown() override { EXPECT_EQ(zqStreamDestroy(stream), zqSuccess); }
    void sync() { ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess); }
    zqStream_t stream = nullptr;
};

// A matrix of type t in the layout, its inside filled from t's sample values.
struct Matrix {
    Matrix(tovaDataType_t t, const Layout& l, uint32_t seed)
        : Matrix(t, l, sample_values(t, size_t(l.m * l.n * std::max(l.batches, 1)), seed))
    {
    }
    // The inside from `values`, batch by batch, column-major.
    Matrix(tovaDataType_t t, const Layout& l, const std::vector<double>& values) : layout(l), data(t, l.count())
    {
        size_t next = 0;
        for (int b = 0; b < l.batches; ++b)
            for (long j = 0; j < l.n; ++j)
                for (long i = 0; i < l.m; ++i)
                    data.set(l.at(b, i, j), values[next++]);
        before = std::vector<double>(l.count());
        for (size_t k = 0; k < l.count(); ++k)
            before[k] = data.value(k);
        data.upload();
    }
    double x(int b, long i, long j) const { return before[layout.at(b, i, j)]; }

    // After the launch: every element inside is expected(b, i, j), the rest untouched.
    template <class Expected>
    void expect(Expected&& expected)
    {
        data.download();
        const std::vector<bool> in = layout.inside();
        int failures = 0;
        for (int b = 0; b < layout.batches; ++b)
            for (long j = 0; j < layout.n; ++j)
                for (long i = 0; i < layout.m; ++i) {
                    const size_t k = layout.at(b, i, j);
                    const double want = expected(b, i, j);
                    if (!same(data.type(), data.bits(k), want) && failures++ < 5)
                        ADD_FAILURE() << name_of(data.type()) << " batch " << b << " (" << i << ", " << j
                                      << "): x " << x(b, i, j) << " gives " << data.value(k) << " (bits 0x"
                                      << std::hex << data.bits(k) << std::dec << "), expected " << want;
                }
        for (size_t k = 0; k < in.size(); ++k)
            if (!in[k] && !data.untouched(k) && failures++ < 5)
                ADD_FAILURE() << name_of(data.type()) << " element " << k << " outside the matrices was written";
    }
    // Nothing written at all.
    void expect_unchanged()
    {
        data.download();
        const std::vector<bool> in = layout.inside();
        for (size_t k = 0; k < layout.count(); ++k)
            ASSERT_TRUE(in[k] ? same(data.type(), data.bits(k), before[k]) : data.untouched(k)) << k;
    }

    Layout layout;
    DeviceArray data;
    std::vector<double> before;
};

// Sums in t whose additions run in no fixed order: the exact sum `exact`
// within a bound argued from the type (every addition rounds by at most half
// an ulp of a partial sum, which never exceeds `absSum`), and wrapping int sums
// exactly.
inline void expect_sum(tovaDataType_t t, uint64_t got, double exact, double absSum, int terms)
{
    if (t == R_32I) {
        EXPECT_EQ(int32_t(uint32_t(got)), wrap_int(int64_t(exact)));
        return;
    }
    const double eps = t == R_64F ? 0x1p-53 : t == R_32F ? 0x1p-24 : t == R_16F ? 0x1p-11 : 0x1p-8;
    EXPECT_NEAR(value_of(t, got), exact, terms * eps * absSum + 1e-300);
}

// Integers from lo to hi: sums of a hundred or so of them (or of their
// halves) are exact in every type, hence the same in any order.
inline std::vector<double> small_integers(size_t count, uint32_t seed, int lo, int hi)
{
    std::vector<double> v(count);
    uint32_t s = seed * 2654435761u + 7u;
    for (double& x : v) {
        s = s * 1664525u + 1013904223u;
        x = lo + int((s >> 8) % uint32_t(hi - lo + 1));
    }
    return v;
}

}  // namespace ep
