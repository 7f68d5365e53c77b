#include "gemm_fitting.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <set>

#include "gemm_rules.h"
#include "key_fill.h"

namespace kt::gemmgen {

namespace {

size_t resolveKernel(const GemmMap& map, const Pin& pin) {
    std::string ref = pin.kernel;
    long position = -1;
    if (const size_t at = ref.rfind('@'); at != std::string::npos) {
        position = static_cast<long>(toInt(pin.line, ref.substr(at + 1)));
        ref = ref.substr(0, at);
    }
    if (ref.empty()) {
        if (position < 0 || static_cast<size_t>(position) >= map.list.size()) pin.line.fail("no kernel at " + pin.kernel);
        return static_cast<size_t>(position);
    }
    const size_t slash = ref.rfind('/');
    if (slash == std::string::npos) pin.line.fail("a kernel is <entry>/<split-k type>: " + pin.kernel);
    const KernelEntry e = parseEntry(pin.line, ref.substr(0, slash), static_cast<int>(toInt(pin.line, ref.substr(slash + 1))));
    size_t found = SIZE_MAX;
    for (size_t i = 0; i < map.list.size(); ++i) {
        if (!map.list[i].kernel.sameAs(e)) continue;
        if (found != SIZE_MAX) pin.line.fail("kernel " + ref + " stands twice in the list: give its position");
        found = i;
    }
    if (found == SIZE_MAX) pin.line.fail("kernel " + ref + " is not in the list");
    if (position >= 0 && static_cast<size_t>(position) != found)
        pin.line.fail("kernel " + ref + " stands at " + std::to_string(found) + ", not " + std::to_string(position));
    return found;
}

// Where the data fixes how many rows have direction 1 and swizzle 1, unpinned
// rows change the flag the rule was least sure of: direction where the tiles
// along N and along M come closest, swizzle (never on split rows) where the
// output tiles come closest to the rule's bound.
void fitFlagRows(GemmMap& map, const std::vector<bool>& pinned, int32_t units, const std::string& where) {
    auto fit = [&](size_t column, long want, const std::function<double(const GemmRow&)>& lean) {
        if (want < 0) return;
        long have = 0;
        for (const GemmRow& r : map.rows) have += r[column];
        const int32_t from = have < want ? 0 : 1;
        std::vector<std::pair<double, size_t>> order;
        for (size_t j = 0; j < map.rows.size(); ++j)
            if (!pinned[j] && map.rows[j][column] == from && (column != 5 || map.rows[j][7] == 0))
                order.emplace_back(from == 0 ? -lean(map.rows[j]) : lean(map.rows[j]), j);
        std::stable_sort(order.begin(), order.end());
        for (const auto& [unused, j] : order) {
            if (have == want) break;
            (void)unused;
            map.rows[j][column] = 1 - from;
            have += from == 0 ? 1 : -1;
        }
        if (have != want)
            map.flagRowsAt->fail(where + ": " + std::to_string(have) + " rows with " +
                                 (column == 5 ? "swizzle" : "direction") + " 1, not " + std::to_string(want));
    };
    auto tiles = [&](const GemmRow& r, bool alongN) {
        const KernelEntry& e = map.list[static_cast<size_t>(r[4])].kernel;
        return double(ceilDiv(alongN ? r[1] : r[0], alongN ? e.tileN() : e.tileM()));
    };
    fit(6, map.directionRows, [&](const GemmRow& r) { return tiles(r, true) / tiles(r, false); });
    fit(5, map.swizzleRows, [&](const GemmRow& r) {
        const KernelEntry& e = map.list[static_cast<size_t>(r[4])].kernel;
        return double(outputTiles(e, {r[0], r[1], r[2], r[3]})) / (2.0 * units);
    });
}

// The row counts the data fixes: per list entry (kernel-rows), or per kind of
// entry (kind-rows: full, built-in, and tile entries taking the rest). Each
// entry belongs to one pool whose rows together must reach its count.
struct RowTargets {
    std::vector<size_t> pool;  // per list entry
    std::vector<long> want;    // per pool
    std::vector<long> have;    // per pool
    bool above(size_t entry) const { return have[pool[entry]] > want[pool[entry]]; }
    bool below(size_t entry) const { return have[pool[entry]] < want[pool[entry]]; }
    void move(size_t from, size_t to) { --have[pool[from]], ++have[pool[to]]; }
};

// Moves along a chain of entries where no row of an entry above its count fits
// an entry below it: each entry of the chain gives a row to the next, the
// first being above its count and the last below it (the shortest chain).
// Whether a chain was found.
bool chainMove(GemmMap& map, const std::vector<bool>& pinned, RowTargets& t, int32_t units) {
    const size_t n = map.list.size();
    // via[e][f]: a row of entry e that entry f takes, with its split count.
    std::vector<std::vector<std::pair<size_t, int32_t>>> via(n, std::vector<std::pair<size_t, int32_t>>(n, {SIZE_MAX, 0}));
    for (size_t j = 0; j < map.rows.size(); ++j) {
        if (pinned[j]) continue;
        const GemmRow& r = map.rows[j];
        const size_t from = static_cast<size_t>(r[4]);
        for (size_t to = 0; to < n; ++to) {
            if (to == from || via[from][to].first != SIZE_MAX || excluded(map, to)) continue;
            const int32_t split = moveSplit(map, map.list[to].kernel, {r[0], r[1], r[2], r[3]}, units);
            if (split >= 0) via[from][to] = {j, split};
        }
    }
    std::vector<size_t> parent(n, SIZE_MAX);
    std::vector<bool> reached(n, false);
    std::vector<size_t> queue;
    for (size_t e = 0; e < n; ++e)
        if (t.above(e)) reached[e] = true, queue.push_back(e);
    for (size_t q = 0; q < queue.size(); ++q) {
        const size_t e = queue[q];
        for (size_t f = 0; f < n; ++f) {
            if (reached[f] || via[e][f].first == SIZE_MAX) continue;
            reached[f] = true;
            parent[f] = e;
            if (t.below(f)) {
                for (size_t to = f; parent[to] != SIZE_MAX; to = parent[to]) {
                    const auto [row, split] = via[parent[to]][to];
                    GemmRow& r = map.rows[row];
                    t.move(static_cast<size_t>(r[4]), to);
                    r[4] = static_cast<int32_t>(to);
                    r[7] = split;
                    settle(map, r, units, false, false);
                }
                return true;
            }
            queue.push_back(f);
        }
    }
    return false;
}

RowTargets rowTargets(const GemmMap& map, const std::string& where) {
    const Line& at = *map.kernelRowsAt;
    RowTargets t;
    if (!map.kernelRows.empty()) {
        if (map.kernelRows.size() != map.list.size()) at.fail(where + ": a row count for every list entry expected");
        for (size_t e = 0; e < map.list.size(); ++e) t.pool.push_back(e);
        t.want = map.kernelRows;
    } else {
        // Built-in entries share one pool, or where the data fixes rows per
        // name, one pool per name (a name listed with both split-k types).
        std::map<std::string, size_t> namePool;
        for (const ListEntry& e : map.list) {
            if (e.kernel.form != Form::builtin || map.builtinNameRows.empty()) {
                t.pool.push_back(e.kernel.form == Form::builtin ? 2 : e.kernel.full() ? 1 : 0);
                continue;
            }
            const auto [it, added] = namePool.emplace(e.kernel.config, 2 + namePool.size());
            t.pool.push_back(it->second);
        }
        t.want = {static_cast<long>(map.rows.size()) - map.fullRows - map.builtinRows, map.fullRows};
        if (map.builtinNameRows.empty()) t.want.push_back(map.builtinRows);
        else t.want.resize(2 + namePool.size(), 0);
        for (const auto& [name, rows] : map.builtinNameRows) {
            const auto it = namePool.find(name);
            if (it == namePool.end()) at.fail(where + ": no built-in entry " + name + " in the list");
            t.want[it->second] = rows;
        }
        if (t.want[0] < 0) at.fail(where + ": more full and built-in rows than the map has");
    }
    long total = 0;
    for (long n : t.want) total += n;
    if (total != static_cast<long>(map.rows.size()))
        at.fail(where + ": the row counts add up to " + std::to_string(total) + ", the map has " +
                std::to_string(map.rows.size()) + " rows");
    t.have.assign(t.want.size(), 0);
    for (const GemmRow& r : map.rows) ++t.have[t.pool[static_cast<size_t>(r[4])]];
    return t;
}

// Where the data fixes how many rows each entry (or kind of entry) takes,
// unpinned rows move from entries above their count to entries below it, the
// moves that cost least first, until every count is met.
void fitKernelRows(GemmMap& map, const std::vector<bool>& pinned, int32_t units, const std::string& where) {
    RowTargets t = rowTargets(map, where);
    struct Move {
        double ratio;
        size_t row, to;
        int32_t split;
    };
    for (bool movedAny = true; movedAny;) {
        movedAny = false;
        std::vector<Move> moves;
        for (size_t j = 0; j < map.rows.size(); ++j) {
            const GemmRow& r = map.rows[j];
            const size_t from = static_cast<size_t>(r[4]);
            if (pinned[j] || !t.above(from)) continue;
            const GemmKey k{r[0], r[1], r[2], r[3]};
            const double cost = rowCost(map.list[from].kernel, k, r[7], units);
            for (size_t to = 0; to < map.list.size(); ++to) {
                const KernelEntry& e = map.list[to].kernel;
                if (!t.below(to) || excluded(map, to)) continue;
                const int32_t split = moveSplit(map, e, k, units);
                if (split < 0) continue;
                moves.push_back({rowCost(e, k, split, units) / cost, j, to, split});
            }
        }
        std::stable_sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) { return a.ratio < b.ratio; });
        std::vector<bool> moved(map.rows.size(), false);
        for (const Move& m : moves) {
            GemmRow& r = map.rows[m.row];
            const size_t from = static_cast<size_t>(r[4]);
            if (moved[m.row] || !t.above(from) || !t.below(m.to)) continue;
            t.move(from, m.to);
            r[4] = static_cast<int32_t>(m.to);
            r[7] = m.split;
            moved[m.row] = true;
            movedAny = true;
            settle(map, r, units, false, false);
        }
        if (!movedAny) movedAny = chainMove(map, pinned, t, units);
    }
    for (size_t i = 0; i < t.want.size(); ++i)
        if (t.have[i] != t.want[i])
            map.kernelRowsAt->fail(where + ": " + (map.kernelRows.empty() ? "kind " : "entry ") + std::to_string(i) +
                                   " takes " + std::to_string(t.have[i]) + " rows, not " + std::to_string(t.want[i]));
}

// Where the keys of other platforms' maps together exceed the rows the fill
// states, the keys that only their count-bound keys give leave, the last ones
// first: those keys were made to a count of their own map, not of this one.
void trimUnionKeys(const GemmMap& map, const std::vector<Pin>& pins, std::vector<GemmKey>& keys, size_t beforePins,
                   const KeyFill& fill, const std::string& where) {
    std::set<GemmKey> kept;
    for (const Pin& pin : pins) kept.insert(pin.key);
    for (const GemmKey& k : map.keys.lead) kept.insert(k);
    for (const GemmKey& k : map.keys.main) kept.insert(k);
    long surplus = static_cast<long>(keys.size()) - fill.total;
    for (size_t i = beforePins; i-- > 0 && surplus > 0;) {
        const GemmKey& k = keys[i];
        if (kept.count(k) || !map.keys.unionCountBound.count(k) || map.keys.unionNamed.count(k)) continue;
        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
        --surplus;
    }
    if (surplus > 0)
        fill.at->fail(where + ": fill to " + std::to_string(fill.total) + " rows, " + std::to_string(surplus) +
                      " keys more than the count-bound keys of the union can give back");
}

// Where the data fixes how many split rows take each split count, the
// unpinned split rows take the counts the pinned ones leave, in ascending
// order of the counts the rule gave them: the rows the rule split least stay
// the least split.
void fitSplitHistogram(GemmMap& map, const std::vector<bool>& pinned, const std::string& where) {
    const Line& at = *map.splitHistogramAt;
    std::map<int32_t, long> left = map.splitHistogram;
    std::vector<size_t> rows;
    for (size_t j = 0; j < map.rows.size(); ++j) {
        if (map.rows[j][7] == 0) continue;
        if (!pinned[j]) {
            rows.push_back(j);
        } else if (--left[map.rows[j][7]] < 0) {
            at.fail(where + ": more pinned rows with split count " + std::to_string(map.rows[j][7]) + " than stated");
        }
    }
    std::vector<int32_t> counts;
    for (const auto& [count, n] : left) counts.insert(counts.end(), static_cast<size_t>(n), count);
    if (counts.size() != rows.size())
        at.fail(where + ": " + std::to_string(rows.size()) + " unpinned split rows, the histogram leaves " +
                std::to_string(counts.size()));
    std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) { return map.rows[a][7] < map.rows[b][7]; });
    for (size_t i = 0; i < rows.size(); ++i) map.rows[rows[i]][7] = counts[i];
}

}  // namespace

void generateMap(GemmMap& map, const std::vector<Pin>& pins, int32_t units, const std::string& where) {
    // Keys: the lead, the main run in descending order, further keys, pinned keys.
    std::vector<GemmKey> keys;
    std::set<GemmKey> seen;
    auto add = [&](const GemmKey& k) {
        if (seen.insert(k).second) keys.push_back(k);
    };
    for (const GemmKey& k : map.keys.lead) add(k);
    std::vector<GemmKey> main = map.keys.main;
    std::sort(main.begin(), main.end(), std::greater<>());
    for (const GemmKey& k : main) add(k);
    for (const GemmKey& k : map.keys.extra) add(k);
    std::map<GemmKey, const Pin*> own;
    const size_t beforePins = keys.size();
    for (const Pin& pin : pins) add(pin.key);
    if (map.keys.fill) {
        // Where the rows per entry are fixed, the fill takes of another map's
        // keys those a tile kernel of this list fits first: the keys only full
        // and built-in kernels fit come last.
        KeyFill fill = *map.keys.fill;
        if (!map.kernelRows.empty())
            std::stable_partition(fill.prefer.begin(), fill.prefer.end(), [&](const GemmKey& k) {
                return std::any_of(map.list.begin(), map.list.end(), [&](const ListEntry& e) {
                    return e.kernel.form == Form::tile && e.kernel.splitType() == 0 && fits(map, e.kernel, k);
                });
            });
        if (fill.total < static_cast<long>(keys.size())) {
            trimUnionKeys(map, pins, keys, beforePins, fill, where);
        } else {
            const std::vector<GemmKey> filled = fillKeys(fill, keys, where);
            for (const GemmKey& k : filled) seen.insert(k);
            map.filledKeys.insert(filled.begin(), filled.end());
            keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(beforePins), filled.begin(), filled.end());
        }
    }
    if (map.keys.descending) std::sort(keys.begin(), keys.end(), std::greater<>());
    for (size_t i : map.ownPins) {
        const Pin& pin = pins[i];
        if (!own.emplace(pin.key, &pin).second) pin.line.fail("key pinned twice in one map");
    }

    map.rows.clear();
    std::vector<bool> pinned;
    for (const GemmKey& k : keys) {
        const auto pin = own.find(k);
        if (pin == own.end()) {
            map.rows.push_back(choose(map, k, units, where));
            pinned.push_back(false);
            continue;
        }
        const Pin& p = *pin->second;
        const size_t index = resolveKernel(map, p);
        const KernelEntry& e = map.list[index].kernel;
        GemmRow row{k.M, k.N, k.batch, k.K, static_cast<int32_t>(index), std::max(p.swizzle, 0),
                    std::max(p.direction, 0), 0, 0};
        row[7] = p.split >= 0 ? p.split : e.splitType() == 0 ? 0 : splitCount(map, e, k, units);
        settle(map, row, units, p.swizzle >= 0, p.direction >= 0);
        if (const std::string problem = rowProblem(map, row); !problem.empty()) p.line.fail(where + ": pinned " + problem);
        map.rows.push_back(row);
        pinned.push_back(true);
    }

    // Where every entry is used, an unused entry takes the cheapest fitting
    // unpinned key whose kernel keeps another row (split entries: batch 1 and
    // the larger K).
    if (map.everyEntryUsed) {
        std::vector<long> uses(map.list.size(), 0);
        for (const GemmRow& r : map.rows) ++uses[static_cast<size_t>(r[4])];
        const int32_t bigK = largerK(map);
        for (size_t i = 0; i < map.list.size(); ++i) {
            if (uses[i] > 0 || excluded(map, i)) continue;
            const KernelEntry& e = map.list[i].kernel;
            size_t best = SIZE_MAX;
            double bestCost = 0;
            for (size_t j = 0; j < map.rows.size(); ++j) {
                const GemmRow& r = map.rows[j];
                const GemmKey k{r[0], r[1], r[2], r[3]};
                if (pinned[j] || uses[static_cast<size_t>(r[4])] < 2 || !fits(map, e, k) || !gridAllows(map, e, k))
                    continue;
                // Split entries take the larger K, or any K off a grid that keeps tile kernels.
                if (e.splitType() != 0 && (k.batch != 1 || (k.K != bigK && !map.gridTiles) || k.K < 2 * int64_t{e.tileK()} ||
                                           splitCount(map, e, k, units) < 2))
                    continue;
                const double c = launchCost(e, k, units);
                if (best == SIZE_MAX || c < bestCost) best = j, bestCost = c;
            }
            if (best == SIZE_MAX) map.list[i].line.fail(where + ": no key for this entry");
            GemmRow& r = map.rows[best];
            --uses[static_cast<size_t>(r[4])];
            ++uses[i];
            r[4] = static_cast<int32_t>(i);
            r[7] = e.splitType() == 0 ? 0 : splitCount(map, e, {r[0], r[1], r[2], r[3]}, units);
            settle(map, r, units, false, false);
        }
    }
    if (map.kernelRowsAt) fitKernelRows(map, pinned, units, where);
    if (map.flagRowsAt) fitFlagRows(map, pinned, units, where);
    if (map.splitHistogramAt) fitSplitHistogram(map, pinned, where);
    if (map.ninthLeast > 0) scaleNinth(map);
}

}  // namespace kt::gemmgen
