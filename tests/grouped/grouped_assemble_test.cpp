// The module-kernel road of 16-bit grouped requests: eligibility and its
// parameter line, the candidate register, kernel names, the argument buffers
// (launch trace) and the products the grouped module kernel computes.
#include <zq_grouped_kernel_name.h>
#include <zq_grouped_record.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>

#include "grouped/assemble_eligibility.h"
#include "grouped/assemble_launch.h"
#include "grouped/grouped_gemm.h"
#include "grouped/kernel_candidates.h"
#include "grouped_support.h"

namespace grouped_test {
namespace {

using zqblas::gemmGrouped::GroupGemmKernelManager;
using zqblas::gemmGrouped::KernelCandidate;

// Uniform per-group arrays that the eligibility test may be asked about.
struct Arrays {
    // One element per group in each vector. A case may overwrite an element or assign a whole
    // list, but a list must keep the group count: eligible() takes the count from ta and hands the
    // other vectors over as bare pointers.
    std::vector<zqblasOperation_t> ta, tb;
    std::vector<int> m, n, k, lda, ldb, ldc, size;
    std::vector<float> alpha, beta;
    // The base request passes the test for NN, NT, TN and CN as it stands, so a case that expects
    // false fails on its own change. The leading dimensions of 64 cover m 64, n 32 and k 16,
    // whichever way A and B are transposed.
    Arrays(int groups, zqblasOperation_t a, zqblasOperation_t b)
        : ta(groups, a), tb(groups, b), m(groups, 64), n(groups, 32), k(groups, 16), lda(groups, 64),
          ldb(groups, 64), ldc(groups, 64), size(groups, 1), alpha(groups, 1.0f), beta(groups, 0.0f)
    {
    }
    bool eligible() const
    {
        return zqblas::gemmGrouped::canUseAssembleKernel<float>(ta.data(), tb.data(), m.data(), n.data(), k.data(),
                                                                alpha.data(), lda.data(), ldb.data(), beta.data(),
                                                                ldc.data(), int(ta.size()), size.data());
    }
};

// Each case builds fresh uniform arrays for its operation pair, applies one change and asks for
// the verdict, so the cases don't depend on each other or on their order.
TEST(GroupedEligibility, Conditions)
{
    // NaN is unequal even to itself. A single group has no neighbour to differ from, so NaN
    // scalars pass there, while two groups that both hold NaN count as differing.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        int groups;
        zqblasOperation_t a, b;
        // Runs on the built arrays just before the question is asked. The lambdas that use nan
        // capture it by reference, which holds because the table lives in the same scope.
        std::function<void(Arrays&)> change;
        bool want;
    };
    const auto none = [](Arrays&) {};
    // The rows pin the edges: 256 groups pass and 257 don't. With B not transposed n may vary,
    // under NT k may vary instead, and CN accepts both varying at once. A k of 0 in one group is
    // enough to decline, yet an m of 0 shared by the groups is accepted.
    const std::vector<Case> cases = {
        {"256 uniform groups", 256, ZQBLAS_OP_N, ZQBLAS_OP_N, none, true},
        {"257 groups", 257, ZQBLAS_OP_N, ZQBLAS_OP_N, none, false},
        {"a group of two", 3, ZQBLAS_OP_N, ZQBLAS_OP_N, [](Arrays& x) { x.size[2] = 2; }, false},
        {"TT", 1, ZQBLAS_OP_T, ZQBLAS_OP_T, none, false},
        {"one group, NaN scalars", 1, ZQBLAS_OP_N, ZQBLAS_OP_T, [&](Arrays& x) { x.alpha[0] = x.beta[0] = nan; }, true},
        {"two NaN alphas", 2, ZQBLAS_OP_N, ZQBLAS_OP_N, [&](Arrays& x) { x.alpha = {nan, nan}; }, false},
        {"+0 and -0 betas", 2, ZQBLAS_OP_N, ZQBLAS_OP_N, [](Arrays& x) { x.beta = {0.0f, -0.0f}; }, true},
        {"NN varying n", 3, ZQBLAS_OP_N, ZQBLAS_OP_N, [](Arrays& x) { x.n = {1, 7, 300}; }, true},
        {"TN varying n", 3, ZQBLAS_OP_T, ZQBLAS_OP_N, [](Arrays& x) { x.n = {1, 7, 300}; }, true},
        {"NN varying k", 2, ZQBLAS_OP_N, ZQBLAS_OP_N, [](Arrays& x) { x.k = {16, 32}; }, false},
        {"NT varying k", 3, ZQBLAS_OP_N, ZQBLAS_OP_T, [](Arrays& x) { x.k = {1, 7, 300}; }, true},
        {"NT varying n", 2, ZQBLAS_OP_N, ZQBLAS_OP_T, [](Arrays& x) { x.n = {32, 33}; }, false},
        {"CN varying k and n", 2, ZQBLAS_OP_C, ZQBLAS_OP_N, [](Arrays& x) { x.k = {3, 4}, x.n = {5, 6}; }, true},
        {"k 0 somewhere", 3, ZQBLAS_OP_N, ZQBLAS_OP_T, [](Arrays& x) { x.k[2] = 0; }, false},
        {"all k 0", 1, ZQBLAS_OP_N, ZQBLAS_OP_N, [](Arrays& x) { x.k[0] = 0; }, false},
        {"all m 0", 2, ZQBLAS_OP_N, ZQBLAS_OP_N, [](Arrays& x) { x.m = {0, 0}; }, true},
        {"m differs", 2, ZQBLAS_OP_N, ZQBLAS_OP_N, [](Arrays& x) { x.m[1] = 8; }, false},
        {"lda differs", 2, ZQBLAS_OP_N, ZQBLAS_OP_N, [](Arrays& x) { x.lda[1] = 65; }, false},
        {"ldb differs", 2, ZQBLAS_OP_N, ZQBLAS_OP_N, [](Arrays& x) { x.ldb[1] = 65; }, false},
        {"ldc differs", 2, ZQBLAS_OP_N, ZQBLAS_OP_N, [](Arrays& x) { x.ldc[1] = 65; }, false},
        {"transA differs", 2, ZQBLAS_OP_N, ZQBLAS_OP_N, [](Arrays& x) { x.ta[1] = ZQBLAS_OP_T; }, false},
        {"transB differs", 2, ZQBLAS_OP_N, ZQBLAS_OP_N, [](Arrays& x) { x.tb[1] = ZQBLAS_OP_C; }, false},
        {"beta differs", 2, ZQBLAS_OP_N, ZQBLAS_OP_N, [](Arrays& x) { x.beta[1] = 1.0f; }, false},
    };
    for (const Case& c : cases) {
        Arrays x(c.groups, c.a, c.b);
        c.change(x);
        EXPECT_EQ(x.eligible(), c.want) << c.what;
    }
    // Half scalars compare by their widened values.
    const __half h[] = {zq::float_to_half(0.0f), zq::float_to_half(-0.0f)};
    // The array h serves as both alpha and beta. Its two zeros differ in their sign bit, so a
    // comparison of raw bits would decline this request, while one of the widened values finds +0
    // equal to -0.
    Arrays x(2, ZQBLAS_OP_N, ZQBLAS_OP_N);
    EXPECT_TRUE(zqblas::gemmGrouped::canUseAssembleKernel<__half>(x.ta.data(), x.tb.data(), x.m.data(), x.n.data(),
                                                                  x.k.data(), h, x.lda.data(), x.ldb.data(), h,
                                                                  x.ldc.data(), 2, x.size.data()));
}

TEST(GroupedEligibility, ParameterLine)
{
    // Three elements each, the largest group count used below; the calls with fewer groups read a
    // prefix. lda is also passed as ldc, which is why 1024 appears on both sides of ldb's 512 in
    // the expected lines.
    const zqblasOperation_t nn[] = {ZQBLAS_OP_N, ZQBLAS_OP_N, ZQBLAS_OP_N};
    const zqblasOperation_t c[] = {ZQBLAS_OP_C, ZQBLAS_OP_C, ZQBLAS_OP_C};
    const int m[] = {1024, 1024, 1024}, k[] = {512, 512, 512}, n[] = {16, 32, 48};
    const int lda[] = {1024, 1024, 1024}, ldb[] = {512, 512, 512}, size[] = {1, 1, 1};
    const __half one[] = {zq::float_to_half(1), zq::float_to_half(1), zq::float_to_half(1)};
    const __half zero[] = {zq::float_to_half(0), zq::float_to_half(0), zq::float_to_half(0)};
    {
        zqtest::LogCapture capture(3);  // level 2 not wanted: nothing
        zqblas::gemmGrouped::zqblas_print_gemm_grouped_batched_assemble_params<__half, __half, __half>(
            nn, nn, m, n, k, one, lda, ldb, zero, lda, 3, size, ZQBLAS_COMPUTE_16F);
        EXPECT_TRUE(capture.records("ZQBLASLT").empty());
    }
    // The same request as in the block above, now at a level that lets the line through. The three
    // calls after this point write to this one capture, so their order is the order of the
    // expected strings.
    zqtest::LogCapture capture(2);
    zqblas::gemmGrouped::zqblas_print_gemm_grouped_batched_assemble_params<__half, __half, __half>(
        nn, nn, m, n, k, one, lda, ldb, zero, lda, 3, size, ZQBLAS_COMPUTE_16F);
    // Here half is the value 0.5, not the 16-bit type. The line shows one alpha and one beta
    // however many groups there are, and 1e-6f checks that small values print in exponent form, as
    // 1e-06.
    const float half[] = {0.5f}, millionth[] = {1e-6f};
    zqblas::gemmGrouped::zqblas_print_gemm_grouped_batched_assemble_params<__tova_bfloat16, float, float>(
        c, nn, m, n, k, half, lda, ldb, millionth, lda, 1, size, ZQBLAS_COMPUTE_32F);
    // Under NT the varying extent is k, so this call has its own k list, with one entry for each
    // of its two groups. The line then gives n, 16, as the shared extent and ends in the k list.
    const int nt_k[] = {7, 9};
    const zqblasOperation_t t[] = {ZQBLAS_OP_T, ZQBLAS_OP_T};
    zqblas::gemmGrouped::zqblas_print_gemm_grouped_batched_assemble_params<__half, float, float>(
        nn, t, m, n, nt_k, half, lda, ldb, half, lda, 2, size, ZQBLAS_COMPUTE_32F_PEDANTIC);
    // Read the first line as 3 groups, types 2 2 2, compute type 64, operations 0 0, leading
    // dimensions 1024 512 1024, group size 1, alpha 1, beta 0, then m 1024, k 512 and the n list.
    // The C/N line stops after its scalars with a bare closing parenthesis.
    EXPECT_EQ(lines(capture, 2),
              (std::vector<std::string>{
                  "zqBlasGemmGroupedUseAssembleKernel 3 2 2 2 64 0 0 1024 512 1024 1 1 0 1024 512 n:( 16 32 48 )\n",
                  "zqBlasGemmGroupedUseAssembleKernel 1 14 14 0 68 2 0 1024 512 1024 1 0.5 1e-06)\n",
                  "zqBlasGemmGroupedUseAssembleKernel 2 2 2 0 69 0 1 1024 512 1024 1 0.5 0.5 1024 16 k:( 7 9 )\n"}));
}

// The mean decides which row of the register applies. It is a float quotient, so 7/3 keeps its
// fraction, and an empty array gives 0/0, a NaN, which lies in no row's range and so ends in no
// candidate.
TEST(GroupedCandidates, Mean)
{
    const int v[] = {1, 2, 4};
    EXPECT_EQ(zqblas::gemmGrouped::avg_of_array(v, 3), 7.0f / 3.0f);
    EXPECT_TRUE(std::isnan(zqblas::gemmGrouped::avg_of_array(v, 0)));
}

TEST(GroupedCandidates, Lookup)
{
    struct Case {
        int kelp;
        zqblasOperation_t a, b;
        // The lookup key is the pair (m, fixed), where fixed is the extent the groups share: n
        // under NT, k for the other pairs. The other extent enters through its mean.
        int m, fixed;
        std::vector<int> varying;
        const char* name;  // nullptr: no candidate
        const char* workload;
        // True when the request's own key gave no row and the (0, 0) rows answered instead. A
        // request whose own key is (0, 0) gets the workload "default" without this log line.
        bool defaultLine;
    };
    const auto N = ZQBLAS_OP_N, T = ZQBLAS_OP_T, C = ZQBLAS_OP_C;
    // The own key is tried first, then (0, 0). For m 3072, k 2048 a mean of 25 fits the row for 1
    // to 64; a mean of 100 doesn't, and falls to the default row for 1 to 255. Default rows also
    // need aligned extents: m 100 leaves 4 on division by 8, so nothing matches. On kelp 15 a mean
    // of 512 lies in two ranges, and the earlier row wins.
    const std::vector<Case> cases = {
        {10, N, N, 3072, 2048, {10, 20, 30, 40}, "nn_256x32x128_4m1n8k_256t", "tarvo3_moe_lite", false},
        {10, N, N, 3072, 2048, {64}, "nn_256x32x128_4m1n8k_256t", "tarvo3_moe_lite", false},
        {10, N, N, 3072, 2048, {100}, "nn_128x32x128_8m1n8k_256t", "default", true},
        {10, N, N, 3072, 2048, {300}, "nn_256x256x64_2m1n4k_512t", "default", true},
        {10, N, N, 2048, 1408, {300}, "nn_256x256x64_2m1n4k_512t", "pellux_v2", false},
        {10, N, N, 100, 64, {10}, nullptr, nullptr, false},
        {10, N, N, 64, 64, {255, 256}, nullptr, nullptr, false},  // mean 255.5
        {10, N, N, 64, 64, {0, 0}, nullptr, nullptr, false},
        {10, N, N, 64, 64, {}, nullptr, nullptr, false},          // NaN mean
        {10, N, T, 64, 64, {127, 128}, nullptr, nullptr, false},  // mean 127.5
        {10, N, T, 2048, 1536, {64, 2}, "nt_256x192x32_4m4n1k_256t", "tarvo3_moe_lite", false},
        {10, N, T, 16, 8, {128}, "nt_128x128x128_8m8n1k_256t_8stage", "default", true},
        {10, N, T, 16, 4, {128}, nullptr, nullptr, false},  // n not a multiple of 8
        {10, T, N, 1408, 2048, {256}, "tn_128x128x128_4m1n8k_256t_4stage", "pellux_v2", false},
        {10, T, N, 6, 8, {3}, "tn_128x64x256_2m1n8k_256t", "default", true},
        {10, N, N, 0, 0, {500}, "nn_256x256x64_2m1n4k_512t", "default", false},  // key (0, 0): no alignment test
        {15, N, N, 64, 64, {512}, "nn_256x128x128_8m1n8k_512t_stage4_q200", "default", true},
        {16, N, N, 64, 64, {512}, "nn_256x128x128_8m1n8k_512t_stage4_q200", "default", true},
        {15, T, N, 4, 8, {513}, "tn_256x256x128_4m1n8k_512t_stage4_q200", "default", true},
        {15, N, T, 8, 4, {300}, "nt_256x128x128_8m4n1k_512t_stage8_q200", "default", true},
        {10, T, T, 64, 64, {10}, nullptr, nullptr, false},
        {10, C, N, 64, 64, {10}, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kelp) + " " + std::to_string(c.a) + std::to_string(c.b) + " m " +
                     std::to_string(c.m) + " fixed " + std::to_string(c.fixed));
        // Holds at least one element even for the case with no groups, so that the pointer passed
        // below is valid to read and the shared extent can still be looked up.
        std::vector<int> fixed(std::max<size_t>(c.varying.size(), 1), c.fixed);
        const bool varyK = c.a == N && c.b == T;
        // The same precaution for the empty case: a placeholder of 1 backs the pointer, while the
        // count passed to the lookup is still c.varying.size(), that is 0.
        std::vector<int> varying = c.varying.empty() ? std::vector<int>{1} : c.varying;
        const int* n = varyK ? fixed.data() : varying.data();
        const int* k = varyK ? varying.data() : fixed.data();
        KernelCandidate out;
        // A marker that lets the check below prove a miss leaves the caller's candidate as it was,
        // and a hit replaces it.
        out.name = "untouched";
        zqtest::LogCapture capture(1);
        const bool hit = GroupGemmKernelManager::canHitCandidate(c.a, c.b, c.m, n, k, int(c.varying.size()), out,
                                                                 c.kelp);
        EXPECT_EQ(hit, c.name != nullptr);
        EXPECT_EQ(out.name, c.name ? c.name : "untouched");
        // Cases that expect no candidate carry a null workload, which must not reach the string
        // comparison.
        if (c.workload) {
            EXPECT_EQ(out.workload, c.workload);
        }
        EXPECT_EQ(logged(capture, 1, "GemmGrouped with default assembly kernel.\n"), c.defaultLine);
        // Together with the check above this makes the default notice the sole record on a default
        // hit. An exact hit, and a miss on a device major that has a map, must log nothing.
        EXPECT_EQ(capture.records("ZQBLASLT").size(), c.defaultLine ? 1u : 0u);
    }
    // Kelp 11 lies between majors that have a map, 10 and 15. The lookup doesn't fall back to a
    // neighbour: it misses and, unlike a miss inside a known map, says so in the log.
    const int one[] = {8};
    KernelCandidate out;
    zqtest::LogCapture capture(1);
    EXPECT_FALSE(GroupGemmKernelManager::canHitCandidate(ZQBLAS_OP_N, ZQBLAS_OP_N, 8, one, one, 1, out, 11));
    EXPECT_EQ(lines(capture, 2), std::vector<std::string>{"kelp: 11 No map satisfying the kelp version was found.\n"});
}

// The register holds exactly these candidates, in this order for each device
// major and operation pair (a key's rows in table order, keys ascending).
TEST(GroupedCandidates, RegisterRows)
{
    // One register entry flattened together with its path: device major, operation pair and (m,
    // fixed) key. The field order matters, because both the expected table and the rows read from
    // the register are filled by position.
    struct Row {
        int kelp;
        zqblasOperation_t a, b;
        int key0, key1;
        // Bounds of the mean of the varying extent, both inclusive. They are floats so that an
        // open upper end can be infinity and a fractional mean can fall between two rows: 255.5 is
        // in neither 1 to 255 nor 256 and up.
        float avgMin, avgMax;
        int tileM, tileN, tileK, threads;
        const char* name;
        const char* workload;
        // Divisors that m, n and k must meet when the row is reached as a fallback. Rows with an
        // exact key carry 1 1 1, since their extents are already fixed by the key or, for the
        // varying one, free.
        int alignM, alignN, alignK;
    };
    const float kInf = std::numeric_limits<float>::infinity();
    const auto N = ZQBLAS_OP_N, T = ZQBLAS_OP_T;
    // Written in table order, not in the order the register yields. Rows with equal keys must stay
    // in the order shown, since the lookup takes the first whose range fits: the 256 to 512 rows
    // of kelp 15 and 16 come before those that start at 512.
    std::vector<Row> want = {
        {10, N, N, 3072, 2048, 1, 64, 256, 32, 128, 256, "nn_256x32x128_4m1n8k_256t", "tarvo3_moe_lite", 1, 1, 1},
        {10, N, N, 2048, 1536, 1, 64, 256, 32, 128, 256, "nn_256x32x128_4m1n8k_256t", "tarvo3_moe_lite", 1, 1, 1},
        {10, N, N, 2048, 1408, 256, kInf, 256, 256, 64, 512, "nn_256x256x64_2m1n4k_512t", "pellux_v2", 1, 1, 1},
        {10, N, N, 2816, 2048, 256, kInf, 256, 256, 64, 512, "nn_256x256x64_2m1n4k_512t", "pellux_v2", 1, 1, 1},
        {10, N, N, 4096, 8192, 256, kInf, 256, 256, 64, 512, "nn_256x256x64_2m1n4k_512t", "shuf_n200", 1, 1, 1},
        {10, N, N, 8192, 4096, 256, kInf, 256, 256, 64, 512, "nn_256x256x64_2m1n4k_512t", "shuf_n200", 1, 1, 1},
        {10, N, N, 0, 0, 1, 255, 128, 32, 128, 256, "nn_128x32x128_8m1n8k_256t", "default", 8, 1, 8},
        {10, N, N, 0, 0, 256, kInf, 256, 256, 64, 512, "nn_256x256x64_2m1n4k_512t", "default", 2, 1, 4},
        {10, T, N, 1536, 2048, 1, 64, 128, 64, 256, 256, "tn_128x64x256_2m1n8k_256t", "tarvo3_moe_lite", 1, 1, 1},
        {10, T, N, 2048, 3072, 1, 64, 128, 64, 256, 256, "tn_128x64x256_2m1n8k_256t", "tarvo3_moe_lite", 1, 1, 1},
        {10, T, N, 1408, 2048, 256, kInf, 128, 128, 128, 256,
         "tn_128x128x128_4m1n8k_256t_4stage", "pellux_v2", 1, 1, 1},
        {10, T, N, 2048, 2816, 256, kInf, 256, 256, 64, 512, "tn_256x256x64_2m1n8k_512t", "pellux_v2", 1, 1, 1},
        {10, T, N, 4096, 8192, 256, kInf, 256, 256, 64, 512, "tn_256x256x64_2m1n8k_512t", "shuf_n200", 1, 1, 1},
        {10, T, N, 8192, 4096, 256, kInf, 256, 256, 64, 512, "tn_256x256x64_2m1n8k_512t", "shuf_n200", 1, 1, 1},
        {10, T, N, 0, 0, 1, 255, 128, 64, 256, 256, "tn_128x64x256_2m1n8k_256t", "default", 2, 1, 8},
        {10, T, N, 0, 0, 256, kInf, 256, 256, 64, 512, "tn_256x256x64_2m1n8k_512t", "default", 2, 1, 8},
        {10, N, T, 2048, 1536, 1, 64, 256, 192, 32, 256, "nt_256x192x32_4m4n1k_256t", "tarvo3_moe_lite", 1, 1, 1},
        {10, N, T, 3072, 2048, 1, 64, 256, 192, 32, 256, "nt_256x192x32_4m4n1k_256t", "tarvo3_moe_lite", 1, 1, 1},
        {10, N, T, 2048, 1408, 256, kInf, 128, 128, 128, 256,
         "nt_128x128x128_8m8n1k_256t_8stage", "pellux_v2", 1, 1, 1},
        {10, N, T, 2816, 2048, 256, kInf, 256, 192, 32, 256, "nt_256x192x32_4m4n1k_256t", "pellux_v2", 1, 1, 1},
        {10, N, T, 4096, 8192, 256, kInf, 256, 192, 32, 256, "nt_256x192x32_4m4n1k_256t", "shuf_n200", 1, 1, 1},
        {10, N, T, 8192, 4096, 256, kInf, 256, 192, 32, 256, "nt_256x192x32_4m4n1k_256t", "shuf_n200", 1, 1, 1},
        {10, N, T, 0, 0, 1, 127, 128, 128, 64, 256, "nt_128x128x64_2m8n1k_256t", "default", 2, 8, 1},
        {10, N, T, 0, 0, 128, kInf, 128, 128, 128, 256, "nt_128x128x128_8m8n1k_256t_8stage", "default", 8, 8, 1},
        {15, N, N, 0, 0, 1, 255, 128, 64, 256, 256, "nn_128x64x256_8m1n8k_256t_stage4_q200", "default", 8, 1, 8},
        {15, N, N, 0, 0, 256, 512, 256, 128, 128, 512, "nn_256x128x128_8m1n8k_512t_stage4_q200", "default", 8, 1, 8},
        {15, N, N, 0, 0, 512, kInf, 256, 256, 128, 512, "nn_256x256x128_8m1n8k_512t_stage4_q200", "default", 8, 1, 8},
        {15, T, N, 0, 0, 1, 255, 128, 64, 256, 256, "tn_128x64x256_4m1n8k_256t_stage4_q200", "default", 4, 1, 8},
        {15, T, N, 0, 0, 256, 512, 256, 128, 128, 512, "tn_256x128x128_4m1n8k_512t_stage4_q200", "default", 4, 1, 8},
        {15, T, N, 0, 0, 512, kInf, 256, 256, 128, 512, "tn_256x256x128_4m1n8k_512t_stage4_q200", "default", 4, 1, 8},
        {15, N, T, 0, 0, 1, 255, 128, 64, 256, 256, "nt_128x64x256_8m8n1k_256t_stage4_q200", "default", 8, 8, 1},
        {15, N, T, 0, 0, 256, 512, 256, 128, 128, 512, "nt_256x128x128_8m4n1k_512t_stage8_q200", "default", 8, 4, 1},
        {15, N, T, 0, 0, 512, kInf, 256, 256, 128, 512, "nt_256x256x128_8m8n1k_512t_stage8_q200", "default", 8, 8, 1},
        {16, N, N, 0, 0, 1, 255, 128, 64, 256, 256, "nn_128x64x256_8m1n8k_256t_stage4_q200", "default", 8, 1, 8},
        {16, N, N, 0, 0, 256, 512, 256, 128, 128, 512, "nn_256x128x128_8m1n8k_512t_stage4_q200", "default", 8, 1, 8},
        {16, N, N, 0, 0, 512, kInf, 256, 256, 128, 512, "nn_256x256x128_8m1n8k_512t_stage4_q200", "default", 8, 1, 8},
        {16, T, N, 0, 0, 1, 255, 128, 64, 256, 256, "tn_128x64x256_4m1n8k_256t_stage4_q200", "default", 4, 1, 8},
        {16, T, N, 0, 0, 256, 512, 256, 128, 128, 512, "tn_256x128x128_4m1n8k_512t_stage4_q200", "default", 4, 1, 8},
        {16, T, N, 0, 0, 512, kInf, 256, 256, 128, 512, "tn_256x256x128_4m1n8k_512t_stage4_q200", "default", 4, 1, 8},
        {16, N, T, 0, 0, 1, 255, 128, 64, 256, 256, "nt_128x64x256_8m8n1k_256t_stage4_q200", "default", 8, 8, 1},
        {16, N, T, 0, 0, 256, 512, 256, 128, 128, 512, "nt_256x128x128_8m4n1k_512t_stage8_q200", "default", 8, 4, 1},
        {16, N, T, 0, 0, 512, kInf, 256, 256, 128, 512, "nt_256x256x128_8m8n1k_512t_stage8_q200", "default", 8, 8, 1},
    };
    // A multimap orders by key and keeps the insertion order of equal keys.
    std::stable_sort(want.begin(), want.end(), [](const Row& x, const Row& y) {
        // Compares the key part alone, so that rows with equal keys count as equal and the stable
        // sort leaves them in place. The (0, 0) rows, written last in each block, move to its
        // front, and the NT blocks move ahead of the TN ones.
        return std::tie(x.kelp, x.a, x.b, x.key0, x.key1) < std::tie(y.kelp, y.a, y.b, y.key0, y.key1);
    });
    std::vector<Row> got;
    // The bindings must stay references down to c: the c_str() pointers stored in got point into
    // the register's own strings, and a copied candidate would leave them dangling after each pass
    // of the loop.
    for (const auto& [kelp, pairs] : GroupGemmKernelManager::kelp_kernel_map())
        for (const auto& [pair, reg] : pairs)
            for (const auto& [key, c] : reg) {
                // Row has no columns for these three settings, so they are checked here, where the
                // candidate is at hand.
                EXPECT_EQ(c.swizzleLogTile + c.swapBidxy + c.kslice, 0) << c.name;
                got.push_back({kelp, pair.first, pair.second, key.first, key.second, c.avgMin, c.avgMax, c.tileM,
                               c.tileN, c.tileK, c.threads, c.name.c_str(), c.workload.c_str(), c.alignM, c.alignN,
                               c.alignK});
            }
    // got's strings live in the register, which lives as long as the process.
    ASSERT_EQ(got.size(), want.size());
    // Indexing both vectors by i relies on the size assertion above, which ends the test on a
    // mismatch. The trace then names the row whose field differs.
    for (size_t i = 0; i < want.size(); ++i) {
        const Row& w = want[i];
        const Row& g = got[i];
        SCOPED_TRACE(std::to_string(i) + " " + w.name);
        EXPECT_EQ(std::tie(g.kelp, g.a, g.b, g.key0, g.key1), std::tie(w.kelp, w.a, w.b, w.key0, w.key1));
        EXPECT_EQ(g.avgMin, w.avgMin);
        EXPECT_EQ(g.avgMax, w.avgMax);
        EXPECT_EQ(std::tie(g.tileM, g.tileN, g.tileK, g.threads), std::tie(w.tileM, w.tileN, w.tileK, w.threads));
        // Both sides are plain C pointers here, so the test has to compare characters; EXPECT_EQ
        // would compare addresses.
        EXPECT_STREQ(g.name, w.name);
        EXPECT_STREQ(g.workload, w.workload);
        EXPECT_EQ(std::tie(g.alignM, g.alignN, g.alignK), std::tie(w.alignM, w.alignN, w.alignK));
    }
}

// The device major picks the form of the tail. Kelp 10 appends the type names and two digits, the
// first telling whether beta is nonzero; kelp 15 appends the types and a single 0, even for a beta
// of 3; kelp 16 leaves the candidate's name bare. The type names follow the template arguments: A
// and B, C, then the compute type.
TEST(GroupedNames, Forms)
{
    using zqblas::gemmGrouped::GenGroupGemmKernelName;
    const std::string p = "zqblas__Zqk_b16gemm_";
    EXPECT_EQ((GenGroupGemmKernelName<__half, __half, __half>("nn_256x32x128_4m1n8k_256t", zq::float_to_half(0.0f),
                                                               10, p)),
              "zqblas__Zqk_b16gemm_nn_256x32x128_4m1n8k_256t_group_fp16_fp16_fp16_b_0_0");
    EXPECT_EQ((GenGroupGemmKernelName<__tova_bfloat16, __tova_bfloat16, float>("tn_128x64x256_2m1n8k_256t", 0.5f,
                                                                               10, p)),
              "zqblas__Zqk_b16gemm_tn_128x64x256_2m1n8k_256t_group_bf16_bf16_fp32_b_1_0");
    EXPECT_EQ((GenGroupGemmKernelName<__half, float, float>("nt_256x128x128_8m4n1k_512t_stage8_q200", 3.0f, 15, p)),
              "zqblas__Zqk_b16gemm_nt_256x128x128_8m4n1k_512t_stage8_q200_group_fp16_fp32_fp32_b_0");
    EXPECT_EQ((GenGroupGemmKernelName<__half, __half, float>("nn_128x64x256_8m1n8k_256t_stage4_q200", 0.0f, 16, p)),
              "zqblas__Zqk_b16gemm_nn_128x64x256_8m1n8k_256t_stage4_q200");
    // The beta digit: zeros of either sign give 0; NaN and a half subnormal 1.
    struct Digit {
        float beta;
        const char* tail;
    };
    // 1e-30f is an ordinary nonzero float but far below the smallest half, so a digit taken after
    // narrowing to half would come out as 0. The expected 1 shows that beta is judged in the
    // compute type.
    for (const Digit& d : {Digit{-0.0f, "_b_0_0"}, Digit{std::numeric_limits<float>::quiet_NaN(), "_b_1_0"},
                           Digit{1e-30f, "_b_1_0"}}) {
        const std::string name = GenGroupGemmKernelName<__half, float, float>("x", d.beta, 10, p);
        // The tails are six characters long, so the comparison cuts exactly that many from the end
        // and doesn't depend on the rest of the name.
        EXPECT_EQ(name.substr(name.size() - 6), d.tail) << d.beta;
    }
    __half subnormal;
    // The smallest positive half, 2^-24. It is subnormal but not zero, so the beta digit must be
    // 1; a test that flushed subnormals would give 0.
    subnormal.bits = 0x0001;
    EXPECT_EQ((GenGroupGemmKernelName<__half, __half, __half>("x", subnormal, 10, p)),
              "zqblas__Zqk_b16gemm_x_group_fp16_fp16_fp16_b_1_0");
    __half negativeZero;
    // Just the sign bit, which is minus zero in half. Kelp 15 has the single-digit tail, so this
    // also shows that form with half scalars.
    negativeZero.bits = 0x8000;
    EXPECT_EQ((GenGroupGemmKernelName<__half, __half, __half>("x", negativeZero, 15, p)),
              "zqblas__Zqk_b16gemm_x_group_fp16_fp16_fp16_b_0");
}

template <class TAB, class TC, class TCompute>
std::string produce(const std::string& candidate, bool nonZeroBeta, int kelp)
{
    // Any nonzero value would serve, as the name records whether beta is zero and not how large it
    // is.
    const float beta = nonZeroBeta ? 2.0f : 0.0f;
    // Set through if constexpr so that just the assignment that suits TCompute is compiled. Taking
    // the beta choice as a bool gives each instantiation the same signature, and that lets the
    // next test keep them in one table of function pointers.
    TCompute b;
    if constexpr (std::is_same_v<TCompute, __half>)
        b = zq::float_to_half(beta);
    else
        b = beta;
    return zqblas::gemmGrouped::GenGroupGemmKernelName<TAB, TC, TCompute>(candidate, b, kelp,
                                                                          "zqblas__Zqk_b16gemm_");
}

// Every name the register's candidates yield on the devices with grouped
// kernels, for each type triple and either beta, reads into the fields the
// producer was given and composes back byte for byte; the bare names of other
// devices are not of the form.
TEST(GroupedNames, ProducedNamesParseBackToThemselves)
{
    // Pairs the type tags expected in a name with the producer for those types. The compiler can't
    // check that the two agree, so a new entry must list its tags in the order of the template
    // arguments.
    struct Triple {
        zqname::TypeTags tags;
        std::string (*name)(const std::string&, bool, int);
    };
    const Triple triples[] = {
        {{"fp16", "fp16", "fp16"}, &produce<__half, __half, __half>},
        {{"fp16", "fp16", "fp32"}, &produce<__half, __half, float>},
        {{"fp16", "fp32", "fp32"}, &produce<__half, float, float>},
        {{"bf16", "bf16", "fp32"}, &produce<__tova_bfloat16, __tova_bfloat16, float>},
        {{"bf16", "fp32", "fp32"}, &produce<__tova_bfloat16, float, float>},
    };
    // Counts the names that went through the round trip. Without the check at the end, an empty
    // register, or one without kelp 10 and 15, would pass with nothing tested.
    int grouped = 0;
    for (const auto& [kelp, pairs] : GroupGemmKernelManager::kelp_kernel_map())
        for (const auto& [pair, reg] : pairs)
            for (const auto& [key, c] : reg)
                for (const Triple& t : triples)
                    for (const bool nonZeroBeta : {false, true}) {
                        const std::string name = t.name(c.name, nonZeroBeta, kelp);
                        SCOPED_TRACE(name);
                        const auto fields = zqname::GroupedKernelName::parse(name);
                        // For other majors the producer returns the name without types or beta
                        // digits, so the parser has to refuse it rather than fill in fields that
                        // aren't there.
                        if (kelp != 10 && kelp != 15) {
                            EXPECT_FALSE(fields.has_value());
                            continue;
                        }
                        ++grouped;
                        // Must come before the accesses below, which dereference the optional. A
                        // name that fails to parse ends the whole test here, with the name in the
                        // trace.
                        ASSERT_TRUE(fields.has_value());
                        EXPECT_EQ(fields->compose(), name);
                        // The parsed base has no leading "zqblas__". Kelp 15 is marked by the
                        // third field, and its names drop beta, so the last field can be true on
                        // kelp 10 alone. A tail of _b_1_0 thus gives false, true, and a tail of
                        // _b_0 from kelp 15 gives true, false, whichever beta was asked for.
                        const zqname::GroupedKernelName want{"Zqk_b16gemm_" + c.name, t.tags, kelp == 15,
                                                             kelp == 10 && nonZeroBeta};
                        EXPECT_TRUE(*fields == want);
                    }
    EXPECT_GT(grouped, 0);
}

template <class T>
T at(const std::vector<uint8_t>& bytes, size_t offset)
{
    // Copied out with memcpy because the buffers are packed: eight-byte values sit at offsets such
    // as 36 and 68, where a cast pointer would be misaligned. There is no bounds check, so callers
    // assert the buffer's size first.
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// One request on the module road: a grouped request of the operations and
// sizes given, computed through the Ex entry, with its launch recorded.
template <class TAB, class TC, class TS>
struct ModuleRoad {
    // Holds the operands and results, and outlives the call so that a test can compare pointers
    // from the argument buffer with it and then check C.
    Request<TAB, TC, TS> r;
    std::vector<zqtest::LaunchRecord> launches;
    std::vector<std::string> info;
    zqblasStatus_t status;

    // The constructor runs the request from start to finish; afterwards a test just reads the
    // members. A fault to be met by the launch must therefore be injected before the object is
    // built.
    ModuleRoad(zqblasOperation_t a, zqblasOperation_t b, int m, int fixed, std::vector<int> varying, double alpha,
               double beta, tovaDataType_t Atype, tovaDataType_t Ctype, zqblasComputeType_t compute)
        : r(groups(a, b, m, fixed, varying, alpha, beta))
    {
        Handle h = make_handle();
        // The capture and the trace live as long as the constructor body, so they see this request
        // and not a later one. What the tests need is copied into launches and info before they
        // go.
        zqtest::LogCapture capture(2);
        zqtest::LaunchTrace trace;
        status = r.ex(h.get(), Atype, Ctype, compute);
        // Waits for the device before the trace is read and before a test compares C, since a
        // launch returns without waiting for its kernel.
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        // Keeps module launches whose name starts with the grouped prefix; rfind with position 0
        // tests just the start of the string. Kernels launched otherwise, as when groups run one
        // by one, don't count, so an empty list means the grouped module kernel did not run.
        for (const auto& l : trace.records())
            if (l.module && l.name.rfind("zqblas__Zqk_b16gemm_", 0) == 0) launches.push_back(l);
        info = lines(capture, 2);
    }
    // Static because it runs in the initialiser of r, before the other members exist. varying must
    // not be empty, as its largest element is read below.
    static std::vector<Group> groups(zqblasOperation_t a, zqblasOperation_t b, int m, int fixed,
                                     const std::vector<int>& varying, double alpha, double beta)
    {
        // Leading dimensions common to all groups: the largest any group needs.
        const bool varyK = a == ZQBLAS_OP_N && b == ZQBLAS_OP_T;
        const int maxV = *std::max_element(varying.begin(), varying.end());
        const int kMax = varyK ? maxV : fixed, nMax = varyK ? fixed : maxV;
        std::vector<Group> gs;
        for (int v : varying) {
            Group g{a, b, m, varyK ? fixed : v, varyK ? v : fixed};
            // The rows A has in storage: m as it stands, k when transposed; B likewise has k or n.
            // Using the largest extent gives the groups equal leading dimensions, which
            // eligibility demands. For NN with m 256, k 64 and n 100, 300, 7 this gives lda 256,
            // ldb 64 and ldc 256.
            g.lda = a == ZQBLAS_OP_N ? m : kMax;
            g.ldb = b == ZQBLAS_OP_N ? kMax : nMax;
            g.ldc = m;
            g.alpha = alpha;
            g.beta = beta;
            gs.push_back(g);
        }
        return gs;
    }
    // Matches a whole line, so the text passed in has to include the closing newline.
    bool logged(const std::string& line) const { return std::find(info.begin(), info.end(), line) != info.end(); }
};

// Half in, half out, half scalars, n varying: the 25-argument buffer byte for
// byte, and the products.
TEST(GroupedModuleRoad, HalfScalarsOnKelp1000)
{
    // The key (256, 64) has no row of its own. The mean of 100, 300 and 7 is about 135.7, inside 1
    // to 255, and 256 and 64 are multiples of 8, so the default row with tiles of 128 by 32 is
    // chosen.
    ModuleRoad<__half, __half, __half> road(ZQBLAS_OP_N, ZQBLAS_OP_N, 256, 64, {100, 300, 7}, 0.5, -0.25, R_16F,
                                            R_16F, ZQBLAS_COMPUTE_16F);
    ASSERT_EQ(road.status, ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(road.launches.size(), 1u);
    const zqtest::LaunchRecord& l = road.launches[0];
    EXPECT_EQ(l.name, "zqblas__Zqk_b16gemm_nn_128x32x128_8m1n8k_256t_group_fp16_fp16_fp16_b_1_0");
    EXPECT_TRUE(road.logged("zqBlas may use assembly kernels for the GroupedBatchedGemm.\n"));
    EXPECT_TRUE(road.logged("GemmGrouped with Kernel name: " + l.name + "\n"));
    EXPECT_FALSE(road.logged("UseSingleStream\n"));
    // Tiles along m, tiles along n, groups: 256/128 is 2, and the largest n, 300, over 32 rounds
    // up to 10. The grid is sized for the widest group, so narrower ones share its extent.
    EXPECT_EQ((std::tuple{l.grid.x, l.grid.y, l.grid.z}), (std::tuple{2u, 10u, 3u}));
    EXPECT_EQ((std::tuple{l.block.x, l.block.y, l.block.z}), (std::tuple{256u, 1u, 1u}));
    EXPECT_EQ(l.sharedBytes, 0u);
    const std::vector<uint8_t>& b = l.args;
    // 140 bytes of fixed arguments and then 256 four-byte extents: 140 + 1024. The size doesn't
    // depend on the group count. Asserted first because the reads below trust it.
    ASSERT_EQ(b.size(), 1164u);
    EXPECT_EQ(at<const void*>(b, 0), road.r.Aptr->get());
    EXPECT_EQ(at<const void*>(b, 8), road.r.Bptr->get());
    // Offset 20 holds n and offset 32 holds k. For the varying one, here n, the slot carries the
    // first group's value, 100, and the full list follows at the end of the buffer.
    EXPECT_EQ((std::vector<int>{at<int>(b, 16), at<int>(b, 20), at<int>(b, 24), at<int>(b, 28), at<int>(b, 32)}),
              (std::vector<int>{256, 100, 256, 64, 64}));
    for (size_t o : {36, 44, 52, 60, 84, 92, 100, 108}) EXPECT_EQ(at<long long>(b, o), 0) << o;
    EXPECT_EQ(at<void*>(b, 68), road.r.Cptr->get());
    // C's pointer array is passed twice, at 68 and again at 76.
    EXPECT_EQ(at<void*>(b, 76), road.r.Cptr->get());
    EXPECT_EQ((std::vector<int>{at<int>(b, 116), at<int>(b, 120), at<int>(b, 124), at<int>(b, 128), at<int>(b, 132)}),
              (std::vector<int>{256, 256, 0, 0, 0}));
    // Half scalars take two bytes each, so alpha is at 136, beta at 138 and the extents start at
    // 140. Comparing bits avoids any conversion.
    EXPECT_EQ(at<uint16_t>(b, 136), zq::float_to_half(0.5f).bits);
    EXPECT_EQ(at<uint16_t>(b, 138), zq::float_to_half(-0.25f).bits);
    std::vector<int> extents(256);
    std::memcpy(extents.data(), b.data() + 140, 1024);
    // The three extents come first and the other 253 slots must be zero, so no stale memory
    // travels with the launch.
    std::vector<int> want(256, 0);
    want[0] = 100, want[1] = 300, want[2] = 7;
    EXPECT_EQ(extents, want);
    road.r.expectComputed(rounding<__half, __half>());
}

// Float scalars: alpha, beta and the extents move by four bytes; k varies
// under NT; bfloat16 and a float C.
TEST(GroupedModuleRoad, FloatScalarsAndVaryingK)
{
    // The mean of 130, 3 and 64 is about 65.7, within the NT default row for 1 to 127; m 16 is a
    // multiple of 2 and n 8 a multiple of 8, as that row asks.
    ModuleRoad<__tova_bfloat16, float, float> road(ZQBLAS_OP_N, ZQBLAS_OP_T, 16, 8, {130, 3, 64}, 1.5, -0.0, R_16BF,
                                                   R_32F, ZQBLAS_COMPUTE_32F);
    ASSERT_EQ(road.status, ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(road.launches.size(), 1u);
    const zqtest::LaunchRecord& l = road.launches[0];
    EXPECT_EQ(l.name, "zqblas__Zqk_b16gemm_nt_128x128x64_2m8n1k_256t_group_bf16_fp32_fp32_b_0_0");
    EXPECT_EQ((std::tuple{l.grid.x, l.grid.y, l.grid.z}), (std::tuple{1u, 1u, 3u}));
    // Four bytes more than with half scalars: alpha at 136 and beta at 140 take four bytes each,
    // so the extents start at 144, and 144 + 1024 is 1168.
    ASSERT_EQ(l.args.size(), 1168u);
    // Under NT the roles swap: offset 20 has the shared n, 8, and offset 32 the first group's k,
    // 130.
    EXPECT_EQ(at<int>(l.args, 20), 8);
    EXPECT_EQ(at<int>(l.args, 32), 130);
    EXPECT_EQ(at<float>(l.args, 136), 1.5f);
    // Read as an integer because -0.0f == 0.0f would hide a lost sign. The name has the digit for
    // a zero beta, while the argument still carries the minus sign.
    EXPECT_EQ(at<uint32_t>(l.args, 140), 0x80000000u);
    EXPECT_EQ((std::vector<int>{at<int>(l.args, 144), at<int>(l.args, 148), at<int>(l.args, 152),
                                at<int>(l.args, 156)}),
              (std::vector<int>{130, 3, 64, 0}));
    road.r.expectComputed(rounding<__tova_bfloat16, float>());

    // The mean of 5 and 9 is 7, m 6 is a multiple of 2 and k 8 a multiple of 8, so the TN default
    // row for 1 to 255 applies. Extents this far below a tile show that partial tiles come out
    // right.
    ModuleRoad<__half, __half, float> tn(ZQBLAS_OP_T, ZQBLAS_OP_N, 6, 8, {5, 9}, 1.0, 2.0, R_16F, R_16F,
                                         ZQBLAS_COMPUTE_32F);
    ASSERT_EQ(tn.launches.size(), 1u);
    EXPECT_EQ(tn.launches[0].name, "zqblas__Zqk_b16gemm_tn_128x64x256_2m1n8k_256t_group_fp16_fp16_fp32_b_1_0");
    tn.r.expectComputed(rounding<__half, __half>());
}

// No candidate (m not a multiple of the default row's 8): no name line, the
// per-group road computes it.
TEST(GroupedModuleRoad, WithoutACandidateTheGroupsRunOneByOne)
{
    // Eligibility passes, so the "may use" line is still logged. It is the lookup that fails, as
    // 100 leaves 4 on division by 8, and the request then succeeds through the other road.
    ModuleRoad<__half, float, float> road(ZQBLAS_OP_N, ZQBLAS_OP_N, 100, 64, {10, 12}, 1.0, 0.5, R_16F, R_32F,
                                          ZQBLAS_COMPUTE_32F);
    EXPECT_EQ(road.status, ZQBLAS_STATUS_SUCCESS);
    EXPECT_TRUE(road.launches.empty());
    EXPECT_TRUE(road.logged("zqBlas may use assembly kernels for the GroupedBatchedGemm.\n"));
    EXPECT_TRUE(road.logged("UseSingleStream\n"));
    for (const auto& line : road.info) EXPECT_EQ(line.find("GemmGrouped with Kernel name"), std::string::npos);
    road.r.expectComputed(rounding<__half, float>());
}

// A launch the runtime refuses computed nothing, and is the request's answer
// rather than a reason to go group by group: the refusal may be the stream's
// earlier failure answered, and groups launched after it would write C for a
// call that failed. No uncomputed group is reported as done.
TEST(GroupedModuleRoad, ARefusedLaunchIsTheRequestsAnswer)
{
    // Set before the request is built, since building it launches the kernel.
    zqtest::injectFault("zqModuleLaunchKernel", zqErrorInvalidValue);
    ModuleRoad<__half, __half, __half> road(ZQBLAS_OP_N, ZQBLAS_OP_N, 64, 16, {20, 40}, 1.0, 0.0, R_16F, R_16F,
                                            ZQBLAS_COMPUTE_16F);
    // Cleared before the checks, so the fault can't reach later tests whatever the checks find.
    zqtest::clearFaults();
    EXPECT_EQ(road.status, ZQBLAS_STATUS_INTERNAL_ERROR);
    EXPECT_TRUE(road.launches.empty());
    EXPECT_FALSE(road.logged("UseSingleStream\n"));
    // C must still hold what it held before the call: neither the refused kernel nor a per-group
    // replacement may have written to it.
    EXPECT_TRUE(road.r.untouched());
}

// Run as their own processes (the device profile is fixed per process).
TEST(GroupedModuleRoadProcess, DISABLED_Kelp1500)
{
    // GoogleTest skips names that start with DISABLED_ unless told to run them, so an ordinary run
    // on another profile doesn't fail here. The mean of 20 and 40 is 30 and m 64 and n 16 are
    // multiples of 8, which selects the NT row for 1 to 255.
    ModuleRoad<__half, __half, __half> road(ZQBLAS_OP_N, ZQBLAS_OP_T, 64, 16, {20, 40}, 1.0, 1.0, R_16F, R_16F,
                                            ZQBLAS_COMPUTE_16F);
    ASSERT_EQ(road.launches.size(), 1u);
    const zqtest::LaunchRecord& l = road.launches[0];
    EXPECT_EQ(l.name, "zqblas__Zqk_b16gemm_nt_128x64x256_8m8n1k_256t_stage4_q200_group_fp16_fp16_fp16_b_0");
    // On this major the scalars start at 152, 16 bytes later than on kelp 10. Two halves end at
    // 156, and 256 extents make it 1180.
    ASSERT_EQ(l.args.size(), 1180u);
    EXPECT_EQ(at<void*>(l.args, 128), nullptr);
    EXPECT_EQ(at<long long>(l.args, 136), 0);
    EXPECT_EQ(at<uint16_t>(l.args, 152), zq::float_to_half(1.0f).bits);
    EXPECT_EQ(at<int>(l.args, 156), 20);
    EXPECT_EQ(at<int>(l.args, 160), 40);
    road.r.expectComputed(rounding<__half, __half>());

    // The same layout with float scalars: they fill 152 to 160, so the extents start at 160 and
    // the size is 160 + 1024, or 1184. It also covers a request with a single group.
    ModuleRoad<__tova_bfloat16, __tova_bfloat16, float> f(ZQBLAS_OP_N, ZQBLAS_OP_N, 8, 16, {3}, 1.0, 0.0, R_16BF,
                                                          R_16BF, ZQBLAS_COMPUTE_32F);
    ASSERT_EQ(f.launches.size(), 1u);
    EXPECT_EQ(f.launches[0].args.size(), 1184u);
    EXPECT_EQ(at<int>(f.launches[0].args, 160), 3);
    f.r.expectComputed(rounding<__tova_bfloat16, __tova_bfloat16>());
}

// The lookup finds a row and the name is logged, but in its bare form, and no grouped module
// launch follows. Unlike a launch the runtime refuses, this ends in success, with the groups
// computed one by one.
TEST(GroupedModuleRoadProcess, DISABLED_Kelp1600Declines)
{
    ModuleRoad<__half, __half, float> road(ZQBLAS_OP_N, ZQBLAS_OP_N, 64, 16, {20, 40}, 1.0, 0.0, R_16F, R_16F,
                                           ZQBLAS_COMPUTE_32F);
    EXPECT_EQ(road.status, ZQBLAS_STATUS_SUCCESS);
    EXPECT_TRUE(road.launches.empty());
    EXPECT_TRUE(road.logged("GemmGrouped with Kernel name: zqblas__Zqk_b16gemm_nn_128x64x256_8m1n8k_256t_stage4_q200\n"));
    EXPECT_TRUE(road.logged("UseSingleStream\n"));
    road.r.expectComputed(rounding<__half, __half>());
}

}  // namespace
}  // namespace grouped_test
