#include "gemv_rules.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kt::gemvgen {

int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

std::string keyText(const Key& k) {
    return "(" + std::to_string(k.M) + ", " + std::to_string(k.N) + ", " + std::to_string(k.batch) + ")";
}

const Kernsel::GemvCatalogueEntry& entry(size_t t) { return Kernsel::kGemvCatalogue[t]; }
bool isHalf(size_t t) { return entry(t).a == R_16F || entry(t).a == R_16BF; }
bool isTransposed(size_t t) { return entry(t).op != ZQBLAS_OP_N; }
// Only the single-precision and 16-bit types have tables.
bool carriesData(size_t t) { return entry(t).a == R_32F || isHalf(t); }

bool powerOfTwo(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

// The place of a name in kNames, or -1.
int32_t nameIndex(const std::string& name) {
    for (size_t i = 0; i < std::size(kNames); ++i)
        if (name == kNames[i].name) return static_cast<int32_t>(i);
    return -1;
}

// ------------------------------------------------------------------ choice rule

int32_t widthOf(int32_t size, bool half) {
    for (int32_t w : {8, 4, 2, 1})
        if ((half || w < 8) && size % w == 0) return w;
    return 1;
}

Choice choose(size_t t, const Key& k, int32_t units, const RuleOptions& options) {
    const bool half = isHalf(t);
    const int32_t a = widthOf(k.M, half), x = widthOf(k.N, half);
    // The widest tile that still gives every compute unit a block.
    auto tileFor = [&](int32_t block) {
        int32_t best = 8;
        for (int32_t tile = 8; tile <= std::min({256, 64 * a, block}); tile *= 2)
            if (ceilDiv(k.M, tile) >= units) best = tile;
        return best;
    };
    std::string name;
    int32_t block = 256, tile;
    if (!isTransposed(t)) {
        block = half ? 512 : 256;
        name = half ? "b16gemvn_kernel" : "sgemvn_kernel";
        tile = tileFor(block);
        if (half && options.doubleBufferFrom > 0 && a >= 2 && k.N >= options.doubleBufferFrom)
            name = "b16gemvn_row_double_buffer_kernel";
    } else if (int64_t{k.N} >= 4 * int64_t{k.M}) {
        name = half ? "b16gemvt_wave_kernel" : "sgemvt_wave_kernel";
        tile = block / 64 * a;
    } else {
        name = half ? "b16gemvt_kernel" : "sgemvt_kernel";
        tile = tileFor(block);
    }
    Choice c{{name, {block, tile, a, x, 0, 1}}, 0};
    const int64_t blocks = ceilDiv(k.M, tile);
    if (!options.noSplit && k.batch == 1 && 2 * blocks < units && int64_t{k.N} >= 16 * int64_t{k.M}) split(c, k, units, options);
    return c;
}

// Makes a choice a split one: ⌊P / blocks⌋ parts within the type's limits.
void split(Choice& c, const Key& k, int32_t units, const RuleOptions& options) {
    const int64_t blocks = ceilDiv(k.M, c.kernel.params[1]);
    c.kernel.params[4] = 2;
    c.split = static_cast<int32_t>(std::clamp<int64_t>(units / blocks, 2, options.splitMax));
    // The largest allowed count not above the rule's.
    for (auto it = options.splitCounts.rbegin(); it != options.splitCounts.rend(); ++it) {
        if (*it <= c.split) {
            c.split = *it;
            break;
        }
    }
}

// Time model of one launch: waves of blocks, each reading its tile of A through
// its share of x, plus the reduction of a split launch; 16-bit and TF32 types
// move less per element.
int32_t throughput(size_t t, const Key& k, const GemvKernel& kernel, int32_t split, int32_t units) {
    const int64_t splits = std::max(1, split), tile = kernel.params[1];
    const int64_t blocks = ceilDiv(k.M, tile) * k.batch * splits;
    double cost = double(ceilDiv(blocks, units)) * double(tile) * double(ceilDiv(k.N, splits));
    if (splits > 1) cost += double(ceilDiv(k.M, tile) * splits * tile);
    const double factor = isHalf(t) ? 2.0 : entry(t).tf32 ? 1.25 : 1.0;
    const double value = factor * 2.0 * double(k.M) * double(k.N) * double(k.batch) / cost;
    return static_cast<int32_t>(std::clamp(std::floor(value), 1.0, double(INT32_MAX)));
}

// ------------------------------------------------------------------ compositions

}  // namespace kt::gemvgen
