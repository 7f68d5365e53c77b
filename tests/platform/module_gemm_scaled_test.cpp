// The block-scaled fp8 GEMM kernels of the module files: the four names, the
// 176-byte record, per-row and per-block factors of A over k blocks of 128 (the
// last one short), factors of B per column, batch members by grid z with the
// factors shared, beta zero leaving C unread, C as D, and empty dimensions.
// Results against the defining sum in double with a tolerance for float
// accumulation and the output's rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "module_gemm_support.h"
#include "zq_types.h"

namespace {

using namespace gemmtest;

// Each name is a "tn" kernel, which is why check() stores A as k x m and B as k x n. The two flags
// select one of four names.
std::string scaledName(bool perBlock, bool bf16)
{
    return std::string("zqblas__Zqk_scale_") + (perBlock ? "2D1D" : "1D1D") + "_f8gemm_tn_256x128x256_" +
           (perBlock ? "4m1n16k" : "4m4n16k") + "_512t_fp8_" + (bf16 ? "bf16" : "fp32") + "_fp32_sb_0";
}

struct Case {
    // perBlock gives A one factor per 128 rows of D and block of k; otherwise each row has its own
    // factor per block. bf16 selects the type of C and D.
    bool perBlock, bf16;
    int m, n, k, batch;
    float alpha, beta;
    bool inPlace = false;
};

// One launch of a case with random operands, factors and C; D compared with the
// defining sum.
void check(const Case& c)
{
    SCOPED_TRACE(testing::Message() << scaledName(c.perBlock, c.bf16) << " m " << c.m << " n " << c.n << " k " << c.k
                                    << " batch " << c.batch << " beta " << c.beta << (c.inPlace ? " in place" : ""));
    // Seeded from the sizes, so a case keeps its data when others are added or moved.
    std::mt19937 rng(c.m * 131 + c.n * 17 + c.k);
    // The factors are positive, which lets mag below be scaled by them without taking absolute
    // values.
    std::uniform_real_distribution<float> value(-4.0f, 4.0f), factor(0.25f, 2.0f);
    const int lda = c.k + 3, ldb = c.k + 1, ldc = c.m + 2, ldd = c.inPlace ? ldc : c.m + 5;
    const long long offA = 5, offB = 2, offC = 1, offD = c.inPlace ? offC : 3;
    const long long strideA = (long long)lda * c.m + 7, strideB = (long long)ldb * c.n + 4;
    const long long strideC = (long long)ldc * c.n + 1, strideD = c.inPlace ? strideC : (long long)ldd * c.n + 2;
    // blocks is k / 128 rounded up; blocks4 rounds that up to a multiple of 4 and is the row
    // length of the per-block factor table. k 700 gives 6 blocks and a row length of 8.
    const int blocks = (c.k + 127) / 128, blocks4 = 4 * ((blocks + 3) / 4);
    const size_t out = c.bf16 ? 2 : 4;

    std::vector<uint8_t> A(offA + strideA * c.batch), B(offB + strideB * c.batch);
    for (auto& x : A) x = zq::float_to_fp8(value(rng)).bits;
    for (auto& x : B) x = zq::float_to_fp8(value(rng)).bits;
    // With per-block factors, m 260 and k 700 need 3 * 8 = 24 entries for A. The sizes leave out
    // the batch because its members share the factors.
    std::vector<float> sA(c.perBlock ? ((c.m + 127) / 128) * blocks4 : blocks * c.m), sB(blocks * c.n);
    for (auto& x : sA) x = factor(rng);
    for (auto& x : sB) x = factor(rng);
    std::vector<uint8_t> C((offC + strideC * c.batch) * out);
    auto storeOut = [&](std::vector<uint8_t>& v, long long at, float x) {
        if (c.bf16) {
            const uint16_t b = zq::float_to_bf16(x).bits;
            std::memcpy(&v[at * 2], &b, 2);
        } else {
            std::memcpy(&v[at * 4], &x, 4);
        }
    };
    auto loadOut = [&](const std::vector<uint8_t>& v, long long at) {
        if (c.bf16) {
            uint16_t b;
            std::memcpy(&b, &v[at * 2], 2);
            return zq::bits_float(uint32_t(b) << 16);
        }
        float f;
        std::memcpy(&f, &v[at * 4], 4);
        return f;
    };
    for (long long i = 0; i < (long long)C.size() / (long long)out; ++i)
        storeOut(C, i, c.beta == 0 ? NAN : value(rng));  // beta zero: C must stay unread
    std::vector<uint8_t> D0((offD + strideD * c.batch) * out, 0x5A);

    DeviceBuffer dA(A), dB(B), dC(C), dD(D0);
    std::vector<uint8_t> sAb(sA.size() * 4), sBb(sB.size() * 4);
    std::memcpy(sAb.data(), sA.data(), sAb.size());
    std::memcpy(sBb.data(), sB.data(), sBb.size());
    DeviceBuffer dsA(sAb), dsB(sBb);

    zqrec::GemmFp8Record r;
    zqrec::GemmRecordHead& h = r.body.head;
    h.A = dA.get(), h.B = dB.get(), h.m = c.m, h.n = c.n, h.lda = lda, h.ldb = ldb, h.k = c.k;
    h.offsetA = offA, h.offsetB = offB, h.strideA = strideA, h.strideB = strideB;
    h.C = dC.get(), h.D = c.inPlace ? dC.get() : dD.get();
    h.offsetC = offC, h.offsetD = offD, h.strideC = strideC, h.strideD = strideD, h.ldc = ldc, h.ldd = ldd;
    // The expected sum has no term for bias, strideBias, swizzle_log_tile or is_swap, so they get
    // conspicuous values that could disturb the result if a kernel acted on them.
    r.body.bias = reinterpret_cast<const void*>(uintptr_t(0xDEAD0000BEEF0000ull));  // never read
    r.body.strideBias = -9;
    r.body.swizzle_log_tile = 3, r.body.is_swap = 1;
    r.body.alpha = c.alpha, r.body.beta = c.beta;
    r.scaleA = static_cast<const float*>(dsA.get()), r.scaleB = static_cast<const float*>(dsB.get());
    std::vector<uint8_t> bytes(sizeof r);
    std::memcpy(bytes.data(), &r, sizeof r);

    const zqFunction_t f = kernel(scaledName(c.perBlock, c.bf16));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(launch(f, unsigned(c.batch), bytes), zqSuccess);
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    const std::vector<uint8_t> result = c.inPlace ? dC.download() : dD.download();

    // u is the rounding unit of float accumulation. outUlp bounds the relative error of the
    // output's rounding: 2^-8 is the rounding unit of bf16 with its 8 significant bits.
    const double u = std::ldexp(1.0, -24), outUlp = c.bf16 ? std::ldexp(1.0, -8) : std::ldexp(1.0, -23);
    for (int z = 0; z < c.batch; ++z)
        for (int j = 0; j < c.n; ++j)
            for (int i = 0; i < c.m; ++i) {
                double s = 0, mag = 0;
                for (int kb = 0; kb < blocks; ++kb) {
                    // With per-block factors, k 300 has blocks4 = 4, so row 130 in block 2 takes
                    // entry 1 * 4 + 2 = 6. With per-row factors, m 20 puts row 3 of block 1 at 1 *
                    // 20 + 3 = 23.
                    const double fa = c.perBlock ? sA[(i / 128) * blocks4 + kb] : sA[kb * c.m + i];
                    const double fb = sB[kb * c.n + j];
                    double part = 0, partMag = 0;
                    // The upper limit cuts the last block short: for k 300, block 2 covers p 256
                    // to 299.
                    for (int p = kb * 128; p < std::min(c.k, kb * 128 + 128); ++p) {
                        const double a = zq::fp8_to_float(__tova_fp8_e4m3{A[offA + z * strideA + (long long)i * lda + p]});
                        const double b = zq::fp8_to_float(__tova_fp8_e4m3{B[offB + z * strideB + (long long)j * ldb + p]});
                        part += a * b;
                        partMag += std::fabs(a * b);
                    }
                    s += fa * fb * part;
                    mag += fa * fb * partMag;
                }
                const long long atC = offC + z * strideC + (long long)j * ldc + i;
                // Zero is used without reading C because 0 * NaN is NaN. In place, the host vector
                // C still holds the input, as the results were downloaded into another vector.
                const double cv = c.beta == 0 ? 0.0 : loadOut(C, atC);
                const double want = c.alpha * s + c.beta * cv;
                const double got = loadOut(result, offD + z * strideD + (long long)j * ldd + i);
                // The bound follows the sum of magnitudes, since terms of opposite sign may
                // cancel; the last term keeps it above zero when the others vanish.
                const double tol = 4 * (c.k + 4) * u * std::fabs(c.alpha) * mag + 4 * u * std::fabs(c.beta * cv) +
                                   outUlp * std::fabs(want) + 1e-30;
                ASSERT_NEAR(got, want, tol) << "z " << z << " (" << i << ", " << j << ")";
            }
    // Outside the m x n block of every member nothing is written.
    if (!c.inPlace) {
        // In-place runs are left out because their surroundings hold the initial C, not the 0x5A
        // pattern.
        for (int z = 0; z < c.batch; ++z)
            for (int i = c.m; i < ldd; ++i)
                ASSERT_EQ(result[(offD + z * strideD + i) * out], 0x5A) << "row " << i;
    }
}

TEST(GemmScaled, ProductsAgainstTheDefiningSum)
{
    // k 100 is one short block, 128 one full block, 129 a full block plus one entry, and 700 five
    // full blocks plus 60. m 132 and 260 end 4 rows into a new row block.
    const Case cases[] = {
        {false, false, 8, 12, 128, 1, 1.0f, 0.0f},
        {false, true, 20, 8, 200, 2, 0.5f, -1.5f},
        {true, false, 132, 4, 300, 1, -2.0f, 0.75f},
        {true, true, 260, 12, 700, 2, 1.25f, 0.0f},
        {false, false, 16, 16, 100, 2, 1.0f, 2.0f, true},
        {true, true, 136, 8, 129, 1, 0.5f, 1.0f, true},
    };
    for (const Case& c : cases) check(c);
}

// k 0: D = beta * C; m or n 0: nothing written; another byte count: refused.
TEST(GemmScaled, EmptyProblemsAndRecordSize)
{
    const float cv[4] = {1.5f, -2.0f, 3.0f, 0.25f};
    std::vector<uint8_t> C(sizeof cv);
    std::memcpy(C.data(), cv, sizeof cv);
    DeviceBuffer dC(C), dD(std::vector<uint8_t>(16, 0x11));
    // A, B and the factors are not set: with k 0 the expected D depends on C alone.
    zqrec::GemmFp8Record r;
    r.body.head.C = dC.get(), r.body.head.D = dD.get();
    r.body.head.m = 2, r.body.head.n = 2, r.body.head.k = 0;
    r.body.head.lda = r.body.head.ldb = 1, r.body.head.ldc = r.body.head.ldd = 2;
    r.body.alpha = 1.0f, r.body.beta = 2.0f;
    std::vector<uint8_t> bytes(sizeof r);
    std::memcpy(bytes.data(), &r, sizeof r);
    const zqFunction_t f = kernel(scaledName(false, false));
    ASSERT_EQ(launch(f, 1, bytes), zqSuccess);
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    std::vector<uint8_t> got = dD.download();
    for (int i = 0; i < 4; ++i) {
        float x;
        std::memcpy(&x, &got[i * 4], 4);
        // Exact comparison works because doubling these values needs no rounding: 3, -4, 6 and
        // 0.5.
        EXPECT_EQ(x, 2.0f * cv[i]);
    }

    dD.upload(std::vector<uint8_t>(16, 0x11));
    r.body.head.k = 64, r.body.head.n = 0;
    // bytes is a copy of the record and must be packed again after r changes.
    std::memcpy(bytes.data(), &r, sizeof r);
    ASSERT_EQ(launch(f, 1, bytes), zqSuccess);
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    EXPECT_EQ(dD.download(), std::vector<uint8_t>(16, 0x11));

    // One byte more than the record, then 160 bytes, which is too few: both launches must fail and
    // leave D as it was.
    bytes.push_back(0);
    EXPECT_NE(launch(f, 1, bytes), zqSuccess);
    bytes.resize(160);
    EXPECT_NE(launch(f, 1, bytes), zqSuccess);
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    EXPECT_EQ(dD.download(), std::vector<uint8_t>(16, 0x11));
    // The bf16 kernels and the grammar's fp8 names are distinct kernels.
    EXPECT_NE(kernel(scaledName(true, true)), nullptr);
    // 3D1D is not a form scaledName can build; the lookup has to return null, not a similar
    // kernel.
    EXPECT_EQ(kernel("zqblas__Zqk_scale_3D1D_f8gemm_tn_256x128x256_4m1n16k_512t_fp8_bf16_fp32_sb_0"), nullptr);
}

}  // namespace
