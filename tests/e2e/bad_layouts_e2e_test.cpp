// Hostile but well-formed layouts through the public header: every entry
// family refuses offsets, strides and leading dimensions that would reach
// outside the caller's buffers or make batch members share their output, and
// a refused call changes no byte of any buffer, guard bands included. Valid
// edge layouts still compute the right product inside their bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <zqblasLt.h>

namespace {

// The two ends of the signed 64-bit range serve as strides and offsets. Scaling either by the 4
// bytes of a float no longer fits in 64 bits, so a bounds check has to work before or without that
// multiplication.
constexpr int64_t kMaxI64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinI64 = std::numeric_limits<int64_t>::min();

// A device buffer of `count` floats between two guard bands. The payload holds
// small integers so that products are exact; the guards hold a pattern.
struct Guarded {
    // Each guard is 64 floats, or 256 bytes. Payload element i therefore sits at index 64 + i of
    // both the device buffer and image.
    static constexpr size_t kGuardFloats = 64;
    // Host copy of what was uploaded, guards included. Nothing changes it after the constructor,
    // which lets it serve as the reference for unchanged() and before().
    std::vector<float> image;
    // Start of the allocation, which is the front guard. This is the address to free; ptr() points
    // into the middle of the block.
    float* base = nullptr;

    // The whole image starts as -77, a value outside the payload's range of -3 to 3, and only the
    // middle is then overwritten. A count of 64 gives 192 floats.
    explicit Guarded(size_t count) : image(count + 2 * kGuardFloats, -77.0f)
    {
        // The payload cycles through -3 to 3: i = 0 gives -3, i = 6 gives 3 and i = 7 gives -3
        // again. The inner cast to int comes before the subtraction because i is unsigned, and 0 -
        // 3 would wrap to a huge value.
        for (size_t i = 0; i < count; ++i)
            image[kGuardFloats + i] = static_cast<float>(static_cast<int>(i % 7) - 3);
        // GoogleTest's fatal ASSERT macros return from the enclosing function and cannot be used
        // in a constructor, hence EXPECT.
        EXPECT_EQ(zqMalloc(reinterpret_cast<void**>(&base), image.size() * sizeof(float)), zqSuccess);
        EXPECT_EQ(zqMemcpy(base, image.data(), image.size() * sizeof(float), zqMemcpyHostToDevice), zqSuccess);
    }
    ~Guarded() { zqFree(base); }
    // A copy would hold the same base, and both destructors would free it.
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // The entries under test get this address, so an offset of -1 lands in the front guard, where
    // a stray write shows up.
    float* ptr() const { return base + kGuardFloats; }
    std::vector<float> now() const
    {
        std::vector<float> out(image.size());
        EXPECT_EQ(zqMemcpy(out.data(), base, out.size() * sizeof(float), zqMemcpyDeviceToHost), zqSuccess);
        return out;
    }
    // The comparison is by bytes and not by float value, so even a 0 rewritten as -0 counts as a
    // change.
    bool unchanged() const { return std::memcmp(now().data(), image.data(), image.size() * sizeof(float)) == 0; }
    // The payload element i as it was before the call.
    float before(size_t i) const { return image[kGuardFloats + i]; }
};

// Tests declare the handle before their buffers. Destruction runs in reverse, so the handle
// outlives every Guarded of the test.
struct Handle {
    zqblasLtHandle_t h = nullptr;
    Handle() { EXPECT_EQ(zqblasLtCreate(&h), ZQBLAS_STATUS_SUCCESS); }
    ~Handle() { zqblasLtDestroy(h); }
};

// A matmul request of m x n x k float column-major operands over two members,
// each attribute open to a case's change.
struct MatmulRequest {
    // These three drive only the loops that compute the expected product. run() builds its layouts
    // from the rows and columns below, so a case that changes a shape must change those.
    int64_t m = 4, n = 3, k = 2;
    uint64_t rowsA = 4, colsA = 2, rowsB = 2, colsB = 3, rowsC = 4, colsC = 3, rowsD = 4, colsD = 3;
    int64_t lda = 4, ldb = 2, ldc = 4, ldd = 4;
    // The strides are leading dimension times columns: 4 x 2 = 8 for A, 2 x 3 = 6 for B and 4 x 3
    // = 12 for C and D. Members lie back to back, and the two members of D take 24 of the 64
    // payload floats.
    int64_t strideA = 8, strideB = 6, strideC = 12, strideD = 12;
    int32_t batch = 2;
    // Passes C's pointer as the output while the fourth layout still comes from the D fields. That
    // is how a case makes the two descriptions of one buffer disagree.
    bool inPlace = false;
    zqblasComputeType_t compute = ZQBLAS_COMPUTE_32F;
    tovaDataType_t scale = R_32F;
    // A plain integer, so that a case can store values such as 77 or -1 that name no mode.
    int32_t pointerMode = 0;
    uint32_t epilogue = ZQBLASLT_EPILOGUE_DEFAULT;
    float beta = 1.0f;

    // Builds the descriptor and four layouts afresh, makes one call, waits for the device and
    // returns the status of the matmul itself. A failed descriptor creation comes back as an
    // internal error, which no case expects; a bad combination of compute and scale types must
    // therefore be refused by the matmul and not at creation.
    zqblasStatus_t run(zqblasLtHandle_t handle, const Guarded& A, const Guarded& B, const Guarded& C,
                       const Guarded& D) const
    {
        zqblasLtMatmulDesc_t desc = nullptr;
        if (zqblasLtMatmulDescCreate(&desc, compute, scale) != ZQBLAS_STATUS_SUCCESS)
            return ZQBLAS_STATUS_INTERNAL_ERROR;
        zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_POINTER_MODE, &pointerMode, sizeof pointerMode);
        zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_EPILOGUE, &epilogue, sizeof epilogue);
        zqblasLtMatrixLayout_t l[4] = {};
        // Index 0 to 3 means A, B, C, D in all of these arrays and in l, so their orders must stay
        // in step.
        const uint64_t rows[4] = {rowsA, rowsB, rowsC, rowsD}, cols[4] = {colsA, colsB, colsC, colsD};
        const int64_t lds[4] = {lda, ldb, ldc, ldd}, strides[4] = {strideA, strideB, strideC, strideD};
        for (int i = 0; i < 4; ++i) {
            zqblasLtMatrixLayoutCreate(&l[i], R_32F, rows[i], cols[i], lds[i]);
            zqblasLtMatrixLayoutSetAttribute(l[i], ZQBLASLT_MATRIX_LAYOUT_BATCH_COUNT, &batch, sizeof batch);
            zqblasLtMatrixLayoutSetAttribute(l[i], ZQBLASLT_MATRIX_LAYOUT_STRIDED_BATCH_OFFSET, &strides[i],
                                             sizeof strides[i]);
        }
        // The test that checks values repeats this factor as 2.0 in its own formula, so the two
        // must change together.
        const float alpha = 2.0f;
        void* out = inPlace ? C.ptr() : D.ptr();
        const zqblasStatus_t status = zqblasLtMatmul(handle, desc, &alpha, A.ptr(), l[0], B.ptr(), l[1], &beta,
                                                     C.ptr(), l[2], out, l[3], nullptr, nullptr, 0, nullptr);
        // The wait happens whatever the status was. Work launched by a call that then reported a
        // refusal would be finished before the caller compares the buffers or frees them.
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        for (auto* layout : l)
            zqblasLtMatrixLayoutDestroy(layout);
        zqblasLtMatmulDescDestroy(desc);
        return status;
    }
};

// The change is applied to a default request, which is valid, so each case states only what
// differs from a call that would succeed.
struct MatmulCase {
    std::string what;
    std::function<void(MatmulRequest&)> change;
    zqblasStatus_t status;
};

TEST(BadLayouts, MatmulRefusesWhatItCannotComputeInsideTheBuffers)
{
    Handle handle;
    // A member of D spans (3 - 1) x 4 + 4 = 12 floats, so a stride of 11 puts member 1 on the last
    // element of member 0. A stride of 2^61 floats is 2^63 bytes, one more than INT64_MAX. A
    // stride of 2^62 + 1 floats is 2^64 + 4 bytes, which wraps to a harmless-looking 4. Rows of
    // 2^63 + 4 cut to 32 bits become 4, the correct m. The in-place cases with ldd 5 or stride 13
    // leave room for each member and are wrong only because the output is C's buffer.
    const std::vector<MatmulCase> cases = {
        {"ldd below m, out of place", [](MatmulRequest& r) { r.ldd = 2, r.strideD = 6; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"ldd 0", [](MatmulRequest& r) { r.ldd = 0; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"ldc below m, out of place", [](MatmulRequest& r) { r.ldc = 3; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"in place, D's ld not C's", [](MatmulRequest& r) { r.inPlace = true, r.ldd = 5, r.strideD = 15; },
         ZQBLAS_STATUS_INVALID_VALUE},
        {"in place, D's stride not C's", [](MatmulRequest& r) { r.inPlace = true, r.strideD = 13; },
         ZQBLAS_STATUS_INVALID_VALUE},
        {"D stride INT64_MAX", [](MatmulRequest& r) { r.strideD = kMaxI64; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"A stride 2^61 (bytes beyond 2^63)", [](MatmulRequest& r) { r.strideA = int64_t{1} << 61; },
         ZQBLAS_STATUS_INVALID_VALUE},
        {"B stride 2^62 + 1", [](MatmulRequest& r) { r.strideB = (int64_t{1} << 62) + 1; },
         ZQBLAS_STATUS_INVALID_VALUE},
        {"D stride 0 over two members", [](MatmulRequest& r) { r.strideD = 0; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"D stride one short of a member", [](MatmulRequest& r) { r.strideD = 11; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"negative stride", [](MatmulRequest& r) { r.strideC = -12; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"B's columns not D's", [](MatmulRequest& r) { r.colsB = 2; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"A's k not B's", [](MatmulRequest& r) { r.rowsB = 3, r.ldb = 3; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"C's shape not D's", [](MatmulRequest& r) { r.colsC = 2; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"A's rows beyond 2^63", [](MatmulRequest& r) { r.rowsA = (uint64_t{1} << 63) + 4; },
         ZQBLAS_STATUS_INVALID_VALUE},
        {"32F compute with double scalars", [](MatmulRequest& r) { r.scale = R_64F; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"16F compute with float scalars", [](MatmulRequest& r) { r.compute = ZQBLAS_COMPUTE_16F; },
         ZQBLAS_STATUS_INVALID_VALUE},
        {"pointer mode 77", [](MatmulRequest& r) { r.pointerMode = 77; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"pointer mode -1", [](MatmulRequest& r) { r.pointerMode = -1; }, ZQBLAS_STATUS_INVALID_VALUE},
        // An epilogue without a launcher on this road is refused before the product.
        {"int8 quantisation with beta 1",
         [](MatmulRequest& r) { r.inPlace = true, r.epilogue = ZQBLASLT_EPILOGUE_HARDSWISH; },
         ZQBLAS_STATUS_INVALID_VALUE},
        {"ReLU out of place", [](MatmulRequest& r) { r.epilogue = ZQBLASLT_EPILOGUE_RELU; },
         ZQBLAS_STATUS_INVALID_VALUE},
    };
    for (const MatmulCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh buffers for each case keep a write caused by one case from being blamed on the
        // next.
        Guarded A(64), B(64), C(64), D(64);
        MatmulRequest r;
        c.change(r);
        // EXPECT lets the test go on after a wrong status, so the buffers and the remaining cases
        // are still checked.
        EXPECT_EQ(r.run(handle.h, A, B, C, D), c.status);
        for (const Guarded* g : {&A, &B, &C, &D})
            EXPECT_TRUE(g->unchanged());
    }
}

// The integer compute type reads its scalars as 32-bit integers: float scalars are refused.
TEST(BadLayouts, MatmulRefusesIntegerComputeWithFloatScalars)
{
    Handle handle;
    zqblasLtMatmulDesc_t desc = nullptr;
    // Creation has to succeed here; the refusal is expected only from the matmul call, where the
    // scalar type is weighed against the compute type.
    ASSERT_EQ(zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32I, R_32F), ZQBLAS_STATUS_SUCCESS);
    zqblasLtMatrixLayout_t a = nullptr, b = nullptr, c = nullptr;
    zqblasLtMatrixLayoutCreate(&a, R_8I, 4, 4, 4);
    zqblasLtMatrixLayoutCreate(&b, R_8I, 4, 4, 4);
    zqblasLtMatrixLayoutCreate(&c, R_32I, 4, 4, 4);
    // Guarded counts in floats: 16 of them are 64 bytes, exactly a 4 x 4 output of 32-bit integers
    // and more than the 16 bytes each 8-bit operand needs.
    Guarded A(16), B(16), D(16);
    // The bits of 4.0f read as a 32-bit integer give 1082130432, so taking these scalars as
    // integers would scale the product by a wrong factor instead of failing visibly.
    const float alpha = 4.0f, beta = 0.0f;
    EXPECT_EQ(zqblasLtMatmul(handle.h, desc, &alpha, A.ptr(), a, B.ptr(), b, &beta, D.ptr(), c, D.ptr(), c, nullptr,
                             nullptr, 0, nullptr),
              ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
    EXPECT_TRUE(D.unchanged());
    for (auto* l : {a, b, c})
        zqblasLtMatrixLayoutDestroy(l);
    zqblasLtMatmulDescDestroy(desc);
}

// D = 2 * A * B + C over two members whose D members touch end to start: each
// member computed right, nothing written beyond D's extent.
TEST(BadLayouts, MatmulMembersThatJustDoNotOverlapComputeRight)
{
    Handle handle;
    Guarded A(64), B(64), C(64), D(64);
    MatmulRequest r;
    // The stride is 14, less than ldd x n = 15, because the last column needs no padding. Member 0
    // occupies 0-3, 5-8 and 10-13, and member 1 starts at 14. Elements 4, 9, 18 and 23 are padding
    // that must stay untouched.
    r.ldd = 5, r.strideD = 5 * 2 + 4;  // (n - 1) x ldd + m
    ASSERT_EQ(r.run(handle.h, A, B, C, D), ZQBLAS_STATUS_SUCCESS);
    const std::vector<float> out = D.now();
    const size_t g = Guarded::kGuardFloats;
    // Marks the payload elements that belong to a member of D; the last loop requires all others
    // to keep their old value.
    std::vector<bool> written(64, false);
    for (int b = 0; b < r.batch; ++b)
        for (int j = 0; j < r.n; ++j)
            for (int i = 0; i < r.m; ++i) {
                // For member 0 at (0, 0) the sum is A[0] x B[0] + A[4] x B[1] = (-3)(-3) + (1)(-2)
                // = 7, and the expected value is 2 x 7 + (-3) = 11. Sums stay within 18 in
                // magnitude, so float holds every result exactly and equality needs no tolerance.
                double sum = 0;
                for (int p = 0; p < r.k; ++p)
                    sum += double(A.before(b * r.strideA + p * r.lda + i)) * B.before(b * r.strideB + j * r.ldb + p);
                const double want = 2.0 * sum + C.before(b * r.strideC + j * r.ldc + i);
                const size_t at = b * r.strideD + j * r.ldd + i;
                written[at] = true;
                EXPECT_EQ(out[g + at], want) << "member " << b << " (" << i << ", " << j << ")";
            }
    for (size_t i = 0; i < out.size(); ++i) {
        // The range tests come first so that i - g is used as an index only inside the payload;
        // for i below g it would wrap.
        if (i < g || i >= g + 64 || !written[i - g]) {
            EXPECT_EQ(out[i], D.image[i]) << "element " << i;
        }
    }
}

// One row of an entry family's table: the strides and offsets of A, B and C (x
// and y for GEMV) and the batch of two, as the case changes them.
struct Layout {
    int64_t offA = 0, offB = 0, offC = 0;
    // 16 is a packed 4 x 4 member, so by default two members fill 32 of the 64 payload floats
    // without overlap.
    int64_t strideA = 16, strideB = 16, strideC = 16;
    int ldc = 4;
};

// Cases name only the layout fields they change; the others keep the defaults of Layout, which
// describe a valid call.
struct LayoutCase {
    std::string what;
    Layout layout;
    zqblasStatus_t status;
};

// The refusals that every strided GEMM family shares (4 x 4 x 4 float, two members).
std::vector<LayoutCase> strided_gemm_cases(bool offsets)
{
    // A 4 x 4 member with leading dimension 4 spans 16 floats, so a C stride of 15 makes the
    // members share one element.
    std::vector<LayoutCase> cases = {
        {"C stride 0 over two members", {.strideC = 0}, ZQBLAS_STATUS_INVALID_VALUE},
        {"C stride below a member", {.strideC = 15}, ZQBLAS_STATUS_INVALID_VALUE},
        {"negative A stride", {.strideA = -16}, ZQBLAS_STATUS_INVALID_VALUE},
        {"A stride INT64_MAX", {.strideA = kMaxI64}, ZQBLAS_STATUS_INVALID_VALUE},
        {"B stride 2^61", {.strideB = int64_t{1} << 61}, ZQBLAS_STATUS_INVALID_VALUE},
        {"C stride 2^62 + 1", {.strideC = (int64_t{1} << 62) + 1}, ZQBLAS_STATUS_INVALID_VALUE},
    };
    // Only entries that take offsets pass true; the others have no parameter through which these
    // cases could reach the call.
    if (offsets) {
        cases.push_back({"offset of A INT64_MIN", {.offA = kMinI64}, ZQBLAS_STATUS_INVALID_VALUE});
        cases.push_back({"negative offset of C", {.offC = -1}, ZQBLAS_STATUS_INVALID_VALUE});
        // 2^62 floats are 2^64 bytes, which wraps to 0 in 64 bits and would look like no offset at
        // all.
        cases.push_back({"offset of B 2^62", {.offB = int64_t{1} << 62}, ZQBLAS_STATUS_INVALID_VALUE});
    }
    return cases;
}

using GemmCall = std::function<zqblasStatus_t(const Layout&, const Guarded&, const Guarded&, const Guarded&)>;

// Runs each case through the family's own call on three fresh buffers, then checks the status and
// that inputs and output are intact. The callback runs only inside this function, so lambdas may
// capture the caller's handle and scalars by reference.
void expect_refusals(const std::vector<LayoutCase>& cases, const GemmCall& call)
{
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        Guarded A(64), B(64), C(64);
        EXPECT_EQ(call(c.layout, A, B, C), c.status);
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        for (const Guarded* g : {&A, &B, &C})
            EXPECT_TRUE(g->unchanged());
    }
}

// This entry has no offset parameters, so it takes the shared list without the offset cases.
TEST(BadLayouts, TypedStridedGemm)
{
    Handle handle;
    const float alpha = 1.0f, beta = 1.0f;
    expect_refusals(strided_gemm_cases(false), [&](const Layout& l, const Guarded& A, const Guarded& B,
                                                   const Guarded& C) {
        return zqblasLtSgemmStridedBatched(handle.h, ZQBLAS_OP_N, ZQBLAS_OP_N, 4, 4, 4, &alpha, A.ptr(), 4, l.strideA,
                                           B.ptr(), 4, l.strideB, &beta, C.ptr(), l.ldc, l.strideC, 2);
    });
}

TEST(BadLayouts, GemmStridedBatchedEx)
{
    Handle handle;
    const float alpha = 1.0f, beta = 1.0f;
    // The typed row (float) and a template row (float with the pedantic compute type).
    for (const zqblasComputeType_t compute : {ZQBLAS_COMPUTE_32F, ZQBLAS_COMPUTE_32F_PEDANTIC}) {
        // Adds the compute type to failure messages, since both rounds run cases with the same
        // names.
        SCOPED_TRACE(compute);
        expect_refusals(strided_gemm_cases(false), [&](const Layout& l, const Guarded& A, const Guarded& B,
                                                       const Guarded& C) {
            return zqblasLtGemmStridedBatchedEx(handle.h, ZQBLAS_OP_N, ZQBLAS_OP_N, 4, 4, 4, &alpha, A.ptr(), R_32F, 4,
                                                l.strideA, B.ptr(), R_32F, 4, l.strideB, &beta, C.ptr(), R_32F, l.ldc,
                                                l.strideC, 2, compute, ZQBLAS_GEMM_DEFAULT);
        });
    }
}

TEST(BadLayouts, SiblingGemm)
{
    Handle handle;
    const float alpha = 1.0f, beta = 1.0f;
    expect_refusals(strided_gemm_cases(true), [&](const Layout& l, const Guarded& A, const Guarded& B,
                                                  const Guarded& C) {
        return zqblaslt_for_zqblas_gemm(handle.h, ZQBLAS_OP_N, ZQBLAS_OP_N, 4, 4, 4, &alpha, A.ptr(), l.offA, 4,
                                        l.strideA, B.ptr(), l.offB, 4, l.strideB, &beta, C.ptr(), l.offC, l.ldc,
                                        l.strideC, 2, 'S');
    });
    // The mixed-type entry takes the same rule.
    expect_refusals(strided_gemm_cases(true), [&](const Layout& l, const Guarded& A, const Guarded& B,
                                                  const Guarded& C) {
        return zqblaslt_for_zqblas_gemmex(handle.h, ZQBLAS_OP_N, ZQBLAS_OP_N, 4, 4, 4, &alpha, A.ptr(), l.offA, 4,
                                          l.strideA, B.ptr(), l.offB, 4, l.strideB, &beta, C.ptr(), l.offC, l.ldc,
                                          l.strideC, 2, R_32F, ZQBLAS_COMPUTE_32F, 'S', 'S', 'S');
    });
}

// GEMV of a 4 x 4 float A over two members: A is the first buffer, x the
// second, y the third (strides and offsets as A's, B's and C's of the row).
TEST(BadLayouts, GemvStridedAndBatched)
{
    Handle handle;
    const float alpha = 1.0f, beta = 1.0f;
    // With an increment of 1, a member of x or y is 4 elements long. The default stride of 16
    // leaves gaps, while a y stride of 3 puts member 1 on the last element of member 0.
    const std::vector<LayoutCase> cases = {
        {"y stride 0 over two members", {.strideC = 0}, ZQBLAS_STATUS_INVALID_VALUE},
        {"y stride below a member", {.strideC = 3}, ZQBLAS_STATUS_INVALID_VALUE},
        {"negative offset of y", {.offC = -1}, ZQBLAS_STATUS_INVALID_VALUE},
        {"offset of A INT64_MIN", {.offA = kMinI64}, ZQBLAS_STATUS_INVALID_VALUE},
        {"x stride INT64_MAX", {.strideB = kMaxI64}, ZQBLAS_STATUS_INVALID_VALUE},
        {"offset of x 2^62", {.offB = int64_t{1} << 62}, ZQBLAS_STATUS_INVALID_VALUE},
        {"negative A stride", {.strideA = -16}, ZQBLAS_STATUS_INVALID_VALUE},
    };
    expect_refusals(cases, [&](const Layout& l, const Guarded& A, const Guarded& x, const Guarded& y) {
        return zqblaslt_for_zqblas_gemv(handle.h, ZQBLAS_OP_N, 4, 4, &alpha, 0, A.ptr(), l.offA, 4, l.strideA, x.ptr(),
                                        l.offB, 1, l.strideB, &beta, 0, y.ptr(), l.offC, 1, l.strideC, 2, 'S', 'S',
                                        'S', 'S');
    });
    // Arrays of pointers: each member has its own pointer, so only the offsets can reach outside.
    const std::vector<LayoutCase> batched = {
        {"negative offset of y", {.offC = -1}, ZQBLAS_STATUS_INVALID_VALUE},
        {"offset of A INT64_MIN", {.offA = kMinI64}, ZQBLAS_STATUS_INVALID_VALUE},
        {"offset of x 2^62", {.offB = int64_t{1} << 62}, ZQBLAS_STATUS_INVALID_VALUE},
    };
    expect_refusals(batched, [&](const Layout& l, const Guarded& A, const Guarded& x, const Guarded& y) {
        // The second member starts 16 floats in, where the default stride would place it. The call
        // gets 0 for all three strides and ignores those of the row, which is why this list
        // changes offsets only.
        const void* a[2] = {A.ptr(), A.ptr() + 16};
        const void* xs[2] = {x.ptr(), x.ptr() + 16};
        void* ys[2] = {y.ptr(), y.ptr() + 16};
        return zqblaslt_for_zqblas_gemv_batched(handle.h, ZQBLAS_OP_N, 4, 4, &alpha, 0, a, l.offA, 4, 0, xs, l.offB, 1,
                                                0, &beta, 0, ys, l.offC, 1, 0, 2, 'S', 'S', 'S', 'S');
    });
}

}  // namespace
