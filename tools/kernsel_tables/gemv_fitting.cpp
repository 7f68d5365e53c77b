#include "gemv_fitting.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <set>
#include <tuple>

namespace kt::gemvgen {

// Where every allowed split count must stand in some row, a count no row has
// goes to the split row whose rule count (⌊P / blocks⌋) is nearest to it,
// among rows whose count other rows share; pinned rows keep theirs.
void fitEverySplitCount(const std::vector<Key>& keys, std::vector<Choice>& ch, const std::vector<bool>& pinned,
                        const std::vector<int32_t>& counts, int32_t units) {
    std::map<int32_t, long> rows;
    for (const Choice& c : ch)
        if (c.split >= 2) ++rows[c.split];
    std::vector<bool> moved(keys.size(), false);
    for (int32_t v : counts) {
        if (rows[v] > 0) continue;
        std::optional<size_t> best;
        int64_t bestRule = 0;
        for (size_t r = 0; r < keys.size(); ++r) {
            if (pinned[r] || moved[r] || ch[r].split < 2 || rows[ch[r].split] < 2) continue;
            const int64_t rule = std::abs(units / ceilDiv(keys[r].M, ch[r].kernel.params[1]) - v);
            if (!best || rule < bestRule) best = r, bestRule = rule;
        }
        if (!best) continue;
        --rows[ch[*best].split];
        ch[*best].split = v;
        ++rows[v];
        moved[*best] = true;
    }
}

// Where the data states how many rows take each split count, the split rows
// take the counts in ascending order of the rule's count (⌊P / blocks⌋, then
// row order), pinned rows keeping theirs.
void fitSplitHistogram(const std::vector<Key>& keys, std::vector<Choice>& ch, const std::vector<bool>& pinned,
                       std::map<int32_t, long> histogram, int32_t units) {
    std::vector<std::pair<int64_t, size_t>> rows;
    for (size_t r = 0; r < keys.size(); ++r) {
        if (ch[r].split < 2) continue;
        if (pinned[r]) --histogram[ch[r].split];
        else rows.emplace_back(units / ceilDiv(keys[r].M, ch[r].kernel.params[1]), r);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto count = histogram.begin();
    for (const auto& [rule, r] : rows) {
        while (count != histogram.end() && count->second <= 0) ++count;
        if (count == histogram.end()) break;
        ch[r].split = count->first;
        --count->second;
    }
}

// The order in which rows become split rows: the rows named to split, those
// the choice rule splits (largest N / M first), then the others with the
// longest x (largest N, then N / M); rows with a shorter x than the type
// allows come last.
bool splitsBefore(const std::vector<Key>& keys, const std::vector<Choice>& ch, const RuleOptions& options, size_t a,
                  size_t b) {
    auto rank = [&](size_t r) {
        if (std::count(options.splitAt.begin(), options.splitAt.end(), keys[r])) return 0;
        if (keys[r].N < options.splitLeastN) return 3;
        return ch[r].split >= 2 ? 1 : 2;
    };
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if (rank(a) == 2 && keys[a].N != keys[b].N) return keys[a].N > keys[b].N;
    return int64_t{keys[a].N} * keys[b].M > int64_t{keys[b].N} * keys[a].M;
}

// Where the data states how many rows split, those are the first batch-1
// rows in the order of splitsBefore, pinned split rows counted among them.
void fitSplitRows(const std::vector<Key>& keys, std::vector<Choice>& ch, const std::vector<bool>& pinned, long splitRows,
                  int32_t units, const RuleOptions& options) {
    long wanted = splitRows;
    std::vector<size_t> order;
    for (size_t r = 0; r < keys.size(); ++r) {
        if (pinned[r]) wanted -= ch[r].split >= 2 ? 1 : 0;
        else if (keys[r].batch == 1) order.push_back(r);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return splitsBefore(keys, ch, options, a, b); });
    for (size_t i = 0; i < order.size(); ++i) {
        Choice& c = ch[order[i]];
        if (static_cast<long>(i) < wanted) {
            if (c.split < 2) split(c, keys[order[i]], units, options);
        } else {
            c.kernel.params[4] = 0;
            c.split = 0;
        }
    }
}

Code codeOf(const GemvKernel& k) {
    Code c{nameIndex(k.name)};
    std::copy(k.params.begin(), k.params.end(), c.begin() + 1);
    return c;
}

bool fits(const Key& k, const GemvKernel& g) { return k.M % g.params[2] == 0 && k.N % g.params[3] == 0; }

namespace {

// Every admissible entry of one name and split-k type for type t within a
// domain, narrow vector widths first (they fit the most keys).
std::vector<GemvKernel> admissibleEntries(size_t t, int32_t name, int32_t splitk, bool grid, const Domain& d) {
    std::vector<GemvKernel> out;
    const NameRule& rule = kNames[name];
    for (int32_t a : {1, 2, 4, 8})
        for (int32_t x : {1, 2, 4, 8})
            for (int32_t block : {64, 128, 256, 512}) {
                std::vector<int32_t> tiles{8, 16, 32, 64, 128, 256};
                if (rule.wave) tiles = a == 1 ? std::vector<int32_t>{block / 64} : std::vector<int32_t>{block / 64 * a, block / 64};
                for (int32_t tile : tiles) {
                    const GemvKernel k{rule.name, {block, tile, a, x, splitk, 1}};
                    if (gemvKernelProblem(entry(t).type, k, grid).empty() && d.admits(k)) out.push_back(k);
                }
            }
    return out;
}

// How far apart two entries are: steps of two in each of the four sizes.
int32_t entryDistance(const GemvKernel& a, const GemvKernel& b) {
    int32_t d = a.name == b.name ? 0 : 8;
    for (size_t i = 0; i < 4; ++i) d += std::abs(static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(a.params[i]))) -
                                                 static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(b.params[i]))));
    return d;
}

struct Window {
    size_t from, to, cursor;
    long quota;
};

// Gives each composition's missing entries, in list order and taking turns,
// a row whose entry other rows still name (of the same composition first, of
// another only where neither states its rows), in the first window that has room.
template <class ClassOf>
void spreadEntries(const std::vector<Composition>& comps, const std::vector<std::vector<GemvKernel>>& lists,
                   const std::vector<Key>& keys, const std::vector<bool>& pinned, const ClassOf& classOf,
                   std::vector<Choice>& ch, std::map<Code, long>& uses, std::map<Code, size_t>& firstRow,
                   std::vector<std::map<Code, GemvKernel>>& inClass, std::vector<Window>& windows) {
    std::vector<bool> moved(keys.size(), false);
    std::vector<size_t> next(comps.size(), 0);
    for (bool progress = true; progress;) {
        progress = false;
        for (size_t ci = 0; ci < comps.size(); ++ci) {
            const Composition& c = comps[ci];
            auto& in = inClass[ci];
            while (static_cast<long>(in.size()) < c.entries - c.unused && next[ci] < lists[ci].size()) {
                const GemvKernel& k = lists[ci][next[ci]++];
                const Code code = codeOf(k);
                if (in.count(code)) continue;
                bool given = false;
                for (Window& w : windows) {
                    if (w.quota <= 0 || given) continue;
                    const size_t span = w.to - w.from;
                    for (int pass = 0; pass < 2 && !given; ++pass) {
                        for (size_t step = 0; step < span && !given; ++step) {
                            const size_t r = w.from + (w.cursor - w.from + step) % span;
                            const Code rc = codeOf(ch[r].kernel);
                            const int from = classOf(ch[r].kernel);
                            if (pinned[r] || moved[r] || !fits(keys[r], k) || uses[rc] < 2 || firstRow[rc] == r ||
                                ch[r].kernel.params[4] != c.splitk || (pass == 0) != (from == static_cast<int>(ci)))
                                continue;
                            // Rows stated per composition stay with theirs.
                            if (pass == 1 && (c.rows >= 0 || (from >= 0 && comps[static_cast<size_t>(from)].rows >= 0)))
                                continue;
                            --uses[rc];
                            ch[r].kernel = k;
                            ++uses[code];
                            firstRow[code] = r;
                            moved[r] = true;
                            in.emplace(code, k);
                            w.cursor = r + 1 < w.to ? r + 1 : w.from;
                            --w.quota;
                            given = true;
                        }
                    }
                }
                if (given) {
                    progress = true;
                    break;
                }
            }
        }
    }
}

}  // namespace

// Where compositions of one split-k type state their rows, the rows of that
// split-k type go to them in turn: the wave and row double-buffered kernels,
// made for long x, take the rows with the longest x for their output (largest
// N / M for transposed types, largest N for the others), the others the rest;
// a row's new entry is the nearest of its composition that fits its key.
// Split rows stay where `splitsPlaced` says they were given already.
void fitCompositionRows(size_t t, bool grid, const std::vector<Composition>& comps, const std::vector<Key>& keys,
                        std::vector<Choice>& ch, const std::vector<bool>& pinned,
                        const std::vector<GemvKernel>& spares, bool splitsPlaced) {
    for (int32_t splitk : {0, 2}) {
        if (splitk == 2 && splitsPlaced) continue;
        std::vector<size_t> order;
        for (size_t i = 0; i < comps.size(); ++i)
            if (comps[i].splitk == splitk && comps[i].rows >= 0 && comps[i].entries > 0) order.push_back(i);
        if (order.size() < 2) continue;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            auto longX = [&](size_t i) { return kNames[comps[i].name].wave || kNames[comps[i].name].gridOnly; };
            return longX(a) && !longX(b);
        });
        std::vector<std::vector<GemvKernel>> cands(comps.size());
        std::vector<long> wanted(comps.size(), 0);
        for (size_t i : order) {
            cands[i] = admissibleEntries(t, comps[i].name, comps[i].splitk, grid, comps[i].domain);
            std::erase_if(cands[i], [&](const GemvKernel& k) { return std::count(spares.begin(), spares.end(), k) > 0; });
            wanted[i] = comps[i].rows;
        }
        std::vector<size_t> rows;
        for (size_t r = 0; r < keys.size(); ++r) {
            if (ch[r].kernel.params[4] != splitk) continue;
            if (!pinned[r]) {
                rows.push_back(r);
                continue;
            }
            for (size_t i : order)
                if (nameIndex(ch[r].kernel.name) == comps[i].name) --wanted[i];
        }
        const bool transposed = isTransposed(t);
        std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
            const Key &x = keys[a], &y = keys[b];
            return transposed ? int64_t{x.N} * y.M > int64_t{y.N} * x.M : x.N > y.N;
        });
        for (size_t r : rows) {
            for (size_t i : order) {
                if (wanted[i] <= 0 && i != order.back()) continue;
                if (nameIndex(ch[r].kernel.name) == comps[i].name && comps[i].domain.admits(ch[r].kernel)) {
                    --wanted[i];
                    break;
                }
                const GemvKernel* best = nullptr;
                for (const GemvKernel& k : cands[i])
                    if (fits(keys[r], k) && (!best || entryDistance(k, ch[r].kernel) < entryDistance(*best, ch[r].kernel)))
                        best = &k;
                if (!best) continue;
                ch[r].kernel = *best;
                --wanted[i];
                break;
            }
        }
    }
}

// Where split compositions state their rows, each takes that many batch-1
// rows among those an entry of it fits: the composition that fits fewer rows
// chooses first, each the first rows in the order of splitsBefore that the
// unsplit compositions can spare for the rows they state. The rows no split
// composition takes are unsplit. Returns false where no split composition
// states its rows.
bool fitSplitRowsByComposition(size_t t, bool grid, const std::vector<Composition>& comps, const std::vector<Key>& keys,
                               std::vector<Choice>& ch, const std::vector<bool>& pinned,
                               const std::vector<GemvKernel>& spares, int32_t units, const RuleOptions& options) {
    std::vector<size_t> stated, splitting;
    for (size_t i = 0; i < comps.size(); ++i) {
        if (comps[i].rows < 0 || comps[i].entries == 0) continue;
        stated.push_back(i);
        if (comps[i].splitk == 2) splitting.push_back(i);
    }
    if (splitting.empty()) return false;
    std::vector<std::vector<GemvKernel>> cands(comps.size());
    std::vector<std::set<std::pair<int32_t, int32_t>>> widths(comps.size());
    for (size_t i : stated) {
        cands[i] = admissibleEntries(t, comps[i].name, comps[i].splitk, grid, comps[i].domain);
        std::erase_if(cands[i], [&](const GemvKernel& k) { return std::count(spares.begin(), spares.end(), k) > 0; });
        for (const GemvKernel& k : cands[i]) widths[i].insert({k.params[2], k.params[3]});
    }
    auto fitsClass = [&](size_t r, size_t i) {
        for (const auto& [a, x] : widths[i])
            if (keys[r].M % a == 0 && keys[r].N % x == 0) return true;
        return false;
    };
    const size_t n = keys.size();
    std::vector<bool> free(n, false);
    for (size_t r = 0; r < n; ++r) free[r] = !pinned[r] && keys[r].batch == 1;
    // How many rows each unsplit composition can spare: those an entry of it
    // fits, less the rows it states.
    std::vector<long> slack(comps.size(), 0);
    for (size_t i : stated) {
        if (comps[i].splitk != 0) continue;
        slack[i] = -comps[i].rows;
        for (size_t r = 0; r < n; ++r) {
            if (pinned[r]) slack[i] += nameIndex(ch[r].kernel.name) == comps[i].name && ch[r].split < 2 ? 1 : 0;
            else slack[i] += fitsClass(r, i) ? 1 : 0;
        }
    }
    std::vector<long> wanted(comps.size(), 0), fitting(comps.size(), 0);
    for (size_t i : splitting) {
        wanted[i] = comps[i].rows;
        for (size_t r = 0; r < n; ++r) {
            if (pinned[r] && ch[r].split >= 2 && nameIndex(ch[r].kernel.name) == comps[i].name) --wanted[i];
            if (free[r] && fitsClass(r, i)) ++fitting[i];
        }
    }
    std::stable_sort(splitting.begin(), splitting.end(), [&](size_t a, size_t b) { return fitting[a] < fitting[b]; });
    std::vector<bool> taken(n, false);
    for (size_t i : splitting) {
        std::vector<size_t> rows;
        for (size_t r = 0; r < n; ++r)
            if (free[r] && !taken[r] && fitsClass(r, i)) rows.push_back(r);
        std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) { return splitsBefore(keys, ch, options, a, b); });
        long given = 0;
        for (size_t r : rows) {
            if (given == wanted[i]) break;
            bool spared = true;
            for (size_t u : stated)
                if (comps[u].splitk == 0 && fitsClass(r, u) && slack[u] <= 0) spared = false;
            if (!spared) continue;
            for (size_t u : stated)
                if (comps[u].splitk == 0 && fitsClass(r, u)) --slack[u];
            ++given;
            taken[r] = true;
            const GemvKernel* best = nullptr;
            for (const GemvKernel& k : cands[i])
                if (fits(keys[r], k) && (!best || entryDistance(k, ch[r].kernel) < entryDistance(*best, ch[r].kernel)))
                    best = &k;
            ch[r].kernel = *best;
            ch[r].split = 0;
            split(ch[r], keys[r], units, options);
        }
    }
    for (size_t r = 0; r < n; ++r) {
        if (!free[r] || taken[r]) continue;
        ch[r].kernel.params[4] = 0;
        ch[r].split = 0;
    }
    return true;
}

// Changes the rule's choices so that each composition holds as many entries
// named by rows as it states: rows whose entry lies outside every composition
// take the nearest one inside that fits their key; surplus entries give their
// rows to a wider one of the same composition; missing ones take a row from an
// entry that other rows still name. Pinned rows keep their entries. `stops`
// (row places in ascending order with the list index each row's entry must
// take in first-use order) steer where new entries first stand. Returns the
// entries no row names, as many as the compositions state, the `spares` first.
std::vector<GemvKernel> fitCompositions(size_t t, bool grid, const std::vector<Composition>& comps,
                                        const std::vector<Key>& keys, std::vector<Choice>& ch,
                                        const std::vector<bool>& pinned,
                                        const std::vector<std::pair<size_t, long>>& stops,
                                        const std::vector<GemvKernel>& spares) {
    std::vector<std::vector<GemvKernel>> cands;
    for (const Composition& c : comps) {
        cands.push_back(admissibleEntries(t, c.name, c.splitk, grid, c.domain));
        std::erase_if(cands.back(), [&](const GemvKernel& k) { return std::count(spares.begin(), spares.end(), k) > 0; });
    }
    auto classOf = [&](const GemvKernel& k) -> int {
        if (std::count(spares.begin(), spares.end(), k) > 0) return -1;
        for (size_t i = 0; i < comps.size(); ++i)
            if (comps[i].entries > 0 && nameIndex(k.name) == comps[i].name && k.params[4] == comps[i].splitk && comps[i].domain.admits(k))
                return static_cast<int>(i);
        return -1;
    };
    const size_t n = keys.size();
    for (size_t r = 0; r < n; ++r) {
        if (pinned[r] || classOf(ch[r].kernel) >= 0) continue;
        const GemvKernel* best = nullptr;
        for (int32_t splitk : {ch[r].kernel.params[4], 0}) {
            for (size_t i = 0; i < comps.size(); ++i) {
                if (comps[i].splitk != splitk) continue;
                for (const GemvKernel& k : cands[i])
                    if (fits(keys[r], k) && (!best || entryDistance(k, ch[r].kernel) < entryDistance(*best, ch[r].kernel)))
                        best = &k;
            }
            if (best) break;
        }
        if (!best) continue;
        ch[r].kernel = *best;
        if (best->params[4] == 0) ch[r].split = 0;
    }
    std::map<Code, long> uses;
    std::map<Code, bool> pinnedCode;
    for (size_t r = 0; r < n; ++r) {
        ++uses[codeOf(ch[r].kernel)];
        if (pinned[r]) pinnedCode[codeOf(ch[r].kernel)] = true;
    }
    std::vector<std::map<Code, GemvKernel>> inClass(comps.size());
    for (size_t r = 0; r < n; ++r)
        if (const int ci = classOf(ch[r].kernel); ci >= 0) inClass[static_cast<size_t>(ci)].emplace(codeOf(ch[r].kernel), ch[r].kernel);
    for (size_t ci = 0; ci < comps.size(); ++ci) {
        auto& in = inClass[ci];
        while (static_cast<long>(in.size()) > comps[ci].entries - comps[ci].unused) {
            // The least used entry that no pinned row names gives its rows to
            // the most used one whose vector widths are no wider.
            const GemvKernel* from = nullptr;
            for (const auto& [code, k] : in)
                if (!pinnedCode.count(code) && (!from || uses[code] < uses[codeOf(*from)])) from = &k;
            if (!from) break;
            const GemvKernel* to = nullptr;
            for (const auto& [code, k] : in)
                if (&k != from && k.params[2] <= from->params[2] && k.params[3] <= from->params[3] &&
                    (!to || uses[code] > uses[codeOf(*to)]))
                    to = &k;
            if (!to) break;
            const Code fromCode = codeOf(*from);
            for (size_t r = 0; r < n; ++r)
                if (codeOf(ch[r].kernel) == fromCode) ch[r].kernel = *to;
            uses[codeOf(*to)] += uses[fromCode];
            uses.erase(fromCode);
            in.erase(fromCode);
        }
    }

    // Where a first-use list must hold given rows at given indices, each
    // stretch between two such rows receives as many new entries as the
    // indices leave room for; the rest go after the last of them.
    // A stop row's entry first stands at the stop: rows before it that name
    // that entry take the nearest other entry of its composition that fits.
    for (const auto& [stop, index] : stops) {
        const Code code = codeOf(ch[stop].kernel);
        const int ci = classOf(ch[stop].kernel);
        if (ci < 0) continue;
        for (size_t r = 0; r < stop; ++r) {
            if (pinned[r] || codeOf(ch[r].kernel) != code) continue;
            const GemvKernel* best = nullptr;
            for (const auto& [other, k] : inClass[static_cast<size_t>(ci)])
                if (other != code && fits(keys[r], k) &&
                    (!best || entryDistance(k, ch[r].kernel) < entryDistance(*best, ch[r].kernel)))
                    best = &k;
            if (!best) continue;
            --uses[code];
            ++uses[codeOf(*best)];
            ch[r].kernel = *best;
        }
    }
    std::map<Code, size_t> firstRow;
    for (size_t r = 0; r < n; ++r) firstRow.emplace(codeOf(ch[r].kernel), r);
    if (!stops.empty()) {
        // Entries that also fit a row after the last stop leave the bounded
        // stretches to the entries that fit nowhere else: their rows there
        // go to a no wider entry of their composition that stands before.
        const size_t tailFrom = stops.back().first + 1;
        for (const auto& [code, first] : std::map<Code, size_t>(firstRow)) {
            if (first >= tailFrom || pinnedCode.count(code)) continue;
            const int ci = classOf(ch[first].kernel);
            const GemvKernel k = ch[first].kernel;
            bool fitsTail = false;
            for (size_t r = tailFrom; r < n && !fitsTail; ++r)
                fitsTail = fits(keys[r], k) && ch[r].kernel.params[4] == k.params[4];
            if (ci < 0 || !fitsTail) continue;
            const GemvKernel* host = nullptr;
            for (const auto& [other, kk] : inClass[static_cast<size_t>(ci)])
                if (other != code && firstRow.count(other) && firstRow[other] < first && kk.params[2] <= k.params[2] &&
                    kk.params[3] <= k.params[3] && (!host || uses[other] > uses[codeOf(*host)]))
                    host = &kk;
            if (!host) continue;
            const GemvKernel to = *host;
            std::optional<size_t> later;
            for (size_t r = first; r < n; ++r) {
                if (codeOf(ch[r].kernel) != code) continue;
                if (r < tailFrom) {
                    ch[r].kernel = to;
                    --uses[code];
                    ++uses[codeOf(to)];
                } else if (!later) {
                    later = r;
                }
            }
            if (later) firstRow[code] = *later;
            else {
                firstRow.erase(code);
                uses.erase(code);
                inClass[static_cast<size_t>(ci)].erase(code);
            }
        }
    }
    std::vector<Window> windows;
    size_t begin = 0;
    long previous = -1;
    for (const auto& [row, index] : stops) {
        long existing = 0;
        for (const auto& [code, r] : firstRow)
            if (r >= begin && r < row) ++existing;
        windows.push_back({begin, row, begin, index - previous - 1 - existing});
        begin = row + 1;
        previous = index;
    }
    windows.push_back({begin, n, begin, LONG_MAX});

    // The compositions take turns, one new entry each, so that all of them
    // find rows in the early stretches.
    // Where stretches are bounded, the entries that fit no row after the last
    // stop (wide ones first) must find rows in the stretches; only as many of
    // them go first as the rows after the stops cannot make up, then those
    // that fit there. Where a composition falls short, more of its entries go
    // first on the next attempt.
    std::vector<std::vector<GemvKernel>> early(comps.size()), tailFit(comps.size());
    std::vector<size_t> forced(comps.size(), 0);
    for (size_t ci = 0; ci < comps.size(); ++ci) {
        if (stops.empty()) {
            early[ci] = cands[ci];
            forced[ci] = early[ci].size();
            continue;
        }
        const Window& tail = windows.back();
        for (auto it = cands[ci].rbegin(); it != cands[ci].rend(); ++it) {
            bool fitsTail = false;
            for (size_t r = tail.from; r < tail.to && !fitsTail; ++r)
                fitsTail = fits(keys[r], *it) && ch[r].kernel.params[4] == it->params[4];
            (fitsTail ? tailFit : early)[ci].push_back(*it);
        }
        long fitting = 0;
        for (const GemvKernel& k : tailFit[ci])
            if (!inClass[ci].count(codeOf(k))) ++fitting;
        const long missing = comps[ci].entries - comps[ci].unused - static_cast<long>(inClass[ci].size()) - fitting;
        forced[ci] = static_cast<size_t>(std::clamp<long>(missing, 0, static_cast<long>(early[ci].size())));
    }
    struct State {
        std::vector<Choice> ch;
        std::map<Code, long> uses;
        std::map<Code, size_t> firstRow;
        std::vector<std::map<Code, GemvKernel>> inClass;
        std::vector<Window> windows;
        long short_ = 0;
    };
    std::optional<State> best;
    for (int attempt = 0; attempt < 8; ++attempt) {
        State st{ch, uses, firstRow, inClass, windows, 0};
        std::vector<std::vector<GemvKernel>> lists(comps.size());
        for (size_t ci = 0; ci < comps.size(); ++ci) {
            const auto cut = early[ci].begin() + static_cast<std::ptrdiff_t>(forced[ci]);
            lists[ci].assign(early[ci].begin(), cut);
            lists[ci].insert(lists[ci].end(), tailFit[ci].begin(), tailFit[ci].end());
            lists[ci].insert(lists[ci].end(), cut, early[ci].end());
        }
        spreadEntries(comps, lists, keys, pinned, classOf, st.ch, st.uses, st.firstRow, st.inClass, st.windows);
        std::vector<long> shortBy(comps.size());
        for (size_t ci = 0; ci < comps.size(); ++ci) {
            shortBy[ci] = std::max(0L, comps[ci].entries - comps[ci].unused - static_cast<long>(st.inClass[ci].size()));
            st.short_ += shortBy[ci];
        }
        const bool better = !best || st.short_ < best->short_;
        if (better) best = std::move(st);
        bool changed = false;
        for (size_t ci = 0; ci < comps.size(); ++ci) {
            if (shortBy[ci] == 0 || forced[ci] == early[ci].size()) continue;
            forced[ci] = std::min(early[ci].size(), forced[ci] + static_cast<size_t>(shortBy[ci]));
            changed = true;
        }
        if (best->short_ == 0 || !changed) break;
    }
    ch = std::move(best->ch);
    uses = std::move(best->uses);
    inClass = std::move(best->inClass);
    std::vector<GemvKernel> unused;
    for (size_t ci = 0; ci < comps.size(); ++ci) {
        long spare = comps[ci].unused;
        for (const GemvKernel& k : spares) {
            if (spare > 0 && nameIndex(k.name) == comps[ci].name && k.params[4] == comps[ci].splitk) {
                unused.push_back(k);
                --spare;
            }
        }
        for (const GemvKernel& k : cands[ci]) {
            if (spare == 0) break;
            if (uses.count(codeOf(k)) && uses[codeOf(k)] > 0) continue;
            unused.push_back(k);
            --spare;
        }
    }
    return unused;
}

}  // namespace kt::gemvgen
