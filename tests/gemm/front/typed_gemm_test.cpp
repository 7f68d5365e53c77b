// The typed GEMM entries and the GEMM template below them: call lines, the
// handle's pointer mode on every way out, the quick returns, beta-only
// scaling, batch folding, and products against a reference in double.
#include <new>

#include "gemm/gemm_test_support.h"
#include "gemm/selector/selector_test_support.h"
#include "support/service_recorder.h"

namespace {

using namespace gemm_test;
using zqblaslt::ServiceCall;
using zqblaslt::ServiceRecorder;

constexpr zqblasOperation_t N = ZQBLAS_OP_N, T = ZQBLAS_OP_T, C = ZQBLAS_OP_C;

struct TypedGemmTest : ::testing::Test {
    Handle handle = make_handle();
    DeviceArray<float> a{64, 1.0f}, b{64, 1.0f}, c{64, 1.0f};
    float alpha = 2.0f, beta = 0.5f;

    // The handle is a parameter so that a null one can be passed. Scalars go by address, so a
    // change to alpha or beta applies from the next call. The default ldc of 4 is the smallest
    // valid for m 4.
    zqblasStatus_t sgemm(zqblasLtHandle_t h, int m, int n, int k, int ldc = 4)
    {
        return zqblasLtSgemm(h, N, N, m, n, k, &alpha, a.get(), 4, b.get(), 4, &beta, c.get(), ldc);
    }
};

TEST_F(TypedGemmTest, CallLinesComeFirst)
{
    zqtest::LogCapture capture(1);
    // With no handle there is no math mode to read, so an error line comes first, and the call
    // line prints both scalars as unread. Its numbers are the two operations, m, n, k and the
    // three leading dimensions.
    EXPECT_EQ(sgemm(nullptr, 4, 3, 2), ZQBLAS_STATUS_NOT_INITIALIZED);
    auto records = capture.records("ZQBLASLT");
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0].level, 4);
    EXPECT_EQ(records[0].text, "Failed to get math mode!\n");
    EXPECT_EQ(records[1].text, "zqblasSgemm 0 0 4 3 2 4 4 4 <unread> <unread> \n");

    ASSERT_EQ(zqblasLtSetMathMode(handle.get(), ZQBLAS_TF32_TENSOR_OP_MATH), ZQBLAS_STATUS_SUCCESS);
    handle->is_size_query = true;  // keeps the calls from computing
    capture.clear();
    const float2 one2{1, 0};
    const double one = 1.0;
    const double2 oneZ{1, 0};
    const float* pa[1] = {a.get()};
    float* pc[1] = {c.get()};
    // The pointer arrays lie in host memory and the later calls pass null matrices, which works
    // because a size query computes nothing. The scalars must be real, since the call line prints
    // them.
    EXPECT_EQ(zqblasLtSgemmBatched(handle.get(), T, C, 1, 2, 3, &alpha, pa, 4, pa, 4, &beta, pc, 5, 6), 0);
    EXPECT_EQ(zqblasLtCgemmStridedBatched(handle.get(), N, T, 1, 2, 3, &one2, nullptr, 4, 10, nullptr, 5, 11, &one2,
                                          nullptr, 6, 12, 7),
              0);
    EXPECT_EQ(zqblasLtDgemm(handle.get(), N, N, 1, 2, 3, &one, nullptr, 4, nullptr, 5, &one, nullptr, 6), 0);
    EXPECT_EQ(zqblasLtZgemmBatched(handle.get(), N, N, 1, 2, 3, &oneZ, nullptr, 4, nullptr, 5, &oneZ, nullptr, 6, 7),
              0);
    EXPECT_EQ(lines(capture, 2),
              (std::vector<std::string>{
                  "zqblasSgemmBatched 1 2 1 2 3 4 4 5 6 2.000000 0.500000 TF32\n",
                  "zqblasCgemmStridedBatched 0 1 1 2 3 4 5 6 7 10 11 12 1.000000 0.000000 1.000000 0.000000 TF32\n",
                  "zqblasDgemm 0 0 1 2 3 4 5 6 1.000000 1.000000 \n",
                  "zqblasZgemmBatched 0 0 1 2 3 4 5 6 7 1.000000 0.000000 1.000000 0.000000 \n"}));
}

TEST_F(TypedGemmTest, SizeQueryAndEmptyProblemsLaunchNothing)
{
    zqtest::LaunchTrace trace;
    handle->is_size_query = true;
    EXPECT_EQ(sgemm(handle.get(), 4, 3, 2, 0), ZQBLAS_STATUS_SUCCESS);  // not even checked
    handle->is_size_query = false;
    EXPECT_EQ(zqblasLtSgemmStridedBatched(handle.get(), N, N, 4, 3, 2, &alpha, a.get(), 4, 0, b.get(), 4, 0, &beta,
                                          c.get(), 4, 0, 0),
              ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(zqblasLtSgemmStridedBatched(handle.get(), N, N, 4, 3, 2, &alpha, a.get(), 4, 0, b.get(), 4, 0, &beta,
                                          c.get(), 4, 0, -1),
              ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(sgemm(handle.get(), 4, 3, 2, 3), ZQBLAS_STATUS_INVALID_VALUE);  // ldc below m: C is the output
    // Stays at 1 for the alpha case below too: with no product to add and no scaling to do, there
    // is nothing left to launch.
    beta = 1.0f;
    EXPECT_EQ(sgemm(handle.get(), 4, 3, 0), ZQBLAS_STATUS_SUCCESS);  // k 0, beta 1: C already holds the result
    alpha = 0.0f;
    EXPECT_EQ(sgemm(handle.get(), 4, 3, 2), ZQBLAS_STATUS_SUCCESS);
    // The trace spans every call above, rejected ones included. C must still be all ones; a stray
    // scaling by the initial beta would have left 0.5.
    EXPECT_TRUE(trace.records().empty());
    EXPECT_EQ(zqStreamSynchronize(nullptr), zqSuccess);
    for (float v : c.download())
        EXPECT_EQ(v, 1.0f);
}

// k 0 (or alpha zero) scales every member of the batch by beta, alone.
TEST_F(TypedGemmTest, BetaOnlyScalesEveryMember)
{
    const int m = 3, n = 2, batch = 3, ldc = 4;
    // Padding at two levels: ldc 4 against m 3 leaves one unused row per column, and the stride of
    // 4 * 2 + 1 = 9 leaves one element between members, 27 elements in all.
    const long long strideC = ldc * n + 1;
    DeviceArray<double> C(random_values<double>(strideC * batch, 21));
    const double alphaD = 0.0, betaD = 0.5;
    // Alpha is zero in both rounds; with k 5 it alone makes the product vanish. A and B are null,
    // so the call must not need them.
    for (int k : {0, 5}) {
        SCOPED_TRACE(k);
        C.upload();
        zqtest::LaunchTrace trace;
        ASSERT_EQ(zqblasLtDgemmStridedBatched(handle.get(), N, N, m, n, k, &alphaD, nullptr, m, 0, nullptr, 5, 0,
                                              &betaD, C.get(), ldc, strideC, batch),
                  ZQBLAS_STATUS_SUCCESS);
        const auto out = C.download();
        const auto records = trace.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name, "zqblas::CalcBetaMultiDevDst<double, double*, double*, double, 0>");
        EXPECT_EQ(records[0].grid.z, unsigned(batch));
        for (int bt = 0; bt < batch; ++bt)
            for (int j = 0; j < ldc * n + 1; ++j) {
                const long long x = bt * strideC + j;
                // With m 3, ldc 4 and n 2 the scaled offsets are 0, 1, 2, 4, 5 and 6. Offsets 3
                // and 7 are the padding row and 8 is the gap; these must keep their values.
                const bool inside = j % ldc < m && j < ldc * n;
                EXPECT_EQ(out[x], inside ? C.host[x] * 0.5 : C.host[x]) << x;
            }
    }
}

// Device scalars are copied once, on the handle's stream (alpha not when k is
// 0); the handle is in host mode during the call and in device mode again
// after it, also after a failure.
TEST_F(TypedGemmTest, DevicePointerModeAroundTheCall)
{
    DeviceArray<float> scalars(std::vector<float>{3.0f, 1.0f});
    handle->pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
    const auto run = [&](int k, int ldc) {
        return zqblasLtSgemm(handle.get(), N, N, 4, 3, k, scalars.get(), a.get(), 4, b.get(), 4, scalars.get() + 1,
                             c.get(), ldc);
    };
    {
        zqtest::LogCapture capture;
        zqtest::injectFault("zqMemcpyAsync", zqErrorInvalidValue);  // the first copy is beta's: k is 0
        EXPECT_EQ(run(0, 4), ZQBLAS_STATUS_INTERNAL_ERROR);
        zqtest::clearFaults();
        EXPECT_TRUE(logged(capture, 4, "zqruntime error 1 : copy_alpha_beta_to_host:179\n"));
        EXPECT_TRUE(logged(capture, 4, "zqblas error: 14\n"));
    }
    EXPECT_EQ(handle->pointer_mode, ZQBLAS_POINTER_MODE_DEVICE);
    EXPECT_EQ(run(2, 3), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(handle->pointer_mode, ZQBLAS_POINTER_MODE_DEVICE);

    // A one-column complex product runs the complex GEMV on scalars copied to
    // the host: C = 3 * A * B + 1 * C, and the device mode is back afterwards.
    DeviceArray<float2> complexScalars(std::vector<float2>{{3.0f, 0.0f}, {1.0f, 0.0f}});
    DeviceArray<float2> za(std::vector<float2>(10, float2{1.0f, 1.0f})), zb(std::vector<float2>(4, float2{2.0f, 0.0f})),
        zc(std::vector<float2>(5, float2{1.0f, 0.0f}));
    // Each row of A * B sums k = 2 terms of (1 + i) * 2, which is 4 + 4i. Times 3, plus the
    // initial 1, gives 13 + 12i. B has ldb 4, but only its first two elements take part.
    EXPECT_EQ(zqblasLtCgemm(handle.get(), N, N, 5, 1, 2, complexScalars.get(), za.get(), 5, zb.get(), 4,
                            complexScalars.get() + 1, zc.get(), 5),
              ZQBLAS_STATUS_SUCCESS);
    for (const float2& v : zc.download()) {
        EXPECT_EQ(v.x, 13.0f);
        EXPECT_EQ(v.y, 12.0f);
    }
    EXPECT_EQ(handle->pointer_mode, ZQBLAS_POINTER_MODE_DEVICE);
    handle->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
}

// Strided batches that share A and lie back to back reach the dispatcher as
// one product of n * batch columns (seen in the deterministic kernel's record
// and grid); any other shape reaches it as given.
TEST_F(TypedGemmTest, StridedBatchFolding)
{
    ScopedEnv deterministic("ENABLE_BLAS_DETERMINISTIC_MODE", "1");
    // Transposed A is stored as k by m, 2 by 4, so lda 2 is enough. Dense members lie 2 * 3 = 6
    // apart in B and 4 * 3 = 12 apart in C, and folding turns 3 columns into 3 * 4 = 12.
    const int m = 4, n = 3, k = 2, batch = 4, lda = 2, ldb = 2, ldc = 4;
    struct Case {
        const char* name;
        zqblasOperation_t ta;
        long long strideA, strideB;
        bool folded;
    };
    // Each case after the first breaks one condition. Conjugation blocks folding even for real
    // values, stride 8 gives every member its own A, and a B stride of 7 instead of 6 leaves a gap
    // that one wide matrix could not skip.
    const Case cases[] = {
        {"shared A, dense B and C", T, 0, ldb * n, true},
        {"conjugate A", C, 0, ldb * n, false},
        {"A per member", T, 8, ldb * n, false},
        {"gap between Bs", T, 0, ldb * n + 1, false},
    };
    // One buffer serves as A, B and C, because only the launch and the log are checked, not the
    // results. The longest reach is C's, 12 * 4 = 48 elements.
    DeviceArray<float> big(256, 1.0f);
    // An ASSERT cannot be used in a lambda that returns a value, so a missing launch yields an
    // empty record instead of an access past the end.
    const auto launched = [](const zqtest::LaunchTrace& trace) {
        const auto records = trace.records();
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? zqtest::LaunchRecord{} : records[0];
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        zqtest::LogCapture capture(2);
        zqtest::LaunchTrace trace;
        EXPECT_EQ(zqblasLtSgemmStridedBatched(handle.get(), cs.ta, N, m, n, k, &alpha, big.get(), lda, cs.strideA,
                                              big.get(), ldb, cs.strideB, &beta, big.get(), ldc, ldc * n, batch),
                  ZQBLAS_STATUS_SUCCESS);
        const zqtest::LaunchRecord r = launched(trace);
        const auto record = selector_test::record_of<zqrec::GemmRecord<float>>(r);
        // A folded call shows 12 columns, one grid slice and zero strides for B and C; otherwise
        // the caller's 3 columns, 4 members and strides come through.
        EXPECT_EQ(selector_test::field(record.head.n), cs.folded ? n * batch : n);
        EXPECT_EQ(r.grid.z, cs.folded ? 1u : unsigned(batch));
        EXPECT_EQ(selector_test::field(record.head.strideB), cs.folded ? 0 : cs.strideB);
        EXPECT_EQ(selector_test::field(record.head.strideC), cs.folded ? 0 : ldc * n);
        EXPECT_EQ(logged(capture, 2, "enable strided batch combination\n"), cs.folded);
    }
    // Arrays of pointers never fold.
    DeviceArray<const float*> pa(std::vector<const float*>(batch, big.get()));
    DeviceArray<float*> pc(std::vector<float*>{big.get(), big.get() + 12, big.get() + 24, big.get() + 36});
    zqtest::LaunchTrace trace;
    EXPECT_EQ(zqblasLtSgemmBatched(handle.get(), T, N, m, n, k, &alpha, pa.get(), lda, pa.get(), ldb, &beta,
                                   pc.get(), ldc, batch),
              ZQBLAS_STATUS_SUCCESS);
    const zqtest::LaunchRecord r = launched(trace);
    EXPECT_EQ(r.name, "zqblas__Zqk_sgemm_full_1m1n1k_xt_256TN256x96_Batched");
    EXPECT_EQ(selector_test::field(selector_test::record_of<zqrec::GemmRecord<float>>(r).head.n), n);
    EXPECT_EQ(r.grid.z, unsigned(batch));
}

// Every entry computes C = alpha * op(A) * op(B) + beta * C.
template <class Tv>
struct TypedProducts : ::testing::Test {};
using ProductTypes = ::testing::Types<float, double, float2, double2>;
TYPED_TEST_SUITE(TypedProducts, ProductTypes);

template <class Tv>
struct Entries;
// Pastes the letter into the entry names, so S gives zqblasLtSgemm, zqblasLtSgemmBatched and
// zqblasLtSgemmStridedBatched, and one test body can pick all three by type.
#define ZQ_TEST_ENTRIES(Tv, P)                                           \
    template <>                                                          \
    struct Entries<Tv> {                                                 \
        static constexpr auto one = &zqblasLt##P##gemm;                  \
        static constexpr auto batched = &zqblasLt##P##gemmBatched;       \
        static constexpr auto strided = &zqblasLt##P##gemmStridedBatched; \
    };
ZQ_TEST_ENTRIES(float, S)
ZQ_TEST_ENTRIES(double, D)
ZQ_TEST_ENTRIES(float2, C)
ZQ_TEST_ENTRIES(double2, Z)
#undef ZQ_TEST_ENTRIES

TYPED_TEST(TypedProducts, EveryFormAgainstTheReference)
{
    using Tv = TypeParam;
    const bool complex = std::is_same_v<Tv, float2> || std::is_same_v<Tv, double2>;
    Handle handle = make_handle();
    const int m = 19, n = 13, k = 11, batch = 3;
    // Complex types take the conjugate transpose so that conjugation is exercised as well.
    const zqblasOperation_t opB = complex ? C : T;
    // Each leading dimension exceeds the rows stored, and A and C also have gaps between members.
    // For A it is 20, with a stride of 20 * 11 + 2 = 222. B is stored transposed, so its rows
    // follow n: 13 + 3 = 16.
    const Layout al{m + 1, (m + 1) * k + 2, 0}, bl{n + 3, (n + 3) * k, 0}, cl{m + 2, (m + 2) * n + 5, 0};
    const auto A = random_values<Tv>(al.stride * batch, 1), B = random_values<Tv>(bl.stride * batch, 2);
    const auto C0 = random_values<Tv>(cl.stride * batch, 3);
    const Tv alpha = from_double<Tv>(cd(1.5, complex ? -0.5 : 0.0)), beta = from_double<Tv>(cd(-0.75, 0.25));
    // Widened from the typed values, not from the literals, so the reference uses the same scalars
    // the library receives, whatever the conversion does with beta's imaginary part for a real
    // type.
    const cd alphaD = widen(alpha), betaD = widen(beta);
    DeviceArray<Tv> dA(A), dB(B);
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form);
        DeviceArray<Tv> dC(C0);
        zqblasStatus_t status;
        int members = batch;
        if (form == 0) {
            members = 1;
            status = Entries<Tv>::one(handle.get(), N, opB, m, n, k, &alpha, dA.get(), al.ld, dB.get(), bl.ld, &beta,
                                      dC.get(), cl.ld);
        } else if (form == 1) {
            std::vector<const Tv*> pa, pb;
            std::vector<Tv*> pc;
            for (int x = 0; x < batch; ++x) {
                pa.push_back(dA.get() + x * al.stride), pb.push_back(dB.get() + x * bl.stride);
                pc.push_back(dC.get() + x * cl.stride);
            }
            DeviceArray<const Tv*> da(pa), db(pb);
            DeviceArray<Tv*> dc(pc);
            status = Entries<Tv>::batched(handle.get(), N, opB, m, n, k, &alpha, da.get(), al.ld, db.get(), bl.ld,
                                          &beta, dc.get(), cl.ld, batch);
            // The pointer arrays are freed at the end of this branch, so queued work that reads
            // them has to finish first.
            EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        } else {
            status = Entries<Tv>::strided(handle.get(), N, opB, m, n, k, &alpha, dA.get(), al.ld, al.stride,
                                          dB.get(), bl.ld, bl.stride, &beta, dC.get(), cl.ld, cl.stride, batch);
        }
        ASSERT_EQ(status, ZQBLAS_STATUS_SUCCESS);
        const auto out = dC.download();
        expect_product(out, cl, N, opB, m, n, k, members, alphaD, A, al, B, bl, betaD, C0, cl);
    }
}

}  // namespace
