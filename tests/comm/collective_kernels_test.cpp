// The collective kernels on one device: the local reduce's barrier words and its
// rank-ordered sums bit for bit, its refusals, the all-gather wait, and the
// flagged copies. Peers are played by the test writing their barrier words.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <zq_runtime.h>
#include <zq_testing.h>
#include <zq_types.h>

#include <zq_comm_record.h>

#include "comm/collective_kernels.h"

namespace {

using namespace zqblaslt::tova_detail;

template <class T>
struct Device {
    T* ptr = nullptr;
    size_t count = 0;
    explicit Device(size_t n) : count(n)
    {
        EXPECT_EQ(zqMalloc(reinterpret_cast<void**>(&ptr), std::max<size_t>(n, 1) * sizeof(T)), zqSuccess);
        std::memset(static_cast<void*>(ptr), 0, std::max<size_t>(n, 1) * sizeof(T));
    }
    ~Device() { zqFree(ptr); }
    Device(const Device&) = delete;
};

// Independent sums: half by exact double addition rounded once to half (the
// sum of two halves is exact in double); bf16 by the float sum and the bit rule.
uint16_t add_half(uint16_t a, uint16_t b)
{
    const double s = double(zq::half_to_float(__half{a})) + double(zq::half_to_float(__half{b}));
    return zq::double_to_half(s).bits;
}
uint16_t add_bf16(uint16_t a, uint16_t b)
{
    float fa, fb;
    const uint32_t wa = uint32_t(a) << 16, wb = uint32_t(b) << 16;
    std::memcpy(&fa, &wa, 4);
    std::memcpy(&fb, &wb, 4);
    const float s = fa + fb;
    uint32_t w;
    std::memcpy(&w, &s, 4);
    return uint16_t((w + 0x7FFFu + ((w >> 16) & 1u)) >> 16);
}

// One rank's local reduce with R ranks: the receive buffer holds `slices`
// (R x size elements); the peers have finished the call (their words hold the
// done mark, which stands for their arrival too).
struct ReduceSetup {
    int R, rank, size;
    static constexpr int kOffset = 3;
    static constexpr unsigned long kValue = 0xC0FFEE;
    Device<uint16_t> recv, out;
    std::vector<std::unique_ptr<Device<uint64_t>>> words;
    Device<void*> recvList;
    Device<unsigned long*> wordList;

    ReduceSetup(int ranks, int rankIndex, int sizePerRank)
        : R(ranks), rank(rankIndex), size(sizePerRank), recv(size_t(ranks) * sizePerRank), out(sizePerRank),
          recvList(size_t(ranks)), wordList(size_t(ranks))
    {
        for (int r = 0; r < R; ++r) {
            words.push_back(std::make_unique<Device<uint64_t>>(kOffset + R));
            wordList.ptr[r] = reinterpret_cast<unsigned long*>(words.back()->ptr);
            recvList.ptr[r] = recv.ptr;  // only this rank's entry is read
        }
        for (int s = 0; s < R; ++s)
            if (s != rank)
                words[size_t(rank)]->ptr[kOffset + s] = zqrec::doneMark(kValue);
    }
    template <class T>
    zqblasStatus_t run(zqStream_t stream, int m, int n, int ldc)
    {
        const zqblaslt::RankGroup group{.count = R,
                                        .index = rank,
                                        .list = recvList.ptr,
                                        .barriers = wordList.ptr,
                                        .barrierOffset = kOffset,
                                        .barrierValue = kValue};
        return RS_localReduce<T>(out.ptr, group, m, n, ldc, stream);
    }
};

struct CollectiveKernelsTest : ::testing::Test {
    zqStream_t stream = nullptr;
    void SetUp() override { ASSERT_EQ(zqStreamCreate(&stream), zqSuccess); }
    void TearDown() override { zqStreamDestroy(stream); }
};

TEST_F(CollectiveKernelsTest, LocalReduceSumsInRankOrderRoundingEveryAddition)
{
    const uint16_t one_h = zq::double_to_half(1.0).bits, h2048 = zq::double_to_half(2048.0).bits;
    const uint16_t one_b = 0x3F80, half_ulp_b = 0x3B80 /* 2^-8 */, three_half_ulps_b = 0x3BC0 /* 3 x 2^-9 */;
    struct Case {
        const char* what;
        bool half;
        int R;
        std::vector<uint16_t> perRank;  // the value of every element of slice r
        uint16_t expected;
    };
    const Case cases[] = {
        {"half 2048 + 7 x 1 stays 2048", true, 8, {h2048, one_h, one_h, one_h, one_h, one_h, one_h, one_h}, h2048},
        {"bf16 tie to even", false, 2, {one_b, half_ulp_b}, one_b},
        {"bf16 above the tie", false, 2, {one_b, three_half_ulps_b}, 0x3F81},
        {"one rank turns -0 into +0", false, 1, {0x8000}, 0x0000},
        {"one rank turns half -0 into +0", true, 1, {0x8000}, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReduceSetup s(c.R, c.R - 1, 16);
        for (int r = 0; r < c.R; ++r)
            for (int i = 0; i < s.size; ++i)
                s.recv.ptr[r * s.size + i] = c.perRank[size_t(r)];
        const int m = 8, n = 2 * c.R;  // m x n / R = 16
        ASSERT_EQ(c.half ? s.run<__half>(stream, m, n, m) : s.run<__tova_bfloat16>(stream, m, n, m),
                  ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
        for (int i = 0; i < s.size; ++i)
            ASSERT_EQ(s.out.ptr[i], c.expected) << i;
        // This rank's signals reached every rank's word: it is done with the call.
        for (int r = 0; r < c.R; ++r)
            EXPECT_EQ(s.words[size_t(r)]->ptr[ReduceSetup::kOffset + s.rank], zqrec::doneMark(ReduceSetup::kValue));
    }
}

TEST_F(CollectiveKernelsTest, LocalReduceOverManyGridStridesMatchesTheOrderedSum)
{
    std::mt19937 rng(7);
    for (bool half : {true, false}) {
        SCOPED_TRACE(half);
        const int R = 4, m = 480, n = 2000;  // 240,000 elements per slice: more than one grid stride of vectors
        ReduceSetup s(R, 2, m * n / R);
        std::uniform_real_distribution<float> dist(-4.0f, 4.0f);
        for (size_t i = 0; i < s.recv.count; ++i) {
            const float v = dist(rng);
            uint32_t w;
            std::memcpy(&w, &v, 4);
            s.recv.ptr[i] = half ? zq::float_to_half(v).bits : uint16_t(w >> 16);
        }
        ASSERT_EQ(half ? s.run<__half>(stream, m, n, m) : s.run<__tova_bfloat16>(stream, m, n, m),
                  ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
        for (int i = 0; i < s.size; ++i) {
            uint16_t acc = 0;
            for (int r = 0; r < R; ++r)
                acc = half ? add_half(acc, s.recv.ptr[r * s.size + i]) : add_bf16(acc, s.recv.ptr[r * s.size + i]);
            ASSERT_EQ(s.out.ptr[i], acc) << i;
        }
    }
}

TEST_F(CollectiveKernelsTest, LocalReduceRefusalsLaunchNothing)
{
    struct Case {
        int R, m, n, ldc;
        const char* message;
    };
    for (const Case& c : {Case{2, 8, 8, 16, "not support m != ldc.\n"},
                          Case{4, 6, 4, 6, "not support (size_per_rank % 8) != 0.\n"},
                          Case{3, 8, 3, 8, "rank_num is not supported.\n"}}) {
        SCOPED_TRACE(c.message);
        ReduceSetup s(c.R, 0, 8);
        zqtest::LaunchTrace trace;
        zqtest::LogCapture capture(4);
        EXPECT_EQ(s.run<__half>(stream, c.m, c.n, c.ldc), ZQBLAS_STATUS_NOT_SUPPORTED);
        EXPECT_TRUE(capture.contains(c.message));
        EXPECT_TRUE(trace.records().empty());
    }
}

TEST_F(CollectiveKernelsTest, EmptySliceStillMeetsThePeers)
{
    ReduceSetup s(2, 0, 0);
    s.out.ptr[0] = 0x5A5A;
    ASSERT_EQ(s.run<__tova_bfloat16>(stream, 0, 8, 0), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
    EXPECT_EQ(s.out.ptr[0], 0x5A5A);
    EXPECT_EQ(s.words[1]->ptr[ReduceSetup::kOffset + 0], zqrec::doneMark(ReduceSetup::kValue));
}

// The two rounds of the barrier as the peers' words move: a peer that has only
// arrived keeps the kernel from ending until it is done;
// a peer's abort mark ends the kernel with a failure on the stream and nothing
// written; an older call's marks keep it waiting.
TEST_F(CollectiveKernelsTest, LocalReduceEndsOnlyWhenEveryPeerIsDoneAndFailsOnAnAbortMark)
{
    const uint64_t v = ReduceSetup::kValue;
    struct Case {
        const char* what;
        uint64_t first;  // the peer's word when the kernel starts
        uint64_t then;   // what the peer writes after 50 ms
        zqError_t sync;
    };
    const Case cases[] = {
        {"arrived, then done", v, zqrec::doneMark(v), zqSuccess},
        {"an older call's done mark, then arrived and done", zqrec::doneMark(v + 1), v, zqSuccess},
        {"abort mark", zqrec::abortMark(v), zqrec::abortMark(v), zqErrorLaunchFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReduceSetup s(2, 0, 16);
        for (int i = 0; i < 32; ++i)
            s.recv.ptr[i] = 0x3F80;  // bf16 1.0 in both slices
        for (int i = 0; i < 16; ++i)
            s.out.ptr[i] = 0x5A5A;
        uint64_t* peer = s.words[0]->ptr + ReduceSetup::kOffset + 1;
        std::atomic_ref<uint64_t>(*peer).store(c.first, std::memory_order_release);
        ASSERT_EQ(s.run<__tova_bfloat16>(stream, 8, 4, 8), ZQBLAS_STATUS_SUCCESS);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (c.sync == zqSuccess) {
            EXPECT_EQ(zqStreamQuery(stream), zqErrorNotReady);
            std::atomic_ref<uint64_t>(*peer).store(c.then, std::memory_order_release);
            if (c.then == v) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                EXPECT_EQ(zqStreamQuery(stream), zqErrorNotReady);
                std::atomic_ref<uint64_t>(*peer).store(zqrec::doneMark(v), std::memory_order_release);
            }
        }
        EXPECT_EQ(zqStreamSynchronize(stream), c.sync);
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(s.out.ptr[i], c.sync == zqSuccess ? 0x4000 : 0x5A5A) << i;  // 1 + 1 = 2
    }
}

TEST_F(CollectiveKernelsTest, AllGatherWaitEndsWhenTheLastPeerWrites)
{
    const int R = 4, rank = 1, offset = 2;
    const unsigned long value = 77;
    std::vector<std::unique_ptr<Device<uint64_t>>> words;
    Device<unsigned long*> list(R);
    for (int r = 0; r < R; ++r) {
        words.push_back(std::make_unique<Device<uint64_t>>(offset + R));
        list.ptr[r] = reinterpret_cast<unsigned long*>(words.back()->ptr);
    }
    uint64_t* mine = words[rank]->ptr + offset;
    mine[0] = value;
    mine[2] = value;
    mine[3] = value + 1;  // an older call's value keeps it waiting
    // The group of ranks `count` with this value.
    const auto group = [&](int count, unsigned long v) {
        return zqblaslt::RankGroup{.count = count,
                                   .index = count > 1 ? rank : 0,
                                   .barriers = list.ptr,
                                   .barrierOffset = offset,
                                   .barrierValue = v,
                                   .hostLists = true};
    };
    ASSERT_EQ(AG_waitBarrier(group(R, value), stream), ZQBLAS_STATUS_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(zqStreamQuery(stream), zqErrorNotReady);
    std::atomic_ref<uint64_t>(mine[3]).store(value, std::memory_order_release);
    EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess);

    // A peer's abort mark ends the wait with a failure on the stream.
    mine[0] = zqrec::abortMark(value + 1);
    ASSERT_EQ(AG_waitBarrier(group(R, value + 1), stream), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(zqStreamSynchronize(stream), zqErrorLaunchFailure);

    // One rank waits for nobody; three ranks are refused.
    EXPECT_EQ(AG_waitBarrier(group(1, 12345), stream), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess);
    zqtest::LogCapture capture(4);
    EXPECT_EQ(AG_waitBarrier(zqblaslt::RankGroup{.count = 3, .barriers = list.ptr, .barrierValue = value}, stream),
              ZQBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_TRUE(capture.contains("rank_num is not supported.\n"));
}

TEST_F(CollectiveKernelsTest, CopiesLandInEveryPeerChunkByChunkWithTheirFlags)
{
    // An uneven split: the last chunk carries the elements left over.
    for (const auto& [count, chunks] : {std::pair{12, 2}, std::pair{13, 3}}) {
        SCOPED_TRACE(testing::Message() << count << " in " << chunks);
        const int R = 4, rank = 0, offset = 1;
        const unsigned long value = 9;
        std::vector<std::unique_ptr<Device<uint16_t>>> bufs;
        std::vector<std::unique_ptr<Device<uint64_t>>> words;
        Device<void*> bList(R);
        Device<unsigned long*> wList(R);
        for (int r = 0; r < R; ++r) {
            bufs.push_back(std::make_unique<Device<uint16_t>>(size_t(R) * count));
            words.push_back(std::make_unique<Device<uint64_t>>(offset + R * chunks));
            bList.ptr[r] = bufs.back()->ptr;
            wList.ptr[r] = reinterpret_cast<unsigned long*>(words.back()->ptr);
        }
        for (int i = 0; i < count; ++i)
            bufs[rank]->ptr[i] = uint16_t(100 + i);
        const zqblaslt::RankGroup group{.count = R,
                                        .index = rank,
                                        .list = bList.ptr,
                                        .barriers = wList.ptr,
                                        .barrierOffset = offset,
                                        .barrierValue = value,
                                        .hostLists = true};
        ASSERT_EQ(AG_copyBySDMA<__tova_bfloat16>(group, count, chunks, stream), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
        for (int peer = 1; peer < R; ++peer) {
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(bufs[size_t(peer)]->ptr[i], 100 + i) << peer;
            for (int c = 0; c < chunks; ++c)
                EXPECT_EQ(words[size_t(peer)]->ptr[offset + c], value) << peer;
            EXPECT_EQ(words[size_t(peer)]->ptr[offset + chunks], 0u);  // rank 1's words stay
        }
        EXPECT_EQ(words[rank]->ptr[offset], 0u);  // no flag to itself
    }
}

}  // namespace
