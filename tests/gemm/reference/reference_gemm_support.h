// Test support for the reference GEMM: problem layouts, device buffers, an
// independent double-precision reference with an error bound, and a host model
// that follows the kernel's order of operations for bit-exact comparison.
#pragma once

#include <gtest/gtest.h>

#include <zq_runtime.h>
#include <zq_types.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "gemm/reference/reference_gemm.h"
#include "gemm/reference/reference_gemm_configs.h"
#include "support/type_lists.h"

namespace refgemm_test {

template <class Tc_, class X_, class Y_>
struct Config {
    using Tc = Tc_;
    using X = X_;
    using Y = Y_;
};

// Every compiled type configuration (compute type, A and B element, C and D
// element), as the launcher's list gives them.
#define REFGEMM_TEST_CONFIG(Tc, X, Y) Config<Tc, X, Y>,
using Configs = zqtest::TestTypes<zqblaslt::types::TypeList<ZQ_REFERENCE_GEMM_CONFIGS(REFGEMM_TEST_CONFIG) void>>;
#undef REFGEMM_TEST_CONFIG

using cd = std::complex<double>;

template <class T>
inline constexpr bool is_complex_v =
    std::is_same_v<T, float2> || std::is_same_v<T, double2> || std::is_same_v<T, char2>;

// ---- exact widening of every element type to double (complex)
inline cd widen(float v) { return v; }
inline cd widen(double v) { return v; }
inline cd widen(int v) { return v; }
inline cd widen(signed char v) { return v; }
inline cd widen(__half v) { return zq::half_to_float(v); }
inline cd widen(__tova_bfloat16 v) { return zq::bf16_to_float(v); }
inline cd widen(float2 v) { return {v.x, v.y}; }
inline cd widen(double2 v) { return {v.x, v.y}; }
inline cd widen(char2 v) { return {double(v.x), double(v.y)}; }

inline double abs1(cd v) { return std::abs(v.real()) + std::abs(v.imag()); }

// ---- value generation
template <class T>
T random_value(std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_int_distribution<int> i8(-128, 127);
    if constexpr (std::is_same_v<T, float>) return u(rng);
    else if constexpr (std::is_same_v<T, double>) return std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
    else if constexpr (std::is_same_v<T, __half>) return zq::float_to_half(u(rng));
    else if constexpr (std::is_same_v<T, __tova_bfloat16>) return zq::float_to_bf16(u(rng));
    else if constexpr (std::is_same_v<T, signed char>) return static_cast<signed char>(i8(rng));
    else if constexpr (std::is_same_v<T, int>) return std::uniform_int_distribution<int>(-1000, 1000)(rng);
    else if constexpr (std::is_same_v<T, char2>) return char2{static_cast<signed char>(i8(rng)), static_cast<signed char>(i8(rng))};
    else if constexpr (std::is_same_v<T, float2>) return float2{u(rng), u(rng)};
    else return double2{std::uniform_real_distribution<double>(-1.0, 1.0)(rng),
                        std::uniform_real_distribution<double>(-1.0, 1.0)(rng)};
}

// A scalar away from zero, so the zero tests of the launcher never fire by chance.
template <class Tc>
Tc random_scalar(std::mt19937& rng) {
    std::uniform_real_distribution<float> mag(0.5f, 2.0f);
    auto sign = [&] { return (rng() & 1) ? 1.0f : -1.0f; };
    if constexpr (std::is_same_v<Tc, int>) return (rng() & 1) ? 3 : -2;
    else if constexpr (std::is_same_v<Tc, __half>) return zq::float_to_half(sign() * mag(rng));
    else if constexpr (std::is_same_v<Tc, float2>) return float2{sign() * mag(rng), sign() * mag(rng)};
    else if constexpr (std::is_same_v<Tc, double2>) return double2{sign() * mag(rng), sign() * mag(rng)};
    else return Tc(sign() * mag(rng));
}

// Fill for memory the kernel must never read: NaN where the type has one, else
// an extreme value that would show in an exact comparison.
template <class T>
T poison() {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    if constexpr (std::is_same_v<T, __half>) return __half{0x7E00};
    else if constexpr (std::is_same_v<T, __tova_bfloat16>) return __tova_bfloat16{0x7FC0};
    else if constexpr (std::is_same_v<T, __tova_fp8_e4m3>) return __tova_fp8_e4m3{0x7F};
    else if constexpr (std::is_same_v<T, signed char>) return 127;
    else if constexpr (std::is_same_v<T, int>) return 0x3FFFFFFF;
    else if constexpr (std::is_same_v<T, char2>) return char2{127, 127};
    else if constexpr (std::is_same_v<T, float2>) return float2{nan, nan};
    else if constexpr (std::is_same_v<T, double2>) return double2{nan, nan};
    else return T(nan);
}

// Unit roundoff of a compute or element type's components (0: exact integers).
template <class T>
constexpr double unit_roundoff() {
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, float2>) return 0x1p-24;
    else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, double2>) return 0x1p-53;
    else if constexpr (std::is_same_v<T, __half>) return 0x1p-11;
    else if constexpr (std::is_same_v<T, __tova_bfloat16>) return 0x1p-8;
    else return 0.0;
}

// ---- device memory
class DeviceBuffer {
public:
    explicit DeviceBuffer(size_t bytes) {
        EXPECT_EQ(zqMalloc(&ptr_, std::max<size_t>(bytes, 1)), zqSuccess);
    }
    ~DeviceBuffer() { zqFree(ptr_); }
    DeviceBuffer(const DeviceBuffer&) = delete;
    DeviceBuffer& operator=(const DeviceBuffer&) = delete;
    template <class T>
    T* as() const { return static_cast<T*>(ptr_); }
    void upload(const void* src, size_t bytes) { EXPECT_EQ(zqMemcpy(ptr_, src, bytes, zqMemcpyHostToDevice), zqSuccess); }
    void download(void* dst, size_t bytes) const { EXPECT_EQ(zqMemcpy(dst, ptr_, bytes, zqMemcpyDeviceToHost), zqSuccess); }

private:
    void* ptr_ = nullptr;
};

template <class T>
std::unique_ptr<DeviceBuffer> to_device(const std::vector<T>& host) {
    auto buf = std::make_unique<DeviceBuffer>(host.size() * sizeof(T));
    buf->upload(host.data(), host.size() * sizeof(T));
    return buf;
}

// ---- problems
struct Problem {
    zqblasOperation_t opA, opB;
    int m, n, k, batch;
    int pad = 0;            // extra rows in every leading dimension
    long long offset = 0;   // element offset of every matrix
    bool betaZero = false;  // beta = 0 (C holds NaN or is null)
    bool alphaZero = false; // alpha = -0: A and B are null and never read
    bool nullC = false;     // with betaZero: C is a null pointer
    bool inPlace = false;   // C and D are the same matrix
};

inline bool transposed(zqblasOperation_t op) { return op != ZQBLAS_OP_N; }

// One matrix operand in memory: `batch` matrices of rows x cols, leading
// dimension ld, each `stride` elements apart (a poisoned gap between them) after
// `offset` elements. Batch b lives in slot `slot(b)`: the pointer-array form
// stores the batches in reverse order to prove that each pointer is used.
template <class T>
struct Operand {
    int rows = 0, cols = 0, ld = 1;
    long long stride = 0, offset = 0;
    std::vector<T> data;

    Operand(int r, int c, int pad, long long off, int batch) : rows(r), cols(c), offset(off) {
        ld = std::max(1, rows) + pad;
        stride = static_cast<long long>(ld) * cols + 3;
        data.assign(static_cast<size_t>(offset + stride * batch), poison<T>());
    }
    T& at(int slot, int i, int j) { return data[offset + slot * stride + i + static_cast<long long>(j) * ld]; }
    const T& at(int slot, int i, int j) const {
        return data[offset + slot * stride + i + static_cast<long long>(j) * ld];
    }
};

inline int slot_of(bool batched, int b, int batch) { return batched ? batch - 1 - b : b; }

template <class Tc, class X, class Y>
struct Instance {
    Problem p;
    Tc alpha{}, beta{};
    Operand<X> A, B;
    Operand<Y> C, D;  // D holds the initial output memory (C's values when in place)

    Instance(const Problem& pr, std::mt19937& rng)
        : p(pr),
          A(transposed(pr.opA) ? pr.k : pr.m, transposed(pr.opA) ? pr.m : pr.k, pr.pad, pr.offset, pr.batch),
          B(transposed(pr.opB) ? pr.n : pr.k, transposed(pr.opB) ? pr.k : pr.n, pr.pad, pr.offset, pr.batch),
          C(pr.m, pr.n, pr.pad, pr.offset, pr.batch),
          D(pr.m, pr.n, pr.pad, pr.offset, pr.batch) {
        alpha = random_scalar<Tc>(rng);
        beta = random_scalar<Tc>(rng);
        if (p.alphaZero) {
            if constexpr (is_complex_v<Tc>) alpha = Tc{-0.0, 0.0};
            else if constexpr (std::is_same_v<Tc, __half>) alpha = __half{0x8000};
            else alpha = Tc(-0.0);
        }
        if (p.betaZero) {
            if constexpr (std::is_same_v<Tc, __half>) beta = __half{0x8000};  // -0 counts as zero
            else beta = Tc{};
        }
        for (int s = 0; s < p.batch; ++s) {
            fill(A, s, rng);
            fill(B, s, rng);
            fill(C, s, rng);
        }
        if constexpr (std::is_same_v<X, char2>) {
            // -128 components: conjugation must negate after widening, giving +128.
            if (A.rows > 0 && A.cols > 0) A.at(0, 0, 0) = char2{-128, -128};
            if (B.rows > 0 && B.cols > 0) B.at(0, 0, 0) = char2{-128, -128};
        }
        if (p.betaZero) C.data.assign(C.data.size(), poison<Y>());
        if (p.inPlace) D.data = C.data;
        else
            for (auto& v : D.data) v = sentinel();
    }

    static Y sentinel() {
        if constexpr (std::is_same_v<Y, __half> || std::is_same_v<Y, __tova_bfloat16>) return Y{0x4242};
        else if constexpr (is_complex_v<Y>) return Y{42, -42};
        else return Y(42);
    }

    template <class T>
    static void fill(Operand<T>& o, int s, std::mt19937& rng) {
        for (int j = 0; j < o.cols; ++j)
            for (int i = 0; i < o.rows; ++i) o.at(s, i, j) = random_value<T>(rng);
    }

    // op(A)(i, k) and op(B)(k, j) of batch b, widened exactly, conjugated for 'C' on complex types.
    cd opA(int slot, int i, int kk) const {
        cd v = widen(transposed(p.opA) ? A.at(slot, kk, i) : A.at(slot, i, kk));
        return (p.opA == ZQBLAS_OP_C) ? std::conj(v) : v;
    }
    cd opB(int slot, int kk, int j) const {
        cd v = widen(transposed(p.opB) ? B.at(slot, j, kk) : B.at(slot, kk, j));
        return (p.opB == ZQBLAS_OP_C) ? std::conj(v) : v;
    }

    // Runs the launcher in the chosen form and returns the whole output memory.
    template <bool Batched>
    std::vector<Y> run() const {
        zqStream_t stream = nullptr;
        EXPECT_EQ(zqStreamCreate(&stream), zqSuccess);
        auto dA = to_device(A.data), dB = to_device(B.data), dD = to_device(D.data);
        auto dC = p.inPlace ? nullptr : to_device(C.data);
        const X* a = p.alphaZero ? nullptr : dA->template as<X>();
        const X* b = p.alphaZero ? nullptr : dB->template as<X>();
        Y* d = dD->template as<Y>();
        Y* c = p.inPlace ? d : (p.nullC ? nullptr : dC->template as<Y>());
        if constexpr (!Batched) {
            launch_gemm_comm<false, Tc, const X, Y>(p.opA, p.opB, p.m, p.n, p.k, alpha, a, A.ld, A.stride,
                                                   A.offset, b, B.ld, B.stride, B.offset, beta, c, C.ld,
                                                   C.stride, C.offset, d, D.ld, D.stride, D.offset, p.batch,
                                                   stream);
            EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess);
        } else {
            std::vector<const X*> pa(p.batch), pb(p.batch);
            std::vector<Y*> pc(p.batch), pd(p.batch);
            for (int bi = 0; bi < p.batch; ++bi) {
                const long long s = slot_of(true, bi, p.batch);
                pa[bi] = a ? a + s * A.stride : nullptr;
                pb[bi] = b ? b + s * B.stride : nullptr;
                pc[bi] = c ? c + s * C.stride : nullptr;
                pd[bi] = d + s * D.stride;
            }
            auto dpa = to_device(pa), dpb = to_device(pb), dpc = to_device(pc), dpd = to_device(pd);
            // Strides are meaningless here: pass nonsense to prove they are ignored.
            launch_gemm_comm<true, Tc, const X* const, Y* const>(
                p.opA, p.opB, p.m, p.n, p.k, alpha, p.alphaZero ? nullptr : dpa->template as<const X* const>(),
                A.ld, -77, A.offset, p.alphaZero ? nullptr : dpb->template as<const X* const>(), B.ld, -77,
                B.offset, beta, p.nullC ? nullptr : dpc->template as<Y* const>(), C.ld, -77, C.offset,
                dpd->template as<Y* const>(), D.ld, -77, D.offset, p.batch, stream);
            EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess);
        }
        std::vector<Y> out(D.data.size());
        dD->download(out.data(), out.size() * sizeof(Y));
        EXPECT_EQ(zqStreamDestroy(stream), zqSuccess);
        return out;
    }

    int effective_k() const { return p.alphaZero ? 0 : p.k; }

    // Independent check: exact products and sums in double, the result bounded by
    // the rounding of the compute type. Each accumulator adds ceil(K/8)*8 products
    // one by one (zero padding included), then two products and a sum in the
    // epilogue: |err| <= (Kp + 3) u sum|terms| (recursive summation), doubled for
    // complex products (two roundings per component), plus the final narrowing
    // u_out |ref| and the absolute error of underflow in half-precision sums.
    void expect_near_reference(const std::vector<Y>& out, bool batched) const {
        const int K = effective_k();
        const int Kp = (K + 7) / 8 * 8;
        const double u = unit_roundoff<Tc>() * (is_complex_v<Tc> ? 2.0 : 1.0);
        const double u_out = std::is_same_v<Tc, Y> ? 0.0 : unit_roundoff<Y>();
        const double tiny = std::is_same_v<Tc, __half> ? 0x1p-24 : 0.0;
        const cd al = widen(alpha), be = widen(beta);
        int failures = 0;
        for (int bi = 0; bi < p.batch; ++bi) {
            const int s = slot_of(batched, bi, p.batch);
            for (int j = 0; j < p.n; ++j)
                for (int i = 0; i < p.m; ++i) {
                    cd sum = 0;
                    double mag = 0;
                    for (int kk = 0; kk < K; ++kk) {
                        const cd a = opA(s, i, kk), b = opB(s, kk, j);
                        sum += a * b;
                        mag += abs1(a) * abs1(b);
                    }
                    cd ref = al * sum;
                    mag *= abs1(al);
                    if (!p.betaZero) {
                        const cd c = widen(C.at(s, i, j));
                        ref += be * c;
                        mag += abs1(be) * abs1(c);
                    }
                    const double tol = (Kp + 4) * u * mag + u_out * abs1(ref) + (Kp + 4) * tiny * (1 + abs1(al));
                    const cd got = widen(out[D.offset + s * D.stride + i + static_cast<long long>(j) * D.ld]);
                    if (!(abs1(got - ref) <= tol) && failures++ < 5)
                        ADD_FAILURE() << "batch " << bi << " (" << i << ", " << j << "): got " << got << ", want "
                                      << ref << " +- " << tol;
                }
        }
        EXPECT_EQ(failures, 0);
    }

    // ---- host model of the kernel: same conversions, same operations, same order
    static Tc mul(Tc a, Tc b) {
        if constexpr (std::is_same_v<Tc, float2> || std::is_same_v<Tc, double2>)
            return Tc{a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x};
        else if constexpr (std::is_same_v<Tc, int>)
            return static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(a) * b));
        else
            return a * b;
    }
    static Tc add(Tc a, Tc b) {
        if constexpr (std::is_same_v<Tc, float2> || std::is_same_v<Tc, double2>)
            return Tc{a.x + b.x, a.y + b.y};
        else if constexpr (std::is_same_v<Tc, int>)
            return static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(a) + b));
        else
            return a + b;
    }
    template <class T>
    static Tc convert(T v) {
        if constexpr (std::is_same_v<T, Tc>) return v;
        else if constexpr (std::is_same_v<T, __half>) return zq::half_to_float(v);
        else if constexpr (std::is_same_v<T, __tova_bfloat16>) return zq::bf16_to_float(v);
        else if constexpr (std::is_same_v<T, char2>) return Tc{float(v.x), float(v.y)};
        else return Tc(v);
    }
    static Y narrow(Tc r) {
        if constexpr (std::is_same_v<Y, Tc>) return r;
        else if constexpr (std::is_same_v<Y, __half>) return zq::float_to_half(r);
        else return zq::float_to_bf16(r);
    }
    static Tc zero() {
        if constexpr (std::is_same_v<Tc, __half>) return __half{0};
        else return Tc{};
    }
    // op(X)(row, col) in the compute type, or zero outside op(X)'s rows x K.
    Tc model_operand(const Operand<X>& o, zqblasOperation_t op, int slot, int row, int col, bool inside) const {
        if (!inside) return zero();
        Tc v = convert(transposed(op) ? o.at(slot, col, row) : o.at(slot, row, col));
        if constexpr (std::is_same_v<Tc, float2> || std::is_same_v<Tc, double2>)
            if (op == ZQBLAS_OP_C) v.y = -v.y;
        return v;
    }

    // The whole output memory as the kernel must leave it, bit for bit.
    std::vector<Y> model(bool batched) const {
        std::vector<Y> out = D.data;
        const int Kp = (effective_k() + 7) / 8 * 8;
        for (int bi = 0; bi < p.batch; ++bi) {
            const int s = slot_of(batched, bi, p.batch);
            for (int j = 0; j < p.n; ++j)
                for (int i = 0; i < p.m; ++i) {
                    Tc acc = zero();
                    for (int kk = 0; kk < Kp; ++kk) {
                        const bool inK = kk < effective_k();
                        acc = add(acc, mul(model_operand(A, p.opA, s, i, kk, inK),
                                           model_operand(B, p.opB, s, kk, j, inK)));
                    }
                    Tc r = mul(acc, alpha);
                    if (!p.betaZero) r = add(r, mul(convert(C.at(s, i, j)), beta));
                    out[D.offset + s * D.stride + i + static_cast<long long>(j) * D.ld] = narrow(r);
                }
        }
        return out;
    }
};

}  // namespace refgemm_test
