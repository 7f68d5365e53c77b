/*
 * Decides what a single problem-map row holds and what it costs. The path starts in choose, which
 * takes the cheapest fitting kernel without split-k by launchCost, may swap it for a split-k
 * partner, and lets settle derive direction, swizzle and throughput from that decision. A finished
 * row is held to its limits by rowProblem, while rowCost and moveSplit tell what a key would cost
 * or how it would split on a given entry. No state is kept between calls.
 */
#include "gemm_rules.h"

#include <algorithm>
#include <cmath>

#include "kernsel/gemm_catalogue.h"

namespace kt::gemmgen {

const std::vector<std::string> kRealOps = {"nn", "nt", "tn", "tt"};
const std::vector<std::string> kComplexOps = {"nn", "nt", "nc", "tn", "tt", "tc", "cn", "ct", "cc"};

// Rounds up for a of 0 or more and b above 0: ceilDiv(100, 32) is 131 / 32 = 4.
int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

bool isComplex(const std::string& triple) { return triple.find('c') != std::string::npos; }

// ------------------------------------------------------------------ choice rule

int64_t outputTiles(const KernelEntry& e, const GemmKey& k) {
    return ceilDiv(k.M, e.tileM()) * ceilDiv(k.N, e.tileN()) * k.batch;
}

// Time model of one launch: waves of output tiles, each streaming its A and B
// panels through K in tile-K steps.
double launchCost(const KernelEntry& e, const GemmKey& k, int32_t units) {
    // With 50 tiles on 20 units there are 3 waves; a 32 by 16 tile adds 48, and K = 100 in steps
    // of 32 streams 128, so the cost is 3 * 48 * 128 = 18432 before the factors.
    double cost = double(ceilDiv(outputTiles(e, k), units)) * double(e.tileM() + e.tileN()) *
                  double(ceilDiv(k.K, e.tileK()) * e.tileK());
    if (e.full()) cost *= 1.25;
    else if (e.language() == 1) cost *= 1.5;
    return cost;
}

bool fits(const GemmMap& map, const KernelEntry& e, const GemmKey& k) {
    return k.M % e.alignM() == 0 && k.N % e.alignN() == 0 && k.K % e.alignK() == 0 &&
           (!map.tileKDividesK || k.K % e.tileK() == 0);
}

bool isQ200(const GemmMap& map) {
    return !map.list.empty() && map.list.front().kernel.form == Form::q200;
}

// The larger K of the map's grid: the only K at which q200 maps split.
int32_t largerK(const GemmMap& map) {
    // Without grid K values the largest K among the rows the map already holds stands in, or 0 if
    // it has none, which lets any K pass the test in choose.
    if (!map.keys.gridK.empty()) return *std::max_element(map.keys.gridK.begin(), map.keys.gridK.end());
    int32_t k = 0;
    for (const GemmRow& r : map.rows) k = std::max(k, r[3]);
    return k;
}

bool excluded(const GemmMap& map, size_t index) {
    return map.list[index].unpicked ||
           std::find(map.unusedAllowed.begin(), map.unusedAllowed.end(), index) != map.unusedAllowed.end();
}

// The split count of a split-k row of `e` at `k`, or 0 where the data gives none.
int32_t splitCount(const GemmMap& map, const KernelEntry& e, const GemmKey& k, int32_t units) {
    const int64_t tiles = outputTiles(e, k);
    // A table in the data replaces the formula entirely; a K or tile count it lacks gives 0, which
    // callers take as no split.
    if (!map.splitValues.empty()) {
        const auto byK = map.splitValues.find(k.K);
        if (byK == map.splitValues.end()) return 0;
        const auto byTiles = byK->second.find(static_cast<int32_t>(tiles));
        return byTiles == byK->second.end() ? 0 : byTiles->second;
    }
    // The cap K / tileK leaves each part at least one tile-K step. std::clamp needs a cap of 2 or
    // more, so callers first refuse K below two steps, and splitMax must allow 2. With 64 units, 6
    // tiles, K = 256 and tile-K 32, 64 / 6 = 10 is cut to 8.
    const int64_t most = std::min<int64_t>({104, k.K / e.tileK(), map.splitMax});
    return static_cast<int32_t>(std::clamp<int64_t>(units / tiles, 2, most));
}

// Kernel and split must be in the row before the call, and direction is settled before swizzle,
// because swizzle reads row[6] and row[7]. The keep flags leave the caller's value in place.
void settle(const GemmMap& map, GemmRow& row, int32_t units, bool keepSwizzle, bool keepDirection) {
    const KernelEntry& e = map.list[static_cast<size_t>(row[4])].kernel;
    const GemmKey k{row[0], row[1], row[2], row[3]};
    const int64_t tilesM = ceilDiv(k.M, e.tileM()), tilesN = ceilDiv(k.N, e.tileN());
    if (!keepDirection) row[6] = tilesN > tilesM ? 1 : 0;
    if (!keepSwizzle) {
        const int64_t along = row[6] == 0 ? tilesM : tilesN;
        // Swizzle needs no split, at least two full waves and an even tile count along the
        // direction: 8 by 5 tiles on 20 units is 40 tiles, direction 0, 8 is even, so 1.
        row[5] = row[7] == 0 && outputTiles(e, k) >= 2 * int64_t{units} && along % 2 == 0 ? 1 : 0;
    }
    const double throughput =
        2.0 * double(k.M) * double(k.N) * double(k.K) * double(k.batch) / launchCost(e, k, units);
    // The clamp keeps the cast within int32_t and meets the minimum of 1 that rowProblem demands.
    row[8] = static_cast<int32_t>(std::clamp(std::floor(throughput), 1.0, double(INT32_MAX)));
}

// Whether a key of the map's grid may take this entry: where the map keeps its
// grid on tile kernels, only a tile kernel without split-k.
bool gridAllows(const GemmMap& map, const KernelEntry& e, const GemmKey& k) {
    if (!map.gridTiles || !map.keys.grid.count(k)) return true;
    return e.form == Form::tile && e.splitType() == 0;
}

GemmRow choose(const GemmMap& map, const GemmKey& k, int32_t units, const std::string& where) {
    size_t best = SIZE_MAX;
    double bestCost = 0;
    // The second pass runs only if the grid restriction left nothing; it drops that restriction
    // but still demands a fit and skips excluded entries.
    for (int pass = 0; pass < 2 && best == SIZE_MAX; ++pass) {
        for (size_t i = 0; i < map.list.size(); ++i) {
            const KernelEntry& e = map.list[i].kernel;
            if (e.splitType() != 0 || excluded(map, i) || !fits(map, e, k)) continue;
            if (pass == 0 && !gridAllows(map, e, k)) continue;
            const double c = launchCost(e, k, units);
            // Strictly less, so among equal costs the earlier list entry wins and list order is
            // part of the result.
            if (best == SIZE_MAX || c < bestCost) best = i, bestCost = c;
        }
    }
    if (best == SIZE_MAX)
        throw DataError(where + ": no kernel fits (" + std::to_string(k.M) + ", " + std::to_string(k.N) + ", " +
                        std::to_string(k.batch) + ", " + std::to_string(k.K) + ")");
    GemmRow row{k.M, k.N, k.batch, k.K, static_cast<int32_t>(best), 0, 0, 0, 0};
    const KernelEntry& w = map.list[best].kernel;
    // Splitting is for batch-1 keys that leave over half the units idle at a long K: on 64 units
    // fewer than 32 tiles, and with tile-K 32 a K of at least 256.
    const bool splits = !map.pinnedSplitsOnly && !(map.gridTiles && map.keys.grid.count(k)) && k.batch == 1 && double(outputTiles(w, k)) < units / 2.0 && k.K >= 8 * int64_t{w.tileK()} &&
                        (!isQ200(map) || k.K >= largerK(map));
    if (splits) {
        size_t partner = SIZE_MAX;
        double partnerCost = 0;
        for (size_t i = 0; i < map.list.size(); ++i) {
            const KernelEntry& e = map.list[i].kernel;
            if (e.splitType() != 2 || excluded(map, i) || !fits(map, e, k) || k.K < 2 * int64_t{e.tileK()}) continue;
            // A split-k entry with the winner's own configuration ends the search at once,
            // whatever its cost; otherwise the cheapest one is taken.
            if (e.configuration() == w.configuration()) {
                partner = i;
                break;
            }
            const double c = launchCost(e, k, units);
            if (partner == SIZE_MAX || c < partnerCost) partner = i, partnerCost = c;
        }
        if (partner != SIZE_MAX) {
            // A count below 2 keeps the unsplit winner, since kernel index and split count change
            // only together.
            if (const int32_t split = splitCount(map, map.list[partner].kernel, k, units); split >= 2) {
                row[4] = static_cast<int32_t>(partner);
                row[7] = split;
            }
        }
    }
    settle(map, row, units, false, false);
    return row;
}

// What breaks the rules of a row, or nothing.
std::string rowProblem(const GemmMap& map, const GemmRow& r) {
    const std::string key = "row (" + std::to_string(r[0]) + ", " + std::to_string(r[1]) + ", " +
                            std::to_string(r[2]) + ", " + std::to_string(r[3]) + ")";
    if (r[4] < 0 || static_cast<size_t>(r[4]) >= map.list.size()) return key + " names no kernel";
    const KernelEntry& e = map.list[static_cast<size_t>(r[4])].kernel;
    if (!fits(map, e, {r[0], r[1], r[2], r[3]})) return key + " does not fit its kernel's alignment or tile-K step";
    if ((r[5] != 0 && r[5] != 1) || (r[6] != 0 && r[6] != 1)) return key + " has a swizzle or direction beyond 0 and 1";
    if (e.splitType() == 0 && r[7] != 0) return key + " splits a kernel without split-k";
    if (e.splitType() != 0) {
        if (r[7] < 2 || r[7] > std::min(104, map.splitMax) || r[2] != 1)
            return key + " has split count " + std::to_string(r[7]);
        if (map.tileKDividesK && r[7] > r[3] / e.tileK()) return key + " splits K finer than its tile step";
    }
    if (r[8] < 1) return key + " has no throughput";
    return "";
}

// Cost of a row: the launch cost, split rows with their tiles multiplied and
// their K divided by the split count.
double rowCost(const KernelEntry& e, const GemmKey& k, int32_t split, int32_t units) {
    if (split < 2) return launchCost(e, k, units);
    // Each part's K is rounded up twice: K = 1000 split 4 ways is 250, which takes 256 in steps of
    // 32.
    const int64_t stepK = ceilDiv(ceilDiv(k.K, split), e.tileK()) * e.tileK();
    double cost = double(ceilDiv(outputTiles(e, k) * split, units)) * double(e.tileM() + e.tileN()) * double(stepK);
    return e.language() == 1 ? cost * 1.5 : cost;
}

// The split count a row of `e` at `k` takes, 0 where `e` has no split-k, or -1
// where `e` cannot take the key.
int32_t moveSplit(const GemmMap& map, const KernelEntry& e, const GemmKey& k, int32_t units) {
    if (!fits(map, e, k) || !gridAllows(map, e, k)) return -1;
    if (e.splitType() == 0) return 0;
    // These refusals must precede splitCount, whose clamp relies on two tile-K steps.
    if (k.batch != 1 || k.K < 2 * int64_t{e.tileK()} || isQ200(map)) return -1;
    if (map.gridTiles && map.keys.grid.count(k)) return -1;
    const int32_t split = splitCount(map, e, k, units);
    return split >= 2 ? split : -1;
}

}  // namespace kt::gemmgen
