/*
 * Checks device memory from allocation to free, along with the queries, copies and fills that
 * depend on the runtime knowing each allocation's exact range. Device memory is reachable from
 * host code here, so tests can touch it directly. Statistics and the memory limit are shared by
 * the whole process: tests compare against a baseline taken first, and the limit is removed again
 * before the test ends.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "zq_runtime.h"
#include "zq_testing.h"

namespace {

TEST(Memory, AllocationsAreAlignedTrackedAndCounted) {
    const auto before = zqtest::allocStats(0);
    std::vector<void*> blocks;
    // The sizes lie on both sides of the 256-byte alignment, so rounding mistakes show up.
    for (size_t bytes : {1u, 255u, 256u, 1000u, 65537u}) {
        void* p = nullptr;
        ASSERT_EQ(zqMalloc(&p, bytes), zqSuccess);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 256, 0u);
        std::memset(p, 0xAB, bytes);  // usable in full
        blocks.push_back(p);
    }
    auto during = zqtest::allocStats(0);
    // Live bytes count what was requested, 67049 in total, not sizes rounded up to the alignment.
    EXPECT_EQ(during.liveBytes - before.liveBytes, 1u + 255 + 256 + 1000 + 65537);
    EXPECT_EQ(during.liveCount - before.liveCount, 5u);
    EXPECT_EQ(during.totalAllocations - before.totalAllocations, 5u);
    for (void* p : blocks) EXPECT_EQ(zqFree(p), zqSuccess);
    EXPECT_EQ(zqtest::allocStats(0).liveBytes, before.liveBytes);

    // Starts out non-null to prove that a zero-byte request succeeds and overwrites the pointer
    // with null.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(zqMalloc(&none, 0), zqSuccess);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(zqFree(nullptr), zqSuccess);
}

TEST(Memory, InvalidFreesAnswer17) {
    void* p = nullptr;
    ASSERT_EQ(zqMalloc(&p, 1024), zqSuccess);
    int onStack = 0;
    // Only the address that zqMalloc returned can be freed. The refusal must also leave the block
    // allocated, or the valid free further down would fail.
    EXPECT_EQ(zqFree(static_cast<char*>(p) + 8), zqErrorInvalidDevicePointer) << "interior pointer";
    EXPECT_EQ(zqFree(&onStack), zqErrorInvalidDevicePointer);
    EXPECT_EQ(zqFreeAsync(&onStack, nullptr), zqErrorInvalidDevicePointer);
    EXPECT_EQ(zqFree(p), zqSuccess);
    // Nothing is allocated in between, so the address cannot belong to a new block.
    EXPECT_EQ(zqFree(p), zqErrorInvalidDevicePointer) << "double free";
}

TEST(Memory, LimitGivesOutOfMemory) {
    // The limit covers everything live, so it is set to the current use plus 1 MiB. After 768 KiB,
    // another 512 KiB would make 1280 KiB and is refused, while 256 KiB fills the limit exactly.
    zqtest::setMemoryLimit(0, zqtest::allocStats(0).liveBytes + (1 << 20));
    void* a = nullptr;
    void* b = nullptr;
    EXPECT_EQ(zqMalloc(&a, 768 << 10), zqSuccess);
    EXPECT_EQ(zqMalloc(&b, 512 << 10), zqErrorMemoryAllocation);
    EXPECT_EQ(zqMallocAsync(&b, 512 << 10, nullptr), zqErrorMemoryAllocation);
    EXPECT_EQ(zqMalloc(&b, 256 << 10), zqSuccess) << "exactly up to the limit";
    EXPECT_EQ(zqFree(a), zqSuccess);
    EXPECT_EQ(zqFree(b), zqSuccess);
    // Zero lifts the limit, so the next request fails for its size alone. It is so close to
    // SIZE_MAX that rounding it up to 256 would wrap around to a small number.
    zqtest::setMemoryLimit(0, 0);
    EXPECT_EQ(zqMalloc(&a, SIZE_MAX - 16), zqErrorMemoryAllocation) << "host allocation failure";
}

// Any address inside an allocation is recognised, not just its start. The end is exclusive: of 512
// bytes, offset 511 is still device memory and offset 512 is not.
TEST(Memory, PointerAttributes) {
    void* d = nullptr;
    void* h = nullptr;
    ASSERT_EQ(zqMalloc(&d, 512), zqSuccess);
    ASSERT_EQ(zqHostMalloc(&h, 64), zqSuccess);
    int plain = 0;
    struct Case {
        const void* ptr;
        zqMemoryType_enum type;
    } cases[] = {{d, zqMemoryTypeDevice},
                 {static_cast<char*>(d) + 511, zqMemoryTypeDevice},
                 {static_cast<char*>(d) + 512, zqMemoryTypeUnregistered},
                 {h, zqMemoryTypeHost},
                 {&plain, zqMemoryTypeUnregistered}};
    for (const Case& c : cases) {
        zqPointerAttributes a;
        ASSERT_EQ(zqPointerGetAttributes(&a, c.ptr), zqSuccess);
        EXPECT_EQ(a.type, c.type) << c.ptr;
    }
    zqPointerAttributes a;
    ASSERT_EQ(zqPointerGetAttributes(&a, d), zqSuccess);
    EXPECT_EQ(a.device, 0);
    // Host allocations are known to the runtime, but the device free must still reject them and
    // leave them intact for the call below.
    EXPECT_EQ(zqFree(h), zqErrorInvalidDevicePointer) << "host memory is freed with zqHostFree";
    EXPECT_EQ(zqHostFree(h), zqSuccess);
    EXPECT_EQ(zqFree(d), zqSuccess);
}

TEST(Memory, SynchronousCopiesCheckKindAndRanges) {
    void* d = nullptr;
    ASSERT_EQ(zqMalloc(&d, 1024), zqSuccess);
    std::vector<uint8_t> host(2048, 7);
    EXPECT_EQ(zqMemcpy(d, host.data(), 1024, zqMemcpyHostToDevice), zqSuccess);
    EXPECT_EQ(zqMemcpy(d, d, 1024, zqMemcpyDefault), zqSuccess) << "a region probe copies onto itself";
    EXPECT_EQ(zqMemcpy(d, d, 1025, zqMemcpyDefault), zqErrorInvalidValue) << "runs past the allocation";
    // The range is checked from the pointer given, not from the start of the block: 1000 + 25 ends
    // one byte past 1024.
    EXPECT_EQ(zqMemcpy(static_cast<char*>(d) + 1000, host.data(), 25, 1), zqErrorInvalidValue);
    // 5 is not a valid copy kind, and it is refused even though both ranges are fine.
    EXPECT_EQ(zqMemcpy(host.data(), d, 1024, 5), zqErrorInvalidMemcpyDirection);
    EXPECT_EQ(zqMemcpy(host.data(), host.data() + 1024, 1024, 0), zqSuccess) << "host memory is not checked";
    // A probe of plain host memory with a larger extent than the buffer touches
    // nothing (the sanitizer build catches any byte read past the end).
    std::vector<uint8_t> small(16);
    EXPECT_EQ(zqMemcpy(small.data(), small.data(), 4096, zqMemcpyDefault), zqSuccess);
    // As with the standard memset, only the low byte counts: 0x1FF fills with 0xFF.
    EXPECT_EQ(zqMemset(d, 0x1FF, 1024), zqSuccess);
    std::vector<uint8_t> back(1024);
    EXPECT_EQ(zqMemcpy(back.data(), d, 1024, zqMemcpyDeviceToHost), zqSuccess);
    for (uint8_t b : back) ASSERT_EQ(b, 0xFF) << "only the low byte of the value";
    EXPECT_EQ(zqMemset(d, 0, 1025), zqErrorInvalidValue);
    EXPECT_EQ(zqFree(d), zqSuccess);
}

}  // namespace
