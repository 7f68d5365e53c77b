/*
 * Tests zqExtBatchCopyFlagAndWait, whose batch is an array of 176-byte records, each naming a copy
 * and a 64-bit flag to set after it. copyRecord builds such a record by byte offset. One test lets
 * a kernel on a second stream wait for the flags and compare the bytes, one holds the stream
 * behind a gate to see that the call returns while the copy stays queued, and the last goes
 * through empty, refused and accepted calls. Flags and buffers are host locals, so each test
 * synchronizes before it reads the final results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime_test_kernels.h"

namespace {

using namespace zqtest_kernels;

// Bytes that no put writes stay zero, and the argument test starts from that state when it makes a
// single field nonzero.
struct Record {
    alignas(8) uint8_t bytes[176] = {};
};

// The type of the argument sets how many bytes are written, hence the explicit int32_t and
// uint64_t at the calls. Nothing checks the range: offset + sizeof(T) must not pass 176, which the
// last field (168 + 8) just meets.
template <class T>
void put(Record& r, size_t offset, T value) {
    std::memcpy(r.bytes + offset, &value, sizeof value);
}

Record copyRecord(void* dst, const void* src, uint64_t bytes, uint64_t* flag, uint64_t value) {
    Record r;
    put(r, 0, dst);
    put(r, 8, src);
    put(r, 16, int32_t(5));
    put(r, 24, bytes);
    put(r, 104, flag);
    put(r, 112, value);
    put(r, 168, uint64_t(1));
    return r;
}

constexpr size_t kBytes = 1 << 16;

struct CheckArgs {
    uint64_t* flags;
    const uint8_t* dst;
    const uint8_t* src;
    int* bad;
};
void checkChunk(const CheckArgs& a, const zqBlockCoord& c) {
    const uint64_t chunk = linearBlock(c);
    // The flag comes first: comparing before it reads 99 would race with the copy that is still
    // filling the chunk.
    waitFlag(&a.flags[chunk], 99);
    if (std::memcmp(a.dst + chunk * kBytes, a.src + chunk * kBytes, kBytes) != 0) ++*a.bad;
}

TEST(BatchCopy, FlagsArePublishedAfterTheirBytes) {
    constexpr int kChunks = 4;
    std::vector<uint8_t> src(kChunks * kBytes), dst(kChunks * kBytes, 0);
    // The pattern runs 3, 10, 17 and so on modulo 256, while dst starts as zeros, so a chunk that
    // was not copied compares unequal.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + 3);
    std::vector<uint64_t> flags(kChunks, 0);
    zqStream_t copies = nullptr, consumer = nullptr;
    ASSERT_EQ(zqStreamCreate(&copies), zqSuccess);
    ASSERT_EQ(zqStreamCreate(&consumer), zqSuccess);

    // A kernel on another stream waits for each flag, then checks the chunk.
    int bad = 0;
    const void* checker = handKernel<CheckArgs, &checkChunk, ZQ_KERNEL_WAITS_ON_PEERS>("check_chunks");
    // Launched ahead of the batch, so blocks can already be waiting when the copies are submitted.
    ASSERT_EQ(launch(checker, dim3(kChunks), dim3(64), CheckArgs{flags.data(), dst.data(), src.data(), &bad},
                     consumer),
              zqSuccess);
    {
        std::vector<Record> records;
        for (int c = 0; c < kChunks; ++c)
            records.push_back(copyRecord(dst.data() + c * kBytes, src.data() + c * kBytes, kBytes, &flags[c], 99));
        ASSERT_EQ(zqExtBatchCopyFlagAndWait(records.data(), kChunks, 0, 0, copies), zqSuccess);
    }  // the record array dies at once, as in the library
    // Waiting for the consumer is enough to read dst, as its blocks finish only once all four
    // flags have reached 99.
    ASSERT_EQ(zqStreamSynchronize(consumer), zqSuccess);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(dst, src);
    EXPECT_EQ(zqStreamDestroy(copies), zqSuccess);
    EXPECT_EQ(zqStreamDestroy(consumer), zqSuccess);
}

TEST(BatchCopy, ReturnsAtOnceAndRunsAfterEarlierWorkOnItsStream) {
    zqStream_t s = nullptr;
    ASSERT_EQ(zqStreamCreate(&s), zqSuccess);
    uint64_t gate = 0, flag = 0;
    uint8_t dst[8] = {}, src[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_EQ(launch(flagKernel(), dim3(1), dim3(1), FlagArgs{&gate, 1, nullptr, 0}, s), zqSuccess);
    Record r = copyRecord(dst, src, 8, &flag, 5);
    ASSERT_EQ(zqExtBatchCopyFlagAndWait(&r, 1, 0, 0, s), zqSuccess) << "returns while the stream is held";
    // Gives a copy that wrongly overtook the gate time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(std::atomic_ref<uint64_t>(flag).load(), 0u) << "not before the earlier kernel";
    EXPECT_EQ(dst[0], 0);
    // Must precede the synchronize, which would otherwise wait for a kernel that nobody releases.
    setFlag(&gate, 1);
    ASSERT_EQ(zqStreamSynchronize(s), zqSuccess);
    EXPECT_EQ(flag, 5u);
    EXPECT_EQ(dst[7], 9);
    EXPECT_EQ(zqStreamDestroy(s), zqSuccess);
}

TEST(BatchCopy, EmptyBatchesAndBadArguments) {
    EXPECT_EQ(zqExtBatchCopyFlagAndWait(nullptr, 0, 0, 0, nullptr), zqSuccess);
    uint64_t flag = 0;
    uint8_t a[8] = {}, b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Record good = copyRecord(a, b, 8, &flag, 1);
    Record waits = good;
    put(waits, 96, &flag);
    Record noFlag = good;
    put(noFlag, 104, static_cast<uint64_t*>(nullptr));
    Record badSwitch = good;
    put(badSwitch, 168, uint64_t(2));
    for (Record* r : {&waits, &noFlag, &badSwitch}) EXPECT_EQ(zqExtBatchCopyFlagAndWait(r, 1, 0, 0, nullptr), 1);
    EXPECT_EQ(zqExtBatchCopyFlagAndWait(nullptr, 1, 0, 0, nullptr), zqErrorInvalidValue);
    EXPECT_EQ(zqExtBatchCopyFlagAndWait(&good, -1, 0, 0, nullptr), zqErrorInvalidValue);
    EXPECT_EQ(zqExtBatchCopyFlagAndWait(&good, 1, 1, 0, nullptr), zqErrorInvalidValue);
    EXPECT_EQ(zqExtBatchCopyFlagAndWait(&good, 1, 0, 1, nullptr), zqErrorInvalidValue);
    // Lets any work queued by mistake finish, so that a flag of 0 really means nothing was copied.
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    EXPECT_EQ(flag, 0u) << "refused batches copy nothing";
    EXPECT_EQ(zqExtBatchCopyFlagAndWait(&good, 1, 0, 0, nullptr), zqSuccess);
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(a[7], 8);
}

}  // namespace
