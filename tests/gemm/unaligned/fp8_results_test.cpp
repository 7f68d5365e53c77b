// Results of the block-scaled fp8 kernels, bit for bit against a host model of
// their order of operations: both scale arrangements and output types, the
// widest kernel the chooser picks and the 1k kernel, batches sharing the scale
// factors, a zero factor, k slices, zero beta over NaN. A double-precision
// reference checks the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gemm/unaligned/unaligned_types.h"
#include "support/type_lists.h"
#include "unaligned_support.h"

namespace unaligned_test {
namespace {

using fp8 = __tova_fp8_e4m3;
constexpr auto k1D = ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F;
constexpr auto k2D = ZQBLASLT_MATMUL_MATRIX_SCALE_BLK128x128_32F;

// The default m and n of 68 and 70 each spill just past one 64-wide tile, and k of 128 is one
// whole scale block. With slices above 1, the slice count replaces batch as the number of output
// slabs, and kslice must be set.
struct ScaleProblem {
    zqblasLtMatmulMatrixScale_t modeA = k1D;
    int m = 68, n = 70, k = 128;
    int batch = 2;
    int slices = 1, kslice = 0;
    bool betaZero = false;
};

std::string describe(const ScaleProblem& p) {
    return std::string(p.modeA == k1D ? "1D1D" : "2D1D") + " m=" + std::to_string(p.m) + " n=" + std::to_string(p.n) +
           " k=" + std::to_string(p.k) + " batch=" + std::to_string(p.batch) +
           (p.slices > 1 ? " slices=" + std::to_string(p.slices) + "x" + std::to_string(p.kslice) : "") +
           (p.betaZero ? " beta=0" : "");
}

// A (k x m, k contiguous: op(A) = A transposed), B (k x n), C and D, and the
// scale factors, which every batch entry shares.
template <class TC>
class ScaleCase {
public:
    // p_ is declared before the matrices, so matrices() and outputs() can already read it in the
    // initializer list. A sliced problem gets a single A and B but one C and D slab per slice.
    ScaleCase(const ScaleProblem& p, std::mt19937& rng)
        : p_(p), A_(p.k, p.m, 0, 0, matrices()), B_(p.k, p.n, 0, 0, matrices()), C_(p.m, p.n, 0, 0, outputs()),
          D_(p.m, p.n, 0, 0, outputs()) {
        std::uniform_real_distribution<float> u(-1.0f, 1.0f), factor(0.25f, 4.0f);
        std::uniform_int_distribution<int> binade(-3, 3);
        auto value = [&] { return std::ldexp(u(rng), binade(rng)); };
        for (int s = 0; s < matrices(); ++s)
            for (int j = 0; j < p.k; ++j) {
                for (int i = 0; i < p.m; ++i) A_.at(s, j, i) = from_float<fp8>(value());
                for (int i = 0; i < p.n; ++i) B_.at(s, j, i) = from_float<fp8>(value());
            }
        for (int s = 0; s < outputs(); ++s)
            for (int j = 0; j < p.n; ++j)
                for (int i = 0; i < p.m; ++i) C_.at(s, i, j) = from_float<TC>(value());
        // With beta zero C must not be read at all: every element becomes poison, so a kernel that
        // touched C would show it in D.
        if (p.betaZero) C_.data.assign(C_.data.size(), refgemm_test::poison<TC>());
        // The fill covers the whole buffer, padding included. The model starts from the same
        // contents, so a write outside the expected elements shows up as a difference.
        D_.data.assign(D_.data.size(), from_float<TC>(42.0f));
        // Factors cover one slice, not the whole k, because each slice counts its blocks from zero
        // again. The 2D layout pads the block count to a multiple of 4: k = 300 has 3 blocks and
        // kb4 = 4, so m = 132 with its two row groups needs 8 factors.
        const int kb = blocks(slice_k()), kb4 = 4 * ((kb + 3) / 4);
        scaleA_.resize(p.modeA == k1D ? kb * p.m : (p.m + 127) / 128 * kb4);
        scaleB_.resize(kb * p.n);
        for (float& f : scaleA_) f = factor(rng);
        for (float& f : scaleB_) f = factor(rng);
        scaleA_[scaleA_.size() / 2] = 0.0f;  // one block's contribution removed
        alpha_ = 1.5f;
        // Negative zero compares equal to zero but has a different bit pattern, so a kernel that
        // tested the bits would multiply the poisoned C into D.
        beta_ = p.betaZero ? -0.0f : -0.5f;
    }

    // Through the chooser, or by name through the map of scaled kernels.
    std::vector<TC> run(const std::string& name) const {
        zqStream_t stream = nullptr;
        EXPECT_EQ(zqStreamCreate(&stream), zqSuccess);
        // The host vectors stay as the constructor left them, so one case can go through several
        // kernels and be compared with a single model.
        auto dA = to_device(A_.data), dB = to_device(B_.data), dC = to_device(C_.data), dD = to_device(D_.data);
        auto sA = to_device(scaleA_), sB = to_device(scaleB_);
        const int splitk = p_.slices > 1 ? p_.slices : 1;
        if (name.empty()) {
            // A is stored k by m and passed as transposed, which keeps k contiguous in both
            // inputs. Only A's scale mode varies; B's factors are 1D in both arrangements.
            zqblas::b8ScaleGemm_64x64<fp8, fp8, TC, TC>(
                stream, ZQBLAS_OP_T, ZQBLAS_OP_N, dA->as<fp8>(), dB->as<fp8>(), dC->template as<TC>(), dD->template as<TC>(), p_.m,
                p_.n, p_.k, A_.ld, B_.ld, C_.ld, D_.ld, 0, 0, 0, 0, A_.stride, B_.stride, C_.stride, D_.stride,
                p_.batch, ZQBLAS_COMPUTE_32F, &alpha_, &beta_, splitk, p_.kslice, p_.modeA, sA->as<float>(), k1D,
                sB->as<float>());
        } else {
            zqblas::launch::GemmKernelDescParams desc(name, false, R_8F_E4M3, zqblaslt::types::code_of<TC>,
                                                      ZQBLAS_COMPUTE_32F,
                                                      splitk > 1 ? ZQBLASLT_SPLITK_REDUCTION : ZQBLASLT_SPLITK_NONE,
                                                      ZQBLASLT_EPILOGUE_DEFAULT);
            zqblas::launch::GemmLaunchParams params;
            params.A = dA->as<fp8>(), params.B = dB->as<fp8>(), params.C = dC->template as<TC>(), params.D = dD->template as<TC>();
            params.M = p_.m, params.N = p_.n, params.K = p_.k;
            params.Lda = A_.ld, params.Ldb = B_.ld, params.Ldc = C_.ld, params.Ldd = D_.ld;
            params.StrideA = A_.stride, params.StrideB = B_.stride, params.StrideC = C_.stride,
            params.StrideD = D_.stride;
            params.Kslice = p_.kslice;
            params.Alpha = &alpha_, params.Beta = &beta_;
            params.ScaleA = sA->as<float>(), params.ScaleB = sB->as<float>();
            // One block per 64x64 tile of D, rounded up: m = 68 and n = 70 give a 2 by 2 grid. The
            // third dimension counts slices when k is split and batch entries otherwise.
            const dim3 grid((p_.m + 63) / 64, (p_.n + 63) / 64, splitk > 1 ? splitk : p_.batch);
            zqblas::launch::KernelLaunchManager::launch_cpp_kernel(
                zqblas::launch::KernelLaunchManager::cpp_scale_gemm_launch_map, desc, grid, dim3(256), 0, stream,
                params);
        }
        // The launch is asynchronous, so D may be downloaded only after the stream has drained.
        EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess);
        std::vector<TC> out(D_.data.size());
        dD->download(out.data(), out.size() * sizeof(TC));
        EXPECT_EQ(zqStreamDestroy(stream), zqSuccess);
        return out;
    }

    // ---- the host model
    float a(int s, int i, int kk) const { return to_float(A_.at(s, kk, i)); }
    float b(int s, int kk, int j) const { return to_float(B_.at(s, kk, j)); }
    // The parameter blocks hides the static function of that name here. 1D holds a factor per row
    // and k block; 2D holds one per 128 rows, with padded rows of kb4 entries. With 3 blocks, row
    // 130 in block 2 reads index 1 * 4 + 2 = 6.
    float scale_a(int i, int kb, int blocks) const {
        const int kb4 = 4 * ((blocks + 3) / 4);
        return p_.modeA == k1D ? scaleA_[kb * p_.m + i] : scaleA_[(i / 128) * kb4 + kb];
    }

    // Wave w of K tile t multiplies k = 256t + 64w + 16q + 4s + j in four chained
    // steps s from zero (one rounding per product), then adds sB * (sA * p).
    float model_sum(int s, int i, int j, int k0, int kc) const {
        // At least one tile runs even for an empty k, and it then adds only zeros. For kc = 300
        // there are 2 tiles but 3 scale blocks.
        const int tiles = std::max(1, (kc + 255) / 256), kb_count = blocks(kc);
        float acc[4] = {0, 0, 0, 0};
        for (int t = 0; t < tiles; ++t)
            for (int w = 0; w < 4; ++w) {
                // The chain restarts for each wave of each tile, since its 64 positions lie in one
                // scale block and must be scaled before they join the accumulator.
                float p = 0.0f;
                for (int step = 0; step < 4; ++step)
                    for (int q = 0; q < 4; ++q)
                        for (int e = 0; e < 4; ++e) {
                            // The order is 0 to 3, 16 to 19, 32 to 35, 48 to 51, then 4 to 7 and
                            // so on. For t = 1, w = 2, step = 1, q = 3, e = 2 the position is 256
                            // + 128 + 48 + 4 + 2 = 438.
                            const int kk = 256 * t + 64 * w + 16 * q + 4 * step + e;
                            const bool in = kk < kc;
                            p = std::fmaf(in ? a(s, i, k0 + kk) : 0.0f, in ? b(s, k0 + kk, j) : 0.0f, p);
                        }
                // Two waves of 64 share a block of 128. At kc = 300 the waves 2 and 3 of tile 1
                // fall in block 3, past the last block 2, so they take zero factors instead of
                // reading beyond the arrays.
                const int kb = 2 * t + w / 2;
                const float sa = kb < kb_count ? scale_a(i, kb, kb_count) : 0.0f;
                const float sb = kb < kb_count ? scaleB_[kb * p_.n + j] : 0.0f;
                // The grouping matters for bit equality: multiplying sa by sb first could round
                // differently.
                acc[w] = acc[w] + sb * (sa * p);
            }
        // Float addition is not associative, so the waves must be paired exactly this way, 0 with
        // 2 and 1 with 3.
        return (acc[0] + acc[2]) + (acc[1] + acc[3]);
    }

    std::vector<TC> model() const {
        // Starting from D's initial contents keeps the padding, and anything else not written, at
        // its fill value.
        std::vector<TC> out = D_.data;
        const bool sliced = p_.slices > 1;
        for (int z = 0; z < outputs(); ++z) {
            const int s = sliced ? 0 : z;
            // For k = 600 and kslice = 256 the slabs start at 0, 256 and 512, and the last one
            // holds only 88 positions.
            const int k0 = sliced ? z * p_.kslice : 0, kc = sliced ? std::min(p_.k - k0, p_.kslice) : p_.k;
            // Only whole groups of 4 rows are modelled as written, so rows past the last multiple
            // of 4 keep their fill value.
            for (int j = 0; j < p_.n; ++j)
                for (int i = 0; i < p_.m / 4 * 4; ++i) {
                    float value = alpha_ * model_sum(s, i, j, k0, kc);
                    // A NaN in C times a zero beta would still be NaN, so the term is skipped, not
                    // multiplied. Slabs of a split k hold alpha times their partial sum and take
                    // no C either.
                    if (!p_.betaZero && !sliced) {
                        const float c = beta_ * to_float(C_.at(z, i, j));
                        value = value + c;
                    }
                    out[z * D_.stride + i + static_cast<long long>(j) * D_.ld] = from_float<TC>(value);
                }
        }
        return out;
    }

    // The model against exact products in double: each wave's chain of 64,
    // scaled, summed over the k blocks and the waves.
    void expect_model_near_reference(const std::vector<TC>& model) const {
        // Reads batch entry 0 over the full k, so it suits unsliced problems only, and m must be a
        // multiple of 4 because the model leaves other trailing rows unwritten.
        const int kb_count = blocks(p_.k);
        const double u_out = std::is_same_v<TC, float> ? 0.0 : 0x1p-8;
        for (int j = 0; j < p_.n; ++j)
            for (int i = 0; i < p_.m; ++i) {
                double ref = 0, mag = 0;
                for (int kb = 0; kb < kb_count; ++kb) {
                    double part = 0, part_mag = 0;
                    for (int kk = 128 * kb; kk < std::min(p_.k, 128 * kb + 128); ++kk) {
                        part += double(a(0, i, kk)) * b(0, kk, j);
                        part_mag += std::abs(double(a(0, i, kk)) * b(0, kk, j));
                    }
                    const double f = double(scale_a(i, kb, kb_count)) * scaleB_[kb * p_.n + j];
                    ref += f * part;
                    // Summing magnitudes keeps the tolerance meaningful when the signed terms
                    // cancel and ref comes close to zero.
                    mag += std::abs(f) * part_mag;
                }
                ref = alpha_ * ref + (p_.betaZero ? 0.0 : beta_ * to_float(C_.at(0, i, j)));
                mag = std::abs(alpha_) * mag + (p_.betaZero ? 0.0 : std::abs(beta_ * to_float(C_.at(0, i, j))));
                const double got = to_float(model[i + static_cast<long long>(j) * D_.ld]);
                // The factor counts roundings: 64 in a chain, 2 per scale block and 6 for the
                // rest. For k = 641, with 6 blocks, that is 82 units of 2^-24 relative to mag.
                ASSERT_LE(std::abs(got - ref), (64 + 2 * kb_count + 6) * 0x1p-24 * mag + u_out * std::abs(ref))
                    << "(" << i << ", " << j << ")";
            }
    }

private:
    // Rounds up: 100 and 128 give 1 block, 300 gives 3 and 641 gives 6.
    static int blocks(int k) { return k > 0 ? (k + 127) / 128 : 0; }
    int slice_k() const { return p_.slices > 1 ? p_.kslice : p_.k; }
    int matrices() const { return p_.slices > 1 ? 1 : p_.batch; }
    int outputs() const { return p_.slices > 1 ? p_.slices : p_.batch; }

    ScaleProblem p_;
    Matrix<fp8> A_, B_;
    Matrix<TC> C_, D_;
    std::vector<float> scaleA_, scaleB_;
    float alpha_, beta_;
};

std::string name_1k(zqblasLtMatmulMatrixScale_t mode) {
    return std::string("b8_tn_64x64x256_256t_4m1n1k_scale_") + (mode == k1D ? "1D1D" : "2D1D") + "_gemm";
}

template <class TC>
class Fp8Results : public ::testing::Test {};
// Keeps only the output type of each entry; the void after the expansion takes up the last
// trailing comma.
#define FP8_RESULTS_OUTPUT(TA, TC, ...) TC,
using OutputTypes = zqtest::TestTypes<zqblaslt::types::TypeList<ZQ_UNALIGNED_SCALE_TYPES(FP8_RESULTS_OUTPUT, ) void>>;
#undef FP8_RESULTS_OUTPUT
TYPED_TEST_SUITE(Fp8Results, OutputTypes);

// k 128 takes the 16k kernel, 100 and 300 the 4k one, 641 the 1k one.
TYPED_TEST(Fp8Results, ScaleArrangementsAndDepths) {
    std::mt19937 rng(80);
    for (auto mode : {k1D, k2D})
        for (int k : {100, 128, 300, 641}) {
            ScaleProblem p;
            p.modeA = mode, p.k = k;
            SCOPED_TRACE(describe(p));
            const ScaleCase<TypeParam> c(p, rng);
            const auto model = c.model();
            EXPECT_TRUE(same_memory(c.run(""), model)) << "widest";
            // The narrower kernel must give the same bits as the widest one, as the k width may
            // not change the order of operations.
            EXPECT_TRUE(same_memory(c.run(name_1k(mode)), model)) << "1k";
        }
}

TYPED_TEST(Fp8Results, SlicesAndZeroBeta) {
    std::mt19937 rng(81);
    for (auto mode : {k1D, k2D}) {
        ScaleProblem p;
        // Each slice is two whole scale blocks, so factors for two blocks are generated and all
        // three slices reuse them; the last slice needs only the first block.
        p.modeA = mode, p.k = 600, p.batch = 1, p.slices = 3, p.kslice = 256;  // 256, 256, 88
        SCOPED_TRACE(describe(p));
        const ScaleCase<TypeParam> sliced(p, rng);
        EXPECT_TRUE(same_memory(sliced.run(""), sliced.model()));

        ScaleProblem z;
        // In the 2D arrangement rows 128 to 131 use the second group of factors, which starts at
        // index 4 because the 3 blocks of k = 300 are padded to 4.
        z.modeA = mode, z.k = 300, z.m = 132, z.betaZero = true;  // two 128-row blocks
        SCOPED_TRACE(describe(z));
        const ScaleCase<TypeParam> nan_c(z, rng);
        EXPECT_TRUE(same_memory(nan_c.run(""), nan_c.model()));
    }
}

// Each of the ten names runs its own scale arrangement, whatever its k width:
// k = 128 and leading dimensions of 128 let every width run.
TYPED_TEST(Fp8Results, EveryNameComputes) {
    std::mt19937 rng(84);
    int ran = 0;
    for (auto mode : {k1D, k2D}) {
        ScaleProblem p;
        p.modeA = mode;
        const ScaleCase<TypeParam> c(p, rng);
        const auto model = c.model();
        const std::string tag = mode == k1D ? "_scale_1D1D_gemm" : "_scale_2D1D_gemm";
        for (const auto& entry : zqblas::launch::KernelLaunchManager::cpp_scale_gemm_launch_map) {
            if (entry.first.find(tag) == std::string::npos) continue;
            EXPECT_TRUE(same_memory(c.run(entry.first), model)) << entry.first;
            ++ran;
        }
    }
    // The count catches a tag that matches no map entry, which would otherwise let the loop pass
    // without running a kernel.
    EXPECT_EQ(ran, 10);
}

// Slices of k must hold whole scale blocks: a slice of 192 writes nothing.
TEST(Fp8Results, SlicesOfPartialBlocksWriteNothing) {
    std::mt19937 rng(82);
    ScaleProblem p;
    // A slice of 192 is one and a half blocks, so the second slice would begin in the middle of
    // block 1.
    p.k = 384, p.batch = 1, p.slices = 2, p.kslice = 192;
    const ScaleCase<float> c(p, rng);
    const auto out = c.run(name_1k(k1D));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 42.0f || std::isnan(v); }));
}

TEST(Fp8Results, ModelAgreesWithDoubleReference) {
    std::mt19937 rng(83);
    for (auto mode : {k1D, k2D})
        for (int k : {100, 641}) {
            ScaleProblem p;
            // One unsliced entry with m a multiple of 4 is what the reference check requires, and
            // 132 rows also reach the second row group of the 2D factors.
            p.modeA = mode, p.k = k, p.m = 132, p.batch = 1;
            SCOPED_TRACE(describe(p));
            const ScaleCase<float> c(p, rng);
            c.expect_model_near_reference(c.model());
        }
}

}  // namespace
}  // namespace unaligned_test
