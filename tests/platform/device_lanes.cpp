// Each lane operation against its stated semantics, on lane values that
// identify their source lane.
#include <gtest/gtest.h>

#include <cstdint>

#include "zq_device.h"

namespace {

zq::Lanes<uint64_t> lane_ids() {
    zq::Lanes<uint64_t> v;
    for (unsigned l = 0; l < zq::kWaveSize; ++l) v[l] = 1000 + l;  // 64-bit values move whole
    return v;
}

}  // namespace

TEST(DeviceLanes, ExchangesReadValuesFromBeforeTheStep) {
    const zq::Lanes<uint64_t> v = lane_ids();
    for (unsigned d : {1u, 2u, 4u, 8u, 16u, 32u}) {
        const auto down = zq::shfl_down(v, d);
        // A lane whose partner would lie past 63 keeps its own value: for d = 8, lane 55 gets 1063
        // but lane 60 gets 1060.
        for (unsigned l = 0; l < 64; ++l) EXPECT_EQ(down[l], 1000 + (l + d < 64 ? l + d : l)) << d << " " << l;
    }
    for (unsigned d : {1u, 2u, 4u, 8u}) {
        const auto row = zq::row_shift(v, d);
        for (unsigned l = 0; l < 64; ++l) {
            // Rows are 16 lanes wide: for d = 4, lane 11 reads lane 15, while lane 12 has no
            // partner and is not checked.
            if (l % 16 + d < 16) {  // a partner outside the row gives a value never used
                EXPECT_EQ(row[l], 1000 + l + d) << d << " " << l;
            }
        }
    }
    for (unsigned m : {16u, 32u, 48u, 1u, 63u}) {
        const auto x = zq::xor_gather(v, m);
        // Lanes swap in pairs: for m = 48, lane 5 reads 53 and lane 53 reads 5.
        for (unsigned l = 0; l < 64; ++l) EXPECT_EQ(x[l], 1000 + (l ^ m)) << m << " " << l;
    }
    zq::Lanes<unsigned> src;
    // 37 is odd, so this is a permutation of the 64 lanes: lane 1 reads 42, lane 2 reads 15.
    for (unsigned l = 0; l < 64; ++l) src[l] = (l * 37 + 5) % 64;
    const auto g = zq::gather(v, src);
    for (unsigned l = 0; l < 64; ++l) EXPECT_EQ(g[l], 1000 + (l * 37 + 5) % 64);
}

TEST(DeviceLanes, BallotsAndFirstLaneHonourTheActiveMask) {
    zq::Lanes<int32_t> a, b;
    zq::Lanes<bool> even;
    for (unsigned l = 0; l < 64; ++l) {
        // a runs from -32 to 31, so a < b holds just where l is not a multiple of 3. The negative
        // values would fail an unsigned compare.
        a[l] = int32_t(l) - 32;
        b[l] = (l % 3 == 0) ? -100 : 100;
        even[l] = l % 2 == 0;
    }
    for (zq::LaneMask exec : {zq::kAllLanes, zq::LaneMask(0xFFFF), zq::LaneMask(0x00F0'0000'0000'0F00ull), zq::LaneMask(0)}) {
        const zq::Wave w{0, exec};
        zq::LaneMask expect_even = 0, expect_less = 0;
        for (unsigned l = 0; l < 64; ++l) {
            // An inactive lane must give a 0 bit even where its condition holds.
            if (!((exec >> l) & 1)) continue;
            if (l % 2 == 0) expect_even |= zq::LaneMask(1) << l;
            if (a[l] < b[l]) expect_less |= zq::LaneMask(1) << l;
        }
        EXPECT_EQ(zq::ballot(w, even), expect_even);
        EXPECT_EQ(zq::vote_less(w, a, b), expect_less);
        // __builtin_ctzll is undefined for 0, and with no active lane the value of lane 0 is
        // expected.
        const unsigned first = exec ? unsigned(__builtin_ctzll(exec)) : 0u;
        EXPECT_EQ(zq::readfirstlane(w, a), a[first]);
    }
}
