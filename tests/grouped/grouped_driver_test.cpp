// The grouped driver: its checks in order, the per-group road (one batched
// GEMM per group on pointer slices) and its statuses, and the alignment
// predicate.
#include "grouped/grouped_gemm.h"

#include <climits>

#include "grouped_support.h"

namespace grouped_test {
namespace {

// The float driver with the request's arrays and `groupCount`.
zqblasStatus_t call(Request<float, float, float>& r, zqblasLtContext* h, int groupCount)
{
    // Fixes the types to float and the compute type to 32F, while `groupCount` stays separate from
    // the arrays. A test can therefore send -1 or 0 with arrays that are otherwise valid, and the
    // count is then the only thing under test.
    return zqblas::zqblaslt_gemm_grouped_batched_template<float, float, float>(
        h, r.transA.data(), r.transB.data(), r.m.data(), r.n.data(), r.k.data(), r.alpha.data(), r.Aptr->get(),
        r.lda.data(), r.Bptr->get(), r.ldb.data(), r.beta.data(), r.Cptr->get(), r.ldc.data(), groupCount,
        r.groupSize.data(), ZQBLAS_COMPUTE_32F);
}

TEST(GroupedDriver, HandleAndEmptyRequests)
{
    // Every argument except the count is null, so NOT_INITIALIZED instead of INVALID_VALUE shows
    // that the handle is tested before the arrays.
    EXPECT_EQ((zqblas::zqblaslt_gemm_grouped_batched_template<double, double, double>(
                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr, 1, nullptr, ZQBLAS_COMPUTE_64F)),
              ZQBLAS_STATUS_NOT_INITIALIZED);
    Handle h = make_handle();
    Request<float, float, float> r({{ZQBLAS_OP_N, ZQBLAS_OP_N, 3, 3, 3}});
    zqtest::LogCapture capture(1);
    // The capture was opened before both calls, so the empty log below covers the refused count of
    // -1 as well as the accepted count of 0.
    EXPECT_EQ(call(r, h.get(), -1), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(call(r, h.get(), 0), ZQBLAS_STATUS_SUCCESS);
    EXPECT_TRUE(capture.records("ZQBLASLT").empty());
    // A null array is refused even with no groups.
    EXPECT_EQ((zqblas::zqblaslt_gemm_grouped_batched_template<float, float, float>(
                  h.get(), r.transA.data(), r.transB.data(), r.m.data(), r.n.data(), r.k.data(), r.alpha.data(),
                  r.Aptr->get(), r.lda.data(), r.Bptr->get(), r.ldb.data(), r.beta.data(), r.Cptr->get(), nullptr, 0,
                  r.groupSize.data(), ZQBLAS_COMPUTE_32F)),
              ZQBLAS_STATUS_INVALID_VALUE);
    // A size query answers at once, whatever the arrays.
    h->is_size_query = true;
    // Null arrays and a negative count are each refused above when they come alone. Success with
    // both at once shows that the size query is answered before either test.
    EXPECT_EQ((zqblas::zqblaslt_gemm_grouped_batched_template<float, float, float>(
                  h.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr, -5, nullptr, ZQBLAS_COMPUTE_32F)),
              ZQBLAS_STATUS_SUCCESS);
    h->is_size_query = false;
}

// Every bad value is 7 with nothing run, also when it sits in the last group
// after valid ones.
TEST(GroupedDriver, BadValuesAnswerInvalidAndRunNothing)
{
    Handle h = make_handle();
    // With m 4, n 5 and k 6 the request fills in lda 4, ldb 6 and ldc 4. The cases below step just
    // under these limits, for example lda 3.
    const Group ok{ZQBLAS_OP_N, ZQBLAS_OP_N, 4, 5, 6};
    struct Case {
        const char* what;
        std::function<void(Request<float, float, float>&)> spoil;
    };
    // The `auto&` return type matters: a plain `auto` would return a copy, and the cases could not
    // write into the request.
    const auto last = [](auto& v) -> auto& { return v.back(); };
    // Each case spoils the last of two groups and leaves the rest valid, so that one rule alone
    // can cause the refusal. Under OP_T, B has n = 5 rows, which makes ldb 4 one too small. With m
    // 0 the smallest lda is still 1; ldc is set to 1 there so that lda 0 remains the only fault.
    const std::vector<Case> cases = {
        {"m < 0", [&](auto& r) { last(r.m) = -1; }},
        {"n < 0", [&](auto& r) { last(r.n) = -1; }},
        {"k < 0", [&](auto& r) { last(r.k) = -1; }},
        {"groupSize < 0", [&](auto& r) { last(r.groupSize) = -1; }},
        {"transA 3", [&](auto& r) { last(r.transA) = static_cast<zqblasOperation_t>(3); }},
        {"transB -1", [&](auto& r) { last(r.transB) = static_cast<zqblasOperation_t>(-1); }},
        {"lda < m", [&](auto& r) { last(r.lda) = 3; }},
        {"ldb < n under OP_T", [&](auto& r) { last(r.transB) = ZQBLAS_OP_T, last(r.ldb) = 4; }},
        {"ldc < m", [&](auto& r) { last(r.ldc) = 3; }},
        {"lda 0 with m 0", [&](auto& r) { last(r.m) = 0, last(r.lda) = 0, last(r.ldc) = 1; }},
    };
    for (const Case& c : cases) {
        // `spoil` edits the request's arrays in place, so each case needs a new one. The device
        // matrices were sized from the valid groups before the edit.
        Request<float, float, float> r({ok, ok});
        c.spoil(r);
        EXPECT_EQ(call(r, h.get(), 2), ZQBLAS_STATUS_INVALID_VALUE) << c.what;
        // The first group is valid and would change its C if it ran. An unchanged C in both groups
        // therefore shows that the checks of all groups come before any work.
        EXPECT_TRUE(r.untouched()) << c.what;
    }
    // A null matrix array, tested after the groups.
    Request<float, float, float> r({ok, ok});
    // Both groups are valid here and the B array is the only null one, so nothing but the matrix
    // array test can refuse the call.
    EXPECT_EQ((zqblas::zqblaslt_gemm_grouped_batched_template<float, float, float>(
                  h.get(), r.transA.data(), r.transB.data(), r.m.data(), r.n.data(), r.k.data(), r.alpha.data(),
                  r.Aptr->get(), r.lda.data(), nullptr, r.ldb.data(), r.beta.data(), r.Cptr->get(), r.ldc.data(), 2,
                  r.groupSize.data(), ZQBLAS_COMPUTE_32F)),
              ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_TRUE(r.untouched());
}

// The pointer arrays are walked with a 32-bit offset: group sizes adding up
// beyond INT32_MAX are refused before anything runs.
TEST(GroupedDriver, GroupSizesBeyondTheIntRangeAreInvalid)
{
    Handle h = make_handle();
    Request<float, float, float> r({{ZQBLAS_OP_N, ZQBLAS_OP_N, 2, 2, 2}, {ZQBLAS_OP_N, ZQBLAS_OP_N, 2, 2, 2}});
    // Each size fits in an int alone, but 1 + INT_MAX is one past the range. The device pointer
    // arrays were built for two products, so running the second group at this size would read far
    // beyond them; the refusal has to come first.
    r.groupSize = {1, INT_MAX};
    EXPECT_EQ(call(r, h.get(), 2), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_TRUE(r.untouched());
}

// OP_C is computed as OP_T; sizes 2, 0 and 3 take pointer entries 0-1, none
// and 2-4; the log says "UseSingleStream" once and never offers the module road.
TEST(GroupedDriver, PerGroupRoadRunsEveryGroupOnItsSlice)
{
    Handle h = make_handle();
    // Sizes 2, 0, 1 and 3 take pointer entries 0-1, none, 2 and 3-5. The first group has padded
    // matrices: lda 7 over 3 rows of A and ldc 6 over 5 rows of C. The third has m 0, so it
    // computes nothing yet still uses up its entry. The last has k 0, which leaves beta C, that
    // is, -C. An offset that skipped an empty group wrongly would pair later groups with the wrong
    // matrices.
    const std::vector<Group> groups = {{ZQBLAS_OP_C, ZQBLAS_OP_N, 5, 4, 3, 7, 0, 6, 2, 1.5, 0.5},
                                       {ZQBLAS_OP_N, ZQBLAS_OP_N, 3, 3, 3, 0, 0, 0, 0, 1.0, 1.0},
                                       {ZQBLAS_OP_N, ZQBLAS_OP_C, 0, 4, 2, 0, 0, 0, 1, 1.0, 1.0},
                                       {ZQBLAS_OP_T, ZQBLAS_OP_T, 6, 2, 0, 0, 0, 0, 3, 2.0, -1.0}};
    {
        Request<float, float, float> r(groups);
        zqtest::LogCapture capture(2);
        EXPECT_EQ(call(r, h.get(), r.count()), ZQBLAS_STATUS_SUCCESS);
        r.expectComputed(rounding<float, float>());
        const auto l = lines(capture, 2);
        // There are four groups, so a count of exactly one shows that the line is written per
        // request and not per group.
        EXPECT_EQ(std::count(l.begin(), l.end(), "UseSingleStream\n"), 1);
        EXPECT_EQ(std::count(l.begin(), l.end(), "zqBlas may use assembly kernels for the GroupedBatchedGemm.\n"), 0);
    }
    // This calls the road directly, without the driver's checks in front, in double and with the
    // pedantic compute type. It needs its own request because the first one's C matrices have
    // already been overwritten.
    Request<double, double, double> r(groups);
    EXPECT_EQ((zqblas::zqblasMultiStreamGemmGroupedBatched<double, double, double>(
                  h.get(), r.transA.data(), r.transB.data(), r.m.data(), r.n.data(), r.k.data(), r.alpha.data(),
                  r.Aptr->get(), r.lda.data(), r.Bptr->get(), r.ldb.data(), r.beta.data(), r.Cptr->get(),
                  r.ldc.data(), r.count(), r.groupSize.data(), ZQBLAS_COMPUTE_64F_PEDANTIC)),
              ZQBLAS_STATUS_SUCCESS);
    r.expectComputed(rounding<double, double>());
}

// A group whose GEMM fails is the request's answer, and later groups still run.
TEST(GroupedDriver, AFailingGroupIsReportedAndLaterGroupsRun)
{
    Handle h = make_handle();
    Request<float, float, float> r({{ZQBLAS_OP_N, ZQBLAS_OP_N, 4, 4, 4}, {ZQBLAS_OP_N, ZQBLAS_OP_N, 3, 5, 2},
                                    {ZQBLAS_OP_N, ZQBLAS_OP_N, 2, 2, 2}});
    // The road itself does not check: the batched GEMM refuses the first group
    // (lda below m) and the third (ldc below m).
    r.lda[0] = 1;
    // Only the arrays passed to the call change; `groups` keeps the valid leading dimensions that
    // the matrices were allocated with. Group 0 needs lda 4 and gets 1, group 2 needs ldc 2 and
    // gets 1.
    r.ldc[2] = 1;
    const auto run = [&] {
        return zqblas::zqblasMultiStreamGemmGroupedBatched<float, float, float>(
            h.get(), r.transA.data(), r.transB.data(), r.m.data(), r.n.data(), r.k.data(), r.alpha.data(),
            r.Aptr->get(), r.lda.data(), r.Bptr->get(), r.ldb.data(), r.beta.data(), r.Cptr->get(), r.ldc.data(),
            r.count(), r.groupSize.data(), ZQBLAS_COMPUTE_32F);
    };
    // The group in the middle succeeds, and its success must not hide the refusals on either side
    // of it.
    EXPECT_EQ(run(), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(r.Cs[0]->download(), r.Cs[0]->host);
    EXPECT_EQ(r.Cs[2]->download(), r.Cs[2]->host);
    // `expectComputed` would check all three groups and fail on the two refused ones, so the
    // middle product is compared by itself. Each group has size 1, which makes the product index
    // equal to the group index.
    const Group& g = r.groups[1];
    expect_product<float, float>(r.Cs[1]->download(), Layout{g.ldc}, g.ta, g.tb, g.m, g.n, g.k, 1, g.alpha,
                                 r.As[1]->host, Layout{g.lda}, r.Bs[1]->host, Layout{g.ldb}, g.beta, r.Cs[1]->host,
                                 Layout{g.ldc}, rounding<float, float>());
}

TEST(GroupedDriver, AlignmentPredicate)
{
    // `halfC` selects the template types: half for A, B and C when true, bfloat16 for A and B with
    // a float C when false. `want` is the predicate's expected answer.
    struct Case {
        zqblasOperation_t ta, tb;
        int m, n, k, lda, ldb, ldc;
        bool halfC, want;
    };
    // Several rows are near twins that differ in little but their answer. The second and third
    // change m, lda and ldc from 6 to 8, which turns false into true. The eighth is the first with
    // lda 3 instead of 2, and turns false. The last two differ only in the type of C: ldc 7 is
    // refused for half and accepted for float, so the element size counts as well as the number.
    const std::vector<Case> cases = {
        {ZQBLAS_OP_N, ZQBLAS_OP_N, 2, 1, 4, 2, 4, 2, true, true},
        {ZQBLAS_OP_N, ZQBLAS_OP_T, 6, 4, 1, 6, 4, 6, true, false},
        {ZQBLAS_OP_N, ZQBLAS_OP_T, 8, 4, 1, 8, 4, 8, true, true},
        {ZQBLAS_OP_T, ZQBLAS_OP_N, 2, 1, 12, 12, 12, 2, true, false},
        {ZQBLAS_OP_T, ZQBLAS_OP_N, 2, 1, 16, 16, 16, 2, true, true},
        {ZQBLAS_OP_C, ZQBLAS_OP_C, 2, 2, 4, 4, 2, 2, true, true},
        {ZQBLAS_OP_C, ZQBLAS_OP_C, 2, 3, 4, 4, 4, 2, true, false},
        {ZQBLAS_OP_N, ZQBLAS_OP_N, 2, 1, 4, 3, 4, 2, true, false},
        {ZQBLAS_OP_N, ZQBLAS_OP_N, 2, 1, 4, 2, 5, 2, false, false},
        {ZQBLAS_OP_N, ZQBLAS_OP_N, 2, 1, 4, 2, 4, 7, true, false},
        {ZQBLAS_OP_N, ZQBLAS_OP_N, 2, 1, 4, 2, 4, 7, false, true},
    };
    for (const Case& c : cases) {
        // The addresses of the case's fields serve as arrays of one element, which is why the
        // group count is 1.
        const bool got = c.halfC ? zqblas::zqblasUseMultiStreamGemmGroupedBatched<__half, __half>(
                                       &c.ta, &c.tb, &c.m, &c.n, &c.k, &c.lda, &c.ldb, &c.ldc, 1)
                                 : zqblas::zqblasUseMultiStreamGemmGroupedBatched<__tova_bfloat16, float>(
                                       &c.ta, &c.tb, &c.m, &c.n, &c.k, &c.lda, &c.ldb, &c.ldc, 1);
        EXPECT_EQ(got, c.want) << c.ta << c.tb << " " << c.m << " " << c.n << " " << c.k << " ldc " << c.ldc;
    }
    // With no groups the answer is true, and the null arrays show that none of them is read on the
    // way.
    EXPECT_TRUE((zqblas::zqblasUseMultiStreamGemmGroupedBatched<__half, float>(nullptr, nullptr, nullptr, nullptr,
                                                                               nullptr, nullptr, nullptr, nullptr, 0)));
}

}  // namespace
}  // namespace grouped_test
