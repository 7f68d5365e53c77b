// The grouped GEMM entries: handle and pointer-mode answers, the log lines,
// the Ex table with its tf32 row, the sibling entry's characters, and refused
// work never answered as done.
#include <cstring>
#include <optional>
#include <string>

#include "grouped_support.h"

namespace grouped_test {
namespace {

TEST(GroupedEntries, NullHandleDeviceModeAndSizeQuery)
{
    // All pointers are null and the count is valid, so the status can only come from the handle
    // test, which has to precede the array checks.
    EXPECT_EQ(zqblasLtSgemmGroupedBatched(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr),
              ZQBLAS_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(zqblasLtGemmGroupedBatchedEx(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           R_32F, nullptr, nullptr, R_32F, nullptr, nullptr, nullptr, R_32F, nullptr,
                                           1, nullptr, ZQBLAS_COMPUTE_32F),
              ZQBLAS_STATUS_NOT_INITIALIZED);
    // The sibling entry has the template answer for it.
    EXPECT_EQ(zqblaslt_for_zqblas_gemm_grouped_batched(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                       1, nullptr, ZQBLAS_COMPUTE_32F, 'S', 'S', 'S'),
              ZQBLAS_STATUS_NOT_INITIALIZED);

    Handle h = make_handle();
    Request<float, float, float> r({{ZQBLAS_OP_N, ZQBLAS_OP_N, 4, 4, 4}});
    {
        // Device pointer mode belongs to the handle, not to the call. It is set for this block
        // only and put back at its end, since the handle is used again below.
        h->pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
        zqtest::LogCapture capture(1);
        EXPECT_EQ(r.ex(h.get(), R_32F, R_32F, ZQBLAS_COMPUTE_32F), ZQBLAS_STATUS_NOT_SUPPORTED);
        EXPECT_EQ(r.typed(h.get(), 1),
                  ZQBLAS_STATUS_NOT_SUPPORTED);
        // The request itself is valid, yet nothing is logged: the pointer mode is refused before
        // the parameters would be written.
        EXPECT_TRUE(capture.records("ZQBLASLT").empty());
        h->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
    }
    h->is_size_query = true;
    // Null arrays with three groups would otherwise be an error, so success shows that the query
    // flag is looked at first.
    EXPECT_EQ(zqblaslt_for_zqblas_gemm_grouped_batched(h.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                       3, nullptr, ZQBLAS_COMPUTE_32F, 'S', 'S', 'S'),
              ZQBLAS_STATUS_SUCCESS);
    h->is_size_query = false;
    // Covers the two device mode refusals above, the only calls here that were given this
    // request's matrices.
    EXPECT_TRUE(r.untouched());
}

// The typed entries test the arrays themselves, before any template.
TEST(GroupedEntries, TypedEntriesCheckTheirArrays)
{
    Handle h = make_handle();
    const zqblasOperation_t op[] = {ZQBLAS_OP_N};
    const int one[] = {1};
    const double scalar[] = {1.0};
    // One host array with a single null entry serves as both A and B. No device matrix is needed
    // because none of the calls below gets as far as running a product.
    const double* A[] = {nullptr};
    double* C[] = {nullptr};
    // The arrays are all present here, so the count of -1 is the only cause for refusal.
    EXPECT_EQ(zqblasLtDgemmGroupedBatched(h.get(), op, op, one, one, one, scalar, A, one, A, one, scalar, C, one, -1,
                                          one),
              ZQBLAS_STATUS_INVALID_VALUE);
    // Only beta is null. With one group it is required, whereas the matrix arrays are required
    // even with no groups, as the last two calls show.
    EXPECT_EQ(zqblasLtDgemmGroupedBatched(h.get(), op, op, one, one, one, scalar, A, one, A, one, nullptr, C, one, 1,
                                          one),
              ZQBLAS_STATUS_INVALID_VALUE);
    const zqblasOperation_t negative[] = {static_cast<zqblasOperation_t>(-1)};
    // An operation outside the enumeration's values is refused by its content, so the entry reads
    // the arrays as well as testing them for null.
    EXPECT_EQ(zqblasLtDgemmGroupedBatched(h.get(), negative, op, one, one, one, scalar, A, one, A, one, scalar, C,
                                          one, 1, one),
              ZQBLAS_STATUS_INVALID_VALUE);
    // No groups: only the matrix arrays are asked for.
    EXPECT_EQ(zqblasLtDgemmGroupedBatched(h.get(), op, op, one, one, one, scalar, A, one, A, one, scalar, C, one, 0,
                                          one),
              ZQBLAS_STATUS_SUCCESS);
    // Differs from the successful call just above only in the null C array, which is refused
    // although there is no group that would use it.
    EXPECT_EQ(zqblasLtDgemmGroupedBatched(h.get(), op, op, one, one, one, scalar, A, one, A, one, scalar, nullptr,
                                          one, 0, one),
              ZQBLAS_STATUS_INVALID_VALUE);
}

TEST(GroupedEntries, LogLines)
{
    Handle h = make_handle();
    {
        Request<float, float, float> r({{ZQBLAS_OP_N, ZQBLAS_OP_N, 64, 64, 64, 64, 64, 64, 4, 1.0, 0.0}});
        zqtest::LogCapture capture(2);
        EXPECT_EQ(r.typed(h.get(), 1),
                  ZQBLAS_STATUS_SUCCESS);
        // Each group prints as transA, transB, m, n, k, lda, ldb, ldc, size, alpha and beta, so
        // the 4 is the group size and the final 1 and 0 are the scalars. Only the first line is
        // compared because a call that runs may log more after it.
        EXPECT_EQ(lines(capture, 2).front(), "zqblasSgemmGroupedBatched 1 ( 0 0 64 64 64 64 64 64 4 1 0 )\n");
    }
    {
        Request<double, double, double> r({{ZQBLAS_OP_T, ZQBLAS_OP_N, 2, 3, 4, 0, 0, 0, 1, 0.5, 1e-6}});
        zqtest::LogCapture capture(2);
        EXPECT_EQ(r.typed(h.get(), 0),
                  ZQBLAS_STATUS_SUCCESS);
        // A count of 0 prints no group at all, even though the arrays hold one. The whole list is
        // compared, so any further line would fail the test.
        EXPECT_EQ(lines(capture, 2), std::vector<std::string>{"zqblasDgemmGroupedBatched 0\n"});
    }
    {
        // A refused combination logs its parameters first; an unknown compute
        // type prints no scalars.
        Request<float, float, float> r({{ZQBLAS_OP_N, ZQBLAS_OP_T, 2, 3, 4, 0, 0, 0, 2, 0.25, 2.0},
                                        {ZQBLAS_OP_N, ZQBLAS_OP_N, 5, 6, 7, 0, 0, 0, 1, 1.0, 0.0}});
        zqtest::LogCapture capture(2);
        EXPECT_EQ(r.ex(h.get(), R_32F, R_32F, ZQBLAS_COMPUTE_32F_FAST_16F), ZQBLAS_STATUS_NOT_SUPPORTED);
        // The head gives the group count, the types of A, B and C, and the compute type. In the
        // first group B is transposed, so its ldb is n = 3; in the second it is not, and ldb is k
        // = 7. NULL stands in the places of alpha and beta.
        EXPECT_EQ(lines(capture, 2), std::vector<std::string>{"zqblasGemmGroupedBatchedEx 2 0 0 0 74 ( 0 1 2 3 4 2 3 2 "
                                                              "2 NULL NULL ) ( 0 0 5 6 7 5 7 5 1 NULL NULL )\n"});
        // The reason goes to a different log level from the parameters, so each level is read
        // separately.
        EXPECT_EQ(lines(capture, 4), std::vector<std::string>{
                                         "Sorry, the combination of the parameters Atype, Btype and Ctype is not "
                                         "supported\n"});
        // Without this, `front()` below would still find the line of the refused call. The same
        // request can be used again because the refusal ran nothing.
        capture.clear();
        EXPECT_EQ(r.ex(h.get(), R_32F, R_32F, ZQBLAS_COMPUTE_32F), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(lines(capture, 2).front(), "zqblasGemmGroupedBatchedEx 2 0 0 0 68 ( 0 1 2 3 4 2 3 2 2 0.25 2 ) "
                                             "( 0 0 5 6 7 5 7 5 1 1 0 )\n");
    }
    {
        Request<__half, __half, __half> r({{ZQBLAS_OP_N, ZQBLAS_OP_N, 2, 2, 2, 0, 0, 0, 1, 0.5, -2.0}});
        zqtest::LogCapture capture(2);
        EXPECT_EQ(r.ex(h.get(), R_16F, R_16F, ZQBLAS_COMPUTE_16F), ZQBLAS_STATUS_SUCCESS);
        // Half scalars must appear as numbers, 0.5 and -2, and not as their bit patterns.
        EXPECT_EQ(lines(capture, 2).front(), "zqblasGemmGroupedBatchedEx 1 2 2 2 64 ( 0 0 2 2 2 2 2 2 1 0.5 -2 )\n");
    }
}

// Every row of the Ex table computes its types; other combinations are 15.
TEST(GroupedEntries, ExTableRows)
{
    Handle h = make_handle();
    // Three products in two groups cover both operations for A and for B, a beta that uses the old
    // C and a beta of 0 that must ignore it. The second group also has to start at pointer entry
    // 2, after the two products of the first.
    const std::vector<Group> groups = {{ZQBLAS_OP_N, ZQBLAS_OP_T, 5, 3, 7, 0, 0, 0, 2, 0.5, -1.0},
                                       {ZQBLAS_OP_T, ZQBLAS_OP_N, 4, 6, 3, 0, 0, 0, 1, 2.0, 0.0}};
    // The tag carries the C++ types and its value is not used; the enumerators are passed beside
    // it and must describe the same types, because the entry sees only untyped pointers. Without
    // `halfSums` the tolerance follows from the types of the matrices.
    auto row = [&](auto tag, tovaDataType_t a, tovaDataType_t c, zqblasComputeType_t compute,
                   std::optional<ProductRounding> halfSums = std::nullopt) {
        using T = decltype(tag);
        using TAB = typename T::AB;
        using TC = typename T::C;
        Request<TAB, TC, typename T::S> r(groups);
        SCOPED_TRACE(std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(compute));
        EXPECT_EQ(r.ex(h.get(), a, c, compute), ZQBLAS_STATUS_SUCCESS);
        r.expectComputed(halfSums.value_or(rounding<TAB, TC>()));
    };
    // Half compute may sum in half.
    row(Row3<__half, __half, __half>{}, R_16F, R_16F, ZQBLAS_COMPUTE_16F_PEDANTIC, ProductRounding{0x1p-11, 0x1p-11});
    // The matrices have the same types as in the row above, but alpha and beta are now float: the
    // scalars follow the compute type, not the type of C.
    row(Row3<__half, __half, float>{}, R_16F, R_16F, ZQBLAS_COMPUTE_32F);
    row(Row3<__half, float, float>{}, R_16F, R_32F, ZQBLAS_COMPUTE_32F_PEDANTIC);
    row(Row3<__tova_bfloat16, __tova_bfloat16, float>{}, R_16BF, R_16BF, ZQBLAS_COMPUTE_32F);
    row(Row3<__tova_bfloat16, float, float>{}, R_16BF, R_32F, ZQBLAS_COMPUTE_32F);
    row(Row3<float, float, float>{}, R_32F, R_32F, ZQBLAS_COMPUTE_32F_PEDANTIC);
    row(Row3<double, double, double>{}, R_64F, R_64F, ZQBLAS_COMPUTE_64F);

    Request<float, float, float> r(groups);
    // Each row is close to a valid one or asks for types the table lacks: A and B of different
    // types, or float matrices with double compute. The entry is called directly because `r.ex`
    // passes one type for both A and B. The matrices stay float whatever the enumerators say,
    // which is harmless only as long as every call is refused.
    for (auto [a, b, c, compute] : {std::tuple{R_32F, R_32F, R_32F, ZQBLAS_COMPUTE_32F_FAST_16BF},
                                    std::tuple{R_16F, R_16F, R_16F, ZQBLAS_COMPUTE_32F_FAST_TF32},
                                    std::tuple{R_16F, R_16BF, R_16F, ZQBLAS_COMPUTE_32F},
                                    std::tuple{R_8I, R_8I, R_32I, ZQBLAS_COMPUTE_32I},
                                    std::tuple{R_32F, R_32F, R_32F, ZQBLAS_COMPUTE_64F}})
        EXPECT_EQ(zqblasLtGemmGroupedBatchedEx(h.get(), r.transA.data(), r.transB.data(), r.m.data(), r.n.data(),
                                               r.k.data(), r.alpha.data(), r.Aptr->get(), a, r.lda.data(),
                                               r.Bptr->get(), b, r.ldb.data(), r.beta.data(), r.Cptr->get(), c,
                                               r.ldc.data(), r.count(), r.groupSize.data(), compute),
                  ZQBLAS_STATUS_NOT_SUPPORTED)
            << a << " " << b << " " << c << " " << compute;
    EXPECT_TRUE(r.untouched());
}

// A value that tf32 rounds away: 1 + 2^-20 in A against 1 in B.
std::pair<float, zqblasMath_t> tf32Probe(zqblasLtContext* h, zqblasMath_t mode, bool ex)
{
    // The mode stays on the handle after the call, so every probe sets it anew and does not depend
    // on the one before.
    EXPECT_EQ(zqblasLtSetMathMode(h, mode), ZQBLAS_STATUS_SUCCESS);
    Request<float, float, float> r({{ZQBLAS_OP_N, ZQBLAS_OP_N, 1, 1, 1}});
    // With one element, alpha 1 and beta 0, C is simply the product of A and B. Float has 23
    // fraction bits and keeps 2^-20; tf32 has 10 and rounds the value to exactly 1.
    r.As[0]->host = {1.0f + 0x1p-20f};
    // The request already filled the device with random values, so a change to `host` alone would
    // not reach the product.
    r.As[0]->upload();
    r.Bs[0]->host = {1.0f};
    r.Bs[0]->upload();
    const zqblasStatus_t s =
        ex ? r.ex(h, R_32F, R_32F, ZQBLAS_COMPUTE_32F_FAST_TF32)
           : r.typed(h, 1);
    EXPECT_EQ(s, ZQBLAS_STATUS_SUCCESS);
    // The mode is read back after the call and returned with the result, so that the caller can
    // tell whether the entry left it changed.
    zqblasMath_t after;
    EXPECT_EQ(zqblasLtGetMathMode(h, &after), ZQBLAS_STATUS_SUCCESS);
    return {r.Cs[0]->download()[0], after};
}

TEST(GroupedEntries, Tf32FollowsTheMathMode)
{
    Handle h = make_handle();
    // The typed entry asks for tf32 only under math mode 3.
    EXPECT_EQ(tf32Probe(h.get(), ZQBLAS_DEFAULT_MATH, false), std::pair(1.0f + 0x1p-20f, ZQBLAS_DEFAULT_MATH));
    // The exact result 1 is the evidence that tf32 was used: plain float would give 1 + 2^-20, as
    // in the probe above.
    EXPECT_EQ(tf32Probe(h.get(), ZQBLAS_TF32_TENSOR_OP_MATH, false), std::pair(1.0f, ZQBLAS_TF32_TENSOR_OP_MATH));
    // The Ex row runs under mode 3 and puts the caller's mode back.
    EXPECT_EQ(tf32Probe(h.get(), ZQBLAS_DEFAULT_MATH, true).second, ZQBLAS_DEFAULT_MATH);
    // The caller's mode is already the one the row needs, and it must still be in force afterwards
    // rather than being reset to the default.
    EXPECT_EQ(tf32Probe(h.get(), ZQBLAS_TF32_TENSOR_OP_MATH, true), std::pair(1.0f, ZQBLAS_TF32_TENSOR_OP_MATH));
}

TEST(GroupedEntries, SiblingCharacters)
{
    Handle h = make_handle();
    const std::vector<Group> groups = {{ZQBLAS_OP_T, ZQBLAS_OP_T, 3, 5, 4, 0, 0, 0, 2, 1.5, 0.5}};
    {
        Request<__tova_bfloat16, float, float> r(groups);
        // The letters follow the order of the request's template types: T for bfloat16 A and B,
        // then S and S for the float C and scalars.
        EXPECT_EQ(r.sibling(h.get(), ZQBLAS_COMPUTE_32F, "TSS"), ZQBLAS_STATUS_SUCCESS);
        r.expectComputed(rounding<__tova_bfloat16, float>());
    }
    Request<double, double, double> r(groups);
    zqtest::LogCapture capture(1);
    // Some of these mix valid letters and one has the right letter in lower case, so the three
    // characters have to match as a combination. The compute type is the same as in the accepted
    // call below, which leaves the letters as the only cause for refusal.
    for (const char* chars : {"DDS", "SSD", "hhh", "BII", "CCC"})
        EXPECT_EQ(r.sibling(h.get(), ZQBLAS_COMPUTE_64F, chars), ZQBLAS_STATUS_NOT_SUPPORTED) << chars;
    EXPECT_TRUE(capture.records("ZQBLASLT").empty());
    EXPECT_TRUE(r.untouched());
    // The same request now succeeds, which shows that the refusals above were not due to its
    // arrays.
    EXPECT_EQ(r.sibling(h.get(), ZQBLAS_COMPUTE_64F, "DDD"), ZQBLAS_STATUS_SUCCESS);
    r.expectComputed(rounding<double, double>());
}

// The sibling library keeps its scalars in device memory in device pointer
// mode: the sibling entry passes the mode on (the other grouped entries refuse
// it). Groups that would make one half kernel go group by group instead.
TEST(GroupedEntries, SiblingTakesDeviceScalars)
{
    Handle h = make_handle();
    const auto run = [&](auto tag, const std::vector<Group>& groups, const char* chars, zqblasComputeType_t compute,
                         ProductRounding rounding) {
        using T = decltype(tag);
        Request<typename T::AB, typename T::C, typename T::S> r(groups);
        // The entry gets the device copies while `r.alpha` and `r.beta` stay on the host, where
        // `expectComputed` reads them for its reference.
        const DeviceArray<typename T::S> alpha(r.alpha), beta(r.beta);
        SCOPED_TRACE(chars);
        zqtest::LogCapture capture(2);
        // Only the call itself runs in device mode. The handle is shared by all the runs, so the
        // mode is put back right after it.
        h->pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
        EXPECT_EQ(r.sibling(h.get(), compute, chars, {alpha.get(), beta.get()}), ZQBLAS_STATUS_SUCCESS);
        h->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
        r.expectComputed(rounding);
        return lines(capture, 2);
    };
    // The groups cover a plain GEMM of two products, a result with one column and beta 0, k 0
    // where C becomes 0.25 C, and a group without products. Deciding any of these cases from alpha
    // or beta must work although the scalars are not readable as host values.
    run(Row3<float, float, float>{},
        {{ZQBLAS_OP_N, ZQBLAS_OP_T, 5, 3, 7, 0, 0, 0, 2, 0.5, -1.0},
         {ZQBLAS_OP_T, ZQBLAS_OP_N, 40, 1, 30, 0, 0, 0, 1, 2.0, 0.0},
         {ZQBLAS_OP_N, ZQBLAS_OP_N, 4, 4, 0, 0, 0, 0, 1, 3.0, 0.25},
         {ZQBLAS_OP_N, ZQBLAS_OP_N, 4, 4, 4, 0, 0, 0, 0}},
        "SSS", ZQBLAS_COMPUTE_32F, rounding<float, float>());
    run(Row3<double, double, double>{}, {{ZQBLAS_OP_T, ZQBLAS_OP_T, 9, 6, 5, 0, 0, 0, 3, -1.5, 0.5}}, "DDD",
        ZQBLAS_COMPUTE_64F, rounding<double, double>());
    std::vector<Group> oneKernel;
    // Both groups share m 256, k 64 and the scalars and differ only in n, which makes them
    // candidates for the single kernel that device scalars rule out.
    for (int n : {100, 7}) oneKernel.push_back({ZQBLAS_OP_N, ZQBLAS_OP_N, 256, n, 64, 0, 0, 0, 1, 0.5, -0.25});
    for (const auto& logged :
         {run(Row3<__half, __half, __half>{}, oneKernel, "HHH", ZQBLAS_COMPUTE_16F, ProductRounding{0x1p-11, 0x1p-11}),
          run(Row3<__half, float, float>{}, oneKernel, "HSS", ZQBLAS_COMPUTE_32F, rounding<__half, float>())})
        EXPECT_EQ(logged.empty() ? std::string() : logged.front(), "UseSingleStream\n");
}

// The runtime functions whose refusal leaves products uncomputed, and the
// running of a kernel, whose failure the stream answers at its synchronize.
const char* const kRefusals[] = {"zqLaunchKernel", "__zqPushCallConfiguration", "zqMemsetAsync",
                                 "zqModuleLaunchKernel", "zqKernelRun"};

// Runs `entry` once per fault, each refusal made on every call of its
// function, the first kernel to run failing: unless the call or the next
// synchronize answers a failure, every product is computed (a road may still
// fall back to another), and the faults named in `mustFail` reach the caller.
template <class TAB, class TC, class TS, class Entry>
void expectNoSilentRefusal(const std::vector<Group>& groups, Entry entry, std::initializer_list<const char*> mustFail)
{
    for (const char* fault : kRefusals) {
        SCOPED_TRACE(fault);
        const bool run = std::strcmp(fault, "zqKernelRun") == 0;
        Request<TAB, TC, TS> r(groups);
        // A refusal is repeated up to 1 << 20 times so that a retry or a second road meets it too.
        // A failing kernel is limited to one, the first that runs.
        zqtest::injectFault(fault, zqErrorLaunchFailure, 1, run ? 1 : 1 << 20);
        const zqblasStatus_t status = entry(r);
        // A kernel that fails while running may show up only here, after the entry has returned
        // success. The faults are cleared afterwards, before `expectComputed` downloads the
        // results, so that they cannot disturb the check.
        const zqError_t sync = zqDeviceSynchronize();
        zqtest::clearFaults();
        // A refused launch queued nothing, so the stream has nothing to answer.
        if (!run) {
            EXPECT_EQ(sync, zqSuccess);
        }
        // Success is acceptable under a fault only if the products are right, since a road may
        // recover by taking another. If either status reports a failure, the contents of C are
        // left unchecked.
        if (status == ZQBLAS_STATUS_SUCCESS && sync == zqSuccess)
            r.expectComputed(rounding<TAB, TC>());
        // Without this list, a fault that is swallowed, or never met because another road was
        // taken, would pass unnoticed whenever the products come out right. The names are compared
        // as text, because equal literals need not share an address.
        for (const char* f : mustFail) {
            if (std::strcmp(f, fault) == 0) {
                EXPECT_TRUE(status != ZQBLAS_STATUS_SUCCESS || sync != zqSuccess);
            }
        }
    }
}

TEST(GroupedEntries, RefusedWorkIsNeverAnsweredWithSuccess)
{
    Handle h = make_handle();
    const auto ex = [&](tovaDataType_t Atype, tovaDataType_t Ctype, zqblasComputeType_t compute) {
        // The types are copied because they are parameters of the outer lambda and are gone by the
        // time the entry runs. The handle lives until the end of the test, so a reference to it is
        // enough.
        return [=, &h](auto& r) { return r.ex(h.get(), Atype, Ctype, compute); };
    };
    // These faults have to reach the caller on the roads that use this list. The other two
    // refusals are still injected there, but are held only to the general rule that success means
    // computed products.
    const std::initializer_list<const char*> kBuiltIn = {"zqLaunchKernel", "__zqPushCallConfiguration",
                                                         "zqKernelRun"};
    {
        SCOPED_TRACE("half 1 x 1 x 1: the GEMV way");
        // One group of one element, with a beta that needs the old C. The sibling entry repeats it
        // below, so both entries are held to the same faults.
        expectNoSilentRefusal<__half, __half, __half>({{ZQBLAS_OP_N, ZQBLAS_OP_N, 1, 1, 1, 0, 0, 0, 1, 1.5, 0.5}},
                                                      ex(R_16F, R_16F, ZQBLAS_COMPUTE_16F), kBuiltIn);
        expectNoSilentRefusal<__half, __half, __half>(
            {{ZQBLAS_OP_N, ZQBLAS_OP_N, 1, 1, 1, 0, 0, 0, 1, 1.5, 0.5}},
            [&](auto& r) { return r.sibling(h.get(), ZQBLAS_COMPUTE_16F, "HHH"); }, kBuiltIn);
    }
    {
        SCOPED_TRACE("half, one module kernel (or group by group once it is refused)");
        std::vector<Group> groups;
        for (int n : {100, 300, 7}) groups.push_back({ZQBLAS_OP_N, ZQBLAS_OP_N, 256, n, 64, 0, 0, 0, 1, 0.5, -0.25});
        // A refused launch may end in success here, because going group by group can still compute
        // everything. Only a kernel that fails while running is certain to be reported.
        expectNoSilentRefusal<__half, __half, __half>(groups, ex(R_16F, R_16F, ZQBLAS_COMPUTE_16F), {"zqKernelRun"});
    }
    {
        SCOPED_TRACE("group by group: GEMM, GEMV and an empty group");
        // The first group has two products, the second a single column, and the last has size 0. A
        // failure in one group must survive the groups that follow it, including the empty one,
        // which does no work of its own.
        const std::vector<Group> groups = {{ZQBLAS_OP_T, ZQBLAS_OP_N, 33, 17, 9, 0, 0, 0, 2, 1.0, 0.5},
                                           {ZQBLAS_OP_N, ZQBLAS_OP_N, 300, 1, 200, 0, 0, 0, 1, 2.0, 0.0},
                                           {ZQBLAS_OP_N, ZQBLAS_OP_N, 4, 4, 4, 0, 0, 0, 0}};
        // The two calls differ in which faults must surface: for half matrices with a float C only
        // the failing kernel, for float also the two launch refusals.
        expectNoSilentRefusal<__half, float, float>(groups, ex(R_16F, R_32F, ZQBLAS_COMPUTE_32F), {"zqKernelRun"});
        expectNoSilentRefusal<float, float, float>(groups, ex(R_32F, R_32F, ZQBLAS_COMPUTE_32F), kBuiltIn);
    }
}

}  // namespace
}  // namespace grouped_test
