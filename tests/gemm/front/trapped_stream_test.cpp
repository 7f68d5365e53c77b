// The GEMM entries on a stream whose earlier kernel trapped, one road each:
// the kernel selector, the split-k database (a product in slices and their
// reduction), the GEMV of one column, the built-in unaligned kernel of the
// TF32 high-level database, the dedicated kernel of a conjugated complex
// operand, the reference kernel of a pedantic compute type, the pointer-array
// and strided forms, the mixed-precision GemmEx rows, the deterministic
// full-tile kernel and zqblasLtMatmul. Whichever launch of the call meets the failure
// (or none, when the stream is held until all is queued), the failure is
// answered once and C (D) keeps its bytes.
#include <functional>

#include "gemm/gemm_test_support.h"
#include "support/trapped_stream.h"

namespace {

using namespace gemm_test;
using zqtest_support::Watched;

constexpr zqblasOperation_t N = ZQBLAS_OP_N, T = ZQBLAS_OP_T, C = ZQBLAS_OP_C;

// Spans the whole allocation, not just the part the product writes: c below holds 64 * 64 floats,
// so 16384 bytes are watched although an 8 by 6 product covers 48 elements. A stray write outside
// the product counts as a change too.
template <class Tv>
Watched watched(const DeviceArray<Tv>& a)
{
    return {a.get(), a.host.size() * sizeof(Tv)};
}

// All entries of a test share one handle and one stream, so a call that alters the handle has to
// put it back before it returns.
struct GemmTrappedStream : ::testing::Test {
    struct Entry {
        const char* what;
        Watched output;
        std::function<zqblasStatus_t()> call;
        // Null does not mean inherit: ScopedEnv then unsets the variable, so a value set outside
        // the test cannot steer an entry onto the deterministic kernel.
        const char* deterministic = nullptr;  // ENABLE_BLAS_DETERMINISTIC_MODE while it runs
    };
    void expect_each(const std::vector<Entry>& entries)
    {
        for (const Entry& e : entries) {
            SCOPED_TRACE(e.what);
            ScopedEnv mode("ENABLE_BLAS_DETERMINISTIC_MODE", e.deterministic);
            zqtest_support::expect_failure_answered_once(on.stream, {e.output}, e.call);
        }
    }

    const zqtest_support::HandleOnStream on;
};

TEST_F(GemmTrappedStream, TypedAndExEntries)
{
    const float one = 1.0f, half_beta = 0.5f;
    // Larger than the entries need, so many shapes can share the three arrays. Entries can also
    // share c as output, because a failed call is expected to leave it unchanged.
    DeviceArray<float> a(random_values<float>(64 * 64, 1)), b(random_values<float>(64 * 64, 2)),
        c(random_values<float>(64 * 64, 3));
    // A tf32 product the split-k database knows: its slices, then their reduction.
    const int km = 32, kn = 2, kk = 16384;
    // The casts make the element counts size_t products. A takes 32 * 16384 = 524288 elements and
    // B 16384 * 2 = 32768, while C is only 32 by 2.
    DeviceArray<float> ka(random_values<float>(size_t(km) * kk, 4)), kb(random_values<float>(size_t(kk) * kn, 5)),
        kc(random_values<float>(size_t(km) * kn, 6));
    // Three members, 64 elements apart. Transposed A is stored as 3 by 5 and fills 15 elements of
    // its 64, B fills 12 and C 20, so the watched dc includes the gaps between members.
    DeviceArray<double> da(random_values<double>(3 * 64, 7)), db(random_values<double>(3 * 64, 8)),
        dc(random_values<double>(3 * 64, 9));
    const double done = 1.0, dbeta = -1.0;
    DeviceArray<double2> za(random_values<double2>(64, 10)), zb(random_values<double2>(64, 11)),
        zc(random_values<double2>(64, 12));
    const double2 zone{1.0, 0.0}, zbeta{0.5, -0.5};
    DeviceArray<float2> ca(random_values<float2>(2 * 64, 13)), cb(random_values<float2>(2 * 64, 14)),
        cc(random_values<float2>(2 * 64, 15));
    // The batched entry takes arrays of pointers that are themselves in device memory. They point
    // at two members 64 elements apart; the entry watches cc, where results would land, not the
    // pointer array.
    DeviceArray<const float2*> cas({ca.get(), ca.get() + 64}), cbs({cb.get(), cb.get() + 64});
    DeviceArray<float2*> ccs({cc.get(), cc.get() + 64});
    const float2 cone{1.0f, 0.0f}, cbeta{0.0f, 1.0f};
    DeviceArray<__half> ha(random_values<__half>(64 * 64, 16)), hb(random_values<__half>(64 * 64, 17));
    DeviceArray<int8_t> ia(random_values<int8_t>(64 * 64, 18)), ib(random_values<int8_t>(64 * 64, 19));
    DeviceArray<int32_t> ic(random_values<int32_t>(64 * 64, 20));
    const int32_t ione = 1, ibeta = 2;
    zqblasLtHandle_t h = on.handle;
    // The callables capture by reference, which holds because expect_each runs them before the
    // arrays and scalars above leave scope.
    expect_each({
        {"Sgemm, kernel selector", watched(c),
         [&] { return zqblasLtSgemm(h, N, T, 8, 6, 4, &one, a.get(), 8, b.get(), 6, &half_beta, c.get(), 8); }},
        {"Sgemm, split-k database", watched(kc),
         [&] {
             // The mode is switched inside the callable so that it covers this product alone. The
             // checks are EXPECT because a fatal ASSERT returns void, which a lambda returning a
             // status cannot do.
             EXPECT_EQ(zqblasLtSetMathMode(h, ZQBLAS_TF32_TENSOR_OP_MATH), ZQBLAS_STATUS_SUCCESS);
             // The status is kept until the default mode is back, so a failing product does not
             // leave TF32 on for the later entries.
             const zqblasStatus_t s =
                 zqblasLtSgemm(h, N, N, km, kn, kk, &one, ka.get(), km, kb.get(), kk, &half_beta, kc.get(), km);
             EXPECT_EQ(zqblasLtSetMathMode(h, ZQBLAS_DEFAULT_MATH), ZQBLAS_STATUS_SUCCESS);
             return s;
         }},
        {"Sgemm, TF32 high-level database on the built-in unaligned kernel", watched(c),
         [&] {
             EXPECT_EQ(zqblasLtSetMathMode(h, ZQBLAS_TF32_TENSOR_OP_MATH), ZQBLAS_STATUS_SUCCESS);
             const zqblasStatus_t s =
                 zqblasLtSgemm(h, T, N, 3, 3, 3, &one, a.get(), 3, b.get(), 3, &half_beta, c.get(), 3);
             EXPECT_EQ(zqblasLtSetMathMode(h, ZQBLAS_DEFAULT_MATH), ZQBLAS_STATUS_SUCCESS);
             return s;
         }},
        {"Sgemm, one column on the GEMV", watched(c),
         [&] { return zqblasLtSgemm(h, N, N, 40, 1, 24, &one, a.get(), 40, b.get(), 24, &half_beta, c.get(), 40); }},
        {"Sgemm, deterministic full tile", watched(c),
         [&] { return zqblasLtSgemm(h, N, N, 8, 6, 4, &one, a.get(), 8, b.get(), 4, &half_beta, c.get(), 8); }, "1"},
        {"DgemmStridedBatched", watched(dc),
         [&] {
             return zqblasLtDgemmStridedBatched(h, T, N, 5, 4, 3, &done, da.get(), 3, 64, db.get(), 3, 64, &dbeta,
                                                dc.get(), 5, 64, 3);
         }},
        {"Zgemm, conjugated A on its dedicated kernel", watched(zc),
         [&] { return zqblasLtZgemm(h, C, N, 4, 3, 2, &zone, za.get(), 2, zb.get(), 2, &zbeta, zc.get(), 4); }},
        {"CgemmBatched", watched(cc),
         [&] {
             return zqblasLtCgemmBatched(h, N, N, 4, 4, 4, &cone, cas.get(), 4, cbs.get(), 4, &cbeta, ccs.get(), 4,
                                         2);
         }},
        {"GemmEx, half in, float out", watched(c),
         [&] {
             return zqblasLtGemmEx(h, N, N, 16, 8, 8, &one, ha.get(), R_16F, 16, hb.get(), R_16F, 8, &half_beta,
                                   c.get(), R_32F, 16, ZQBLAS_COMPUTE_32F, ZQBLAS_GEMM_DEFAULT);
         }},
        {"GemmEx, pedantic compute type on the reference kernel", watched(c),
         [&] {
             return zqblasLtGemmEx(h, T, N, 7, 5, 9, &one, a.get(), R_32F, 9, b.get(), R_32F, 9, &half_beta, c.get(),
                                   R_32F, 7, ZQBLAS_COMPUTE_32F_PEDANTIC, ZQBLAS_GEMM_DEFAULT);
         }},
        {"GemmEx, int8 in, int32 out", watched(ic),
         [&] {
             return zqblasLtGemmEx(h, T, N, 16, 16, 16, &ione, ia.get(), R_8I, 16, ib.get(), R_8I, 16, &ibeta,
                                   ic.get(), R_32I, 16, ZQBLAS_COMPUTE_32I, ZQBLAS_GEMM_DEFAULT);
         }},
    });
}

TEST_F(GemmTrappedStream, Matmul)
{
    const float alpha = 2.0f, beta = 1.0f;
    DeviceArray<float> a(random_values<float>(8 * 4, 1)), b(random_values<float>(4 * 6, 2)),
        c(random_values<float>(8 * 6, 3)), d(random_values<float>(8 * 6, 4));
    zqblasLtMatmulDesc_t desc = nullptr;
    ASSERT_EQ(zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F, R_32F), ZQBLAS_STATUS_SUCCESS);
    zqblasLtMatrixLayout_t la = nullptr, lb = nullptr, lc = nullptr;
    // A is 8 by 4 and B 4 by 6, which gives 8 by 6 for C and D. Each leading dimension equals the
    // row count, so there is no padding.
    ASSERT_EQ(zqblasLtMatrixLayoutCreate(&la, R_32F, 8, 4, 8), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(zqblasLtMatrixLayoutCreate(&lb, R_32F, 4, 6, 4), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(zqblasLtMatrixLayoutCreate(&lc, R_32F, 8, 6, 8), ZQBLAS_STATUS_SUCCESS);
    // C and D share the layout lc, so passing one pointer for both gives the in-place form. The
    // stream is an argument of its own here, and no workspace is supplied.
    const auto matmul = [&](const void* C, void* D) {
        return zqblasLtMatmul(on.handle, desc, &alpha, a.get(), la, b.get(), lb, &beta, C, lc, D, lc, nullptr,
                              nullptr, 0, on.stream);
    };
    expect_each({
        {"in place", watched(d), [&] { return matmul(d.get(), d.get()); }},
        {"out of place", watched(d), [&] { return matmul(c.get(), d.get()); }},
    });
    // The callables use the descriptor and the layouts, so these go only after expect_each has
    // returned. EXPECT lets the loop reach the remaining layouts if one destroy fails.
    for (zqblasLtMatrixLayout_t l : {la, lb, lc})
        EXPECT_EQ(zqblasLtMatrixLayoutDestroy(l), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(zqblasLtMatmulDescDestroy(desc), ZQBLAS_STATUS_SUCCESS);
}

}  // namespace
