// Predicated copies and loads, atomics under concurrent blocks, and flags
// between host threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "device_run_blocks.h"
#include "zq_device.h"

TEST(DeviceMemory, PredicatedCopyZeroesMaskedSlotsAndReadsNothingThere) {
    std::vector<uint8_t> global(64 * 16);
    for (size_t i = 0; i < global.size(); ++i) global[i] = uint8_t(i * 7 + 1);
    // Mixes runs and single lanes, with both end lanes, 0 and 63, active.
    const zq::LaneMask pred = 0xF0F0'1234'8000'0001ull;
    auto check = [&]<size_t S>() {
        alignas(16) uint8_t shared[64 * 16 + 1];
        // The fill differs from zero, so a masked slot that was left alone is told apart from one
        // that was cleared.
        std::memset(shared, 0xAB, sizeof shared);
        // Lane l reads element 63 - l, so a copy that ignored the lane's own pointer would put the
        // data in the wrong order.
        zq::Lanes<const void*> src;
        // A masked lane points nowhere: reading it would fault.
        for (unsigned l = 0; l < 64; ++l) src[l] = ((pred >> l) & 1) ? &global[(63 - l) * S] : nullptr;
        zq::copy_to_shared<S>(shared, src, pred);
        // The slots may be read only after this wait.
        zq::wait_copies();
        for (unsigned l = 0; l < 64; ++l)
            for (size_t i = 0; i < S; ++i)
                ASSERT_EQ(shared[l * S + i], ((pred >> l) & 1) ? global[(63 - l) * S + i] : 0) << S << " " << l;
        EXPECT_EQ(shared[64 * S], 0xAB) << S;  // nothing past the wave's slots
    };
    // S cannot be deduced from a call without arguments, so the lambda's operator is named with
    // its size.
    check.operator()<1>();
    check.operator()<2>();
    check.operator()<4>();
    check.operator()<8>();
    check.operator()<16>();
}

TEST(DeviceMemory, PredicatedLoad) {
    const uint8_t bytes[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    using Quad = std::array<uint32_t, 4>;
    // memcpy builds the expected value without a misaligned read of its own.
    Quad unaligned;
    std::memcpy(&unaligned, bytes + 3, 16);
    EXPECT_EQ(zq::load_if(reinterpret_cast<const Quad*>(bytes + 3), true), unaligned);
    // With a false predicate the null pointer must not be read, and the result is zero.
    EXPECT_EQ(zq::load_if(static_cast<const Quad*>(nullptr), false), (Quad{0, 0, 0, 0}));
    EXPECT_EQ(zq::load_if(static_cast<const double*>(nullptr), false), 0.0);
}

namespace {

struct Counters {
    float f;
    double d;
    int32_t i;
    __half h;
    __tova_bfloat16 b;
};

// 2048 additions give 2^39 + 2048, which modulo 2^32 leaves 2048.
constexpr int32_t kIntStep = 0x10000001;  // the total wraps many times

// Every thread of every block adds once to each counter (bf16: one per block); block-scope float
// atomics in shared memory gather the block's part of the float total.
void add_everywhere(zq::Block& b, Counters* c) {
    float& block_total = b.shared<float>();
    block_total = 0.0f;
    // No thread may add before the block total has been cleared.
    b.barrier();
    b.for_each_thread([&](zq::ThreadIndex t) {
        zq::atomic_add(&block_total, 1.0f);
        zq::atomic_add(&c->d, 0.5);
        zq::atomic_add(&c->i, kIntStep);
        zq::atomic_add(&c->h, zq::float_to_half(1.0f));
        if (t.linear == 0) zq::atomic_add(&c->b, 1.0f);  // bf16 counts exactly only to 256
    });
    b.barrier();
    // Runs once per block, after the barrier has let all 32 threads add, so each block brings 32.0
    // to the shared counter.
    zq::atomic_add(&c->f, block_total);
}

}  // namespace

TEST(DeviceMemory, AtomicsFromBlocksRunningConcurrently) {
    const unsigned blocks = 64, threads = 32, host_threads = 8;
    const zqKernelInfo& info = zq::Kernel<add_everywhere>::info();
    Counters c{};
    Counters* arg = &c;
    alignas(16) std::byte storage[64];
    // argv holds the address of each argument, and the argument here is itself a pointer, hence
    // the separate variable arg.
    void* argv[] = {&arg};
    // Checked before pack, which would otherwise write past the end of storage.
    ASSERT_LE(info.argsSize, sizeof storage);
    info.pack(argv, storage);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < host_threads; ++t)
        pool.emplace_back([&, t] {
            // Host thread t runs blocks t, t + 8, t + 16 and so on, so each block runs once while
            // blocks of different threads overlap.
            for (unsigned blk = t; blk < blocks; blk += host_threads)
                info.run_block(storage, zqBlockCoord{dim3(blk), dim3(blocks), dim3(threads), 0});
        });
    for (auto& th : pool) th.join();
    const unsigned n = blocks * threads;  // 2048: every partial sum is exact in each type
    EXPECT_EQ(c.f, float(n));
    EXPECT_EQ(c.d, n * 0.5);
    // Multiplied as unsigned because signed overflow is undefined.
    EXPECT_EQ(c.i, int32_t(uint32_t(n) * uint32_t(kIntStep)));
    EXPECT_EQ(c.h.bits, 0x6800);  // 2048
    EXPECT_EQ(c.b.bits, 0x4280);  // 64
}

TEST(DeviceMemory, NarrowAtomicsRoundEachAddition) {
    // Ties go to the even significand, so the sum stays at 2048.
    __half h = zq::float_to_half(2048.0f);  // 2049 is a tie between 2048 and 2050
    EXPECT_EQ(zq::atomic_add(&h, zq::float_to_half(1.0f)).bits, 0x6800);
    EXPECT_EQ(h.bits, 0x6800);
    __tova_bfloat16 b = zq::float_to_bf16(256.0f);  // 257 is a tie between 256 and 258
    zq::atomic_add(&b, 1.0f);
    EXPECT_EQ(b.bits, 0x4380);
    // 259 is again a tie, between 258 and 260, and 260 has the even significand.
    zq::atomic_add(&b, 3.0f);  // 259 rounds up to 260
    EXPECT_EQ(b.bits, 0x4382);
    uint16_t word = 7;
    // The old value comes back whether or not the swap happens: the first call finds 7 instead of
    // 6 and stores nothing, the second stores 9.
    EXPECT_EQ(zq::atomic_cas<uint16_t>(&word, 6, 9), 7);
    EXPECT_EQ(zq::atomic_cas<uint16_t>(&word, 7, 9), 7);
    EXPECT_EQ(word, 9);
}

TEST(DeviceMemory, FlagSeenMeansDataSeen) {
    constexpr int kRounds = 200;
    std::vector<uint64_t> data(kRounds, 0);
    uint64_t to_consumer = 0, to_producer = 0;
    std::thread producer([&] {
        for (int r = 1; r <= kRounds; ++r) {
            // A plain write, published by the flag store after it. The other order would let the
            // consumer see the flag before the data.
            data[r - 1] = uint64_t(r) * 977;
            zq::flag_store(&to_consumer, uint64_t(r));
            // Keeps the two threads in step. A producer running ahead would leave the consumer
            // reading data published long before, which tests nothing.
            zq::flag_wait(&to_producer, uint64_t(r));
        }
    });
    bool all_seen = true;
    for (int r = 1; r <= kRounds; ++r) {
        zq::flag_wait(&to_consumer, uint64_t(r));
        // The result is gathered, not asserted here: leaving the loop early would skip the reply
        // below, and the producer would wait for it forever.
        all_seen = all_seen && data[r - 1] == uint64_t(r) * 977;
        zq::flag_store(&to_producer, uint64_t(r));
    }
    producer.join();
    EXPECT_TRUE(all_seen);
    EXPECT_EQ(zq::flag_load(&to_consumer), uint64_t(kRounds));
}
