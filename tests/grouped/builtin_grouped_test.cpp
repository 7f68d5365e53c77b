// The exported built-in grouped GEMM: its five instances on the fast and the
// generic path, the edges of the tile walk, tile numbers beyond 32 bits, a
// workspace that cannot hold the descriptor, and refused copies and launches.
#include <sys/mman.h>
#include <zq_testing.h>

#include <cstdint>
#include <limits>

#include "grouped/builtin_grouped_gemm_kernel.h"
#include "grouped_support.h"

namespace grouped_test {
namespace {

// A handle whose workspace the library owns (and may grow), `bytes` to start with.
Handle handleWithWorkspace(size_t bytes = size_t(1) << 20)
{
    zqblaslt_device_malloc_set_default_memory_size(bytes);
    zqblasLtHandle_t h = nullptr;
    EXPECT_EQ(zqblasLtCreateWithMem(&h), ZQBLAS_STATUS_SUCCESS);
    return Handle(h);
}

template <class TAB, class TC, class TS>
zqblasStatus_t builtin(zqblasLtContext* h, Request<TAB, TC, TS>& r)
{
    return zqblas::b16GemmGroupedBatched<TAB, TC, TS>(h, r.transA.data(), r.transB.data(), r.m.data(), r.n.data(),
                                                       r.k.data(), r.alpha.data(), r.Aptr->get(), r.lda.data(),
                                                       r.Bptr->get(), r.ldb.data(), r.beta.data(), r.Cptr->get(),
                                                       r.ldc.data(), r.count(), r.groupSize.data(), ZQBLAS_COMPUTE_32F);
}

template <class T>
class BuiltinGrouped : public ::testing::Test {};
using Instances = ::testing::Types<Row3<__half, __half, __half>, Row3<__half, __half, float>,
                                   Row3<__half, float, float>, Row3<__tova_bfloat16, __tova_bfloat16, float>,
                                   Row3<__tova_bfloat16, float, float>>;
TYPED_TEST_SUITE(BuiltinGrouped, Instances);

// Fast-path groups (aligned) and generic ones side by side in one launch.
TYPED_TEST(BuiltinGrouped, BothPathsAgainstADoubleLoop)
{
    using TAB = typename TypeParam::AB;
    using TC = typename TypeParam::C;
    using TS = typename TypeParam::S;
    const auto N = ZQBLAS_OP_N, T = ZQBLAS_OP_T, C = ZQBLAS_OP_C;
    Request<TAB, TC, TS> r({
        {N, N, 72, 40, 132, 0, 0, 0, 2, 0.5, 0.25},  // fast: a second row tile, a partial second slab
        {C, N, 5, 70, 9, 0, 0, 0, 1, 1.0, -1.0},     // OP_C: generic, computed as OP_T
        {N, T, 16, 8, 0, 0, 0, 0, 1, 2.0, 0.5},      // k = 0: beta C
        {T, T, 4, 72, 4, 0, 0, 0, 1, 1.5, -0.0},     // fast, tiles along n; C never read
        {N, N, 64, 3, 16, 100, 0, 0, 1, 1.0, 1.0},   // lda not a multiple of 8: generic
        {T, N, 8, 8, 8, 0, 0, 0, 0, 1.0, 1.0},       // no products
        {N, N, 0, 8, 8, 0, 0, 0, 2, 1.0, 1.0},       // m = 0: problems without tiles
        {N, T, 24, 64, 33, 0, 0, 0, 1, -1.0, 2.0},   // fast under (N, T)
    });
    // NaN in a C that beta -0 must keep unread.
    auto& nanC = *r.Cs[4];
    std::fill(nanC.host.begin(), nanC.host.end(), from_double<TC>(std::numeric_limits<double>::quiet_NaN()));
    nanC.upload();
    Handle h = handleWithWorkspace();
    ASSERT_EQ(builtin(h.get(), r), ZQBLAS_STATUS_SUCCESS);
    r.expectComputed(rounding<TAB, TC>());
}

// The generic path sums in float in ascending k: with values whose sums are
// exact, the result is the double loop's rounded once, bit for bit, and a zero
// beta stores +0 for a -0 product.
TEST(BuiltinGroupedGeneric, BitForBit)
{
    Request<__half, __half, float> r({{ZQBLAS_OP_C, ZQBLAS_OP_T, 7, 5, 11, 0, 0, 0, 1, 1.0, 0.0},
                                      {ZQBLAS_OP_N, ZQBLAS_OP_N, 3, 2, 2, 3, 0, 0, 1, -1.0, 0.0}});
    unsigned s = 3;
    for (auto* m : {r.As[0].get(), r.Bs[0].get()}) {
        for (auto& v : m->host) v = zq::float_to_half(float(int((s = s * 1103515245u + 12345u) >> 16) % 17 - 8) / 8);
        m->upload();
    }
    // -0 products: every element of the second problem's sum is -0 + -0.
    for (auto& v : r.As[1]->host) v = zq::float_to_half(-0.0f);
    r.As[1]->upload();
    for (auto& v : r.Bs[1]->host) v = zq::float_to_half(1.0f);
    r.Bs[1]->upload();
    Handle h = handleWithWorkspace();
    ASSERT_EQ((zqblas::b16GemmGroupedBatched<__half, __half, float>(
                  h.get(), r.transA.data(), r.transB.data(), r.m.data(), r.n.data(), r.k.data(), r.alpha.data(),
                  r.Aptr->get(), r.lda.data(), r.Bptr->get(), r.ldb.data(), r.beta.data(), r.Cptr->get(),
                  r.ldc.data(), r.count(), r.groupSize.data(), ZQBLAS_COMPUTE_32F)),
              ZQBLAS_STATUS_SUCCESS);
    const Group& g = r.groups[0];
    const std::vector<__half> got = r.Cs[0]->download();
    for (int j = 0; j < g.n; ++j)
        for (int i = 0; i < g.m; ++i) {
            double sum = 0;
            for (int q = 0; q < g.k; ++q)
                sum += double(zq::half_to_float(r.As[0]->host[q + i * g.lda])) *
                       double(zq::half_to_float(r.Bs[0]->host[j + q * g.ldb]));
            EXPECT_EQ(got[i + j * g.ldc].bits, zq::float_to_half(float(sum)).bits) << i << " " << j;
        }
    for (const __half v : r.Cs[1]->download()) EXPECT_EQ(v.bits, 0u);
}

TEST(BuiltinGroupedLaunch, OneLaunchOf208BlocksAndEmptyRequests)
{
    Handle h = handleWithWorkspace();
    Request<__half, float, float> r({{ZQBLAS_OP_N, ZQBLAS_OP_N, 65, 130, 8, 0, 0, 0, 3, 1.0, 0.0}});
    {
        zqtest::LaunchTrace trace;
        ASSERT_EQ(builtin(h.get(), r), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        const auto launches = trace.records();
        ASSERT_EQ(launches.size(), 1u);
        const auto& l = launches[0];
        EXPECT_EQ((std::tuple{l.grid.x, l.grid.y, l.grid.z, l.block.x}), (std::tuple{208u, 1u, 1u, 256u}));
        // Group count (int), then the problem and tile counts in 64 bits.
        ASSERT_EQ(l.args.size(), 56u);
        int groups = 0;
        int64_t counts[2];
        std::memcpy(&groups, l.args.data() + 24, sizeof groups);
        std::memcpy(counts, l.args.data() + 32, sizeof counts);
        EXPECT_EQ(groups, 1);
        EXPECT_EQ((std::vector<int64_t>(counts, counts + 2)), (std::vector<int64_t>{3, 2 * 3 * 3}));
    }
    r.expectComputed(rounding<__half, float>());

    Request<__half, float, float> none({});
    zqtest::LaunchTrace trace;
    EXPECT_EQ(builtin(h.get(), none), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
    EXPECT_EQ(trace.records().size(), 1u);
}

// A descriptor the workspace cannot hold: 3, and nothing is enqueued.
TEST(BuiltinGroupedLaunch, WorkspaceExhausted)
{
    Handle h = handleWithWorkspace(1024);
    Request<__tova_bfloat16, float, float> r({{ZQBLAS_OP_N, ZQBLAS_OP_N, 1, 1, 1, 0, 0, 0, 2000, 1.0, 0.0}});
    zqtest::setMemoryLimit(0, zqtest::allocStats(0).liveBytes + 1024);
    zqtest::LaunchTrace trace;
    const zqblasStatus_t status = builtin(h.get(), r);
    zqtest::setMemoryLimit(0, 0);
    EXPECT_EQ(status, ZQBLAS_STATUS_ALLOC_FAILED);
    EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
    EXPECT_TRUE(trace.records().empty());
    EXPECT_TRUE(r.untouched());
}

// A tile numbered beyond the 32-bit range (as in a request of more than 2^31
// tiles) is found, read and computed: the block runs the kernel body on a
// descriptor mapped sparsely, only its records' pages ever touched.
TEST(BuiltinGroupedKernel, TileNumbersBeyondTheIntRange)
{
    using namespace zqblas::gemmGrouped;
    Request<__half, __half, float> r({{ZQBLAS_OP_N, ZQBLAS_OP_N, 64, 64, 8, 0, 0, 0, 1, 1.5, 0.5}});
    const int64_t tile = (int64_t(1) << 31) + 5;
    const size_t tilesAt = sizeof(GroupParam<float>) + sizeof(GemmParam);
    const size_t bytes = tilesAt + size_t(tile + 1) * sizeof(TileParam);
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const std::unique_ptr<void, std::function<void(void*)>> unmap(mapped, [bytes](void* p) { munmap(p, bytes); });
    auto* ws = static_cast<std::byte*>(mapped);
    const Group& g = r.groups[0];
    const GroupParam<float> group{0, 0, g.m, g.n, g.k, g.lda, g.ldb, g.ldc, 1.5f, 0.5f};
    const GemmParam problem{0, 0, tile};
    const TileParam tileRecord{0};
    std::memcpy(ws, &group, sizeof group);
    std::memcpy(ws + sizeof group, &problem, sizeof problem);
    std::memcpy(ws + tilesAt + size_t(tile) * sizeof(TileParam), &tileRecord, sizeof tileRecord);

    // One block whose first tile is that one and whose stride leaves the list.
    const zqBlockCoord coord{dim3(unsigned(tile)), dim3(std::numeric_limits<unsigned>::max()), dim3(kGroupedThreads),
                             0};
    std::vector<std::byte> shared(zq::kMaxStaticShared + 64);
    zq::Block block(coord, shared.data());
    gemmGroupedBatchedExKernel<__half, __half, float>(block, r.Aptr->get(), r.Bptr->get(), r.Cptr->get(), 1, 1,
                                                      tile + 1, ws);
    r.expectComputed(rounding<__half, __half>());
}

// Work the runtime refuses is the launcher's answer, with C untouched; group
// sizes beyond the 32-bit problem numbers are refused before anything.
TEST(BuiltinGroupedLaunch, RefusedWorkAndTooManyProblems)
{
    Handle h = handleWithWorkspace();
    for (const char* fault : {"zqMemcpyAsync", "__zqPushCallConfiguration", "zqLaunchKernel"}) {
        SCOPED_TRACE(fault);
        Request<__half, float, float> r({{ZQBLAS_OP_N, ZQBLAS_OP_T, 70, 9, 16, 0, 0, 0, 2, 1.0, 0.0}});
        zqtest::injectFault(fault, zqErrorLaunchFailure);
        const zqblasStatus_t status = builtin(h.get(), r);
        zqtest::clearFaults();
        EXPECT_EQ(status, ZQBLAS_STATUS_INTERNAL_ERROR);
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        EXPECT_TRUE(r.untouched());
    }

    const zqblasOperation_t op[] = {ZQBLAS_OP_N, ZQBLAS_OP_N};
    const int one[] = {1, 1}, sizes[] = {std::numeric_limits<int>::max(), 1};
    const float scalars[] = {1.0f, 1.0f};
    zqtest::LaunchTrace trace;
    EXPECT_EQ((zqblas::b16GemmGroupedBatched<__half, float, float>(h.get(), op, op, one, one, one, scalars, nullptr,
                                                                    one, nullptr, one, scalars, nullptr, one, 2, sizes,
                                                                    ZQBLAS_COMPUTE_32F)),
              ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_TRUE(trace.records().empty());
}

}  // namespace
}  // namespace grouped_test
