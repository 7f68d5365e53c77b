// BgradaFusedForward and BgradbFusedForward: the sums of op(A)'s rows and
// op(B)'s columns over k for every operand and bias type and every operation,
// against double sums; k = 0; the two launchers on the same memory; the
// allocation, clearing and release failures; what launches nothing.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include "epilogue/epilogue_test_support.h"
#include "epilogue/launchers.h"

namespace {

using namespace ep;

// Fixture for both launchers. StreamTest supplies the stream, and check does the full comparison,
// so a test needs to pick only types, operation and sizes.
struct BiasGradientTest : StreamTest {
    // Runs the launcher for A (or B) on a `lines` x k operand stored as its
    // operation says, and checks every batch's vector against double sums.
    void check(bool ofA, zqblasOperation_t op, tovaDataType_t t, tovaDataType_t b, long lines, long k, int batches)
    {
        // A stores op(A) (lines x k) as is for N, transposed otherwise; B
        // stores op(B) (k x lines) as is for N.
        const bool linesContiguous = ofA ? op == ZQBLAS_OP_N : op != ZQBLAS_OP_N;
        // Shape as stored, before the operation is applied. For 70 lines and k = 130, A under N is
        // 70 x 130 with ld 73, and under T it is 130 x 70 with ld 133. The extra 3 rows, 5
        // elements between batches and 2 bias entries make a mix-up of size and stride show in the
        // sums.
        const long rows = linesContiguous ? lines : k, cols = linesContiguous ? k : lines;
        const long ld = rows + 3, stride = ld * cols + 5, biasStride = lines + 2;
        const Layout L{rows, cols, ld, stride, batches};
        const size_t count = size_t(rows * cols * batches);
        const std::vector<double> values = sample_values(t, count + 12, 101);
        // The first 12 samples of a floating type are the special values. A single NaN or infinity
        // would spoil its line's sum and the tolerance check with it, so 12 more are drawn than
        // needed and those are dropped. What remains lies in [-4, 4], so a sum of 130 terms stays
        // within 520, far below the half maximum of 65504.
        Matrix M(t, L, std::vector<double>(values.begin() + 12, values.end()));  // past the infinities and NaN
        DeviceArray bias(b, size_t(biasStride * batches));
        // Reads op(A) or op(B) from the host copy by line and inner index, swapping the two where
        // the operand is stored transposed. T and C are treated alike, as the element types are
        // real.
        const auto element = [&](int batch, long line, long kk) {
            return linesContiguous ? M.x(batch, line, kk) : M.x(batch, kk, line);
        };
        // The size arguments differ in order: A takes lines before k, B takes k before lines, each
        // following the shape of its op().
        if (ofA)
            BgradaFusedForward(M.data.ptr(), op, lines, k, t, ld, stride, bias.ptr(), b, biasStride, batches, stream);
        else
            BgradbFusedForward(M.data.ptr(), op, k, lines, t, ld, stride, bias.ptr(), b, biasStride, batches, stream);
        sync();
        bias.download();
        // Sums in double (float and double inputs) or float (16-bit inputs), in
        // no fixed order, then one rounding to the bias type.
        const bool wide = t == R_32F || t == R_64F;
        for (int batch = 0; batch < batches; ++batch)
            for (long r = 0; r < biasStride; ++r) {
                // The loop runs over the whole stride, so the two entries past lines are visited
                // too, after the last batch as well. They must still hold the fill bytes of
                // DeviceArray.
                const size_t at = size_t(batch * biasStride + r);
                if (r >= lines) {
                    ASSERT_TRUE(bias.untouched(at));
                    continue;
                }
                double exact = 0, absSum = 0;
                for (long kk = 0; kk < k; ++kk)
                    exact += element(batch, r, kk), absSum += std::fabs(element(batch, r, kk));
                // Each of up to k additions errs by at most half an ulp of a partial sum, and no
                // partial sum exceeds absSum. For 16-bit inputs and k = 130 that is about 7.7e-6
                // times absSum. It is doubled in the check, which also leaves room for the error
                // of the double reference sum.
                const double accumulated = k * (wide ? 0x1p-53 : 0x1p-24) * absSum;
                // Half an ulp, relative, of the bias type: 2^-11 for half with its 10 stored bits,
                // 2^-8 for bf16 with 7. A double bias adds no rounding beyond the accumulation.
                // The 1e-30 below keeps the bound positive when the sum is zero.
                const double rounding = b == R_64F ? 0 : b == R_32F ? 0x1p-24 : b == R_16F ? 0x1p-11 : 0x1p-8;
                ASSERT_NEAR(bias.value(at), exact, accumulated * 2 + rounding * std::fabs(exact) + 1e-30)
                    << "batch " << batch << " line " << r;
            }
    }
};

// Two operands, three operations, four operand types and four bias types make 96 runs of check,
// each with two batches.
TEST_F(BiasGradientTest, EveryTypeAndOperationAgainstDoubleSums)
{
    // 70 lines in two blocks, k = 130 in three: three blocks add into every entry.
    for (bool ofA : {true, false})
        for (zqblasOperation_t op : {ZQBLAS_OP_N, ZQBLAS_OP_T, ZQBLAS_OP_C})
            for (tovaDataType_t t : kGradientTypes)
                for (tovaDataType_t b : kGradientTypes) {
                    SCOPED_TRACE(testing::Message() << (ofA ? "A" : "B") << " op " << op << " " << name_of(t)
                                                    << " -> " << name_of(b));
                    check(ofA, op, t, b, 70, 130, 2);
                }
}

// Half values are 2 apart from 2048 to 4096, so 2049 is a tie that goes to the even neighbour
// 2048. The two small terms add 2^-19, which lifts the exact sum above the tie and gives 2050.
// Passing through float, where the spacing here is 2^-12, would lose them and give 2048.
TEST_F(BiasGradientTest, FloatOperandSummedInDoubleRoundedOnceToHalf)
{
    // 2049 + 2^-20 + ... : in float the small terms would vanish against 2049;
    // summed in double and rounded once, the half result is 2050.
    DeviceArray A(R_32F, 3), bias(R_16F, 1);
    A.set(0, 2049.0), A.set(1, std::ldexp(1.0, -20)), A.set(2, std::ldexp(1.0, -20));
    A.upload();
    // One line with k = 3 and leading dimension 1: the three elements are three columns of a
    // single row.
    BgradaFusedForward(A.ptr(), ZQBLAS_OP_N, 1, 3, R_32F, 1, 3, bias.ptr(), R_16F, 1, 1, stream);
    sync();
    bias.download();
    EXPECT_EQ(bias.bits(0), half_bits(2050.0));
}

// An empty sum is zero, so the launcher must still write the vector when k is 0 rather than return
// early.
TEST_F(BiasGradientTest, NoInnerDimensionGivesZeros)
{
    for (bool ofA : {true, false}) {
        DeviceArray M(R_32F, 4), bias(R_64F, 20);
        if (ofA)
            BgradaFusedForward(M.ptr(), ZQBLAS_OP_N, 7, 0, R_32F, 7, 0, bias.ptr(), R_64F, 10, 2, stream);
        else
            BgradbFusedForward(M.ptr(), ZQBLAS_OP_N, 0, 7, R_32F, 1, 0, bias.ptr(), R_64F, 10, 2, stream);
        sync();
        bias.download();
        // Two batches of 7 lines, 10 apart: entries 0 to 6 and 10 to 16 become positive zero,
        // checked by pattern, while 7 to 9 and 17 to 19 keep their fill.
        for (size_t i = 0; i < 20; ++i)
            EXPECT_TRUE(i % 10 < 7 ? bias.bits(i) == 0 : bias.untouched(i)) << i;
    }
}

// Summing the columns of one stored k x n matrix can be asked for as A transposed or as B
// untransposed. Both calls read the same memory and must agree. With one batch the strides of 0
// are never used to step.
TEST_F(BiasGradientTest, BOfTheNormalOperationIsATransposed)
{
    const long k = 90, n = 75, ld = 95;
    Matrix M(R_16BF, Layout{k, n, ld, ld * n, 1}, 111);
    DeviceArray fromA(R_32F, size_t(n)), fromB(R_32F, size_t(n));
    BgradaFusedForward(M.data.ptr(), ZQBLAS_OP_T, n, k, R_16BF, ld, 0, fromA.ptr(), R_32F, 0, 1, stream);
    BgradbFusedForward(M.data.ptr(), ZQBLAS_OP_N, k, n, R_16BF, ld, 0, fromB.ptr(), R_32F, 0, 1, stream);
    sync();
    fromA.download();
    fromB.download();
    for (long j = 0; j < n; ++j) {
        // Both sum the same float values; the order of the blocks may differ.
        double absSum = 0;
        for (long kk = 0; kk < k; ++kk)
            absSum += std::fabs(M.x(0, kk, j));
        // The matrix keeps the special samples here, and all 12 fall in column 0, whose absolute
        // sum is therefore not finite and is skipped. For the other columns the bound is twice k *
        // 2^-24 * absSum, one share for each of the two results.
        if (std::isfinite(absSum)) {
            EXPECT_NEAR(fromA.value(size_t(j)), fromB.value(size_t(j)), k * 0x1p-23 * absSum) << j;
        }
    }
}

// An unsupported operand type is logged under the launcher's own name, while an unsupported bias
// type passes silently. Either way nothing is allocated and the bias stays as it was.
TEST_F(BiasGradientTest, UnsupportedTypesLaunchNothing)
{
    struct Case {
        bool ofA;
        tovaDataType_t t, b;
        const char* message;
    };
    const Case cases[] = {
        {true, R_32I, R_32F, "data type: 10 is not supported for BgradaFusedForward\n"},
        {false, R_32I, R_32F, "data type: 10 is not supported for BgradbFusedForward\n"},
        {true, R_8I, R_32F, "data type: 3 is not supported for BgradaFusedForward\n"},
        {true, tovaDataType_t(-1), R_32F, "data type: -1 is not supported for BgradaFusedForward\n"},
        {true, R_32F, R_32I, nullptr},
        {false, R_32F, C_16BF, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ofA << " " << c.t << " " << c.b);
        DeviceArray M(R_32F, 64), bias(R_32F, 8);
        // Taken after both arrays exist, so their own allocations do not count and any increase
        // comes from the launcher.
        const zqtest::AllocStats before = zqtest::allocStats(0);
        zqtest::LogCapture capture;
        if (c.ofA)
            BgradaFusedForward(M.ptr(), ZQBLAS_OP_N, 8, 8, c.t, 8, 64, bias.ptr(), c.b, 8, 1, stream);
        else
            BgradbFusedForward(M.ptr(), ZQBLAS_OP_N, 8, 8, c.t, 8, 64, bias.ptr(), c.b, 8, 1, stream);
        sync();
        EXPECT_EQ(zqtest::allocStats(0).totalAllocations, before.totalAllocations);
        bias.download();
        for (size_t i = 0; i < 8; ++i)
            EXPECT_TRUE(bias.untouched(i));
        expect_logged(capture, c.message);
    }
}

TEST_F(BiasGradientTest, AccumulatorAllocationAndRelease)
{
    DeviceArray M(R_32F, 64);
    // With all ones, every line sums to exactly 8, whatever the operation order.
    for (size_t i = 0; i < 64; ++i)
        M.set(i, 1.0);
    M.upload();
    for (bool ofA : {true, false}) {
        DeviceArray bias(R_32F, 8);
        const char* func = ofA ? "bgrada_fused_fwd_func2" : "bgradb_fused_fwd_func2";
        // Calls the functions that return a status, which the cases below compare with the
        // expected answer.
        const auto run = [&] {
            return ofA ? zqblaslt::bias_gradient_of_a(M.ptr(), ZQBLAS_OP_N, 8, 8, R_32F, 8, 64, bias.ptr(), R_32F, 8,
                                                      1, stream)
                       : zqblaslt::bias_gradient_of_b(M.ptr(), ZQBLAS_OP_N, 8, 8, R_32F, 8, 64, bias.ptr(), R_32F, 8,
                                                      1, stream);
        };
        struct Refusal {
            const char* function;
            zqError_t code;
            zqblasStatus_t answer;
            const char* line;
        };
        // The refusals run first because they need the bias still holding its fill; the later runs
        // write it.
        for (const Refusal& f : {Refusal{"zqMallocAsync", zqErrorMemoryAllocation, ZQBLAS_STATUS_ALLOC_FAILED,
                                         "failed to allocte memory for bias_tmp in "},
                                 Refusal{"zqMemsetAsync", zqErrorInvalidValue, ZQBLAS_STATUS_INTERNAL_ERROR,
                                         "failed to clear memory of bias_tmp in "}}) {
            SCOPED_TRACE(std::string(f.function) + " refused: nothing launched, the caller told");
            zqtest::LaunchTrace trace;
            zqtest::LogCapture capture;
            zqtest::injectFault(f.function, f.code);
            EXPECT_EQ(run(), f.answer);
            // Faults are cleared before the sync so that the checks and the next case run without
            // them.
            zqtest::clearFaults();
            sync();
            EXPECT_TRUE(trace.records().empty());
            EXPECT_TRUE(capture.contains(std::string(f.line) + func + "\n"));
            bias.download();
            for (size_t i = 0; i < 8; ++i)
                EXPECT_TRUE(bias.untouched(i));
        }
        {
            SCOPED_TRACE("release fails: logged, the gradient is there");
            zqtest::LogCapture capture;
            const zqtest::AllocStats before = zqtest::allocStats(0);
            zqtest::injectFault("zqFreeAsync", zqErrorInvalidValue);
            // By the time the release fails the gradient has been queued, so the call still
            // reports success and the failure is visible only in the log and in the live
            // allocation count.
            EXPECT_EQ(run(), ZQBLAS_STATUS_SUCCESS);
            zqtest::clearFaults();
            sync();
            EXPECT_TRUE(capture.contains(std::string("failed to free memory of bias_tmp in ") + func + "\n"));
            bias.download();
            for (size_t i = 0; i < 8; ++i)
                EXPECT_EQ(bias.value(i), 8.0);
            // The accumulator the failed release left behind.
            EXPECT_EQ(zqtest::allocStats(0).liveCount, before.liveCount + 1);
        }
        {
            SCOPED_TRACE("success: five steps on the stream, the accumulator released");
            const zqtest::AllocStats before = zqtest::allocStats(0);
            zqtest::LaunchTrace trace;
            EXPECT_EQ(run(), ZQBLAS_STATUS_SUCCESS);
            sync();
            const auto records = trace.records();
            // Allocation, clearing and release are not kernels, so the trace holds two records:
            // the summation into the accumulator, then the copy to the bias. The double in both
            // names is the accumulator type for a float operand.
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[0].name, std::string(ofA ? "bgrada" : "bgradb") + "_fused_fwd_kernel<false, float, double>");
            EXPECT_EQ(records[1].name, "copy_bias<float, double>");
            EXPECT_EQ(records[0].stream, stream);
            // An unchanged live count with one more allocation in total shows that exactly one
            // buffer was taken and given back.
            EXPECT_EQ(zqtest::allocStats(0).liveCount, before.liveCount);
            EXPECT_EQ(zqtest::allocStats(0).totalAllocations, before.totalAllocations + 1);
        }
    }
}

}  // namespace
