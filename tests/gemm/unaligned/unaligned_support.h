// Test kit of the built-in unaligned GEMM kernels: problems in device memory,
// the launch through a chooser or by kernel name, a host model that follows the
// kernels' order of operations bit for bit, and a double-precision reference
// that checks the model.
#pragma once

#include <gtest/gtest.h>

#include <zq_runtime.h>
#include <zq_types.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "gemm/reference/reference_gemm_support.h"
#include "gemm/unaligned/unaligned_chooser.h"
#include "launch/gemm_launch_params.h"
#include "launch/kernel_launch_manager.h"

namespace unaligned_test {

using refgemm_test::DeviceBuffer;
using refgemm_test::to_device;

template <class TA_, class TC_, class TCompute_>
struct Types {
    using TA = TA_;
    using TC = TC_;
    using TCompute = TCompute_;
};

// The five type cases of the 16-bit kernels, as the launch descriptors name them.
using HalfHalfHalf = Types<__half, __half, __half>;
using HalfHalfFloat = Types<__half, __half, float>;
using HalfFloatFloat = Types<__half, float, float>;
using Bf16Bf16Float = Types<__tova_bfloat16, __tova_bfloat16, float>;
using Bf16FloatFloat = Types<__tova_bfloat16, float, float>;
using FloatFloatFloat = Types<float, float, float>;
using Int8IntInt = Types<signed char, int, int>;
using Int8FloatFloat = Types<signed char, float, float>;

inline bool transposed(zqblasOperation_t op) { return op != ZQBLAS_OP_N; }

template <class T>
float to_float(T v) {
    if constexpr (std::is_same_v<T, __half>) return zq::half_to_float(v);
    else if constexpr (std::is_same_v<T, __tova_bfloat16>) return zq::bf16_to_float(v);
    else if constexpr (std::is_same_v<T, __tova_fp8_e4m3>) return zq::fp8_to_float(v);
    else return static_cast<float>(v);
}

template <class T>
T from_float(float v) {
    if constexpr (std::is_same_v<T, __half>) return zq::float_to_half(v);
    else if constexpr (std::is_same_v<T, __tova_bfloat16>) return zq::float_to_bf16(v);
    else if constexpr (std::is_same_v<T, __tova_fp8_e4m3>) return zq::float_to_fp8(v);
    else return static_cast<T>(v);
}

template <class T>
uint32_t bits_of(T v) {
    uint32_t b = 0;
    std::memcpy(&b, &v, sizeof v);
    return b;
}

// Equal bit patterns, or NaN on both sides (the NaN payload of a product is the
// processor's).
template <class T>
bool same(T a, T b) {
    if constexpr (std::is_integral_v<T>) {
        return a == b;
    } else {
        const float fa = to_float(a), fb = to_float(b);
        return bits_of(a) == bits_of(b) || (std::isnan(fa) && std::isnan(fb));
    }
}

// ---- the families as the tests see them
// The positions of wave w's share of a K tile, in the order its accumulators
// receive them: the matrix steps in turn, inside a step the k values that lane
// quarter q supplies, quarters in turn.
constexpr int kNtStep[4] = {0, 4, 32, 36};

// 16-bit: K tile 128, steps of 16 (four k per quarter), two per tile.
struct B16 {
    static constexpr const char* prefix = "b16";
    static constexpr int ktile = 128;
    static std::vector<int> wave_order(bool nt, bool /*tf32*/, int w) {
        std::vector<int> o;
        for (int h = 0; h < 2; ++h)
            for (int q = 0; q < 4; ++q)
                for (int j = 0; j < 4; ++j) o.push_back(nt ? 64 * h + 8 * w + q + kNtStep[j] : 32 * w + 8 * q + 4 * h + j);
        return o;
    }
    static zqblas::unaligned::ChooserFamily chooser(tovaDataType_t a, tovaDataType_t c, bool batched) {
        return zqblas::unaligned::b16_family(a, c, batched);
    }
    template <class TCompute>
    static zqblasComputeType_t compute(bool) {
        return std::is_same_v<TCompute, __half> ? ZQBLAS_COMPUTE_16F : ZQBLAS_COMPUTE_32F;
    }
};

// Single precision: K tile 64, four calls of one k per quarter (call i gives
// the lane's i-th position), or with tf32 two calls of two (call i pairs the
// lane's positions 2i and 2i + 1).
struct B32 {
    static constexpr const char* prefix = "b32";
    static constexpr int ktile = 64;
    static std::vector<int> wave_order(bool nt, bool tf32, int w) {
        auto lane_position = [&](int q, int i) { return nt ? 8 * w + q + kNtStep[i] : 16 * w + 4 * q + i; };
        std::vector<int> o;
        if (tf32) {
            for (int i = 0; i < 2; ++i)
                for (int q = 0; q < 4; ++q)
                    for (int j = 0; j < 2; ++j) o.push_back(lane_position(q, 2 * i + j));
        } else {
            for (int i = 0; i < 4; ++i)
                for (int q = 0; q < 4; ++q) o.push_back(lane_position(q, i));
        }
        return o;
    }
    static zqblas::unaligned::ChooserFamily chooser(tovaDataType_t, tovaDataType_t, bool batched) {
        return zqblas::unaligned::b32_family(batched);
    }
    template <class TCompute>
    static zqblasComputeType_t compute(bool tf32) {
        return tf32 ? ZQBLAS_COMPUTE_32F_FAST_TF32 : ZQBLAS_COMPUTE_32F;
    }
};

// int8: K tile 256; sums of integers, whose order does not matter.
struct B8 {
    static constexpr const char* prefix = "b8";
    static constexpr int ktile = 256;
    static zqblas::unaligned::ChooserFamily chooser(tovaDataType_t, tovaDataType_t c, bool batched) {
        return zqblas::unaligned::b8_family(c, batched);
    }
    template <class TCompute>
    static zqblasComputeType_t compute(bool) {
        return std::is_same_v<TCompute, int> ? ZQBLAS_COMPUTE_32I : ZQBLAS_COMPUTE_32F;
    }
};

// The tf32 operand: a finite value's bit pattern plus 0x1000, low 13 bits
// cleared; infinities and NaNs unchanged.
inline float tf32(float v) {
    if (!std::isfinite(v)) return v;
    return zq::bits_float((zq::float_bits(v) + 0x1000u) & 0xFFFFE000u);
}

inline int32_t wrap(long long v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// One problem of D = alpha * op(A) * op(B) + beta * C.
struct Problem {
    zqblasOperation_t opA = ZQBLAS_OP_N, opB = ZQBLAS_OP_N;
    int m = 1, n = 1, k = 1;
    int batch = 1;
    int slices = 1, kslice = 0;  // strided split of k into `slices` slabs of D
    int pad = 0;                 // extra rows in every leading dimension
    long long offset = 0;        // element offset of every matrix
    bool sharedA = false;        // strided batch with StrideA 0
    bool betaZero = false;       // beta = -0: C holds NaN (or is null) and is never read
    bool nullC = false;
    bool inPlace = false;        // C and D are one matrix
    bool alphaZeroInf = false;   // alpha = 0 and A(0, 0) = infinity
    int swizzle = 0, swap = 0;   // block order of a launch by name (the grid follows it)
    bool tf32 = false;           // single precision: compute type ZQBLAS_COMPUTE_32F_FAST_TF32
    int int_alpha = 3, int_beta = -2;
    int constant = 0;            // int8: every element of A and B this value but A(0, 0) = B(0, 0) = 1 (0: random)
};

// Operands in host memory: matrices of rows x cols, leading dimension ld,
// `stride` elements apart after `offset`, poison in every gap; a gap of four
// elements keeps every matrix as aligned as the first.
template <class T>
struct Matrix : refgemm_test::Operand<T> {
    Matrix(int r, int c, int pad, long long off, int count) : refgemm_test::Operand<T>(r, c, pad, off, 0) {
        this->stride = static_cast<long long>(this->ld) * c + 4;
        this->data.assign(static_cast<size_t>(off + this->stride * count), refgemm_test::poison<T>());
    }
};

// How a kernel is reached: through the family's chooser, or by name through the
// launch map (the adapter of that name).
struct Route {
    std::string name;  // empty: the chooser picks
};

template <class Fam, class Cfg>
class Case {
public:
    using TA = typename Cfg::TA;
    using TC = typename Cfg::TC;
    using TCompute = typename Cfg::TCompute;

    Case(const Problem& p, std::mt19937& rng)
        : p_(p),
          A_(transposed(p.opA) ? p.k : p.m, transposed(p.opA) ? p.m : p.k, p.pad, p.offset, matrices(p.sharedA)),
          B_(transposed(p.opB) ? p.n : p.k, transposed(p.opB) ? p.k : p.n, p.pad, p.offset, matrices(false)),
          C_(p.m, p.n, p.pad, p.offset, outputs()),
          D_(p.m, p.n, p.pad, p.offset, outputs()) {
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::uniform_int_distribution<int> scale(-6, 6), i8(-128, 127), i32(-1000, 1000);
        // Values over several binades, so that another order of the sums shows.
        auto value = [&] {
            if constexpr (std::is_integral_v<TA>) return static_cast<float>(p.constant ? p.constant : i8(rng));
            else return std::ldexp(u(rng), scale(rng));
        };
        auto output = [&] {
            if constexpr (std::is_integral_v<TC>) return static_cast<float>(i32(rng));
            else return std::ldexp(u(rng), scale(rng));
        };
        for (int s = 0; s < matrices(false); ++s) {
            if (s < matrices(p.sharedA))
                for (int j = 0; j < A_.cols; ++j)
                    for (int i = 0; i < A_.rows; ++i) A_.at(s, i, j) = from_float<TA>(value());
            for (int j = 0; j < B_.cols; ++j)
                for (int i = 0; i < B_.rows; ++i) B_.at(s, i, j) = from_float<TA>(value());
        }
        for (int s = 0; s < outputs(); ++s)
            for (int j = 0; j < p.n; ++j)
                for (int i = 0; i < p.m; ++i) C_.at(s, i, j) = from_float<TC>(output());
        if (p.constant && p.m > 0 && p.n > 0 && p.k > 0)  // an odd product in D(0, 0)
            A_.at(0, 0, 0) = B_.at(0, 0, 0) = from_float<TA>(1.0f);
        if (p.alphaZeroInf && p.m > 0 && p.k > 0) A_.at(0, 0, 0) = from_float<TA>(INFINITY);
        if (p.betaZero) C_.data.assign(C_.data.size(), refgemm_test::poison<TC>());
        if constexpr (std::is_integral_v<TCompute>) {
            alpha_ = p.int_alpha, beta_ = p.betaZero ? 0 : p.int_beta;
        } else {
            alpha_ = from_scalar(p.alphaZeroInf ? 0.0f : 1.25f);
            beta_ = from_scalar(p.betaZero ? -0.0f : -0.75f);
        }
        D_.data = C_.data;
        if (!p.inPlace)
            for (auto& v : D_.data) v = from_float<TC>(42.0f);
    }

    const Problem& problem() const { return p_; }

    // Runs the problem, strided or with pointer arrays, and returns the whole
    // output memory.
    template <bool Batched>
    std::vector<TC> run(const Route& route) const {
        zqStream_t stream = nullptr;
        EXPECT_EQ(zqStreamCreate(&stream), zqSuccess);
        auto dA = to_device(A_.data), dB = to_device(B_.data), dC = to_device(C_.data), dD = to_device(D_.data);
        const TA* a = dA->template as<TA>();
        const TA* b = dB->template as<TA>();
        TC* d = dD->template as<TC>();
        const TC* c = p_.inPlace ? d : (p_.nullC ? nullptr : dC->template as<TC>());
        std::unique_ptr<DeviceBuffer> arrays[4];
        const void *pa = a, *pb = b, *pc = c;
        void* pd = d;
        if constexpr (Batched) {
            // Entry z of each array: matrix z, the matrices stored in reverse order.
            std::vector<const void*> ea(p_.batch), eb(p_.batch), ec(p_.batch), ed(p_.batch);
            for (int z = 0; z < p_.batch; ++z) {
                const int s = p_.batch - 1 - z;
                ea[z] = a + s * A_.stride, eb[z] = b + s * B_.stride;
                ec[z] = c ? c + s * C_.stride : nullptr, ed[z] = d + s * D_.stride;
            }
            arrays[0] = to_device(ea), arrays[1] = to_device(eb), arrays[2] = to_device(ec), arrays[3] = to_device(ed);
            pa = arrays[0]->template as<void>(), pb = arrays[1]->template as<void>();
            pc = arrays[2]->template as<void>(), pd = arrays[3]->template as<void>();
        }
        launch(Batched, route, stream, pa, pb, pc, pd);
        EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess);
        std::vector<TC> out(D_.data.size());
        dD->download(out.data(), out.size() * sizeof(TC));
        EXPECT_EQ(zqStreamDestroy(stream), zqSuccess);
        return out;
    }

    // ---- the host model: the kernels' order of operations
    float opA(int slot, int i, int kk) const {
        const float v = to_float(transposed(p_.opA) ? A_.at(slot, kk, i) : A_.at(slot, i, kk));
        return p_.tf32 ? tf32(v) : v;
    }
    float opB(int slot, int kk, int j) const {
        const float v = to_float(transposed(p_.opB) ? B_.at(slot, j, kk) : B_.at(slot, kk, j));
        return p_.tf32 ? tf32(v) : v;
    }

    // The sum of element (i, j) over k values k0 .. k0 + kc - 1 of matrices
    // `sa` of A and `sb` of B: each wave's chain of fused multiply-adds over
    // its positions of every K tile, zeros past the k count, then the waves'
    // partial sums as (P0 + P2) + (P1 + P3).
    float model_sum(int sa, int sb, int i, int j, int k0, int kc) const {
        const bool nt = p_.opA == ZQBLAS_OP_N && p_.opB != ZQBLAS_OP_N;
        const int tiles = std::max(1, (kc + Fam::ktile - 1) / Fam::ktile);
        float part[4];
        for (int w = 0; w < 4; ++w) {
            float acc = 0.0f;
            if (orders_[w].empty()) orders_[w] = Fam::wave_order(nt, p_.tf32, w);
            for (int t = 0; t < tiles; ++t)
                for (int position : orders_[w]) {
                    const int kk = Fam::ktile * t + position;
                    const bool in = kk < kc;
                    acc = std::fmaf(in ? opA(sa, i, k0 + kk) : 0.0f, in ? opB(sb, k0 + kk, j) : 0.0f, acc);
                }
            part[w] = acc;
        }
        return (part[0] + part[2]) + (part[1] + part[3]);
    }

    // The int8 sum, exact, wrapped to 32 bits.
    int32_t model_int_sum(int sa, int sb, int i, int j, int k0, int kc) const {
        long long sum = 0;
        for (int kk = 0; kk < kc; ++kk)
            sum += static_cast<long long>(opA(sa, i, k0 + kk)) * static_cast<long long>(opB(sb, k0 + kk, j));
        return wrap(sum);
    }

    TC model_element(int s, int sa, int sb, int i, int j, int k0, int kc) const {
        const bool scaled_c = !p_.betaZero && p_.slices == 1;  // split-k launches pass beta 0
        if constexpr (std::is_same_v<TCompute, int>) {
            long long value = static_cast<long long>(alpha_) * model_int_sum(sa, sb, i, j, k0, kc);
            if (scaled_c) value += static_cast<long long>(beta_) * C_.at(s, i, j);
            return wrap(value);
        } else {
            float sum;
            if constexpr (std::is_integral_v<TA>) sum = static_cast<float>(model_int_sum(sa, sb, i, j, k0, kc));
            else sum = model_sum(sa, sb, i, j, k0, kc);
            float value = to_float(alpha_) * sum;
            if (scaled_c) {
                const float c = to_float(beta_) * to_float(C_.at(s, i, j));
                value = value + c;
            }
            return from_float<TC>(value);
        }
    }

    // The output memory as the kernels leave it, bit for bit; rows are written in
    // whole groups of v.
    std::vector<TC> model(bool batched, int v = 1) const {
        std::vector<TC> out = D_.data;
        const int rows = p_.m / v * v;
        for (int z = 0; z < outputs(); ++z) {
            const int s = batched ? p_.batch - 1 - z : z;
            const int sa = p_.sharedA || p_.slices > 1 ? 0 : s, sb = p_.slices > 1 ? 0 : s;
            const int k0 = p_.slices > 1 ? z * p_.kslice : 0;
            const int kc = p_.slices > 1 ? std::min(p_.k - k0, p_.kslice) : p_.k;
            for (int j = 0; j < p_.n; ++j)
                for (int i = 0; i < rows; ++i)
                    out[D_.offset + s * D_.stride + i + static_cast<long long>(j) * D_.ld] =
                        model_element(s, sa, sb, i, j, k0, kc);
        }
        return out;
    }

    // Independent check of the model: exact products in double, bounded by the
    // rounding of each wave's chain (a quarter of the padded k), the sum of the
    // four, the scaling and the final narrowing.
    void expect_model_near_reference(const std::vector<TC>& model) const {
        const int kp = std::max(1, (p_.k + Fam::ktile - 1) / Fam::ktile) * Fam::ktile / 4 + 5;
        const double u = 0x1p-24, u_out = std::is_same_v<TC, float> ? 0.0 : std::is_same_v<TC, __half> ? 0x1p-11
                                                                                                    : 0x1p-8;
        const double al = to_float(alpha_), be = to_float(beta_);
        for (int j = 0; j < p_.n; ++j)
            for (int i = 0; i < p_.m; ++i) {
                double sum = 0, mag = 0;
                for (int kk = 0; kk < p_.k; ++kk) {
                    sum += double(opA(0, i, kk)) * opB(0, kk, j);
                    mag += std::abs(double(opA(0, i, kk)) * opB(0, kk, j));
                }
                double ref = al * sum;
                mag = std::abs(al) * mag;
                if (!p_.betaZero) {
                    ref += be * to_float(C_.at(0, i, j));
                    mag += std::abs(be * to_float(C_.at(0, i, j)));
                }
                const double got = to_float(model[D_.offset + i + static_cast<long long>(j) * D_.ld]);
                ASSERT_LE(std::abs(got - ref), kp * u * mag + u_out * std::abs(ref) + 1e-30)
                    << "(" << i << ", " << j << ")";
            }
    }

private:
    // Matrices of A (one when shared) and of B; k slices split one problem.
    int matrices(bool shared) const { return shared || p_.slices > 1 ? 1 : p_.batch; }
    int outputs() const { return p_.slices > 1 ? p_.slices : p_.batch; }

    static TCompute from_scalar(float v) { return from_float<TCompute>(v); }

    void launch(bool batched, const Route& route, zqStream_t stream, const void* a, const void* b, const void* c,
                void* d) const {
        const long long sa = p_.sharedA ? 0 : A_.stride;
        const int splitk = p_.slices > 1 ? p_.slices : 1;
        const zqblasComputeType_t compute = Fam::template compute<TCompute>(p_.tf32);
        zqblas::launch::GemmLaunchParams params;
        params.A = a, params.B = b, params.C = c, params.D = d;
        params.M = p_.m, params.N = p_.n, params.K = p_.k;
        params.Lda = A_.ld, params.Ldb = B_.ld, params.Ldc = C_.ld, params.Ldd = D_.ld;
        params.OffsetA = A_.offset, params.OffsetB = B_.offset, params.OffsetC = C_.offset, params.OffsetD = D_.offset;
        params.StrideA = sa, params.StrideB = B_.stride, params.StrideC = C_.stride, params.StrideD = D_.stride;
        if (batched) params.StrideA = params.StrideB = params.StrideC = params.StrideD = -77;  // not read
        params.Kslice = p_.kslice;
        params.SwizzleLogTile = p_.swizzle, params.SwapBidxy = p_.swap;
        params.Alpha = &alpha_, params.Beta = &beta_;
        if (route.name.empty()) {
            const zqblas::unaligned::ChooserCall call{stream, p_.opA, p_.opB, p_.batch, compute, splitk, params};
            zqblas::unaligned::run_chooser(
                call, Fam::chooser(zqblaslt::types::code_of<TA>, zqblaslt::types::code_of<TC>, batched));
            return;
        }
        zqblas::launch::GemmKernelDescParams desc(
            route.name, batched, zqblaslt::types::code_of<TA>, zqblaslt::types::code_of<TC>, compute,
            splitk > 1 ? ZQBLASLT_SPLITK_REDUCTION : ZQBLASLT_SPLITK_NONE, ZQBLASLT_EPILOGUE_DEFAULT);
        // Tiles along the grid's x dimension in groups of 2^swizzle, rows first
        // unless swapped.
        const unsigned rows = (p_.m + 63) / 64, cols = (p_.n + 63) / 64, group = 1u << p_.swizzle;
        const unsigned x = p_.swap ? cols : rows, y = p_.swap ? rows : cols;
        const dim3 grid(x * group, (y + group - 1) / group, splitk > 1 ? splitk : p_.batch);
        zqblas::launch::KernelLaunchManager::launch_cpp_kernel(zqblas::launch::KernelLaunchManager::q100_cpp_gemm_launch_map,
                                                               desc, grid, dim3(256), 0, stream, params);
    }

    Problem p_;
    Matrix<TA> A_, B_;
    Matrix<TC> C_, D_;
    TCompute alpha_{}, beta_{};
    mutable std::vector<int> orders_[4];  // each wave's positions, made on first use
};

// The first element of the output memory that differs from the model.
template <class T>
::testing::AssertionResult same_memory(const std::vector<T>& got, const std::vector<T>& want) {
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (size_t e = 0; e < got.size(); ++e)
        if (!same(got[e], want[e]))
            return ::testing::AssertionFailure() << "element " << e << ": " << to_float(got[e]) << " (0x" << std::hex
                                                 << bits_of(got[e]) << "), model " << to_float(want[e]) << " (0x"
                                                 << bits_of(want[e]) << ")";
    return ::testing::AssertionSuccess();
}

inline std::string describe(const Problem& p) {
    const char ops[] = "NTC";
    return std::string(1, ops[p.opA]) + ops[p.opB] + " m=" + std::to_string(p.m) + " n=" + std::to_string(p.n) +
           " k=" + std::to_string(p.k) + " batch=" + std::to_string(p.batch) +
           (p.slices > 1 ? " slices=" + std::to_string(p.slices) + "x" + std::to_string(p.kslice) : "") +
           (p.betaZero ? " beta=0" : "") + (p.nullC ? " C=null" : "") + (p.inPlace ? " in-place" : "") +
           (p.sharedA ? " strideA=0" : "") + (p.alphaZeroInf ? " alpha=0,inf" : "") + (p.tf32 ? " tf32" : "");
}

// The 1m1n1k kernel of a family and transposition.
template <class Fam>
std::string name_1m1n1k(zqblasOperation_t a, zqblasOperation_t b) {
    const char* tags[] = {"nn", "nt", "tn", "tt"};
    return std::string(Fam::prefix) + "_" + tags[(transposed(a) ? 2 : 0) + (transposed(b) ? 1 : 0)] + "_64x64x" +
           std::to_string(Fam::ktile) + "_256t_1m1n1k_unalign_gemm";
}

// One problem through the widest kernel the chooser picks and through the
// 1m1n1k kernel, strided and (whole products without a shared A) with pointer
// arrays, each against the model.
template <class Fam, class Cfg>
void check(const Problem& p, std::mt19937& rng) {
    SCOPED_TRACE(describe(p));
    const Case<Fam, Cfg> c(p, rng);
    const auto model = c.model(false);
    EXPECT_TRUE(same_memory(c.template run<false>(Route{}), model)) << "strided, widest";
    EXPECT_TRUE(same_memory(c.template run<false>(Route{name_1m1n1k<Fam>(p.opA, p.opB)}), model))
        << "strided, 1m1n1k";
    if (p.slices == 1 && !p.sharedA) {
        const auto model_arrays = c.model(true);
        EXPECT_TRUE(same_memory(c.template run<true>(Route{}), model_arrays)) << "arrays, widest";
        EXPECT_TRUE(same_memory(c.template run<true>(Route{name_1m1n1k<Fam>(p.opA, p.opB)}), model_arrays))
            << "arrays, 1m1n1k";
    }
}

// Every kernel name of the family in the launch map, launched by name on a
// problem of its transposition whose sizes and leading dimensions every width
// divides, strided and with pointer arrays, against the model: a name stored
// with another pair's adapter, or an adapter that launches another pair's
// instance, shows. Returns how many names ran.
template <class Fam, class Cfg>
int check_every_name(int size) {
    std::mt19937 rng(7);
    int ran = 0;
    for (const char* tag : {"nn", "nt", "tn", "tt"}) {
        Problem p;
        p.opA = tag[0] == 'n' ? ZQBLAS_OP_N : ZQBLAS_OP_T, p.opB = tag[1] == 'n' ? ZQBLAS_OP_N : ZQBLAS_OP_T;
        p.m = p.n = p.k = size;
        SCOPED_TRACE(describe(p));
        const Case<Fam, Cfg> c(p, rng);
        const auto strided = c.model(false), arrays = c.model(true);
        const std::string start = std::string(Fam::prefix) + "_" + tag + "_";
        for (const auto& entry : zqblas::launch::KernelLaunchManager::q100_cpp_gemm_launch_map) {
            const std::string& name = entry.first;
            if (name.rfind(start, 0) != 0 || name.find("_unalign_gemm") == std::string::npos) continue;
            EXPECT_TRUE(same_memory(c.template run<false>(Route{name}), strided)) << name << ", strided";
            EXPECT_TRUE(same_memory(c.template run<true>(Route{name}), arrays)) << name << ", arrays";
            ++ran;
        }
    }
    return ran;
}

// Sizes around the 64 x 64 tile and the K tile: each of `ms` for m, of `ns` for
// n (rotated) and each of `ks` for k at least once, every third problem a batch
// of two; leading dimensions are the sizes, so that the chooser takes the
// widest widths the sizes allow.
inline std::vector<Problem> shapes(zqblasOperation_t a, zqblasOperation_t b, const std::vector<int>& ks) {
    const int ms[] = {1, 63, 64, 65, 70, 72, 64, 72};
    std::vector<Problem> list;
    for (size_t s = 0; s < ks.size(); ++s) {
        Problem p;
        p.opA = a, p.opB = b, p.m = ms[s % 8], p.n = ms[(s + 5) % 8], p.k = ks[s];
        p.batch = s % 3 == 2 ? 2 : 1;
        list.push_back(p);
    }
    return list;
}

}  // namespace unaligned_test
