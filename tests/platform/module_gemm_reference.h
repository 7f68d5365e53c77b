// Host side of the GEMM numerics tests: typed matrices in device memory, a
// reference product in double (exact integers for int8) and the tolerance
// argued from the types.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "module_gemm_support.h"
#include "zq_types.h"

namespace gemmtest {

using Value = std::complex<double>;

enum class T { F16, BF16, F32, F64, C32, C64, I8, I32, FP8 };

inline size_t sizeOf(T t) {
    switch (t) {
        case T::I8:
        case T::FP8: return 1;
        case T::F16:
        case T::BF16: return 2;
        case T::F32:
        case T::I32: return 4;
        case T::F64:
        case T::C32: return 8;
        case T::C64: return 16;
    }
    return 0;
}
inline bool isComplex(T t) { return t == T::C32 || t == T::C64; }
inline bool isInteger(T t) { return t == T::I8 || t == T::I32; }

// Values are written only where they are exactly representable.
inline void encode(T t, uint8_t* p, Value v) {
    auto put = [&](auto x) { std::memcpy(p, &x, sizeof x); };
    switch (t) {
        case T::F16: put(zq::float_to_half_bits(float(v.real()))); break;
        case T::BF16: put(uint16_t(zq::float_bits(float(v.real())) >> 16)); break;
        case T::F32: put(float(v.real())); break;
        case T::F64: put(v.real()); break;
        case T::C32: put(float2{float(v.real()), float(v.imag())}); break;
        case T::C64: put(double2{v.real(), v.imag()}); break;
        case T::I8: put(int8_t(v.real())); break;
        case T::I32: put(int32_t(v.real())); break;
        case T::FP8: put(zq::float_to_fp8(float(v.real())).bits); break;
    }
}

inline Value decode(T t, const uint8_t* p) {
    auto get = [&](auto x) {
        std::memcpy(&x, p, sizeof x);
        return x;
    };
    switch (t) {
        case T::F16: return zq::half_bits_to_float(get(uint16_t{}));
        case T::BF16: return zq::bits_float(uint32_t(get(uint16_t{})) << 16);
        case T::F32: return get(float{});
        case T::F64: return get(double{});
        case T::C32: {
            const float2 z = get(float2{});
            return {z.x, z.y};
        }
        case T::C64: {
            const double2 z = get(double2{});
            return {z.x, z.y};
        }
        case T::I8: return get(int8_t{});
        case T::I32: return get(int32_t{});
        case T::FP8: return zq::fp8_to_float(__tova_fp8_e4m3{get(uint8_t{})});
    }
    return {};
}

// A random value of type t (exactly representable).
inline Value randomValue(T t, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    uint8_t bytes[16];
    switch (t) {
        case T::I8: return double(std::uniform_int_distribution<int>(-128, 127)(rng));
        case T::I32: return double(std::uniform_int_distribution<int>(-1000, 1000)(rng));
        case T::FP8: {
            uint8_t b = 0x7F;
            while ((b & 0x7F) == 0x7F) b = uint8_t(std::uniform_int_distribution<int>(0, 255)(rng));
            return decode(T::FP8, &b);
        }
        case T::C32:
        case T::C64: encode(t, bytes, {u(rng), u(rng)}); return decode(t, bytes);
        default: encode(t, bytes, u(rng)); return decode(t, bytes);
    }
}

inline Value nanOf(T t) {
    return isInteger(t) ? Value(0x7FFFFFFF) : Value(std::nan(""), isComplex(t) ? std::nan("") : 0.0);
}

// One operand of a launch: `batch` column-major rows x cols matrices, element
// (z, i, j) at offset + z * stride + i + j * ld of one buffer, or at
// offset + i + j * ld of buffer z when the launch passes pointer arrays.
class Matrices {
public:
    Matrices(T type, int rows, int cols, int64_t ld, int64_t offset, int64_t stride, int batch, bool pointers)
        : type_(type), rows_(rows), cols_(cols), ld_(ld), offset_(offset), stride_(stride), pointers_(pointers) {
        const int64_t extent = std::max<int64_t>(1, (cols - 1) * std::max<int64_t>(ld, 0) + rows);
        const int buffers = pointers ? batch : 1;
        const int64_t last = pointers ? 0 : (batch - 1) * stride;
        const int64_t elements = offset + std::max<int64_t>(last, 0) + extent + 3;
        EXPECT_GE(offset + std::min<int64_t>(last, 0), 0);
        host_.assign(size_t(buffers), std::vector<uint8_t>(size_t(elements) * sizeOf(type)));
        std::vector<void*> pointerTable;
        for (int b = 0; b < buffers; ++b) {
            device_.push_back(std::make_unique<DeviceBuffer>(host_[size_t(b)].size()));
            pointerTable.push_back(device_.back()->get());
        }
        if (pointers) {
            std::vector<uint8_t> table(pointerTable.size() * sizeof(void*));
            std::memcpy(table.data(), pointerTable.data(), table.size());
            table_ = std::make_unique<DeviceBuffer>(table);
        }
    }

    // Every element of every buffer, padding included.
    void fill(const std::function<Value()>& next) {
        for (auto& buffer : host_)
            for (size_t e = 0; e < buffer.size(); e += sizeOf(type_)) encode(type_, buffer.data() + e, next());
        upload();
    }
    void upload() {
        for (size_t b = 0; b < host_.size(); ++b) device_[b]->upload(host_[b]);
    }
    void download() {
        for (size_t b = 0; b < host_.size(); ++b) host_[b] = device_[b]->download();
    }
    // Buffer and byte offset of element (z, i, j).
    std::pair<size_t, size_t> position(int z, int64_t i, int64_t j) const {
        const int64_t index = offset_ + (pointers_ ? 0 : z * stride_) + i + j * ld_;
        return {pointers_ ? size_t(z) : 0, size_t(index) * sizeOf(type_)};
    }
    uint8_t* element(int z, int64_t i, int64_t j) {
        const auto [buffer, offset] = position(z, i, j);
        return host_[buffer].data() + offset;
    }
    Value at(int z, int64_t i, int64_t j) { return decode(type_, element(z, i, j)); }
    // Element (z, i, j) of an earlier copy of the bytes.
    Value at(const std::vector<std::vector<uint8_t>>& copy, int z, int64_t i, int64_t j) const {
        const auto [buffer, offset] = position(z, i, j);
        return decode(type_, copy[buffer].data() + offset);
    }
    void set(int z, int64_t i, int64_t j, Value v) { encode(type_, element(z, i, j), v); }

    // The record's pointer field: the buffer, or the device array of pointers.
    void* field() const { return pointers_ ? table_->get() : device_.front()->get(); }
    const std::vector<std::vector<uint8_t>>& bytes() const { return host_; }
    T type() const { return type_; }
    int64_t ld() const { return ld_; }
    int64_t offset() const { return offset_; }
    int64_t stride() const { return stride_; }

private:
    T type_;
    int rows_, cols_;
    int64_t ld_, offset_, stride_;
    bool pointers_;
    std::vector<std::vector<uint8_t>> host_;
    std::vector<std::unique_ptr<DeviceBuffer>> device_;
    std::unique_ptr<DeviceBuffer> table_;
};

// tf32 as the kernels round: add 0x1000 to the bits, clear the low 13.
inline double tf32(double x) {
    uint32_t w;
    const float f = float(x);
    std::memcpy(&w, &f, 4);
    w = (w + 0x1000u) & ~0x1FFFu;
    float r;
    std::memcpy(&r, &w, 4);
    return r;
}

struct Sum {
    Value acc;       // the exact (double) sum of products
    double absSum;   // sum of |a| |b|
    int64_t intAcc;  // the integer sum (int8)
};

// Sum over k in [k0, k1) of op(A)(z, i, k) * op(B)(z, k, j).
inline Sum referenceSum(Matrices& a, Matrices& b, char opA, char opB, bool roundTf32, int za, int zb, int64_t i,
                        int64_t j, int64_t k0, int64_t k1) {
    Sum s{0.0, 0.0, 0};
    for (int64_t k = k0; k < k1; ++k) {
        Value x = opA == 'n' ? a.at(za, i, k) : a.at(za, k, i);
        Value y = opB == 'n' ? b.at(zb, k, j) : b.at(zb, j, k);
        if (opA == 'c') x = std::conj(x);
        if (opB == 'c') y = std::conj(y);
        if (roundTf32) {
            x = {tf32(x.real()), tf32(x.imag())};
            y = {tf32(y.real()), tf32(y.imag())};
        }
        s.acc += x * y;
        s.absSum += std::abs(x) * std::abs(y);
        s.intAcc += int64_t(x.real()) * int64_t(y.real());
    }
    return s;
}

inline int32_t wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Half a unit in the last place of |x| in the output type.
inline double halfUlp(T out, double x) {
    const int mantissa = out == T::F16 ? 10 : out == T::BF16 ? 7 : out == T::F32 || out == T::C32 ? 23 : 52;
    const int minExp = out == T::F16 ? -14 : out == T::BF16 || out == T::F32 || out == T::C32 ? -126 : -1022;
    const int e = x > 0 ? std::max(std::ilogb(x), minExp) : minExp;
    return std::ldexp(0.5, e - mantissa);
}

// got must equal alpha * sum + beta * c within k * u * |alpha| * sum |a||b| +
// u * |beta * c| (u of the accumulate type) plus half an output ulp; NaN where
// the reference is NaN.
inline ::testing::AssertionResult near(T out, bool doubleAccumulate, Value got, Value ref, double k, double bound,
                                       double betaC) {
    const double u = doubleAccumulate ? 0x1p-53 : 0x1p-24;
    const double tol = (k + 4) * u * bound + 2 * u * betaC;
    for (int part = 0; part < (isComplex(out) ? 2 : 1); ++part) {
        const double g = part ? got.imag() : got.real(), r = part ? ref.imag() : ref.real();
        if (std::isnan(r)) {
            if (!std::isnan(g)) return ::testing::AssertionFailure() << "expected NaN, got " << got;
            continue;
        }
        if (!(std::abs(g - r) <= tol + halfUlp(out, std::abs(r) + tol)))
            return ::testing::AssertionFailure() << "got " << got << ", expected " << ref << " within " << tol;
    }
    return ::testing::AssertionSuccess();
}

// Types of alpha and beta.
enum class Scalar { Half, Float, Double, Int32, Float2, Double2 };

// alpha and beta of the tests, and their packing in the scalar type.
inline Value alphaOf(Scalar s) {
    return s == Scalar::Int32 ? Value(3) : s == Scalar::Float2 || s == Scalar::Double2 ? Value(1.5, -0.5) : 1.5;
}
inline Value betaOf(Scalar s, bool zero) {
    if (zero) return -0.0;  // zero of either sign leaves C unread
    return s == Scalar::Int32 ? Value(-2) : s == Scalar::Float2 || s == Scalar::Double2 ? Value(0.25, 0.75) : -0.75;
}

inline std::vector<uint8_t> record(Scalar s, const zqrec::GemmRecordHead& head, Value alpha, Value beta,
                                   bool workspace) {
    switch (s) {
        case Scalar::Half:
            return packRecord(head, zq::float_to_half(float(alpha.real())), zq::float_to_half(float(beta.real())),
                              workspace);
        case Scalar::Float: return packRecord(head, float(alpha.real()), float(beta.real()), workspace);
        case Scalar::Double: return packRecord(head, alpha.real(), beta.real(), workspace);
        case Scalar::Int32: return packRecord(head, int32_t(alpha.real()), int32_t(beta.real()), workspace);
        case Scalar::Float2:
            return packRecord(head, float2{float(alpha.real()), float(alpha.imag())},
                              float2{float(beta.real()), float(beta.imag())}, workspace);
        case Scalar::Double2:
            return packRecord(head, double2{alpha.real(), alpha.imag()}, double2{beta.real(), beta.imag()},
                              workspace);
    }
    return {};
}

}  // namespace gemmtest
