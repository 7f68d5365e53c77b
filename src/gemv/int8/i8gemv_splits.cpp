// The split count of the optimised int8 GEMV.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gemv/int8/i8gemv_opt.h"

int num_splits_heuristic(int rowBlocks, int m, int n, int computeUnits, int maxSplits, int kGranule)
{
    // Too narrow to split, or the row blocks alone fill most of the device.
    if (2 * n < m) return 1;
    if (static_cast<float>(rowBlocks) >= 0.6f * static_cast<float>(computeUnits)) return 1;
    const int cap = std::min(maxSplits, computeUnits);
    if (cap <= 0) return 1;
    // e[S]: the share of the started waves' slots that row blocks * S blocks fill.
    auto efficiency = [&](int blocks) {
        const float waves = static_cast<float>(blocks) / static_cast<float>(computeUnits);
        return waves / std::ceil(waves);
    };
    auto ceilingChanges = [&](int s) { return (rowBlocks + s - 1) / s != (rowBlocks + s - 2) / (s - 1); };
    std::vector<float> e(static_cast<size_t>(cap) + 1, 0.0f);
    e[1] = n >= 1 ? efficiency(rowBlocks) : 0.0f;
    float best = e[1] > 0.0f ? e[1] : 0.0f;
    for (int s = 2; s <= cap; ++s) {
        const int chunk = kGranule * (((n - 1) / s + kGranule) / kGranule);
        if (!ceilingChanges(s) || !(chunk * (s - 1) < n)) continue;
        e[s] = efficiency(rowBlocks * s);
        best = std::max(best, e[s]);
    }
    const float threshold = best * 0.85f;
    if (e[1] >= threshold) return 1;
    for (int s = 2; s <= cap; ++s)
        if (ceilingChanges(s) && e[s] >= threshold) return s;
    return 1;
}
