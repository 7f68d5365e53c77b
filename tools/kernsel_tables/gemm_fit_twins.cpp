#include "gemm_fitting.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <set>

#include "gemm_rules.h"

namespace kt::gemmgen {

namespace {

// Raises a sb_0 map's agreement with its twin by moving rows around cycles of
// list entries (each entry of a cycle gives one row to the next, so every entry
// keeps its rows), the cycles found as positive cycles of the best gain of a
// move between two entries. A row may move where `wanted` names the twin's
// configuration for it and `takes` lets it; stops at `need` or where no cycle
// gains. Returns the gain, which may pass `need` by less than a cycle's length.
long raiseAlongCycles(GemmMap& m, const std::vector<const std::string*>& wanted, const std::vector<std::string>& names,
                      const std::function<bool(size_t, size_t)>& takes, long need, int32_t units) {
    const size_t n = m.list.size();
    // Rows of the same entry, wanted configuration and entries they may take
    // move alike: one class, counted per entry.
    std::map<std::pair<const std::string*, std::vector<bool>>, size_t> classOf;
    std::vector<size_t> rowClass(m.rows.size(), SIZE_MAX);
    std::vector<std::vector<bool>> classTakes;
    std::vector<const std::string*> classWants;
    for (size_t j = 0; j < m.rows.size(); ++j) {
        if (!wanted[j]) continue;
        std::vector<bool> t(n);
        for (size_t e = 0; e < n; ++e) t[e] = takes(j, e);
        const auto [it, added] = classOf.emplace(std::pair{wanted[j], t}, classTakes.size());
        if (added) classTakes.push_back(t), classWants.push_back(wanted[j]);
        rowClass[j] = it->second;
    }
    std::vector<std::vector<std::vector<size_t>>> rowsOn(n, std::vector<std::vector<size_t>>(classTakes.size()));
    for (size_t j = 0; j < m.rows.size(); ++j)
        if (wanted[j]) rowsOn[static_cast<size_t>(m.rows[j][4])][rowClass[j]].push_back(j);
    auto gainOf = [&](size_t c, size_t from, size_t to) {
        return long{names[to] == *classWants[c]} - long{names[from] == *classWants[c]};
    };
    long gained = 0;
    while (gained < need) {
        // Best move between two entries: gain and the class that makes it.
        std::vector<std::vector<long>> w(n, std::vector<long>(n, LONG_MIN));
        std::vector<std::vector<size_t>> via(n, std::vector<size_t>(n, SIZE_MAX));
        for (size_t x = 0; x < n; ++x)
            for (size_t c = 0; c < classTakes.size(); ++c) {
                if (rowsOn[x][c].empty()) continue;
                for (size_t y = 0; y < n; ++y) {
                    if (y == x || names[y] == names[x] || !classTakes[c][y]) continue;
                    const long g = gainOf(c, x, y);
                    if (g > w[x][y]) w[x][y] = g, via[x][y] = c;
                }
            }
        // A positive cycle (Bellman-Ford, longest paths from every entry).
        std::vector<long> dist(n, 0);
        std::vector<size_t> pred(n, SIZE_MAX);
        size_t last = SIZE_MAX;
        for (size_t round = 0; round < n; ++round) {
            last = SIZE_MAX;
            for (size_t x = 0; x < n; ++x)
                for (size_t y = 0; y < n; ++y)
                    if (w[x][y] != LONG_MIN && dist[x] + w[x][y] > dist[y]) dist[y] = dist[x] + w[x][y], pred[y] = x, last = y;
            if (last == SIZE_MAX) break;
        }
        if (last == SIZE_MAX) break;
        for (size_t i = 0; i < n; ++i) last = pred[last];
        std::vector<size_t> cycle{last};
        for (size_t e = pred[last]; e != last; e = pred[e]) cycle.push_back(e);
        std::reverse(cycle.begin(), cycle.end());  // cycle[i] gives a row to cycle[i + 1]
        // Start where the first row goes to an entry without split-k: a swizzle
        // that split rows pass on around the cycle ends there.
        for (size_t i = 0; i < cycle.size(); ++i)
            if (m.list[cycle[(i + 1) % cycle.size()]].kernel.splitType() == 0) {
                std::rotate(cycle.begin(), cycle.begin() + static_cast<std::ptrdiff_t>(i), cycle.end());
                break;
            }
        long gain = 0;
        size_t times = SIZE_MAX;
        for (size_t i = 0; i < cycle.size(); ++i) {
            const size_t x = cycle[i], y = cycle[(i + 1) % cycle.size()];
            gain += w[x][y];
            times = std::min(times, rowsOn[x][via[x][y]].size());
        }
        if (gain <= 0) break;
        times = std::min<size_t>(times, static_cast<size_t>((need - gained + gain - 1) / gain));
        for (size_t round = 0; round < times; ++round) {
            std::vector<size_t> moving;
            for (size_t i = 0; i < cycle.size(); ++i) {
                const size_t x = cycle[i], y = cycle[(i + 1) % cycle.size()];
                std::vector<size_t>& from = rowsOn[x][via[x][y]];
                moving.push_back(from.back());
                from.pop_back();
            }
            // A row coming to a split-k entry takes the split count of the row
            // that leaves it, where its K allows, so the split counts stay; it
            // hands its swizzle on to that row (split rows have none), so the
            // swizzle count stays.
            std::vector<int32_t> leaving(cycle.size());
            for (size_t i = 0; i < cycle.size(); ++i) leaving[i] = m.rows[moving[i]][7];
            for (size_t i = 0; i < cycle.size(); ++i) {
                const size_t j = moving[i], y = cycle[(i + 1) % cycle.size()];
                const KernelEntry& e = m.list[y].kernel;
                GemmRow& r = m.rows[j];
                if (e.splitType() != 0) std::swap(r[5], m.rows[moving[(i + 1) % cycle.size()]][5]);
                r[4] = static_cast<int32_t>(y);
                r[7] = leaving[(i + 1) % cycle.size()];
                if (e.splitType() != 0 && m.tileKDividesK && r[7] > r[3] / e.tileK())
                    r[7] = splitCount(m, e, {r[0], r[1], r[2], r[3]}, units);
                settle(m, r, units, true, true);
                rowsOn[y][rowClass[j]].push_back(j);
            }
            gained += gain;
        }
    }
    return gained;
}

}  // namespace

// Where the data fixes on how many keys a sb_0 map picks its sb_1 twin's kernel
// configuration, unpinned unsplit rows trade their entries in pairs (so that
// every entry keeps its rows): two rows that agree with the twin on different
// entries both stop agreeing; a row that differs takes the entry of the twin's
// configuration from a row that can take its entry and gains by it; passes
// repeat while a trade helps. Moved rows keep their flags and take their
// entry's throughput.
void fitTwinConfigs(GemmMap& m, const GemmMap& twin, const std::string& triple, const std::string& ops,
                    int32_t units, const std::string& where) {
    std::map<GemmKey, size_t> other;
    for (size_t i = 0; i < twin.rows.size(); ++i) {
        const GemmRow& r = twin.rows[i];
        other[{r[0], r[1], r[2], r[3]}] = i;
    }
    std::set<GemmKey> pinned;
    for (size_t i : m.ownPins) pinned.insert(m.pins[i].key);
    std::vector<std::string> names, twinNames;
    for (const ListEntry& e : m.list) names.push_back(kernelName(e.kernel, triple, ops, true));
    for (const ListEntry& e : twin.list) twinNames.push_back(kernelName(e.kernel, triple, ops, true));
    // Per row the twin's configuration, where the row may move.
    std::vector<const std::string*> wanted(m.rows.size(), nullptr);
    long agree = 0;
    for (size_t j = 0; j < m.rows.size(); ++j) {
        const GemmRow& r = m.rows[j];
        const GemmKey k{r[0], r[1], r[2], r[3]};
        const auto t = other.find(k);
        if (t == other.end()) continue;
        const std::string& want = twinNames[static_cast<size_t>(twin.rows[t->second][4])];
        agree += names[static_cast<size_t>(r[4])] == want;
        if (!pinned.count(k) && r[7] == 0 && twin.rows[t->second][7] == 0) wanted[j] = &want;
    }
    auto key = [&](size_t j) { return GemmKey{m.rows[j][0], m.rows[j][1], m.rows[j][2], m.rows[j][3]}; };
    auto agrees = [&](size_t j, size_t entry) { return names[entry] == *wanted[j]; };
    // Whether row j may take entry e.
    auto takes = [&](size_t j, size_t e) {
        const KernelEntry& k = m.list[e].kernel;
        return k.splitType() == 0 && !excluded(m, e) && fits(m, k, key(j)) && gridAllows(m, k, key(j));
    };
    std::vector<std::vector<size_t>> onEntry(m.list.size());
    for (size_t j = 0; j < m.rows.size(); ++j)
        if (wanted[j]) onEntry[static_cast<size_t>(m.rows[j][4])].push_back(j);
    long need = m.twinConfigs - agree;
    for (bool progress = true; progress && need != 0;) {
        progress = false;
        std::vector<bool> moved(m.rows.size(), false);
        for (size_t a = 0; a < m.rows.size() && need != 0; ++a) {
            if (!wanted[a] || moved[a]) continue;
            const size_t x = static_cast<size_t>(m.rows[a][4]);
            const bool aAgrees = agrees(a, x);
            if (aAgrees != (need < 0)) continue;
            for (size_t y = 0; y < m.list.size() && !moved[a]; ++y) {
                if (y == x || names[y] == names[x] || !takes(a, y)) continue;
                // Raising: only the entry of the twin's configuration helps.
                if (need > 0 && !agrees(a, y)) continue;
                for (size_t b : onEntry[y]) {
                    if (moved[b] || !takes(b, x)) continue;
                    const long gain = long{agrees(a, y)} + long{agrees(b, x)} - long{aAgrees} - long{agrees(b, y)};
                    if (gain == 0 || (gain > 0) != (need > 0) || std::labs(gain) > std::labs(need)) continue;
                    m.rows[a][4] = static_cast<int32_t>(y);
                    m.rows[b][4] = static_cast<int32_t>(x);
                    settle(m, m.rows[a], units, true, true);
                    settle(m, m.rows[b], units, true, true);
                    moved[a] = moved[b] = true;
                    std::replace(onEntry[y].begin(), onEntry[y].end(), b, a);
                    std::replace(onEntry[x].begin(), onEntry[x].end(), a, b);
                    need -= gain;
                    progress = true;
                    break;
                }
            }
        }
    }
    if (need > 0) {
        // Pair trades are exhausted: rows move along longer cycles of entries.
        // Here split rows take part too: an unpinned row wants its twin's
        // configuration, split or not, and may move to a split-k entry its key
        // can split on; the map keeps its split rows.
        std::vector<const std::string*> wantedAny(m.rows.size(), nullptr);
        for (size_t j = 0; j < m.rows.size(); ++j) {
            const auto t = other.find(key(j));
            if (t != other.end() && !pinned.count(key(j)))
                wantedAny[j] = &twinNames[static_cast<size_t>(twin.rows[t->second][4])];
        }
        auto takesAny = [&](size_t j, size_t e) {
            const KernelEntry& k = m.list[e].kernel;
            if (k.splitType() == 0) return takes(j, e);
            return !excluded(m, e) && moveSplit(m, k, key(j), units) >= 0;
        };
        need -= raiseAlongCycles(m, wantedAny, names, takesAny, need, units);
        // A cycle may overshoot by a little; pair trades lower it again.
        for (bool progress = true; progress && need < 0;) {
            progress = false;
            for (size_t a = 0; a < m.rows.size() && need < 0; ++a) {
                if (!wanted[a]) continue;
                const size_t x = static_cast<size_t>(m.rows[a][4]);
                if (!agrees(a, x)) continue;
                for (size_t b = 0; b < m.rows.size(); ++b) {
                    const size_t y = static_cast<size_t>(m.rows[b][4]);
                    if (!wanted[b] || names[y] == names[x] || !takes(a, y) || !takes(b, x)) continue;
                    const long gain = long{agrees(a, y)} + long{agrees(b, x)} - 1 - long{agrees(b, y)};
                    if (gain >= 0 || -gain > -need) continue;
                    m.rows[a][4] = static_cast<int32_t>(y);
                    m.rows[b][4] = static_cast<int32_t>(x);
                    settle(m, m.rows[a], units, true, true);
                    settle(m, m.rows[b], units, true, true);
                    need -= gain;
                    progress = true;
                    break;
                }
            }
        }
    }
    if (need != 0)
        m.twinSolutionsAt->fail(where + ": " + std::to_string(m.twinConfigs - need) + " keys on the twin's configuration, not " +
                                std::to_string(m.twinConfigs));
    if (m.ninthLeast > 0) scaleNinth(m);
}

// Where the data fixes on how many keys a sb_0 map holds its sb_1 twin's whole
// solution, unpinned rows without split that pick the twin's configuration
// trade swizzle values in pairs (so the map keeps its swizzle count): two
// rows that agree with the twin and hold opposite values both stop agreeing,
// two that differ from it only in swizzle both come to agree; a row whose
// agreement the swizzle does not decide takes up an odd remainder.
void fitTwinSolutions(GemmMap& m, const GemmMap& twin, const std::string& triple, const std::string& ops,
                      const std::string& where) {
    std::map<GemmKey, const GemmRow*> other;
    for (const GemmRow& r : twin.rows) other[{r[0], r[1], r[2], r[3]}] = &r;
    std::set<GemmKey> pinned;
    for (size_t i : m.ownPins) pinned.insert(m.pins[i].key);
    auto config = [&](const GemmMap& map, const GemmRow& r) {
        return kernelName(map.list[static_cast<size_t>(r[4])].kernel, triple, ops, true);
    };
    // Per row: 1 agrees, 0 differs only in swizzle, -1 agreement not up to the swizzle.
    std::vector<int> state(m.rows.size(), -2);  // -2: not to be changed
    long agree = 0;
    for (size_t j = 0; j < m.rows.size(); ++j) {
        const GemmRow& r = m.rows[j];
        const auto t = other.find({r[0], r[1], r[2], r[3]});
        if (t == other.end()) continue;
        const GemmRow& u = *t->second;
        const bool same = config(m, r) == config(twin, u) && r[6] == u[6] && r[7] == u[7];
        agree += same && r[5] == u[5];
        if (pinned.count({r[0], r[1], r[2], r[3]}) || r[7] != 0 || u[7] != 0) continue;
        state[j] = !same ? -1 : r[5] == u[5] ? 1 : 0;
    }
    long change = m.twinSolutions - agree;  // > 0: rows to come to agree
    const int from = change > 0 ? 0 : 1;    // the state of the rows that change
    // Rows of that state by swizzle value, and rows the swizzle does not decide.
    std::vector<size_t> byFlag[2], neutral[2];
    for (size_t j = 0; j < m.rows.size(); ++j) {
        if (state[j] == from) byFlag[m.rows[j][5]].push_back(j);
        else if (state[j] == -1) neutral[m.rows[j][5]].push_back(j);
    }
    auto swap = [&](size_t a, size_t b) { std::swap(m.rows[a][5], m.rows[b][5]); };
    long need = std::labs(change);
    const size_t pairs = std::min<size_t>(static_cast<size_t>(need / 2), std::min(byFlag[0].size(), byFlag[1].size()));
    for (size_t i = 0; i < pairs; ++i) swap(byFlag[0][i], byFlag[1][i]), need -= 2;
    // The rest one by one against rows the swizzle does not decide.
    for (int f = 0; f < 2 && need > 0; ++f) {
        size_t n = 0;
        for (size_t i = pairs; i < byFlag[f].size() && n < neutral[1 - f].size() && need > 0; ++i, ++n)
            swap(byFlag[f][i], neutral[1 - f][n]), --need;
        neutral[1 - f].erase(neutral[1 - f].begin(), neutral[1 - f].begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (need > 0)
        m.twinSolutionsAt->fail(where + ": " + std::to_string(need) + " keys short of " +
                                std::to_string(m.twinSolutions) + " that hold the twin's solution");
}

// Where the data fixes the range of the throughput column, the map's values

// are mapped linearly onto it (their order stays).
void scaleNinth(GemmMap& map) {
    int32_t least = INT32_MAX, most = 0;
    for (const GemmRow& r : map.rows) least = std::min(least, r[8]), most = std::max(most, r[8]);
    if (map.rows.empty()) return;
    const double span = most > least ? double(most - least) : 1.0;
    for (GemmRow& r : map.rows)
        r[8] = map.ninthLeast +
               static_cast<int32_t>(std::llround(double(r[8] - least) * double(map.ninthMost - map.ninthLeast) / span));
}

}  // namespace kt::gemmgen
