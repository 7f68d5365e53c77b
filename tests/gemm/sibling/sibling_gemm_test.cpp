// The sibling library's GEMM entries: the type characters, the operands with
// their offsets and strides, the argument check of the one-type entries, and
// what the separate-type entries hand to the GemmEx template.
#include <stdexcept>

#include "gemm/roads/roads_test_support.h"
#include "support/service_recorder.h"

namespace {

using namespace roads_test;
using zqblaslt::ServiceCall;
using zqblaslt::ServiceRecorder;

// GoogleTest builds a new fixture for each test, so a pointer mode or size-query flag that one
// test sets on the handle can't reach the next.
struct SiblingGemm : ::testing::Test {
    Handle handle = make_handle_with_memory();
};

// One-type products of every precision, members at an offset into one allocation.
template <class Tv>
void one_type(zqblasLtContext* handle, char precision, bool pointerArrays)
{
    // The helper runs once per precision from a single test, so a failure inside it needs the
    // character and the call form to be told apart.
    SCOPED_TRACE(testing::Message() << precision << (pointerArrays ? " arrays" : ""));
    const int m = 7, n = 5, k = 6, batch = 3;
    const long long offset = 4;
    // op(A) = A^T: A is k x m.
    const Layout a{k + 1, (k + 1) * m + 2, offset}, b{k + 2, (k + 2) * n + 1, offset}, c{m + 3, (m + 3) * n, offset};
    // The offset shifts all members of the allocation together, so it is added once to the length:
    // for A the stride is 7 * 7 + 2 = 51, giving 51 * 3 + 4 = 157 elements.
    const auto A = random_values<Tv>(a.stride * batch + offset, 1), B = random_values<Tv>(b.stride * batch + offset, 2);
    const auto C0 = random_values<Tv>(c.stride * batch + offset, 3);
    DeviceArray<Tv> dA(A), dB(B), dC(C0);
    const Tv alpha = from_double<Tv>(cd(1.25, 0.5)), beta = from_double<Tv>(cd(-0.75, 0.25));
    zqblasStatus_t status;
    if (pointerArrays) {
        // Each pointer is a member's start; the offset is added to every one.
        DeviceArray<const void*> ddA(member_pointers<const void*>(dA.get(), a.stride, batch));
        DeviceArray<const void*> ddB(member_pointers<const void*>(dB.get(), b.stride, batch));
        DeviceArray<void*> ddC(member_pointers<void*>(dC.get(), c.stride, batch));
        // The strides are passed as 99, which matches none of the real ones (51, 41 and 50). The
        // members are reached through the pointer arrays, and a stride that entered the addressing
        // would spoil the comparison below.
        status = zqblaslt_for_zqblas_gemm_batched(handle, T, N, m, n, k, &alpha, ddA.get(), offset, a.ld, 99, ddB.get(),
                                                  offset, b.ld, 99, &beta, ddC.get(), offset, c.ld, 99, batch, precision);
        // The pointer arrays die at the end of this branch, so the launched work has to finish
        // reading them first.
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
    } else {
        status = zqblaslt_for_zqblas_gemm(handle, T, N, m, n, k, &alpha, dA.get(), offset, a.ld, a.stride, dB.get(),
                                          offset, b.ld, b.stride, &beta, dC.get(), offset, c.ld, c.stride, batch,
                                          precision);
    }
    // A failed assertion returns from this helper alone; the calling test still goes on to its
    // next precision.
    ASSERT_EQ(status, ZQBLAS_STATUS_SUCCESS);
    // The product overwrites C in place, so the reference takes its beta term from the host copy
    // C0, with the same layout for input and result.
    expect_product(dC.download(), c, T, N, m, n, k, batch, widen(alpha), A, a, B, b, widen(beta), C0, c);
}

// Z and the second S run go through pointer arrays, the other four through strides, so float is
// covered in both forms.
TEST_F(SiblingGemm, OneTypePerPrecision)
{
    one_type<float>(handle.get(), 'S', false);
    one_type<double>(handle.get(), 'D', false);
    one_type<float2>(handle.get(), 'C', false);
    one_type<double2>(handle.get(), 'Z', true);
    one_type<__half>(handle.get(), 'H', false);
    one_type<float>(handle.get(), 'S', true);
}

TEST_F(SiblingGemm, OneTypeRefusals)
{
    DeviceArray<float> a(64), b(64), c(64);
    const float one = 1.0f;
    // The lambda leaves open what the cases vary; ldb and ldc stay 4, the batch count 1 and both
    // scalars the same host value.
    const auto call = [&](zqblasLtContext* h, zqblasOperation_t ta, int m, int n, int k, int lda, char precision) {
        return zqblaslt_for_zqblas_gemm(h, ta, N, m, n, k, &one, a.get(), 0, lda, 0, b.get(), 0, 4, 0, &one, c.get(),
                                        0, 4, 0, 1, precision);
    };
    // The recorder, the log capture and the launch trace must exist before the first call, since
    // the checks after the loop speak for all calls up to there.
    ServiceRecorder rec;
    zqtest::LogCapture capture(1);
    zqtest::LaunchTrace trace;
    struct Case {
        const char* what;
        zqblasOperation_t ta;
        int m, n, k, lda;
        char precision;
        zqblasStatus_t status;
    };
    // Each row departs in one argument from a valid 4 x 4 x 4 call with lda 4 and 'S', so its
    // status can be put down to that argument. The m = 0 row succeeds, yet must launch nothing
    // either.
    const Case cases[] = {
        {"lower case", N, 4, 4, 4, 4, 's', ZQBLAS_STATUS_NOT_SUPPORTED},
        {"unknown", N, 4, 4, 4, 4, 'X', ZQBLAS_STATUS_NOT_SUPPORTED},
        {"no one-type entry", N, 4, 4, 4, 4, 'T', ZQBLAS_STATUS_NOT_SUPPORTED},
        {"negative m", N, -1, 4, 4, 4, 'S', ZQBLAS_STATUS_INVALID_VALUE},
        {"bad operation", static_cast<zqblasOperation_t>(3), 4, 4, 4, 4, 'S', ZQBLAS_STATUS_INVALID_VALUE},
        {"short lda", N, 4, 4, 4, 3, 'S', ZQBLAS_STATUS_INVALID_VALUE},
        {"nothing to do", N, 0, 4, 4, 4, 'S', ZQBLAS_STATUS_SUCCESS},
    };
    for (const Case& cs : cases) {
        EXPECT_EQ(call(handle.get(), cs.ta, cs.m, cs.n, cs.k, cs.lda, cs.precision), cs.status) << cs.what;
    }
    // Two faults at once fix the order of the checks: the null handle is reported ahead of the
    // unknown precision character.
    EXPECT_EQ(call(nullptr, N, 4, 4, 4, 4, 'X'), ZQBLAS_STATUS_NOT_INITIALIZED);
    // Called directly because the lambda always passes a valid alpha.
    EXPECT_EQ(zqblaslt_for_zqblas_gemm(handle.get(), N, N, 4, 4, 4, nullptr, a.get(), 0, 4, 0, b.get(), 0, 4, 0, &one,
                                       c.get(), 0, 4, 0, 1, 'S'),
              ZQBLAS_STATUS_INVALID_VALUE);  // a null alpha
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(trace.records().empty());
    for (const auto& r : capture.records("ZQBLASLT"))
        EXPECT_NE(r.level, 4) << r.text;  // refusals write no error line
    // The negative m that was refused in the table now succeeds: during a size query the entry
    // answers before it judges the sizes.
    handle->is_size_query = true;
    EXPECT_EQ(call(handle.get(), N, -1, 4, 4, 4, 'S'), ZQBLAS_STATUS_SUCCESS);
    handle->is_size_query = false;
}

// Device scalars reach the product; the handle is back in device pointer mode after it.
TEST_F(SiblingGemm, DeviceScalars)
{
    // Alpha = 2 and beta = 0 share one device allocation; the call below passes its second element
    // as beta.
    DeviceArray<double> scalars(std::vector<double>{2.0, 0.0});
    DeviceArray<double> a(std::vector<double>{1, 2, 3, 4}), b(std::vector<double>{5, 6, 7, 8}), c(4, 9.0);
    handle->pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
    ASSERT_EQ(zqblaslt_for_zqblas_gemm(handle.get(), N, N, 2, 2, 2, scalars.get(), a.get(), 0, 2, 0, b.get(), 0, 2, 0,
                                       scalars.get() + 1, c.get(), 0, 2, 0, 1, 'D'),
              ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(handle->pointer_mode, ZQBLAS_POINTER_MODE_DEVICE);
    handle->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
    // Stored by columns, A is [1 3; 2 4] and B is [5 7; 6 8]. A * B has the columns (23, 34) and
    // (31, 46), doubled by alpha; beta = 0 drops the initial 9s.
    EXPECT_EQ(c.download(), (std::vector<double>{46, 68, 62, 92}));
}

TEST_F(SiblingGemm, SeparateTypes)
{
    DeviceArray<float> a(64, 1.0f), b(64, 1.0f), c(64, 1.0f);
    const float alpha = 1.0f, beta = 0.5f;
    // Ctype is separate from the character ct, so a call can pair 'S' with a different type code,
    // as the R_16BF case below does.
    const auto call = [&](char ab, char ct, char comp, zqblasComputeType_t compute, tovaDataType_t Ctype = R_32F) {
        return zqblaslt_for_zqblas_gemmex(handle.get(), N, N, 4, 4, 4, &alpha, a.get(), 0, 4, 0, b.get(), 0, 4, 0,
                                          &beta, c.get(), 0, 4, 0, 1, Ctype, compute, ab, ct, comp);
    };
    ServiceRecorder rec;
    zqtest::LogCapture capture(1);
    // Characters outside the table, each known alone: 15, no message.
    for (const char* t : {"HSH", "sss", "SSD", "AAC"})
        EXPECT_EQ(call(t[0], t[1], t[2], ZQBLAS_COMPUTE_32F), ZQBLAS_STATUS_NOT_SUPPORTED) << t;
    // A row of the table with a compute type outside the enumeration: 15 before any road.
    for (const int compute : {12345, -1, 66})
        EXPECT_EQ(call('H', 'S', 'S', zqblasComputeType_t(compute)), ZQBLAS_STATUS_NOT_SUPPORTED) << compute;
    // None of the seven refused calls above may have reached a recorded service.
    EXPECT_TRUE(rec.calls.empty());
    for (const auto& r : capture.records("ZQBLASLT"))
        EXPECT_NE(r.level, 4) << r.text;

    // A row of other types reaches its template with the codes as given and C as D.
    {
        // Scoped to this block, so that the product after it really runs although the recorder
        // still holds its last answer.
        zqblaslt::BuiltServiceObservation observeTemplate;
        // A failure status as the answer shows that the entry hands its template's status back
        // unchanged.
        rec.answerAll(ZQBLAS_STATUS_EXECUTION_FAILED);
        EXPECT_EQ(call('H', 'S', 'S', ZQBLAS_COMPUTE_32F_FAST_16F, R_16BF), ZQBLAS_STATUS_EXECUTION_FAILED);
        // Stops the test here if nothing was recorded, since the lines below index the first call.
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].service, "zqblaslt_gemmex_template<__half, float, float>");
        EXPECT_EQ(rec.calls[0].Ctype, R_16BF);
        EXPECT_EQ(rec.calls[0].compute, ZQBLAS_COMPUTE_32F_FAST_16F);
        EXPECT_EQ(rec.calls[0].C, c.get());
        EXPECT_EQ(rec.calls[0].D, c.get());
        // An exception thrown below the entry has to come back as a status, not escape to the
        // caller.
        rec.answer = [](const ServiceCall&) -> zqblasStatus_t { throw std::runtime_error("below"); };
        EXPECT_EQ(call('B', 'I', 'I', ZQBLAS_COMPUTE_32I, R_32I), ZQBLAS_STATUS_INTERNAL_ERROR);
    }

    // S S S with a pedantic compute type: the reference kernel.
    zqtest::LaunchTrace trace;
    ASSERT_EQ(call('S', 'S', 'S', ZQBLAS_COMPUTE_32F_PEDANTIC), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(trace.records().size(), 1u);
    // Searching from position 0 and expecting 0 is a prefix test; the kernel's remaining template
    // arguments are left open.
    EXPECT_EQ(trace.records()[0].name.rfind("gemm_batched_kernel<float,", 0), 0u);
    // C still holds its initial ones here, as the earlier calls were refused or answered by the
    // recorder; the expected 4.5 depends on that.
    const auto out = c.download();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], 4.5f);  // 4 + 0.5 * 1
}

TEST_F(SiblingGemm, SeparateTypesWithOffsetsAndArrays)
{
    const int m = 5, n = 4, k = 3, batch = 2;
    const long long offset = 3;
    const Layout a{m, m * k + 1, offset}, b{k, k * n + 2, offset}, c{m + 1, (m + 1) * n, offset};
    // Sized as in the one-type helper: A has stride 5 * 3 + 1 = 16, so 16 * 2 + 3 = 35 elements.
    const auto A = random_values<double2>(a.stride * batch + offset, 4), B = random_values<double2>(b.stride * batch + offset, 5);
    const auto C0 = random_values<double2>(c.stride * batch + offset, 6);
    DeviceArray<double2> dA(A), dB(B), dC(C0);
    const double2 alpha{0.5, -1}, beta{2, 0.25};
    DeviceArray<const void*> ddA(member_pointers<const void*>(dA.get(), a.stride, batch));
    DeviceArray<const void*> ddB(member_pointers<const void*>(dB.get(), b.stride, batch));
    DeviceArray<void*> ddC(member_pointers<void*>(dC.get(), c.stride, batch));
    // B is used conjugate-transposed, so its leading dimension is n = 4 and not b.ld = 3. A member
    // then takes 4 * 3 = 12 elements, which fits the stride of 14 that b gave the buffer.
    ASSERT_EQ(zqblaslt_for_zqblas_gemmex_batched(handle.get(), N, C, m, n, k, &alpha, ddA.get(), offset, a.ld, 0,
                                                 ddB.get(), offset, n, 0, &beta, ddC.get(), offset, c.ld, 0, batch,
                                                 C_64F, ZQBLAS_COMPUTE_64F, 'Z', 'Z', 'Z'),
              ZQBLAS_STATUS_SUCCESS);
    const Layout bc{n, b.stride, offset};  // op(B) = B^H: B is n x k
    expect_product(dC.download(), c, N, C, m, n, k, batch, widen(alpha), A, a, B, bc, widen(beta), C0, c);
}

}  // namespace
