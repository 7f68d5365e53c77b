// The bfloat16 GEMV drivers (A and x bfloat16, scalars and sums single
// precision, y bfloat16 or float): which route a request takes (the tuned
// kernels of the selector or the built-in tree), the results of both routes
// against a double reference, device scalars, and the driver's statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gemv/gemv.h"
#include "gemv/gemv_test_support.h"

namespace gemv_test {
namespace {

using bf16 = __tova_bfloat16;

// Widening loses nothing, so check compares the stored values themselves; the float overload lets
// it read a y of either type.
float wide(bf16 v)
{
    return zq::bf16_to_float(v);
}
float wide(float v)
{
    return v;
}
// Rounds a draw to bfloat16, or passes it through for a float y, so that one loop in Run fills y
// for both output types.
template <class Y>
Y as(float v)
{
    if constexpr (std::is_same_v<Y, bf16>) {
        return zq::float_to_bf16(v);
    } else {
        return v;
    }
}

// The rows of kProblems fill this by position. m and n are the shape of A as stored, whatever
// trans is, and the two defaulted fields may be left off the end of a row.
struct Problem {
    zqblasOperation_t trans;
    int m, n, batch, incx, incy;
    long long shiftA = 0;  // elements; an odd one leaves the selector route open (only the note logs)
    int ldaExtra = 0;
};

// Operands in device memory with order-sensitive values exact in bfloat16;
// the batch entries a stride apart, or behind pointer arrays in reverse order.
template <class Y>
struct Run {
    Problem p;
    int lda, lenX, lenY;
    long long strideA, strideX, strideY;
    std::unique_ptr<DeviceArray<bf16>> A, x;
    std::unique_ptr<DeviceArray<Y>> y;
    std::unique_ptr<DeviceArray<const bf16*>> As, xs;
    std::unique_ptr<DeviceArray<Y*>> ys;
    // y as it stood before the call, kept because the call overwrites it and check needs the old
    // values for beta * y.
    std::vector<Y> before;

    // One generator fills A, then x, then y, gaps and padding included, so a seed fixes the whole
    // data set and a change in this order changes the values of every run.
    Run(const Problem& problem, bool pointers, unsigned seed) : p(problem)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> d(-1.0, 1.0);
        std::uniform_int_distribution<int> scale(-8, 8);
        // A draw from [-1, 1) scaled by 2^-8 to 2^8: terms of such different sizes make the
        // rounding of a sum depend on the order of its additions.
        auto value = [&] { return static_cast<float>(std::ldexp(d(rng), scale(rng))); };
        lda = p.m + p.ldaExtra;
        // Without transposition x runs along the columns and y along the rows; T and C swap the
        // two lengths.
        lenX = p.trans == ZQBLAS_OP_N ? p.n : p.m;
        lenY = p.trans == ZQBLAS_OP_N ? p.m : p.n;
        // shiftA is part of the stride so that a shifted matrix still ends inside its own entry,
        // with two elements to spare: 64 x 40 with shiftA 1 takes 64 * 40 + 1 + 2 = 2563 elements.
        strideA = static_cast<long long>(lda) * p.n + p.shiftA + 2;
        // The sign of an increment changes only the direction, so its absolute value sets the
        // size: 129 elements with incx -1 take 131, and 37 outputs with incy 2 take 76.
        strideX = static_cast<long long>(lenX) * std::abs(p.incx) + 2;
        strideY = static_cast<long long>(lenY) * std::abs(p.incy) + 2;
        A = std::make_unique<DeviceArray<bf16>>(strideA * p.batch);
        x = std::make_unique<DeviceArray<bf16>>(strideX * p.batch);
        y = std::make_unique<DeviceArray<Y>>(strideY * p.batch);
        for (size_t i = 0; i < A->count; ++i) (*A)[i] = zq::float_to_bf16(value());
        for (size_t i = 0; i < x->count; ++i) (*x)[i] = zq::float_to_bf16(value());
        for (size_t i = 0; i < y->count; ++i) (*y)[i] = as<Y>(value());
        before = y->copy();
        if (pointers) {
            As = std::make_unique<DeviceArray<const bf16*>>(p.batch);
            xs = std::make_unique<DeviceArray<const bf16*>>(p.batch);
            ys = std::make_unique<DeviceArray<Y*>>(p.batch);
            // Entry b lies in slot batch - 1 - b, so of three entries entry 0 is the last slot.
            // Code that stepped from the first pointer by a stride, instead of reading each
            // pointer, would miss the later entries. check repeats this reversal.
            for (int b = 0; b < p.batch; ++b) {
                (*As)[b] = A->data + (p.batch - 1 - b) * strideA;
                (*xs)[b] = x->data + (p.batch - 1 - b) * strideX;
                (*ys)[b] = y->data + (p.batch - 1 - b) * strideY;
            }
        }
    }

    // Uses the pointer form exactly when the constructor built the arrays. shiftA is handed over
    // as A's offset in both forms, not added to the pointers here. Callers sync between this and
    // check, which reads y on the host.
    zqblasStatus_t call(Handle& h, const float* alpha, long long strideAlpha, const float* beta,
                        long long strideBeta) const
    {
        // The strides of A, x and y are 0 here because the pointer arrays alone locate the
        // entries.
        if (As)
            return zqblaslt::zqblaslt_gemv_template<float, float, const bf16*, Y* const>(
                h.ctx(), p.trans, p.m, p.n, alpha, strideAlpha, As->data, p.shiftA, lda, 0, xs->data, 0, p.incx, 0,
                beta, strideBeta, ys->data, 0, p.incy, 0, p.batch);
        return zqblaslt::zqblaslt_gemv_template<float, float, bf16, Y>(
            h.ctx(), p.trans, p.m, p.n, alpha, strideAlpha, A->data, p.shiftA, lda, strideA, x->data, 0, p.incx,
            strideX, beta, strideBeta, y->data, 0, p.incy, strideY, p.batch);
    }

    // Checks y of every entry against the exact result: the float sums of k
    // terms are off by at most (k + 3) u times the sum of the magnitudes
    // (u = 2^-24: k - 1 additions, the product, alpha and beta), and a
    // bfloat16 y adds half an ulp of its 8-bit significand (2^-8 relative).
    void check(const std::vector<float>& alphas, const std::vector<float>& betas) const
    {
        const std::vector<bf16> a = A->copy(), xv = x->copy();
        const std::vector<Y> got = y->copy();
        // The number of products in one output, which equals lenX; the error bound grows with it.
        const int k = p.trans == ZQBLAS_OP_N ? p.n : p.m;
        for (int b = 0; b < p.batch; ++b) {
            // The slot that holds entry b. Scalars below are indexed by b itself, while all
            // operand data are indexed by e.
            const long long e = As ? p.batch - 1 - b : b;
            // The index stops at the last element, so a vector of one value serves every entry and
            // a longer one gives each entry its own.
            const float alpha = alphas[std::min<size_t>(b, alphas.size() - 1)];
            const float beta = betas[std::min<size_t>(b, betas.size() - 1)];
            for (int o = 0; o < lenY; ++o) {
                double s = 0, mag = 0;
                for (int r = 0; r < k; ++r) {
                    // A is stored by columns: output o takes row o without transposition, stepping
                    // by lda, and column o with it, stepping by 1.
                    const long long ai = p.trans == ZQBLAS_OP_N ? o + static_cast<long long>(r) * lda
                                                                : r + static_cast<long long>(o) * lda;
                    // With a negative increment logical element 0 is the farthest one in memory:
                    // for 129 elements and incx -1, r = 0 reads offset 128 and r = 128 reads
                    // offset 0.
                    const long long xi = p.incx > 0 ? static_cast<long long>(r) * p.incx
                                                    : static_cast<long long>(lenX - 1 - r) * -p.incx;
                    const double t = double(wide(a[e * strideA + p.shiftA + ai])) * double(wide(xv[e * strideX + xi]));
                    s += t, mag += std::fabs(t);
                }
                // The same rule for y: two outputs with incy -3 lie at offsets 3 and 0.
                const long long yi = e * strideY + (p.incy > 0 ? static_cast<long long>(o) * p.incy
                                                               : static_cast<long long>(lenY - 1 - o) * -p.incy);
                const double old = wide(before[yi]);
                // A beta of zero drops the old y altogether instead of multiplying by it, the rule
                // that BetaZeroAndAlphaZero tests with NaN.
                const double exact = double(alpha) * s + (beta != 0.0f ? double(beta) * old : 0.0);
                // For k = 70 the factor is 73 * 2^-24, about 4.4e-6, applied to the magnitudes and
                // not to the result, since terms may cancel. The 1e-30 keeps the bound above zero
                // when all terms vanish.
                double bound = (k + 3) * 0x1p-24 * (std::fabs(alpha) * mag + std::fabs(beta * old)) + 1e-30;
                // The final rounding acts on the computed sum, not on the exact one; the factor 1
                // + 2^-20 leaves room for that difference.
                if (std::is_same_v<Y, bf16>) bound += 0x1p-8 * std::fabs(exact) * (1 + 0x1p-20);
                ASSERT_NEAR(wide(got[yi]), exact, bound) << "entry " << b << " output " << o;
            }
        }
    }
};

// Which kernel family ran: the tuned ones ("b16gemv...") or the built-in tree.
std::vector<std::string> launched_names(const zqtest::LaunchTrace& trace)
{
    std::vector<std::string> names;
    // Cuts the template arguments off, so one family name covers all instantiations. A name
    // without '<' stays whole, because find then returns npos and substr takes everything.
    for (const auto& r : trace.records()) names.push_back(r.name.substr(0, r.name.find('<')));
    return names;
}

// The rows with an increment other than 1 (37 x 129, 9 x 8 and 4100 x 2) are the ones that the
// rule of RouteTable sends to the built-in tree. The last two fields, where given, are shiftA and
// ldaExtra: the 33 x 17 row has lda 36.
const Problem kProblems[] = {
    {ZQBLAS_OP_N, 300, 70, 2, 1, 1},  {ZQBLAS_OP_N, 1000, 3, 1, 1, 1}, {ZQBLAS_OP_N, 37, 129, 3, -1, 2},
    {ZQBLAS_OP_N, 64, 40, 2, 1, 1, 1}, {ZQBLAS_OP_T, 70, 300, 2, 1, 1}, {ZQBLAS_OP_T, 2100, 3, 2, 1, 1},
    {ZQBLAS_OP_T, 9, 8, 11, 2, 1},    {ZQBLAS_OP_T, 4100, 2, 1, 1, -3}, {ZQBLAS_OP_C, 130, 65, 1, 1, 1},
    {ZQBLAS_OP_C, 33, 17, 2, 1, 1, 0, 3},
};

// Runs each problem in the strided and in the pointer form. A failed ASSERT here ends the whole
// function, whereas one inside check ends only that check and the loop goes on.
template <class Y>
void numerics(bool device)
{
    Handle h;
    unsigned seed = 0;
    for (const Problem& p : kProblems)
        for (bool pointers : {false, true}) {
            SCOPED_TRACE(testing::Message() << p.trans << " " << p.m << "x" << p.n << " batch " << p.batch << " inc "
                                            << p.incx << "," << p.incy << (pointers ? " pointer arrays" : "")
                                            << (device ? " device scalars" : ""));
            // The seed rises by one per run and the forms alternate, so strided runs have odd
            // seeds and a first beta of 0, and pointer runs have even seeds and a first beta of
            // -0.75.
            Run<Y> run(p, pointers, ++seed);
            // One pair per entry for device scalars: the first three vary, the rest repeat the third.
            std::vector<float> alphas{1.25f, -0.5f, 2.0f}, betas{seed % 2 ? 0.0f : -0.75f, 0.5f, 1.0f};
            // A batch of 11 gets alphas 1.25, -0.5 and then 2.0 nine times. Smaller batches keep
            // three values, of which check uses the first ones.
            alphas.resize(std::max(p.batch, 3), alphas.back());
            betas.resize(std::max(p.batch, 3), betas.back());
            zqblasStatus_t status;
            if (device) {
                // Per-entry scalars: the built-in kernels read one pair per entry.
                DeviceArray<float> dA(alphas.size()), dB(betas.size());
                std::copy(alphas.begin(), alphas.end(), dA.data);
                std::copy(betas.begin(), betas.end(), dB.data);
                // The mode must be DEVICE while the driver takes the scalar pointers, and goes
                // back to HOST for the runs that follow on the same handle.
                h.ctx()->pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
                // Scalar strides of 1 give entry b the pair at index b.
                status = run.call(h, dA.data, 1, dB.data, 1);
                h.ctx()->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
                // The sync stands before the ASSERT because a failure returns at once and destroys
                // dA, dB and the operands, which launched kernels may still be using.
                h.sync();
                ASSERT_EQ(status, ZQBLAS_STATUS_SUCCESS);
                run.check(alphas, betas);
            } else {
                // Strides of 0 make all entries share the first pair, so check gets vectors of one
                // element.
                status = run.call(h, &alphas[0], 0, &betas[0], 0);
                h.sync();
                ASSERT_EQ(status, ZQBLAS_STATUS_SUCCESS);
                run.check({alphas[0]}, {betas[0]});
            }
        }
}

TEST(Bf16GemvDriver, BfloatOutputAgainstDoubleReference)
{
    numerics<bf16>(false);
    numerics<bf16>(true);
}

TEST(Bf16GemvDriver, FloatOutputAgainstDoubleReference)
{
    numerics<float>(false);
    numerics<float>(true);
}

// Route: unit increments, 4-byte-aligned base addresses and lda * n within
// 2^31 - 1 take the tuned kernels (the parameter note does not count); any
// other request the built-in tree. Requests run with alpha 0 and beta 2.
TEST(Bf16GemvDriver, RouteTable)
{
    struct Row {
        const char* what;
        zqblasOperation_t trans;
        int m, n, incx, incy, lda;
        int misalign;  // elements added to the A pointer
        bool pointers, device;
        const char* family;
    };
    // The last two rows sit on either side of the size limit: 2147483647 * 1 still fits,
    // 1073741824 * 2 is one more. Neither needs a matrix of that size, as alpha is 0 and A is
    // null.
    const Row kRows[] = {
        {"N aligned", ZQBLAS_OP_N, 64, 64, 1, 1, 64, 0, false, false, "b16gemvn_kernel"},
        {"T aligned", ZQBLAS_OP_T, 64, 64, 1, 1, 64, 0, false, false, "b16gemvt_kernel"},
        {"C as T", ZQBLAS_OP_C, 64, 64, 1, 1, 64, 0, false, false, "b16gemvt_kernel"},
        {"odd sizes and lda", ZQBLAS_OP_N, 63, 61, 1, 1, 63, 0, false, false, "b16gemvn_kernel"},
        {"pointer arrays", ZQBLAS_OP_T, 64, 64, 1, 1, 64, 0, true, false, "b16gemvt_kernel"},
        {"device scalars", ZQBLAS_OP_N, 64, 64, 1, 1, 64, 0, false, true, "b16gemvn_kernel"},
        {"incx 2", ZQBLAS_OP_N, 64, 64, 2, 1, 64, 0, false, false, "gemvn_kernel"},
        {"incy -1", ZQBLAS_OP_T, 64, 64, 1, -1, 64, 0, false, false, "gemvt_kernel"},
        {"A at 2 mod 4", ZQBLAS_OP_N, 64, 64, 1, 1, 64, 1, false, false, "gemvn_kernel"},
        {"lda * n = 2^31 - 1", ZQBLAS_OP_N, 4, 1, 1, 1, 2147483647, 0, false, false, "b16gemvn_kernel"},
        {"lda * n = 2^31", ZQBLAS_OP_N, 4, 2, 1, 1, 1073741824, 0, false, false, "gemvn_kernel"},
    };
    Handle h;
    // 256 elements cover the longest vector of the table, 64 elements at increment 2. y is scaled
    // by every row, and its values are not compared.
    DeviceArray<bf16> x(256);
    DeviceArray<float> y(256, 1.0f);
    DeviceArray<float> dScalars(2);
    dScalars[0] = 0.0f, dScalars[1] = 2.0f;
    DeviceArray<const bf16*> xs(1, x.data);
    DeviceArray<float*> ys(1, y.data);
    const float alpha = 0.0f, beta = 2.0f;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        // The misaligned row borrows an address inside x: one element of 2 bytes past its start.
        const bf16* A = row.misalign ? x.data + row.misalign : nullptr;  // alpha 0: A is not read
        DeviceArray<const bf16*> As(1, A);
        const float* a = row.device ? &dScalars[0] : &alpha;
        const float* b = row.device ? &dScalars[1] : &beta;
        // The mode has to match where a and b point, as the row chooses between device memory and
        // host variables.
        h.ctx()->pointer_mode = row.device ? ZQBLAS_POINTER_MODE_DEVICE : ZQBLAS_POINTER_MODE_HOST;
        // Made anew for each row and before the call, so that the names read below belong to this
        // request alone.
        zqtest::LaunchTrace trace;
        const zqblasStatus_t status = row.pointers
                                          ? zqblaslt::zqblaslt_gemv_template<float, float, const bf16*, float* const>(
                                                h.ctx(), row.trans, row.m, row.n, a, 0, As.data, 0, row.lda, 0, xs.data,
                                                0, row.incx, 0, b, 0, ys.data, 0, row.incy, 0, 1)
                                          : zqblaslt::zqblaslt_gemv_template<float, float, bf16, float>(
                                                h.ctx(), row.trans, row.m, row.n, a, 0, A, 0, row.lda, 0, x.data, 0,
                                                row.incx, 0, b, 0, y.data, 0, row.incy, 0, 1);
        h.ctx()->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
        h.sync();
        EXPECT_EQ(status, ZQBLAS_STATUS_SUCCESS);
        const std::vector<std::string> names = launched_names(trace);
        ASSERT_FALSE(names.empty());
        // Only the last launch is compared, so one that comes before the GEMV kernel does not
        // matter. The ASSERT above keeps back() from an empty vector.
        EXPECT_EQ(names.back(), row.family);
    }
}

// The driver's own statuses, each with nothing enqueued and y untouched.
TEST(Bf16GemvDriver, BadInputAndQuickReturns)
{
    Handle h;
    DeviceArray<bf16> A(16), x(16);
    DeviceArray<bf16> y(16, zq::float_to_bf16(5.0f));
    // almostOne and aboveOne are the floats directly below and above 1.
    const float one = 1.0f, zero = 0.0f, nan = NAN, almostOne = 1.0f - 0x1p-24f, aboveOne = 1.0f + 0x1p-23f;
    struct Row {
        const char* what;
        bool nullHandle;
        // trans is a plain int so that a row can hold values outside the enumeration, such as 3
        // and -1; the call casts it.
        int trans, m, n, lda, incx;
        const float *alpha, *beta;
        const bf16 *a, *xx;
        bf16* yy;
        zqblasStatus_t status;
    };
    // The rows with beta near 1 fix what counts as one: 1 - 2^-24 returns early with success even
    // though y is null, while 1 + 2^-23 does not and fails on the null y. A NaN alpha is not zero,
    // so A is still required.
    const Row kRows[] = {
        {"null handle", true, 0, 4, 4, 4, 1, &one, &one, A.data, x.data, y.data, ZQBLAS_STATUS_NOT_INITIALIZED},
        {"trans 3", false, 3, 4, 4, 4, 1, &one, &one, A.data, x.data, y.data, ZQBLAS_STATUS_INVALID_VALUE},
        {"trans -1", false, -1, 4, 4, 4, 1, &one, &one, A.data, x.data, y.data, ZQBLAS_STATUS_INVALID_VALUE},
        {"lda < m", false, 1, 4, 4, 3, 1, &one, &one, A.data, x.data, y.data, ZQBLAS_STATUS_INVALID_VALUE},
        {"incx 0", false, 0, 4, 4, 4, 0, &one, &one, A.data, x.data, y.data, ZQBLAS_STATUS_INVALID_VALUE},
        {"m 0", false, 0, 0, 4, 1, 1, &one, &one, A.data, x.data, y.data, ZQBLAS_STATUS_SUCCESS},
        {"null alpha", false, 0, 4, 4, 4, 1, nullptr, &one, A.data, x.data, y.data, ZQBLAS_STATUS_INVALID_VALUE},
        {"alpha 0, beta 1, y null", false, 0, 4, 4, 4, 1, &zero, &one, nullptr, nullptr, nullptr,
         ZQBLAS_STATUS_SUCCESS},
        {"alpha 0, beta 1 - 2^-24", false, 0, 4, 4, 4, 1, &zero, &almostOne, nullptr, nullptr, nullptr,
         ZQBLAS_STATUS_SUCCESS},
        {"alpha 0, beta 1 + 2^-23, y null", false, 0, 4, 4, 4, 1, &zero, &aboveOne, nullptr, nullptr, nullptr,
         ZQBLAS_STATUS_INVALID_VALUE},
        {"alpha NaN, A null", false, 0, 4, 4, 4, 1, &nan, &one, nullptr, x.data, y.data, ZQBLAS_STATUS_INVALID_VALUE},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        zqtest::LaunchTrace trace;
        const zqblasStatus_t status = zqblaslt::zqblaslt_gemv_template<float, float, bf16, bf16>(
            row.nullHandle ? nullptr : h.ctx(), static_cast<zqblasOperation_t>(row.trans), row.m, row.n, row.alpha, 0,
            row.a, 0, row.lda, 0, row.xx, 0, row.incx, 0, row.beta, 0, row.yy, 0, 1, 0, 1);
        h.sync();
        EXPECT_EQ(status, row.status);
        EXPECT_TRUE(trace.records().empty());
        // All 16 elements are compared, not just the four outputs; 5 is exact in bfloat16, so
        // equality is the right test.
        for (size_t i = 0; i < y.count; ++i) ASSERT_EQ(wide(y[i]), 5.0f);
    }
}

// beta 0 ignores a NaN already in y, and alpha 0 with beta 2 scales y
// without reading A or x (null), on both routes.
TEST(Bf16GemvDriver, BetaZeroAndAlphaZero)
{
    Handle h;
    // Increment 1 meets the route rule of the tuned kernels and increment 2 goes to the built-in
    // tree.
    for (int incx : {1, 2})
        for (zqblasOperation_t trans : {ZQBLAS_OP_N, ZQBLAS_OP_T}) {
            DeviceArray<bf16> A(64 * 64, zq::float_to_bf16(1.0f)), x(128, zq::float_to_bf16(0.5f));
            // Every y starts as NaN, and since 0 * NaN is NaN, a kernel that multiplied by beta 0
            // would leave NaN and fail the comparison.
            DeviceArray<bf16> y(64, bf16{0x7FC0});
            const float alpha = 2.0f, beta = 0.0f;
            // The extra parentheses keep the commas of the template arguments from splitting the
            // macro's arguments.
            ASSERT_EQ((zqblaslt::zqblaslt_gemv_template<float, float, bf16, bf16>(h.ctx(), trans, 64, 64, &alpha, 0,
                                                                                  A.data, 0, 64, 0, x.data, 0, incx, 0,
                                                                                  &beta, 0, y.data, 0, 1, 0, 1)),
                      ZQBLAS_STATUS_SUCCESS);
            h.sync();
            // Each output is 2 * (64 * 1 * 0.5) = 64, exact in bfloat16 and in every partial sum.
            for (size_t i = 0; i < 64; ++i) ASSERT_EQ(wide(y[i]), 64.0f);
            const float zero = 0.0f, two = 2.0f;
            ASSERT_EQ((zqblaslt::zqblaslt_gemv_template<float, float, bf16, bf16>(h.ctx(), trans, 64, 64, &zero, 0,
                                                                                  nullptr, 0, 64, 0, nullptr, 0, incx,
                                                                                  0, &two, 0, y.data, 0, 1, 0, 1)),
                      ZQBLAS_STATUS_SUCCESS);
            h.sync();
            // The second call works on the first one's result, hence the sync between them: 2 * 64
            // = 128.
            for (size_t i = 0; i < 64; ++i) ASSERT_EQ(wide(y[i]), 128.0f);
        }
}

}  // namespace
}  // namespace gemv_test
