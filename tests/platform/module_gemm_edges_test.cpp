// Edges of the GEMM module kernels' arithmetic: the tf32 rounding of the
// operands, int8 extremes and wrap-around in every tile position, the single
// rounding into half and bf16 (ties, overflow), empty dimensions, operands
// converted over several k panels, and two streams computing at once.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "module_gemm_reference.h"
#include "module_gemm_support.h"

namespace {

using namespace gemmtest;

// A column-major matrix in device memory holding the given values (ld = rows).
std::unique_ptr<Matrices> matrix(T t, int rows, int cols, const std::vector<Value>& values) {
    auto m = std::make_unique<Matrices>(t, rows, cols, rows, 0, 0, 1, false);
    size_t next = 0;
    m->fill([&] { return next < values.size() ? values[next++] : Value(0); });
    return m;
}

zqrec::GemmRecordHead plainHead(const Matrices& a, const Matrices& b, const Matrices& c, const Matrices& d, int m,
                                int n, int k) {
    zqrec::GemmRecordHead h;
    h.A = a.field();
    h.B = b.field();
    h.C = c.field();
    h.D = d.field();
    h.m = m;
    h.n = n;
    h.k = k;
    h.lda = int32_t(std::max<int64_t>(1, a.ld()));
    h.ldb = int32_t(std::max<int64_t>(1, b.ld()));
    h.ldc = int32_t(std::max<int64_t>(1, c.ld()));
    h.ldd = int32_t(std::max<int64_t>(1, d.ld()));
    return h;
}

// D (1 x 1) of A (1 x 1) times B (1 x 1) with alpha 1 and beta 0.
Value single(const std::string& name, T a, T out, Scalar s, Value x, Value y) {
    auto A = matrix(a, 1, 1, {x}), B = matrix(a, 1, 1, {y}), D = matrix(out, 1, 1, {});
    EXPECT_EQ(launch(kernel(name), 1, record(s, plainHead(*A, *B, *D, *D, 1, 1, 1), 1.0, 0.0, false)), zqSuccess);
    EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
    D->download();
    return D->at(0, 0, 0);
}

// tf32 names round every element of A and B first (ties away from zero, the
// largest finite values to infinity); sgemm names do not.
TEST(GemmEdges, Tf32RoundingOfTheOperandsIsVisible) {
    const std::string tf32 = "zqblas__Zqk_tf32gemm_full_1m1n1k_xt_256NN256x96";
    const std::string sgemm = "zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN64x32";
    const double tie = 1 + 0x1p-11;
    EXPECT_EQ(single(tf32, T::F32, T::F32, Scalar::Float, tie, 1.0).real(), 1 + 0x1p-10);
    EXPECT_EQ(single(tf32, T::F32, T::F32, Scalar::Float, -tie, 1.0).real(), -1 - 0x1p-10);
    EXPECT_EQ(single(tf32, T::F32, T::F32, Scalar::Float, 1 + 0x1p-12, 1.0).real(), 1.0);
    EXPECT_EQ(single(sgemm, T::F32, T::F32, Scalar::Float, tie, 1.0).real(), tie);
    EXPECT_EQ(single(tf32, T::F32, T::F32, Scalar::Float, FLT_MAX, 1.0).real(), INFINITY);
    EXPECT_TRUE(std::isnan(single(tf32, T::F32, T::F32, Scalar::Float, std::nan(""), 1.0).real()));
    // Both parts of complex operands.
    const std::string ctf32 = "zqblas__Zqk_cgemm_full_1m1n1k_xt_fp32c_fp32c_tf32_sb_nn_1_256_128x32_0";
    EXPECT_EQ(single(ctf32, T::C32, T::C32, Scalar::Float2, {tie, -tie}, 1.0), Value(1 + 0x1p-10, -1 - 0x1p-10));
}

// int8 sums are exact with two's-complement wrap-around in int32, also past
// 2^31 and in alpha * sum + beta * c.
TEST(GemmEdges, Int8SumsAreExactAndWrapAround) {
    constexpr int kK = 140000;  // 128 * 128 * kK passes 2^31
    const std::string i32 = "zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_nn_i8_i32_i32_sb_1_0";
    const std::string f32 = "zqblas__Zqk_i8gemm_nn_256x128x128_4m1n8k_256t_i8_fp32_fp32_sb_1_0";
    std::vector<Value> a(2 * kK), b(kK * 2);
    for (int k = 0; k < kK; ++k) {
        a[size_t(2 * k)] = -128;                // row 0: -128
        a[size_t(2 * k + 1)] = k % 3 ? 127 : -128;  // row 1: mixed extremes
        b[size_t(k)] = -128;                    // column 0
        b[size_t(kK + k)] = k % 5 ? 127 : -1;   // column 1
    }
    auto A = matrix(T::I8, 2, kK, a), B = matrix(T::I8, kK, 2, b);
    for (const bool toFloat : {false, true}) {
        SCOPED_TRACE(toFloat ? f32 : i32);
        const T out = toFloat ? T::F32 : T::I32;
        auto C = matrix(out, 2, 2, {5, -7, 1 << 20, 3});
        auto D = matrix(out, 2, 2, {});
        const int32_t alpha = (1 << 20) + 1, beta = (1 << 30) + 3;
        const auto h = plainHead(*A, *B, *C, *D, 2, 2, kK);
        ASSERT_EQ(launch(kernel(toFloat ? f32 : i32), 1,
                         toFloat ? record(Scalar::Float, h, 1.0, -1.0, false)
                                 : record(Scalar::Int32, h, double(alpha), double(beta), false)),
                  zqSuccess);
        ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
        D->download();
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const int64_t sum = referenceSum(*A, *B, 'n', 'n', false, 0, 0, i, j, 0, kK).intAcc;
                const int64_t c = int64_t(C->at(0, i, j).real());
                if (toFloat)  // the int32 sum, converted to float, then alpha * x + beta * c in float
                    EXPECT_EQ(D->at(0, i, j).real(), double(float(float(wrap(sum)) - float(c)))) << i << "," << j;
                else
                    EXPECT_EQ(D->at(0, i, j).real(), wrap(int64_t(alpha) * wrap(sum) + int64_t(beta) * c))
                        << i << "," << j;
            }
    }
}

// Every row and column of the int8 tiles at the extremes: rows and columns of
// all -128 and of alternating signs (-128, 127, ...), k = 2^17 (the all -128
// sums reach 2^31 and wrap); m and n reach past one tile.
TEST(GemmEdges, Int8ExtremesWrapInEveryTilePosition) {
#if defined(__SANITIZE_THREAD__)
    // Exact integer arithmetic on one stream, checked by the other builds; every
    // access instrumented, its 2^17-deep sums outlast the test's time-out.
    GTEST_SKIP() << "too long under ThreadSanitizer";
#endif
    constexpr int m = 35, n = 14, kK = 1 << 17;
    const std::string name = "zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_nn_i8_i32_i32_sb_1_0";
    auto element = [](int line, int k) { return line % 3 == 0 || k % 2 == 0 ? -128 : 127; };
    std::vector<Value> a(size_t(m) * kK), b(size_t(kK) * n);
    for (int k = 0; k < kK; ++k) {
        for (int i = 0; i < m; ++i) a[size_t(k) * m + i] = element(i, k);
        for (int j = 0; j < n; ++j) b[size_t(j) * kK + k] = element(j + 1, k);
    }
    auto A = matrix(T::I8, m, kK, a), B = matrix(T::I8, kK, n, b), D = matrix(T::I32, m, n, {});
    ASSERT_EQ(launch(kernel(name), 1, record(Scalar::Int32, plainHead(*A, *B, *D, *D, m, n, kK), 1.0, 0.0, false)),
              zqSuccess);
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    D->download();
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            int64_t sum = 0;
            for (int k = 0; k < kK; ++k) sum += int64_t(element(i, k)) * element(j + 1, k);
            EXPECT_EQ(D->at(0, i, j).real(), wrap(sum)) << i << "," << j;
        }
}

// 16-bit D gets one rounding of the float result: half to nearest even with
// overflow to infinity, bf16 by (b + 0x7FFF + ((b >> 16) & 1)) >> 16.
TEST(GemmEdges, SixteenBitResultsRoundOnce) {
    struct Sum2 {
        double x, y;    // D(0, j) = 1 * x + 1 * y, exact in float
        uint16_t bits;  // expected D
    };
    struct Row {
        const char* name;
        T type;
        Scalar scalar;
        std::vector<Sum2> sums;
    };
    const std::vector<Sum2> halfSums = {{1, 0x1p-11, 0x3C00}, {1, 3 * 0x1p-11, 0x3C02}, {1, 5 * 0x1p-12, 0x3C01},
                                        {65504, 15, 0x7BFF},  {65504, 16, 0x7C00},      {65504, 8, 0x7BFF},
                                        {-65504, -16, 0xFC00}};
    const std::vector<Row> rows = {
        {"zqblas__Zqk_hgemm_full_1m1n1k_256t_256_256x96_NN_HS", T::F16, Scalar::Float, halfSums},
        {"zqblas__Zqk_hgemm_full_1m1n1k_256t_256_256x96_NN_HH", T::F16, Scalar::Half, halfSums},
        {"zqblas__Zqk_bf16gemm_nn_128x128x128_4m1n8k_256t_bf16_bf16_fp32_sb_1_0",
         T::BF16,
         Scalar::Float,
         {{1, 0x1p-8, 0x3F80},
          {1, 3 * 0x1p-8, 0x3F82},
          {0x1.fep127, 0x1p119, 0x7F80},  // halfway past the largest value, to even: infinity
          {0x1.fep127, 0x1p118, 0x7F7F},
          {-0x1.fep127, -0x1p119, 0xFF80}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Value> b;
        for (const Sum2& s : row.sums) {
            b.push_back(s.x);
            b.push_back(s.y);
        }
        const int n = int(row.sums.size());
        auto A = matrix(row.type, 1, 2, {1.0, 1.0}), B = matrix(row.type, 2, n, b);
        auto D = matrix(row.type, 1, n, {});
        ASSERT_EQ(launch(kernel(row.name), 1, record(row.scalar, plainHead(*A, *B, *D, *D, 1, n, 2), 1.0, 0.0, false)),
                  zqSuccess);
        ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
        D->download();
        for (int j = 0; j < n; ++j) {
            uint16_t bits;
            std::memcpy(&bits, D->element(0, 0, j), 2);
            EXPECT_EQ(bits, row.sums[size_t(j)].bits) << row.sums[size_t(j)].x << " + " << row.sums[size_t(j)].y;
        }
    }
}

// M or N of 0 or less writes nothing; K of 0 or less gives D = beta * C
// (zeros for beta 0, whatever C holds).
TEST(GemmEdges, EmptyDimensions) {
    const std::string name = "zqblas__Zqk_hgemm_full_1m1n1k_256t_256_256x96_NN_HS";
    auto A = matrix(T::F16, 4, 4, std::vector<Value>(16, 1.0)), B = matrix(T::F16, 4, 4, std::vector<Value>(16, 1.0));
    struct Case {
        int m, n, k;
        double beta;
        double expected;  // every element of D; NaN: D untouched
    };
    for (const Case& c : {Case{0, 4, 4, 1, NAN}, Case{4, -1, 4, 1, NAN}, Case{-3, 0, 4, 1, NAN},
                          Case{4, 4, 0, 0, 0.0}, Case{4, 4, -2, -1.5, -3.0}, Case{4, 4, 0, 0.5, 1.0}}) {
        SCOPED_TRACE(std::to_string(c.m) + " x " + std::to_string(c.n) + " x " + std::to_string(c.k));
        auto C = matrix(T::F16, 4, 4, std::vector<Value>(16, c.beta == 0 ? nanOf(T::F16) : Value(2.0)));
        auto D = matrix(T::F16, 4, 4, std::vector<Value>(16, 9.0));
        const auto before = D->bytes();
        auto h = plainHead(*A, *B, *C, *D, c.m, c.n, c.k);
        h.lda = h.ldb = h.ldc = h.ldd = 4;
        ASSERT_EQ(launch(kernel(name), 1, record(Scalar::Float, h, 1.0, c.beta, false)), zqSuccess);
        ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
        D->download();
        if (std::isnan(c.expected)) {
            EXPECT_EQ(D->bytes(), before);
            continue;
        }
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) EXPECT_EQ(D->at(0, i, j).real(), c.expected) << i << "," << j;
    }
}

// What a launch does not read may be null: C (and its pointer array) when
// beta is zero, A and B (and their pointer arrays) when K is 0.
TEST(GemmEdges, UnreadOperandsMayBeNull) {
    constexpr int m = 3, n = 2, k = 4, batch = 2;
    struct Case {
        const char* label;
        bool pointers;
        bool nullC;   // beta 0 and a null C
        bool nullAB;  // K 0 and null A and B
    };
    std::mt19937 rng(5);
    for (const Case& c : {Case{"pointer arrays, beta 0, null C", true, true, false},
                          Case{"pointer arrays, K 0, null A and B", true, false, true},
                          Case{"strided, K 0, null A and B", false, false, true}}) {
        SCOPED_TRACE(c.label);
        const std::string name =
            std::string("zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN64x32") + (c.pointers ? "_Batched" : "");
        Matrices A(T::F32, m, k, m, 0, m * k, batch, c.pointers), B(T::F32, k, n, k, 0, k * n, batch, c.pointers);
        Matrices C(T::F32, m, n, m, 0, m * n, batch, c.pointers), D(T::F32, m, n, m, 0, m * n, batch, c.pointers);
        for (Matrices* x : {&A, &B, &C, &D}) x->fill([&] { return randomValue(T::F32, rng); });
        zqrec::GemmRecordHead h = plainHead(A, B, C, D, m, n, c.nullAB ? 0 : k);
        h.strideA = A.stride();
        h.strideB = B.stride();
        h.strideC = C.stride();
        h.strideD = D.stride();
        if (c.nullC) h.C = nullptr;
        if (c.nullAB) h.A = h.B = nullptr;
        const double beta = c.nullC ? 0.0 : -0.5;
        ASSERT_EQ(launch(kernel(name), batch, record(Scalar::Float, h, 2.0, beta, false)), zqSuccess);
        ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
        D.download();
        for (int z = 0; z < batch; ++z)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < m; ++i) {
                    const Sum s = referenceSum(A, B, 'n', 'n', false, z, z, i, j, 0, c.nullAB ? 0 : k);
                    const Value cv = c.nullC ? Value(0) : C.at(z, i, j);
                    EXPECT_TRUE(near(T::F32, false, D.at(z, i, j), 2.0 * s.acc + beta * cv, k, 2 * s.absSum,
                                     std::abs(beta * cv)))
                        << z << ": D(" << i << ", " << j << ")";
                }
    }
}

// Operands too large to widen at once are widened and multiplied by k panels
// whose float sums are added up.
TEST(GemmEdges, OperandsConvertedOverSeveralKPanels) {
    constexpr int m = 4096, n = 4, k = 2048;
    auto A = std::make_unique<Matrices>(T::FP8, k, m, k, 0, 0, 1, false);  // op T
    auto B = std::make_unique<Matrices>(T::FP8, k, n, k, 0, 0, 1, false);
    // fp8 bytes from a cheap generator (never the NaN pattern).
    uint32_t state = 12345;
    for (Matrices* x : {A.get(), B.get()}) {
        uint8_t* bytes = x->element(0, 0, 0);
        const int64_t count = int64_t(x == A.get() ? m : n) * k;
        for (int64_t e = 0; e < count; ++e) {
            state = state * 1664525u + 1013904223u;
            bytes[e] = uint8_t((state >> 16) & 0xB7u);
        }
        x->upload();
    }
    auto D = std::make_unique<Matrices>(T::F32, m, n, m, 0, 0, 1, false);
    D->fill([] { return 0.0; });
    ASSERT_EQ(launch(kernel("zqblas__Zqk_fp8gemm_tn_256x128x256_4m4n16k_512t_fp8_fp32_fp32_sb_1_0"), 1,
                     record(Scalar::Float, plainHead(*A, *B, *D, *D, m, n, k), 1.0, 0.0, false)),
              zqSuccess);
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    D->download();
    // The first and last rows and a sample of the others.
    int failures = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m && failures < 5; i += i < 8 || i > m - 8 ? 1 : 13) {
            const Sum s = referenceSum(*A, *B, 't', 'n', false, 0, 0, i, j, 0, k);
            const auto r = near(T::F32, false, D->at(0, i, j), s.acc, k, s.absSum, 0);
            if (!r) ++failures;
            EXPECT_TRUE(r) << "D(" << i << ", " << j << ")";
        }
}

// Launches on two streams at once both compute their own products.
TEST(GemmEdges, TwoStreamsComputeAtOnce) {
    constexpr int kSize = 160;
    struct Run {
        std::string name;
        T type;
        Scalar scalar;
        std::unique_ptr<Matrices> a, b, d;
        zqStream_t stream = nullptr;
    };
    std::mt19937 rng(3);
    std::vector<Run> runs;
    runs.push_back({"zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN64x32", T::F32, Scalar::Float, {}, {}, {}, nullptr});
    runs.push_back(
        {"zqblas__Zqk_hgemm_full_1m1n1k_256t_256_256x96_NN_HS", T::F16, Scalar::Float, {}, {}, {}, nullptr});
    for (Run& r : runs) {
        r.a = std::make_unique<Matrices>(r.type, kSize, kSize, kSize, 0, 0, 1, false);
        r.b = std::make_unique<Matrices>(r.type, kSize, kSize, kSize, 0, 0, 1, false);
        r.d = std::make_unique<Matrices>(r.type, kSize, kSize, kSize, 0, 0, 1, false);
        r.a->fill([&] { return randomValue(r.type, rng); });
        r.b->fill([&] { return randomValue(r.type, rng); });
        r.d->fill([] { return 0.0; });
        ASSERT_EQ(zqStreamCreate(&r.stream), zqSuccess);
    }
    // Several launches on each stream, queued from two threads at once.
    std::vector<std::thread> threads;
    for (Run& r : runs)
        threads.emplace_back([&r] {
            const auto h = plainHead(*r.a, *r.b, *r.d, *r.d, kSize, kSize, kSize);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(launch(kernel(r.name), 1, record(r.scalar, h, 1.0, 0.0, false), r.stream), zqSuccess);
        });
    for (auto& t : threads) t.join();
    for (Run& r : runs) {
        ASSERT_EQ(zqStreamSynchronize(r.stream), zqSuccess);
        EXPECT_EQ(zqStreamDestroy(r.stream), zqSuccess);
        r.d->download();
        for (int j = 0; j < kSize; j += 7)
            for (int i = 0; i < kSize; i += 5) {
                const Sum s = referenceSum(*r.a, *r.b, 'n', 'n', false, 0, 0, i, j, 0, kSize);
                EXPECT_TRUE(near(r.type, false, r.d->at(0, i, j), s.acc, kSize, s.absSum, 0)) << r.name;
            }
    }
}

}  // namespace
