// Test support of the matrix layout transform: the six (element, scalar) type
// pairs, a problem description with its device buffers, and an independent
// host model of the result (exact values in double, each rounding done once
// by scaling, in the order the kernel rounds).
#pragma once

#include <gtest/gtest.h>
#include <zq_runtime.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <zqblasLt.h>

#include "context/matrix_layout.h"
#include "epilogue/epilogue_test_support.h"
#include "context/transform_desc.h"
#include "transform/matrix_transform.h"

namespace tf {

// ---------------------------------------------------------------- types
struct TypePair {
    tovaDataType_t type, scale;
    const char* name;
};
inline constexpr TypePair kTypePairs[] = {{R_32F, R_32F, "float/float"},   {R_16F, R_16F, "half/half"},
                                          {R_16F, R_32F, "half/float"},    {R_16BF, R_32F, "bf16/float"},
                                          {R_8I, R_32F, "int8/float"},     {R_32I, R_32F, "int32/float"}};

inline size_t size_of(tovaDataType_t t)
{
    switch (t) {
    case R_16F:
    case R_16BF: return 2;
    case R_8I: return 1;
    default: return 4;
    }
}

// The exact roundings and half encodings of the epilogue tests serve here too.
using ep::half_bits;
using ep::half_value;
using ep::round_bf16;
using ep::round_float;
using ep::round_half;

// Exact value of element bits of type t.
inline double value_of(tovaDataType_t t, uint32_t bits)
{
    switch (t) {
    case R_32F: return std::bit_cast<float>(bits);
    case R_16F: return half_value(uint16_t(bits));
    case R_16BF: return std::bit_cast<float>(bits << 16);
    case R_8I: return int8_t(uint8_t(bits));
    default: return int32_t(bits);
    }
}

// Truncation toward zero, saturated to [lo, hi]; NaN gives 0.
inline int64_t saturate(double v, int64_t lo, int64_t hi)
{
    if (std::isnan(v))
        return 0;
    return int64_t(std::clamp(std::trunc(v), double(lo), double(hi)));
}

// Bits of the element of type t that a scalar result v (already a value of
// the scalar type) becomes.
inline uint32_t element_bits(tovaDataType_t t, double v)
{
    switch (t) {
    case R_32F: return std::bit_cast<uint32_t>(float(v));
    case R_16F: return half_bits(round_half(v));
    case R_16BF: return std::bit_cast<uint32_t>(float(round_bf16(v))) >> 16;
    case R_8I: return uint8_t(int8_t(saturate(v, -128, 127)));
    default: return uint32_t(int32_t(saturate(v, INT32_MIN, INT32_MAX)));
    }
}

// An element read as the scalar type: int32 rounds to the nearest float.
inline double scalar_of(tovaDataType_t t, uint32_t bits)
{
    const double v = value_of(t, bits);
    return t == R_32I ? round_float(v) : v;
}

// alpha a + beta b in the scalar type: each product rounded, then the sum.
inline double combine(tovaDataType_t scale, double alpha, double a, double beta, double b)
{
    auto round = scale == R_16F ? round_half : round_float;
    return round(round(alpha * a) + round(beta * b));
}

// Scalar bits for a host or device scalar of the scale type.
inline uint32_t scalar_bits(tovaDataType_t scale, double v)
{
    return scale == R_16F ? half_bits(round_half(v)) : std::bit_cast<uint32_t>(float(v));
}

// Sample element bits: values whose products and sums stay exact in double,
// with enough bits that the scalar type's rounding shows.
inline std::vector<uint32_t> sample_bits(tovaDataType_t t, size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<uint32_t> out(n);
    for (auto& v : out) {
        switch (t) {
        case R_32F: v = std::bit_cast<uint32_t>(float(std::ldexp(int(gen() % 65536) - 32768, -12))); break;
        case R_16F: v = half_bits(std::ldexp(int(gen() % 4096) - 2048, -8)); break;
        case R_16BF: v = std::bit_cast<uint32_t>(float(std::ldexp(int(gen() % 256) - 128, -4))) >> 16; break;
        case R_8I: v = gen() & 0xFF; break;
        default: v = uint32_t(int32_t(gen() % (1u << 27)) - (1 << 26)); break;
        }
    }
    return out;
}

// ---------------------------------------------------------------- buffers
class DeviceBuffer {
public:
    DeviceBuffer(tovaDataType_t t, size_t count) : type_(t), count_(count)
    {
        EXPECT_EQ(zqMalloc(&ptr_, std::max<size_t>(count * size_of(t), 1)), zqSuccess);
    }
    ~DeviceBuffer() { zqFree(ptr_); }
    DeviceBuffer(const DeviceBuffer&) = delete;
    DeviceBuffer& operator=(const DeviceBuffer&) = delete;

    void* ptr() const { return ptr_; }
    size_t count() const { return count_; }

    void upload(const std::vector<uint32_t>& bits)
    {
        std::vector<uint8_t> bytes(count_ * size_of(type_));
        for (size_t i = 0; i < count_; ++i)
            std::memcpy(bytes.data() + i * size_of(type_), &bits[i], size_of(type_));
        ASSERT_EQ(zqMemcpy(ptr_, bytes.data(), bytes.size(), zqMemcpyHostToDevice), zqSuccess);
    }
    std::vector<uint32_t> download() const
    {
        std::vector<uint8_t> bytes(count_ * size_of(type_));
        EXPECT_EQ(zqMemcpy(bytes.data(), ptr_, bytes.size(), zqMemcpyDeviceToHost), zqSuccess);
        std::vector<uint32_t> bits(count_, 0);
        for (size_t i = 0; i < count_; ++i)
            std::memcpy(&bits[i], bytes.data() + i * size_of(type_), size_of(type_));
        return bits;
    }

private:
    tovaDataType_t type_;
    size_t count_;
    void* ptr_ = nullptr;
};

// ---------------------------------------------------------------- problems
// One transform request: C (rows x cols) = alpha op(A) + beta op(B), every
// matrix in its own order with `pad` elements beyond its natural leading
// dimension, `batches` matrices each, all three advancing by one batch offset
// (the widest span plus a gap).
struct Problem {
    TypePair types;
    bool rowA = false, rowB = false, rowC = false;
    bool transA = false, transB = false;
    bool withB = true;
    uint32_t rows = 70, cols = 65;
    uint32_t pad = 3;
    int batches = 2;
    double alpha = 1.3, beta = -0.7;

    // The stored matrix of op(X) = X or X^T: its extent along the leading dimension.
    uint32_t natural_ld(bool row, bool trans) const
    {
        const uint32_t storedRows = trans ? cols : rows, storedCols = trans ? rows : cols;
        return row ? storedCols : storedRows;
    }
    uint32_t ldA() const { return natural_ld(rowA, transA) + pad; }
    uint32_t ldB() const { return natural_ld(rowB, transB) + pad; }
    uint32_t ldC() const { return natural_ld(rowC, false) + pad; }
    // Elements one matrix spans: (extent across - 1) * ld + extent along.
    uint64_t span(bool row, bool trans, uint32_t ld) const
    {
        const uint32_t storedRows = trans ? cols : rows, storedCols = trans ? rows : cols;
        if (storedRows == 0 || storedCols == 0)
            return 0;
        return row ? uint64_t(storedRows - 1) * ld + storedCols : uint64_t(storedCols - 1) * ld + storedRows;
    }
    uint64_t stride() const
    {
        return std::max({span(rowA, transA, ldA()), span(rowB, transB, ldB()), span(rowC, false, ldC())}) + 5;
    }
    // Each buffer holds exactly the batch, so that a read beyond it shows.
    size_t count(bool row, bool trans, uint32_t ld) const
    {
        return batches > 0 ? size_t((batches - 1) * stride() + span(row, trans, ld)) : 0;
    }

    // Offset of element (i, j) of op(X) in a matrix stored in order `row`.
    static uint64_t at(bool row, bool trans, uint32_t ld, uint32_t i, uint32_t j)
    {
        const uint32_t r = trans ? j : i, c = trans ? i : j;
        return row ? uint64_t(r) * ld + c : r + uint64_t(c) * ld;
    }
};

// Elements of C's buffer kept before and after C's batch: a write there is a fault.
inline constexpr size_t kGuard = 16;

// The layouts, descriptor and buffers of a problem, with its expected C.
struct Request {
    explicit Request(const Problem& p)
        : problem(p), a(p.types.type, p.count(p.rowA, p.transA, p.ldA())),
          b(p.types.type, p.withB ? p.count(p.rowB, p.transB, p.ldB()) : 0),
          c(p.types.type, p.count(p.rowC, false, p.ldC()) + 2 * kGuard)
    {
        layoutA = layout(p.rowA, p.transA ? p.cols : p.rows, p.transA ? p.rows : p.cols, p.ldA());
        layoutB = layout(p.rowB, p.transB ? p.cols : p.rows, p.transB ? p.rows : p.cols, p.ldB());
        layoutC = layout(p.rowC, p.rows, p.cols, p.ldC());
        desc.scale_type = p.types.scale;
        desc.transa = p.transA ? ZQBLAS_OP_T : ZQBLAS_OP_N;
        desc.transb = p.transB ? ZQBLAS_OP_T : ZQBLAS_OP_N;
        alpha = scalar_bits(p.types.scale, p.alpha);
        beta = scalar_bits(p.types.scale, p.beta);
        aBits = sample_bits(p.types.type, a.count(), 11);
        bBits = sample_bits(p.types.type, b.count(), 12);
        cBefore = std::vector<uint32_t>(c.count(), p.types.type == R_8I ? 0x5A : 0x5A5A);
        a.upload(aBits);
        if (p.withB)
            b.upload(bBits);
        c.upload(cBefore);
    }

    _zqblaslt_impl_matrix_layout layout(bool row, uint64_t rows, uint64_t cols, uint32_t ld) const
    {
        _zqblaslt_impl_matrix_layout l;
        l.type = problem.types.type;
        l.rows = rows;
        l.cols = cols;
        l.ld = ld;
        l.batch_count = problem.batches;
        l.strided_batch_offset = int64_t(problem.stride());
        l.order = row ? ZQBLASLT_ORDER_ROW : ZQBLASLT_ORDER_COL;
        return l;
    }

    // C's first element, after the guard band.
    void* cPtr() const { return static_cast<char*>(c.ptr()) + kGuard * size_of(problem.types.type); }

    zqblasStatus_t run(zqblasLtContext* handle, zqStream_t stream, bool passLayoutB = true)
    {
        return zqblaslt_matrix_transform(handle, &desc, &alpha, a.ptr(), &layoutA, &beta,
                                         problem.withB ? b.ptr() : nullptr, passLayoutB ? &layoutB : nullptr, cPtr(),
                                         &layoutC, stream);
    }

    // C's buffer as the host model computes it: untouched outside the matrices.
    std::vector<uint32_t> expected() const
    {
        const Problem& p = problem;
        const tovaDataType_t t = p.types.type, s = p.types.scale;
        const double al = s == R_16F ? half_value(uint16_t(alpha)) : std::bit_cast<float>(alpha);
        const double be = s == R_16F ? half_value(uint16_t(beta)) : std::bit_cast<float>(beta);
        std::vector<uint32_t> out = cBefore;
        for (int z = 0; z < p.batches; ++z)
            for (uint32_t j = 0; j < p.cols; ++j)
                for (uint32_t i = 0; i < p.rows; ++i) {
                    const uint64_t oz = z * p.stride();
                    const double va = scalar_of(t, aBits[oz + Problem::at(p.rowA, p.transA, p.ldA(), i, j)]);
                    const double vb =
                        p.withB ? scalar_of(t, bBits[oz + Problem::at(p.rowB, p.transB, p.ldB(), i, j)]) : 0.0;
                    out[kGuard + oz + Problem::at(p.rowC, false, p.ldC(), i, j)] =
                        element_bits(t, combine(s, al, va, be, vb));
                }
        return out;
    }

    Problem problem;
    DeviceBuffer a, b, c;
    _zqblaslt_impl_matrix_layout layoutA, layoutB, layoutC;
    _zqblaslt_matrix_transform_desc desc;
    uint32_t alpha = 0, beta = 0;  // scalar bits, little-endian: a half uses the low two bytes
    std::vector<uint32_t> aBits, bBits, cBefore;
};

// A handle and a stream for every test of a suite.
struct TransformTest : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    }
    void TearDown() override
    {
        EXPECT_EQ(zqStreamDestroy(stream), zqSuccess);
        EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
    }
    void sync() { ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess); }
    zqblasLtContext* handle = nullptr;
    zqStream_t stream = nullptr;
};

inline std::string describe(const Problem& p)
{
    return std::string(p.types.name) + " orders " + std::to_string(p.rowA) + std::to_string(p.rowB) +
           std::to_string(p.rowC) + " trans " + std::to_string(p.transA) + std::to_string(p.transB) +
           (p.withB ? "" : " no B") + " " + std::to_string(p.rows) + "x" + std::to_string(p.cols);
}

}  // namespace tf
