// The accumulation loops of the unaligned kernels' tiles on every instruction
// path this processor runs (the kernels only ever take the widest one): each
// accumulator must equal, bit for bit, its chain of fused multiply-adds over its
// wave's positions in table order (float), or the wrapping 32-bit sum (int8),
// computed here one element at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "gemm/unaligned/unaligned_tile_kit.h"

namespace {

using namespace zqblas::unaligned::kit;

std::vector<Isa> paths() {
    std::vector<Isa> p{Isa::base};
    if (widest_isa() != Isa::base) p.push_back(Isa::avx2);
    if (widest_isa() == Isa::avx512) p.push_back(Isa::avx512);
    return p;
}

const char* name(Isa isa) { return isa == Isa::base ? "base" : isa == Isa::avx2 ? "avx2" : "avx512"; }

// Element (y, kk) of Y in layout yl for a K tile of `ktile`.
size_t y_at(YLayout yl, int ktile, int y, int kk) {
    return size_t((y >> 2) * 4 * ktile + (y & 3) * yl.j_step + kk * yl.kk_step);
}

struct FloatCase {
    int ktile;
    bool kContiguous;  // Y stored [y][kk] rather than [y / 4][kk][y % 4]
    bool exact;        // operands of at most 11 significant bits
};

TEST(UnalignedAccumulate, FusedChainsInTableOrderOnEveryPath) {
    constexpr FloatCase kCases[] = {{64, false, false}, {64, true, false}, {128, false, true}, {128, true, true}};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (const FloatCase& fc : kCases) {
        const int ktile = fc.ktile, seg = ktile / 4;
        const YLayout yl = fc.kContiguous ? YLayout{1, ktile} : YLayout{4, 1};
        // Operands with 11 significant bits make every product exact, as the
        // 16-bit and tf32 operands do; otherwise full single precision.
        auto value = [&] {
            const float v = u(rng);
            return fc.exact ? std::ldexp(std::nearbyint(std::ldexp(v, 10)), -10) : v;
        };
        std::vector<float> X(size_t(ktile) * kTile), Y(size_t(ktile) * kTile), acc0(4 * kTile * kTile);
        for (auto& v : X) v = value();
        for (auto& v : Y) v = value();
        for (auto& v : acc0) v = u(rng);
        // Each wave's positions in a shuffled order, positions of the K tile
        // shared out between the waves at random.
        std::vector<int16_t> order(ktile);
        std::iota(order.begin(), order.end(), int16_t(0));
        std::shuffle(order.begin(), order.end(), rng);

        std::vector<float> want = acc0;
        for (int w = 0; w < 4; ++w)
            for (int y = 0; y < kTile; ++y)
                for (int x = 0; x < kTile; ++x) {
                    float& c = want[size_t(w * kTile + y) * kTile + x];
                    for (int p = w * seg; p < (w + 1) * seg; ++p)
                        c = std::fma(X[size_t(order[p]) * kTile + x], Y[y_at(yl, ktile, y, order[p])], c);
                }
        for (Isa isa : paths()) {
            SCOPED_TRACE(std::string(name(isa)) + " ktile " + std::to_string(ktile) +
                         (fc.kContiguous ? " k-contiguous" : " grouped"));
            std::vector<float> got = acc0;
            accumulate(X.data(), Y.data(), yl, got.data(), ktile, order.data(), fc.exact, isa);
            int failures = 0;
            for (size_t e = 0; e < got.size(); ++e)
                if (std::memcmp(&got[e], &want[e], sizeof(float)) != 0 && failures++ < 3)
                    ADD_FAILURE() << "element " << e << ": " << got[e] << " vs " << want[e];
        }
    }
}

TEST(UnalignedAccumulate, WrappingSumsOnEveryPath) {
    constexpr int KT = kMaxKTile;
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> i8(-128, 127);
    // Random values, then every operand -128 (the largest products, whose sums
    // wrap around from the starting accumulators).
    for (const bool extremes : {false, true})
        for (const bool kContiguous : {false, true}) {
            const YLayout yl = kContiguous ? YLayout{1, KT} : YLayout{4, 1};
            std::vector<int32_t> X(size_t(KT) * kTile), Y(size_t(KT) * kTile);
            for (auto& v : X) v = extremes ? -128 : i8(rng);
            for (auto& v : Y) v = extremes ? -128 : i8(rng);
            std::vector<uint32_t> acc0(kTile * kTile);
            for (auto& v : acc0) v = extremes ? 0x7FFFFFFFu - uint32_t(rng() % 4096) : uint32_t(rng());

            std::vector<uint32_t> want = acc0;
            for (int y = 0; y < kTile; ++y)
                for (int x = 0; x < kTile; ++x) {
                    int64_t sum = 0;
                    for (int kk = 0; kk < KT; ++kk)
                        sum += int64_t(X[size_t(kk) * kTile + x]) * Y[y_at(yl, KT, y, kk)];
                    want[size_t(y) * kTile + x] += uint32_t(uint64_t(sum));
                }
            for (Isa isa : paths()) {
                SCOPED_TRACE(std::string(name(isa)) + (extremes ? " extremes" : " random") +
                             (kContiguous ? " k-contiguous" : " grouped"));
                std::vector<uint32_t> got = acc0;
                accumulate_wrapping(X.data(), Y.data(), yl, got.data(), isa);
                EXPECT_EQ(got, want);
            }
        }
}

}  // namespace
