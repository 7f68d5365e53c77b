// Split-k launches of the GEMM module kernels: grid z counts the k slices of
// Kslice elements, and the name's mode says how they combine (ATOMIC onto D,
// REDUCTION into one partial matrix per slice, FUSE the whole product).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "module_gemm_reference.h"
#include "module_gemm_support.h"
#include "zq_testing.h"

namespace {

using namespace gemmtest;

// Launches GEMM kernels by name with k split into slices and compares what they leave in device
// memory with reference sums computed on the host. A row fixes a kernel's element types, scalar
// type and op(A); operands builds random A and B from it, head turns them into the shared record
// fields, and each test adds C and D, plus strides where the mode needs them. Results are read
// only after a synchronize and a download. The expected value of an element is a referenceSum over
// the k range its slice or launch covers, scaled by alpha and joined with the addend.
struct SplitRow {
    const char* name;
    T a;
    T buffer;  // element type of the partial buffer D (ATOMIC, REDUCTION) or of D (FUSE)
    Scalar scalar;
    char opA;  // op(B) is N
    bool tf32 = false;
};

// k is deliberately no multiple of the slice size: 70 = 32 + 32 + 6, so three slices are needed
// and the third is short.
constexpr int kM = 9, kN = 7, kK = 70, kSlice = 32;

// Owns A and B. A record built from them holds only their fields, so this object has to stay alive
// until the launch has been synchronized.
struct Operands {
    std::unique_ptr<Matrices> a, b;
};

// Draws A before B from the caller's generator, so a fixed seed gives the same data on each run as
// long as the order of rows and draws is kept.
Operands operands(const SplitRow& row, std::mt19937& rng) {
    Operands o;
    // The stored shape of A follows op(A): 9 x 70 for 'n', but 70 x 9 for 'c', whose op turns it
    // back into 9 x 70.
    const int ar = row.opA == 'n' ? kM : kK, ac = row.opA == 'n' ? kK : kM;
    // The leading dimension exceeds the row count and the offset is not zero, so a kernel that
    // ignores either one reads the wrong elements. B gets different values for both, which also
    // exposes a mix-up between the two.
    o.a = std::make_unique<Matrices>(row.a, ar, ac, ar + 2, 3, 0, 1, false);
    o.b = std::make_unique<Matrices>(row.a, kK, kN, kK + 1, 4, 0, 1, false);
    o.a->fill([&] { return randomValue(row.a, rng); });
    o.b->fill([&] { return randomValue(row.a, rng); });
    return o;
}

// Fills in only what the tests have in common. C, D, their leading dimensions, offsets and strides
// are left for the caller to set before the record is packed.
zqrec::GemmRecordHead head(const Operands& o, int kslice) {
    zqrec::GemmRecordHead h;
    h.A = o.a->field();
    h.B = o.b->field();
    h.m = kM;
    h.n = kN;
    h.k = kK;
    h.lda = int32_t(o.a->ld());
    h.ldb = int32_t(o.b->ld());
    h.offsetA = o.a->offset();
    h.offsetB = o.b->offset();
    h.kslice = kslice;
    return h;
}

::testing::AssertionResult matches(const SplitRow& row, Value got, Value ref, const Sum& s, Value alpha,
                                   Value addend) {
    // Integer accumulation has no rounding, so these rows must match exactly and no tolerance
    // applies.
    if (row.a == T::I8 && row.buffer == T::I32) {
        if (got.real() == ref.real()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "got " << got << ", expected " << ref;
    }
    // The comparison gets the size of the summed terms, |alpha| * absSum and |addend|, beside the
    // result itself, because terms that cancel can leave a small result with a comparatively large
    // rounding error.
    return near(row.buffer, row.a == T::C64, got, ref, kK, std::abs(alpha) * s.absSum, std::abs(addend));
}

// Gives the expected alpha * sum + addend. For I8 into I32 the arithmetic is done in int64 and
// wrapped at the end, so an overflowing result is compared by its wrapped value and not by a
// rounded double.
Value integerAware(const SplitRow& row, Value alpha, const Sum& s, Value addend) {
    if (row.a == T::I8 && row.buffer == T::I32)
        return double(wrap(int64_t(alpha.real()) * wrap(s.intAcc) + int64_t(addend.real())));
    if (row.a == T::I8) return alpha * double(wrap(s.intAcc)) + addend;
    return alpha * s.acc + addend;
}

// The mode is spelled in three ways among these names: AtomicAdd, atomic and the ending sb_0_1.
// The buffer type can be wider than the operands, as with F16 into F32 or FP8 into BF16.
const std::vector<SplitRow> kAtomicRows = {
    {"zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN64x32_AtomicAdd", T::F32, T::F32, Scalar::Float, 'n'},
    {"zqblas__Zqk_hgemm_full_1m1n1k_256t_256_64x32_NN_HH_AtomicAdd", T::F16, T::F32, Scalar::Half, 'n'},
    {"zqblas__Zqk_bf16gemm_full_1m1n1k_256t_256_64x64_NN_BF16S_AtomicAdd", T::BF16, T::F32, Scalar::Float, 'n'},
    {"zqblas__Zqk_fp8gemm_nn_128x128x64_4m4n4k_256t_fp8_bf16_fp32_sb_0_1", T::FP8, T::BF16, Scalar::Float, 'n'},
    {"zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_256_128x128_NN_II_AtomicAdd", T::I8, T::I32, Scalar::Int32,
     'n'},
    {"zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_atomic", T::C64, T::C64, Scalar::Double2, 'c'},
};

// ATOMIC: D += alpha * (the product over every slice's k range); beta and C are
// not used (C may be the caller's read-only matrix).
TEST(GemmSplitK, AtomicAddsTheSlicesOntoD) {
    std::mt19937 rng(7);
    for (const SplitRow& row : kAtomicRows)
        for (unsigned gridZ : {2u, 3u}) {  // two slices cover k < 64 of 70, three all of k
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(gridZ) + " slices");
            // Two slices give min(70, 64) = 64, so the last six k values must be missing from D;
            // three give min(70, 96) = 70.
            const int covered = std::min<int>(kK, int(gridZ) * kSlice);
            Operands o = operands(row, rng);
            Matrices c(row.buffer, kM, kN, kM, 0, 0, 1, false);
            // NaN in C would spread into D if the kernel read it, and the byte comparison below
            // catches a write.
            c.fill([&] { return nanOf(row.buffer); });
            Matrices d(row.buffer, kM, kN, kM + 3, 2, 0, 1, false);
            // D starts with random values, not zeros, so a kernel that overwrites instead of
            // adding fails.
            d.fill([&] { return randomValue(row.buffer, rng); });
            const auto initialC = c.bytes();
            // The snapshot has to be taken before the launch, since download replaces the host
            // copy and the old D is the addend of the expected value.
            const auto initialD = d.bytes();
            zqrec::GemmRecordHead h = head(o, kSlice);
            h.C = c.field();
            h.D = d.field();
            h.ldc = kM;
            h.ldd = int32_t(d.ld());
            h.offsetD = d.offset();
            const Value alpha = alphaOf(row.scalar);
            ASSERT_EQ(launch(kernel(row.name), gridZ, record(row.scalar, h, alpha, betaOf(row.scalar, false), false)),
                      zqSuccess);
            ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
            d.download();
            c.download();
            EXPECT_EQ(c.bytes(), initialC) << "C was touched";
            for (int j = 0; j < kN; ++j)
                for (int i = 0; i < kM; ++i) {
                    // One sum over [0, covered) stands for all slices together, as the order in
                    // which they add to D must not matter beyond rounding.
                    const Sum s = referenceSum(*o.a, *o.b, row.opA, 'n', false, 0, 0, i, j, 0, covered);
                    const Value before = d.at(initialD, 0, i, j);
                    EXPECT_TRUE(matches(row, d.at(0, i, j), integerAware(row, alpha, s, before), s, alpha, before))
                        << "D(" << i << ", " << j << ")";
                }
        }
}

const std::vector<SplitRow> kReductionRows = {
    {"zqblas__Zqk_sgemm_nn_64x32x64_1m1n4k_256t_fp32_fp32_fp32_sb_0_2", T::F32, T::F32, Scalar::Float, 'n'},
    {"zqblas__Zqk_tf32gemm_full_1m1n1k_xt_256NN128x128_Reduction", T::F32, T::F32, Scalar::Float, 'n', true},
    {"zqblas__Zqk_hgemm_full_1m1n1k_256t_256_64x32_NN_HH_Reduction", T::F16, T::F32, Scalar::Half, 'n'},
    {"zqblas__Zqk_bf16gemm_nn_128x128x64_8m1n8k_256t_q200_bf16_bf16_fp32_sb_2", T::BF16, T::F32, Scalar::Float,
     'n'},
    {"zqblas__Zqk_fp8gemm_nn_128x128x64_4m4n4k_256t_fp8_bf16_fp32_sb_0_2", T::FP8, T::BF16, Scalar::Float, 'n'},
    {"zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_256_128x128_NN_II_Reduction", T::I8, T::I32, Scalar::Int32,
     'n'},
    {"zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_reduc", T::C64, T::C64, Scalar::Double2, 'c'},
};

// REDUCTION: slice z overwrites its partial matrix D + z * StrideD with alpha
// times the product over its k range; the last slice is short, one more slice
// past the end of k holds zeros; the buffer is not cleared before, and bytes
// between the partial matrices stay as they were.
TEST(GemmSplitK, ReductionWritesEverySlicesPartial) {
    std::mt19937 rng(11);
    constexpr unsigned kSlices = 4;  // 32, 32, 6 and 0 values of k
    for (const SplitRow& row : kReductionRows) {
        SCOPED_TRACE(row.name);
        Operands o = operands(row, rng);
        // With ldd = 10 the stride is 10 * 7 + 5 = 75 elements. That leaves one unused element per
        // column and five more between partial matrices, where stray writes show up.
        const int64_t ldd = kM + 1, stride = ldd * kN + 5;
        Matrices d(row.buffer, kM, kN, ldd, 3, stride, kSlices, false);
        // Starting from NaN proves that each slice overwrites: adding to the old contents would
        // keep the NaN, and so would skipping the empty fourth slice.
        d.fill([&] { return nanOf(row.buffer); });
        const auto initialD = d.bytes();
        zqrec::GemmRecordHead h = head(o, kSlice);
        // C and D describe the same partial buffer here, with equal offset, stride and leading
        // dimension.
        h.C = h.D = d.field();
        h.offsetC = h.offsetD = d.offset();
        h.strideC = h.strideD = stride;
        h.ldc = h.ldd = int32_t(ldd);
        const Value alpha = alphaOf(row.scalar);
        ASSERT_EQ(launch(kernel(row.name), kSlices, record(row.scalar, h, alpha, betaOf(row.scalar, false), true)),
                  zqSuccess);
        ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
        d.download();
        // Begins as the image from before the launch; the loop copies in just the elements that
        // belong to a partial matrix. What can still differ at the end are the bytes around them.
        auto expectedBytes = initialD;
        for (unsigned z = 0; z < kSlices; ++z)
            for (int j = 0; j < kN; ++j)
                for (int i = 0; i < kM; ++i) {
                    // Both ends are clamped to k: slice 2 covers [64, 70), and slice 3 gets
                    // min(70, 96) = 70 for both ends, an empty range whose sum is zero.
                    const int k0 = std::min<int>(kK, int(z) * kSlice), k1 = std::min(kK, k0 + kSlice);
                    const Sum s = referenceSum(*o.a, *o.b, row.opA, 'n', row.tf32, 0, 0, i, j, k0, k1);
                    EXPECT_TRUE(matches(row, d.at(int(z), i, j), integerAware(row, alpha, s, 0.0), s, alpha, 0.0))
                        << "slice " << z << " D(" << i << ", " << j << ")";
                    // The position is a buffer index and a byte offset, so the copy below works
                    // for each element size without knowing the layout.
                    const auto [buffer, offset] = d.position(int(z), i, j);
                    std::copy_n(d.element(int(z), i, j), sizeOf(row.buffer),
                                expectedBytes[buffer].begin() + ptrdiff_t(offset));
                }
        EXPECT_EQ(d.bytes(), expectedBytes) << "bytes outside the partial matrices were written";
    }
}

// FUSE: the whole product into D from C; the stride slots carry the fused
// protocol's signal buffer, marker and workspace and are never used.
TEST(GemmSplitK, FuseComputesTheWholeProduct) {
    // Adds the element type shared by C and D, which the test uses for filling and comparing both.
    struct FuseRow {
        SplitRow row;
        T c;
    };
    const std::vector<FuseRow> rows = {
        {{"zqblas__Zqk_sgemm_nn_64x64x128_4m4n1k_256t_fp32_fp32_fp32_sb_1_3", T::F32, T::F32, Scalar::Float, 'n'},
         T::F32},
        {{"zqblas__Zqk_hgemm_nn_128x128x128_8m1n8k_256t_4stage_fp16_fp16_fp32_sb_1_3", T::F16, T::F16, Scalar::Float,
          'n'},
         T::F16},
        {{"zqblas__Zqk_hgemm_nn_256x128x128_8m1n8k_512t_stage4_q200_fp16_fp16_fp16_sb_3", T::F16, T::F16,
          Scalar::Half, 'n'},
         T::F16},
        // A name without a split mark, with the marker in StrideB.
        {{"zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN64x32", T::F32, T::F32, Scalar::Float, 'n'}, T::F32},
    };
    std::mt19937 rng(13);
    constexpr unsigned kSlices = 3;
    for (const auto& [row, cType] : rows)
        for (const uintptr_t signal : {uintptr_t(0), uintptr_t(0xDEAD000000000010ull)}) {
            SCOPED_TRACE(row.name);
            Operands o = operands(row, rng);
            Matrices c(cType, kM, kN, kM + 2, 1, 0, 1, false);
            Matrices d(cType, kM, kN, kM + 3, 2, 0, 1, false);
            c.fill([&] { return randomValue(cType, rng); });
            // An element of D that the kernel fails to write stays NaN and fails the comparison.
            d.fill([&] { return nanOf(cType); });
            zqrec::GemmRecordHead h = head(o, kSlice);
            h.strideA = int64_t(signal);
            // The upper 32 bits hold the slice count, 3, and the lower bits hold 15. For the name
            // without a split mark, this value separates the fused launch from the reducing one
            // tested further down.
            h.strideB = int64_t((uint64_t(kSlices) << 32) | 15u);
            h.strideC = int64_t(0xBAD0000000000040ull);
            h.strideD = 0;
            h.C = c.field();
            h.D = d.field();
            h.offsetC = c.offset();
            h.offsetD = d.offset();
            h.ldc = int32_t(c.ld());
            h.ldd = int32_t(d.ld());
            const Value alpha = alphaOf(row.scalar), beta = betaOf(row.scalar, false);
            // Grid z is 3 although there is a single D, so the product and beta * C must each
            // enter the result once, not once per slice.
            ASSERT_EQ(launch(kernel(row.name), kSlices, record(row.scalar, h, alpha, beta, false)), zqSuccess);
            ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
            d.download();
            for (int j = 0; j < kN; ++j)
                for (int i = 0; i < kM; ++i) {
                    const Sum s = referenceSum(*o.a, *o.b, 'n', 'n', false, 0, 0, i, j, 0, kK);
                    // C is not downloaded after the launch, so this is the value it was filled
                    // with.
                    const Value cv = c.at(0, i, j);
                    EXPECT_TRUE(near(cType, false, d.at(0, i, j), alpha * s.acc + beta * cv, kK,
                                     std::abs(alpha) * s.absSum, std::abs(beta * cv)))
                        << "D(" << i << ", " << j << ")";
                }
        }
}

// A split launch of a name without a split mark and without the fused marker
// reduces, and says so.
TEST(GemmSplitK, UnmarkedNameWithoutTheFusedMarkerReduces) {
    const SplitRow row{"zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN64x32", T::F32, T::F32, Scalar::Float, 'n'};
    std::mt19937 rng(17);
    Operands o = operands(row, rng);
    constexpr unsigned kSlices = 3;
    // The partial matrices are packed without gaps, 9 * 7 = 63 elements apart.
    const int64_t stride = int64_t(kM) * kN;
    Matrices d(T::F32, kM, kN, kM, 0, stride, kSlices, false);
    // If the launch fused instead of reducing, slices 1 and 2 would keep their NaN.
    d.fill([&] { return nanOf(T::F32); });
    zqrec::GemmRecordHead h = head(o, kSlice);
    h.C = h.D = d.field();
    h.strideC = h.strideD = stride;
    h.ldc = h.ldd = kM;
    // The capture has to exist before the launch, or the message would be missed.
    zqtest::LogCapture capture(3);
    ASSERT_EQ(launch(kernel(row.name), kSlices, record(row.scalar, h, 2.0, 0.0, false)), zqSuccess);
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    d.download();
    for (unsigned z = 0; z < kSlices; ++z) {
        // Only the upper end needs a clamp, because three slices start at 0, 32 and 64, all below
        // 70.
        const int k0 = int(z) * kSlice, k1 = std::min(kK, k0 + kSlice);
        // A single element per slice is enough to tell the modes apart, since each slice has its
        // own partial sum.
        const Sum s = referenceSum(*o.a, *o.b, 'n', 'n', false, 0, 0, 4, 5, k0, k1);
        EXPECT_TRUE(near(T::F32, false, d.at(int(z), 4, 5), 2.0 * s.acc, kK, 2 * s.absSum, 0)) << "slice " << z;
    }
    bool logged = false;
    for (const auto& r : capture.records("ZQRUNTIME"))
        logged |= r.level == 3 && r.text.find(row.name) != std::string::npos;
    EXPECT_TRUE(logged);
}

}  // namespace
