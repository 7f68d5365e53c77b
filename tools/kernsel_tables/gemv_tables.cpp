#include "gemv_tables.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <tuple>
#include <utility>

#include "data_reader.h"
#include "kernsel/gemv_catalogue.h"

namespace kt {

namespace {

using Kernsel::KernselGemvProblemType_;
constexpr size_t kTypes = Kernsel::kGemvProblemTypeCount;

int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

struct Key {
    int32_t M, N, batch;
    auto operator<=>(const Key&) const = default;
};

std::string keyText(const Key& k) {
    return "(" + std::to_string(k.M) + ", " + std::to_string(k.N) + ", " + std::to_string(k.batch) + ")";
}

const Kernsel::GemvCatalogueEntry& entry(size_t t) { return Kernsel::kGemvCatalogue[t]; }
bool isHalf(size_t t) { return entry(t).a == R_16F || entry(t).a == R_16BF; }
bool isTransposed(size_t t) { return entry(t).op != ZQBLAS_OP_N; }
// Only the single-precision and 16-bit types have tables.
bool carriesData(size_t t) { return entry(t).a == R_32F || isHalf(t); }

// ------------------------------------------------------------------ kernel names

struct NameRule {
    const char* name;
    bool half;        // serves the 16-bit types, else the single-precision ones
    bool transposed;  // serves the transposed types
    bool wave;        // tile M follows from block size and A width
    bool gridOnly;
    int32_t minBlock, maxBlock, minAWidth;
};

constexpr NameRule kNames[] = {
    {"sgemvn_kernel", false, false, false, false, 128, 512, 1},
    {"sgemvt_kernel", false, true, false, false, 64, 512, 1},
    {"sgemvt_wave_kernel", false, true, true, false, 64, 512, 1},
    {"b16gemvn_kernel", true, false, false, false, 512, 512, 1},
    {"b16gemvn_row_double_buffer_kernel", true, false, false, true, 512, 512, 2},
    {"b16gemvt_kernel", true, true, false, false, 64, 512, 1},
    {"b16gemvt_wave_kernel", true, true, true, false, 64, 512, 1},
};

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

struct Choice {
    GemvKernel kernel;
    int32_t split = 0;
};

struct RuleOptions {
    bool noSplit = false;
    int32_t doubleBufferFrom = 0;  // 0: never
    int32_t splitMax = 104;
    std::vector<int32_t> splitCounts;  // the counts a split may take (all when empty)
    long splitRows = -1;               // how many rows split (-1: as the rule has it)
    std::map<int32_t, long> splitHistogram;  // split count -> rows (empty: as the rule has it)
    bool everySplitCount = false;            // each of splitCounts stands in some row
    int32_t splitLeastN = 0;                 // rows with a shorter x never split
    std::vector<Key> splitAt;                // rows that split whatever their N / M
    long narrowWave = -1;                    // wave entries with A width 2 or more and the narrow tile M
    uint32_t narrowWaveLine = 0;
};

void split(Choice& c, const Key& k, int32_t units, const RuleOptions& options);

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

// Value sets an entry of a composition keeps to (empty: any admissible value).
struct Domain {
    std::vector<int32_t> block, tile, a, x;
    bool admits(const GemvKernel& k) const {
        auto in = [](const std::vector<int32_t>& v, int32_t x) { return v.empty() || std::count(v.begin(), v.end(), x); };
        return in(block, k.params[0]) && in(tile, k.params[1]) && in(a, k.params[2]) && in(x, k.params[3]);
    }
};

// The kernel entries of one name and split-k type that a keyed table holds,
// and how many of them no row names.
struct Composition {
    int32_t name, splitk;
    long entries, unused;
    bool unusedStated;
    Domain domain;
    uint32_t line;
    long rows = -1;  // rows that name its entries (-1: not stated)
};

struct Figure {
    enum What { kernels, rows, entries, unused, splitRows, index, leastSplitN, leastSplitRatio } what;
    int32_t name = -1, splitk = 0;
    Key key{};
    long stated = 0;
    std::string open;
    uint32_t line = 0;
};

enum class KernelOrder { firstUse, unusedLast, unusedSpread };

using Code = std::array<int32_t, 7>;  // the name's place in kNames, then the six values

Code codeOf(const GemvKernel& k) {
    Code c{nameIndex(k.name)};
    std::copy(k.params.begin(), k.params.end(), c.begin() + 1);
    return c;
}

bool fits(const Key& k, const GemvKernel& g) { return k.M % g.params[2] == 0 && k.N % g.params[3] == 0; }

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

// ------------------------------------------------------------------ reading

enum class Order { data, descending, byBase };

struct KeyEntry {
    Key key;
    uint32_t line;
    std::array<int64_t, 5> rank;  // by-base order: lattice pair, N = 1 column, then points
};

struct Pin {
    GemvKernel kernel;
    int32_t split;
    uint32_t line;
};

struct TypeData {
    std::vector<Composition> compositions;
    std::vector<GemvKernel> spares;  // entries no row may name
    std::vector<Figure> figures;
    KernelOrder kernelOrder = KernelOrder::firstUse;
    bool listed = false, keyed = false;
    std::vector<std::pair<GemvKernel, uint32_t>> kernels;
    std::vector<std::pair<std::array<int32_t, 5>, uint32_t>> rows;  // M, N, batch, kernel, split
    std::vector<KeyEntry> keys;
    std::map<Key, Pin> pins;
    RuleOptions options;
    std::optional<std::pair<size_t, uint32_t>> sameAs;
    Order order = Order::data;
    std::optional<std::pair<long, uint32_t>> expectRows, expectKernels;
};

struct Lattice {
    std::vector<int32_t> M, N;
    uint32_t line;
};

struct KindData {
    std::array<TypeData, kTypes> types;
    std::map<std::string, Lattice> lattices;
};

const char* kindName(int kind) { return kind == 0 ? "local" : "grid-point"; }

class Reader {
public:
    Reader(const std::vector<GemvPlatform>& done, std::vector<Line> lines) : done_(done), lines_(std::move(lines)) {}

    GemvPlatform read() {
        for (uint32_t i = 0; i < lines_.size(); ++i) directive(i);
        if (p_.name.empty() || p_.computeUnits < 1)
            throw DataError(lines_.empty() ? "empty data file" : lines_.front().file + ": no platform or compute units");
        for (int kind = 0; kind < 2; ++kind) finish(kind);
        return p_;
    }

private:
    const std::vector<GemvPlatform>& done_;
    std::vector<Line> lines_;
    GemvPlatform p_;
    ValueSets sets_;
    KindData kinds_[2];
    int kind_ = -1;
    enum class Block { none, kernels, rows, keys } block_ = Block::none;
    size_t blockType_ = 0;
    int64_t pointSeq_ = 0;

    [[noreturn]] void fail(uint32_t line, const std::string& what) const { lines_[line].fail(what); }
    [[noreturn]] void failType(uint32_t line, int kind, size_t t, const std::string& what) const {
        fail(line, p_.name + " " + kindName(kind) + " " + Kernsel::gemvTypeTag(entry(t).type) + ": " + what);
    }

    KindData& kind(uint32_t line) {
        if (kind_ < 0) fail(line, "a table directive before \"kind\"");
        return kinds_[kind_];
    }

    size_t typeOf(uint32_t line, const std::string& tag) const {
        const auto t = Kernsel::gemvTypeFromTag(tag);
        if (!t) fail(line, "unknown problem type " + tag);
        return static_cast<size_t>(*t);
    }

    int32_t value(uint32_t line, const std::string& text) const {
        const int64_t v = toInt(lines_[line], text);
        if (v < 1 || v > INT32_MAX) fail(line, "value out of range: " + text);
        return static_cast<int32_t>(v);
    }

    Key keyAt(uint32_t line, const std::vector<std::string>& w, size_t first) const {
        if (w.size() < first + 3) fail(line, "a key needs M, N and batch");
        return {value(line, w[first]), value(line, w[first + 1]), value(line, w[first + 2])};
    }

    // "M N batch / M N batch / ..."
    std::vector<Key> keyList(uint32_t line, const std::vector<std::string>& w, size_t first) const {
        std::vector<Key> keys;
        std::vector<std::string> one;
        for (size_t i = first; i <= w.size(); ++i) {
            if (i == w.size() || w[i] == "/") {
                if (one.size() != 3) fail(line, "a key needs M, N and batch");
                keys.push_back(keyAt(line, one, 0));
                one.clear();
            } else {
                one.push_back(w[i]);
            }
        }
        return keys;
    }

    GemvKernel kernelAt(uint32_t line, const std::vector<std::string>& w, size_t first) const {
        if (w.size() != first + 7) fail(line, "a kernel is a name and six numbers");
        GemvKernel k{w[first], {}};
        for (size_t i = 0; i < 6; ++i) {
            const int64_t v = toInt(lines_[line], w[first + 1 + i]);
            if (v < INT32_MIN || v > INT32_MAX) fail(line, "value out of range: " + w[first + 1 + i]);
            k.params[i] = static_cast<int32_t>(v);
        }
        return k;
    }

    std::vector<size_t> typeList(uint32_t line, const std::string& column) const {
        std::vector<size_t> types;
        for (const std::string& tag : splitWords(column)) types.push_back(typeOf(line, tag));
        if (types.empty()) fail(line, "no problem type named");
        return types;
    }

    TypeData& keyed(uint32_t line, size_t t) {
        TypeData& s = kind(line).types[t];
        if (s.listed) failType(line, kind_, t, "keys for a type whose rows are listed");
        s.keyed = true;
        return s;
    }

    void addKey(uint32_t line, size_t t, const Key& k, std::array<int64_t, 5> rank) {
        keyed(line, t).keys.push_back({k, line, rank});
    }

    void directive(uint32_t i) {
        const Line& l = lines_[i];
        const std::vector<std::string>& w = l.words;
        const std::string& d = w[0];
        auto need = [&](size_t n) {
            if (w.size() < n) l.fail("too few words for " + d);
        };
        if (d == "k") {
            if (block_ != Block::kernels) l.fail("kernel row outside \"kernels\"");
            kind(i).types[blockType_].kernels.push_back({kernelAt(i, w, 1), i});
            return;
        }
        if (d == "r") {
            if (block_ != Block::rows) l.fail("problem row outside \"rows\"");
            if (l.columns.size() != 3 || w.size() != 4) l.fail("a row is \"r M N batch | kernel | split count\"");
            const Key k = keyAt(i, w, 1);
            const int64_t index = toInt(l, l.columns[1]), split = toInt(l, l.columns[2]);
            if (index < INT32_MIN || index > INT32_MAX || split < INT32_MIN || split > INT32_MAX)
                l.fail("value out of range");
            kind(i).types[blockType_].rows.push_back(
                {{k.M, k.N, k.batch, static_cast<int32_t>(index), static_cast<int32_t>(split)}, i});
            return;
        }
        if (d == "pair" || d == "last" || d == "drop") {
            if (block_ != Block::keys) l.fail("\"" + d + "\" outside \"keys\"");
            keysLine(i);
            return;
        }
        block_ = Block::none;
        if (d == "platform") {
            need(2);
            p_.name = w[1];
        } else if (d == "compute-units") {
            need(2);
            p_.computeUnits = value(i, w[1]);
        } else if (d == "kind") {
            need(2);
            if (w[1] == "local") kind_ = 0;
            else if (w[1] == "grid-point") kind_ = 1;
            else l.fail("kind local or grid-point expected");
        } else if (d == "set") {
            need(4);
            if (w[2] != "=") l.fail("set <name> = <values>");
            sets_.define(l, w[1], std::vector<std::string>(w.begin() + 3, w.end()));
        } else if (d == "kernels" || d == "rows") {
            need(2);
            const size_t t = typeOf(i, w[1]);
            TypeData& s = kind(i).types[t];
            if (s.keyed) failType(i, kind_, t, "listed rows for a type with keys");
            if (d == "kernels") {
                if (s.listed) failType(i, kind_, t, "kernels listed twice");
                s.listed = true;
                block_ = Block::kernels;
            } else {
                if (!s.listed || !s.rows.empty()) failType(i, kind_, t, "rows must follow the type's kernels, once");
                block_ = Block::rows;
            }
            blockType_ = t;
        } else if (d == "keys") {
            need(2);
            blockType_ = typeOf(i, w[1]);
            TypeData& s = keyed(i, blockType_);
            block_ = Block::keys;
            if (w.size() == 4 && w[2] == "from") {
                copyKeys(i, s, w[3]);
            } else if (w.size() != 2) {
                l.fail("keys <type> [from <platform>]");
            }
        } else if (d == "lattice") {
            latticeLine(i);
        } else if (d == "layer") {
            layerLine(i);
        } else if (d == "points") {
            pointsLine(i);
        } else if (d == "order") {
            if (l.columns.size() != 2 || w.size() != 2) l.fail("order descending|by-base | <types>");
            const Order o = w[1] == "descending" ? Order::descending
                            : w[1] == "by-base"  ? Order::byBase
                                                 : (l.fail("order descending or by-base expected"), Order::data);
            for (size_t t : typeList(i, l.columns[1])) kind(i).types[t].order = o;
        } else if (d == "option") {
            need(3);
            TypeData& s = kind(i).types[typeOf(i, w[1])];
            if (w[2] == "no-split" && w.size() == 3) {
                s.options.noSplit = true;
            } else if (w[2] == "double-buffer-from" && w.size() == 4) {
                s.options.doubleBufferFrom = value(i, w[3]);
            } else if (w[2] == "split-max" && w.size() == 4) {
                s.options.splitMax = value(i, w[3]);
                if (s.options.splitMax < 2 || s.options.splitMax > 104) l.fail("split-max from 2 to 104");
            } else if (w[2] == "split-counts" && w.size() > 3) {
                s.options.splitCounts = sets_.expand(l, std::vector<std::string>(w.begin() + 3, w.end()));
                std::sort(s.options.splitCounts.begin(), s.options.splitCounts.end());
                if (s.options.splitCounts.front() != 2 || s.options.splitCounts.back() > 104)
                    l.fail("split counts from 2 (the least) to 104");
            } else if (w[2] == "split-rows" && w.size() == 4) {
                s.options.splitRows = toInt(l, w[3]);
            } else if (w[2] == "split-least-n" && w.size() == 4) {
                s.options.splitLeastN = value(i, w[3]);
            } else if (w[2] == "split-at" && w.size() == 6) {
                s.options.splitAt.push_back(keyAt(i, w, 3));
            } else if (w[2] == "narrow-wave" && w.size() == 4) {
                s.options.narrowWave = toInt(l, w[3]);
                s.options.narrowWaveLine = i;
            } else if (w[2] == "every-split-count" && w.size() == 3) {
                s.options.everySplitCount = true;
            } else if (w[2] == "split-histogram" && w.size() > 3) {
                for (size_t j = 3; j < w.size(); ++j) {
                    const size_t colon = w[j].find(':');
                    if (colon == std::string::npos) l.fail("split-histogram <count>:<rows> ...");
                    const int64_t count = toInt(l, w[j].substr(0, colon)), rows = toInt(l, w[j].substr(colon + 1));
                    if (count < 2 || count > 104 || rows < 0) l.fail("split count from 2 to 104, rows from 0");
                    s.options.splitHistogram[static_cast<int32_t>(count)] = rows;
                }
            } else if (w[2] == "kernel-order" && w.size() == 5 && w[3] == "stated" &&
                       (w[4] == "unused-last" || w[4] == "unused-spread")) {
                s.kernelOrder = w[4] == "unused-last" ? KernelOrder::unusedLast : KernelOrder::unusedSpread;
            } else {
                l.fail("option <type> no-split | double-buffer-from <N> | split-max <n> | split-counts <values> | split-rows <n> | "
                       "split-histogram <count>:<rows> ... | every-split-count | split-least-n <N> | "
                       "split-at <M> <N> <batch> | narrow-wave <n> | "
                       "kernel-order stated unused-last|unused-spread");
            }
        } else if (d == "pin") {
            if (l.columns.size() != 3) l.fail("pin <type> M N batch | <kernel> | <split count>");
            need(5);
            const size_t t = typeOf(i, w[1]);
            const Key k = keyAt(i, w, 2);
            const std::vector<std::string> kw = splitWords(l.columns[1]);
            const int64_t split = toInt(l, l.columns[2]);
            if (split < 0 || split > INT32_MAX) l.fail("split count out of range");
            TypeData& s = kind(i).types[t];
            if (!s.pins.emplace(k, Pin{kernelAt(i, kw, 0), static_cast<int32_t>(split), i}).second)
                failType(i, kind_, t, "key " + keyText(k) + " pinned twice");
        } else if (d == "same") {
            need(3);
            const size_t to = typeOf(i, w[1]), from = typeOf(i, w[2]);
            TypeData& s = kind(i).types[to];
            if (s.listed || s.keyed || s.sameAs || to == from) failType(i, kind_, to, "a copy must be all of a type");
            s.sameAs = {{from, i}};
        } else if (d == "expect") {
            expectLine(i);
        } else if (d == "figure") {
            figureLine(i);
        } else if (d == "compose") {
            composeLine(i);
        } else if (d == "spare") {
            need(3);
            kind(i).types[typeOf(i, w[1])].spares.push_back(kernelAt(i, w, 2));
        } else {
            l.fail("unknown directive " + d);
        }
    }

    void copyKeys(uint32_t line, TypeData& s, const std::string& platform) {
        const auto from = std::find_if(done_.begin(), done_.end(), [&](const GemvPlatform& g) { return g.name == platform; });
        if (from == done_.end()) fail(line, "keys from " + platform + ": that platform is not read before this one");
        const GemvTable& table = (kind_ == 0 ? from->local : from->grid)[blockType_];
        for (const GemvRow& r : table.rows) s.keys.push_back({{r[0], r[1], r[2]}, line, {2, 0, 0, 0, pointSeq_++}});
    }

    void keysLine(uint32_t i) {
        const Line& l = lines_[i];
        const std::vector<std::string>& w = l.words;
        TypeData& s = kind(i).types[blockType_];
        if (w[0] == "pair") {
            // pair a b [batch <values>]: (a, b, batch) and (b, a, batch)
            if (w.size() < 3 || (w.size() > 3 && w[3] != "batch") || w.size() == 4) l.fail("pair <a> <b> [batch <values>]");
            const int32_t a = value(i, w[1]), b = value(i, w[2]);
            const std::vector<int32_t> batches =
                w.size() > 4 ? sets_.expand(l, std::vector<std::string>(w.begin() + 4, w.end())) : std::vector<int32_t>{1};
            for (int32_t batch : batches) {
                s.keys.push_back({{a, b, batch}, i, {2, 0, 0, 0, pointSeq_++}});
                if (a != b) s.keys.push_back({{b, a, batch}, i, {2, 0, 0, 0, pointSeq_++}});
            }
            return;
        }
        for (const Key& k : keyList(i, w, 1)) {
            const auto it = std::find_if(s.keys.begin(), s.keys.end(), [&](const KeyEntry& e) { return e.key == k; });
            if (it == s.keys.end()) failType(i, kind_, blockType_, "key " + keyText(k) + " is not in the type's keys");
            KeyEntry moved = *it;
            s.keys.erase(it);
            if (w[0] == "last") {
                moved.rank = {2, 0, 0, 0, pointSeq_++};
                s.keys.push_back(moved);
            }
        }
    }

    // lattice <name> | M <values> | N <values>
    void latticeLine(uint32_t i) {
        const Line& l = lines_[i];
        if (l.words.size() != 2 || l.columns.size() != 3) l.fail("lattice <name> | M <values> | N <values>");
        Lattice lattice{{}, {}, i};
        for (size_t c = 1; c < 3; ++c) {
            const std::vector<std::string> w = splitWords(l.columns[c]);
            if (w.size() < 2 || w[0] != (c == 1 ? "M" : "N")) l.fail("lattice <name> | M <values> | N <values>");
            (c == 1 ? lattice.M : lattice.N) = sets_.expand(l, std::vector<std::string>(w.begin() + 1, w.end()));
        }
        for (const std::vector<int32_t>* bases : {&lattice.M, &lattice.N})
            for (int32_t b : *bases)
                if (b < 3) l.fail("a base value below 3 has no neighbours two below");
        if (!kind(i).lattices.emplace(l.words[1], std::move(lattice)).second) l.fail("lattice " + l.words[1] + " twice");
    }

    const Lattice& latticeNamed(uint32_t i, const std::string& name) {
        const auto it = kind(i).lattices.find(name);
        if (it == kind(i).lattices.end()) fail(i, "unknown lattice " + name);
        return it->second;
    }

    // The keys of one layer: five per base pair (b, c) outside the excluded
    // corner, and the N = 1 column of every M base value.
    static std::vector<std::pair<Key, std::array<int64_t, 5>>> layerKeys(const Lattice& lattice, int32_t batch,
                                                                      std::optional<std::pair<int32_t, int32_t>> without) {
        std::vector<std::pair<Key, std::array<int64_t, 5>>> keys;
        for (int32_t b : lattice.M) {
            for (int32_t c : lattice.N) {
                if (without && b >= without->first && c >= without->second) continue;
                const Key five[] = {{b, c, batch}, {b, c - 1, batch}, {b - 1, c, batch}, {b - 1, c - 1, batch},
                                    {b - 2, c - 2, batch}};
                for (int64_t n = 0; n < 5; ++n) keys.push_back({five[n], {0, c, b, batch, n}});
            }
            for (int64_t n = 0; n < 3; ++n)
                keys.push_back({{b - static_cast<int32_t>(n), 1, batch}, {1, 0, b, batch, n}});
        }
        return keys;
    }

    // layer <lattice> <batch> | <types> [| without <M from> <N from>]
    void layerLine(uint32_t i) {
        const Line& l = lines_[i];
        if (l.words.size() != 3 || l.columns.size() < 2 || l.columns.size() > 3)
            l.fail("layer <lattice> <batch> | <types> [| without <M> <N>]");
        const Lattice& lattice = latticeNamed(i, l.words[1]);
        const int32_t batch = value(i, l.words[2]);
        std::optional<std::pair<int32_t, int32_t>> without;
        if (l.columns.size() == 3) {
            const std::vector<std::string> w = splitWords(l.columns[2]);
            if (w.size() != 3 || w[0] != "without") l.fail("without <M from> <N from>");
            without = {{value(i, w[1]), value(i, w[2])}};
        }
        const auto keys = layerKeys(lattice, batch, without);
        layerSizes_[kind_][{l.words[1], batch}] = keys.size();
        for (size_t t : typeList(i, l.columns[1]))
            for (const auto& [k, rank] : keys) addKey(i, t, k, rank);
    }

    // points <type> <batches> | a<>b (both orders) or a,b (one key) ...
    void pointsLine(uint32_t i) {
        const Line& l = lines_[i];
        if (l.words.size() < 3 || l.columns.size() != 2) l.fail("points <type> <batches> | <keys>");
        const size_t t = typeOf(i, l.words[1]);
        const std::vector<int32_t> batches = sets_.expand(l, std::vector<std::string>(l.words.begin() + 2, l.words.end()));
        for (int32_t batch : batches) {
            for (const std::string& item : splitWords(l.columns[1])) {
                const size_t both = item.find("<>"), one = item.find(',');
                if ((both == std::string::npos) == (one == std::string::npos)) l.fail("a point is a<>b or a,b: " + item);
                const size_t cut = both != std::string::npos ? both : one;
                const int32_t a = value(i, item.substr(0, cut));
                const int32_t b = value(i, item.substr(cut + (both != std::string::npos ? 2 : 1)));
                addKey(i, t, {a, b, batch}, {2, 0, 0, 0, pointSeq_++});
                if (both != std::string::npos && a != b) addKey(i, t, {b, a, batch}, {2, 0, 0, 0, pointSeq_++});
            }
        }
    }

    std::vector<std::tuple<std::string, int32_t, long, uint32_t>> layerExpects_[2];  // lattice, batch, keys, line
    std::map<std::pair<std::string, int32_t>, size_t> layerSizes_[2];
    std::vector<std::tuple<std::string, long, long, uint32_t>> latticeExpects_[2];

    void expectLine(uint32_t i) {
        const Line& l = lines_[i];
        const std::vector<std::string>& w = l.words;
        if (w.size() == 4 && (w[1] == "rows" || w[1] == "kernels")) {
            TypeData& s = kind(i).types[typeOf(i, w[2])];
            (w[1] == "rows" ? s.expectRows : s.expectKernels) = {{static_cast<long>(toInt(l, w[3])), i}};
        } else if (w.size() == 7 && w[1] == "lattice" && w[3] == "M" && w[5] == "N") {
            kind(i);
            latticeExpects_[kind_].push_back({w[2], static_cast<long>(toInt(l, w[4])), static_cast<long>(toInt(l, w[6])), i});
        } else if (w.size() == 5 && w[1] == "layer") {
            kind(i);
            layerExpects_[kind_].push_back({w[2], value(i, w[3]), static_cast<long>(toInt(l, w[4])), i});
        } else {
            l.fail("expect rows|kernels <type> <n> | lattice <name> M <n> N <n> | layer <lattice> <batch> <n>");
        }
    }

    // figure <type> kernels|rows|split-rows|unused <n> | index <M> <N> <batch> <i>  [| open <reason>]
    void figureLine(uint32_t i) {
        const Line& l = lines_[i];
        const std::vector<std::string>& w = l.words;
        if (w.size() < 4 || l.columns.size() > 2) l.fail("figure <type> <what> <value> [| open <reason>]");
        TypeData& s = kind(i).types[typeOf(i, w[1])];
        Figure f;
        f.line = i;
        if (w[2] == "index" && w.size() == 7) {
            f.what = Figure::index;
            f.key = keyAt(i, w, 3);
            f.stated = toInt(l, w[6]);
        } else if (w[2] == "least-split-ratio" && w.size() == 4 && w[3].find('/') != std::string::npos) {
            // N/M of the split row with the shortest x for its output
            f.what = Figure::leastSplitRatio;
            const size_t slash = w[3].find('/');
            f.key = {value(i, w[3].substr(slash + 1)), value(i, w[3].substr(0, slash)), 1};
        } else if (w[2] == "least-split-n" && w.size() == 4) {
            f.what = Figure::leastSplitN;
            f.stated = toInt(l, w[3]);
        } else if (w.size() == 4 && (w[2] == "kernels" || w[2] == "rows" || w[2] == "split-rows" || w[2] == "unused")) {
            f.what = w[2] == "kernels" ? Figure::kernels
                     : w[2] == "rows"  ? Figure::rows
                     : w[2] == "unused" ? Figure::unused
                                        : Figure::splitRows;
            f.stated = toInt(l, w[3]);
        } else {
            l.fail("figure <type> kernels|rows|split-rows|unused <n> | index <M> <N> <batch> <i>");
        }
        if (l.columns.size() == 2) f.open = openReason(i, l.columns[1]);
        s.figures.push_back(f);
    }

    std::string openReason(uint32_t i, const std::string& column) const {
        const std::vector<std::string> w = splitWords(column);
        if (w.size() < 2 || w[0] != "open") fail(i, "| open <reason>");
        std::string reason;
        for (size_t j = 1; j < w.size(); ++j) reason += (j > 1 ? " " : "") + w[j];
        return reason;
    }

    // compose <type> <name> <split-k type> <entries> [unused <n>] [| block|tile|a|x <values> ...]
    void composeLine(uint32_t i) {
        const Line& l = lines_[i];
        const std::vector<std::string>& w = l.words;
        if (w.size() < 5 || w.size() % 2 == 0)
            l.fail("compose <type> <name> <split-k type> <entries> [unused <n>] [rows <n>] [| <domain> ...]");
        const size_t t = typeOf(i, w[1]);
        Composition c{nameIndex(w[2]), static_cast<int32_t>(toInt(l, w[3])), toInt(l, w[4]), 0, false, {}, i};
        for (size_t j = 5; j < w.size(); j += 2) {
            if (w[j] == "unused") {
                c.unused = toInt(l, w[j + 1]);
                c.unusedStated = true;
            } else if (w[j] == "rows") {
                c.rows = toInt(l, w[j + 1]);
                if (c.rows < 0) l.fail("rows out of range");
            } else {
                l.fail("compose ... [unused <n>] [rows <n>]");
            }
        }
        if (c.name < 0) l.fail("unknown kernel name " + w[2]);
        if (c.splitk != 0 && c.splitk != 2) l.fail("split-k type 0 or 2");
        if (c.unused < 0 || c.unused > c.entries) l.fail("unused entries out of range");
        for (size_t col = 1; col < l.columns.size(); ++col) {
            const std::vector<std::string> d = splitWords(l.columns[col]);
            if (d.size() < 2) l.fail("a domain is block|tile|a|x <values>");
            std::vector<int32_t> v = sets_.expand(l, std::vector<std::string>(d.begin() + 1, d.end()));
            if (d[0] == "block") c.domain.block = v;
            else if (d[0] == "tile") c.domain.tile = v;
            else if (d[0] == "a") c.domain.a = v;
            else if (d[0] == "x") c.domain.x = v;
            else l.fail("a domain is block|tile|a|x <values>");
        }
        TypeData& s = kind(i).types[t];
        for (const Composition& o : s.compositions)
            if (o.name == c.name && o.splitk == c.splitk) l.fail("composition given twice");
        s.compositions.push_back(c);
    }

    // ------------------------------------------------------------------ making the tables

    void finish(int kind) {
        KindData& given = kinds_[kind];
        GemvSet& set = kind == 0 ? p_.local : p_.grid;
        for (const auto& [name, m, n, line] : latticeExpects_[kind]) {
            const Lattice& lattice = latticeNamed(line, name);
            if (static_cast<long>(lattice.M.size()) != m || static_cast<long>(lattice.N.size()) != n)
                fail(line, "lattice " + name + " has " + std::to_string(lattice.M.size()) + " M and " +
                               std::to_string(lattice.N.size()) + " N base values, not " + std::to_string(m) + " and " +
                               std::to_string(n));
        }
        for (const auto& [name, batch, n, line] : layerExpects_[kind]) {
            const auto made = layerSizes_[kind].find({name, batch});
            if (made == layerSizes_[kind].end()) fail(line, "no layer " + name + " at batch " + std::to_string(batch));
            if (static_cast<long>(made->second) != n)
                fail(line, "layer " + name + " at batch " + std::to_string(batch) + " has " +
                               std::to_string(made->second) + " keys, not " + std::to_string(n));
        }
        std::vector<std::vector<uint32_t>> rowLines(kTypes);
        for (size_t t = 0; t < kTypes; ++t) {
            TypeData& s = given.types[t];
            if (s.sameAs) continue;
            if ((s.listed || s.keyed || !s.pins.empty()) && !carriesData(t))
                failType(s.listed ? s.kernels.empty() ? s.rows.front().second : s.kernels.front().second
                                  : s.keyed ? s.keys.front().line : s.pins.begin()->second.line,
                         kind, t, "this type has no tables");
            if (s.listed) makeListed(kind, t, s, set[t], rowLines[t]);
            else if (s.keyed) makeKeyed(kind, t, s, set[t], rowLines[t]);
            else if (!s.pins.empty()) failType(s.pins.begin()->second.line, kind, t, "pins for a type without keys");
            if (s.options.narrowWave >= 0) fitNarrowWave(kind, t, s, set[t]);
        }
        for (size_t t = 0; t < kTypes; ++t) {
            const TypeData& s = given.types[t];
            if (!s.sameAs) continue;
            const auto [from, line] = *s.sameAs;
            if (given.types[from].sameAs) failType(line, kind, t, "a copy of a copy");
            if (isHalf(t) != isHalf(from) || isTransposed(t) != isTransposed(from))
                failType(line, kind, t, "a copy of a type with other kernels");
            set[t] = set[from];
            given.types[t].kernelOrder = given.types[from].kernelOrder;
            for (GemvRow& r : set[t].rows)
                r[5] = throughput(t, {r[0], r[1], r[2]}, set[t].kernels[static_cast<size_t>(r[3])], r[4], p_.computeUnits);
            rowLines[t].assign(set[t].rows.size(), line);
        }
        for (size_t t = 0; t < kTypes; ++t) check(kind, t, given.types[t], set[t], rowLines[t]);
        for (size_t t = 0; t < kTypes; ++t) figures(kind, t, given.types[t], set[t]);
    }

    // Where the data states how many wave entries with A width 2 or more take
    // the narrow tile M (block size / 64) rather than block size / 64 times
    // the A width, entries other than pinned and spare ones change their tile
    // (and their block size or vector widths, where the entry stands
    // already, to widths every row naming it fits), from the end of the list;
    // the rows keep their entries and change only their throughput.
    void fitNarrowWave(int kind, size_t t, const TypeData& s, GemvTable& table) {
        auto narrow = [](const GemvKernel& k) {
            return k.name == "b16gemvt_wave_kernel" && k.params[2] >= 2 && k.params[1] == k.params[0] / 64;
        };
        auto fixed = [&](const GemvKernel& k) {
            if (std::find(s.spares.begin(), s.spares.end(), k) != s.spares.end()) return true;
            for (const auto& [key, pin] : s.pins)
                if (pin.kernel == k) return true;
            return false;
        };
        long have = std::count_if(table.kernels.begin(), table.kernels.end(), narrow);
        const long want = s.options.narrowWave;
        for (size_t i = table.kernels.size(); i-- > 0 && have != want;) {
            const GemvKernel old = table.kernels[i];
            if (old.name != "b16gemvt_wave_kernel" || old.params[2] < 2 || fixed(old) || narrow(old) != (have > want))
                continue;
            // The other tile at the entry's block size, or at another, or with
            // other vector widths that every row naming the entry fits, where
            // that entry stands already.
            std::vector<std::array<int32_t, 3>> tries;  // block, A width, x width
            for (int32_t block : {old.params[0], 64, 128, 256, 512}) tries.push_back({block, old.params[2], old.params[3]});
            for (int32_t wa : {1, 2, 4, 8})
                for (int32_t wx : {1, 2, 4, 8})
                    for (int32_t block : {64, 128, 256, 512}) tries.push_back({block, wa, wx});
            for (const auto& [block, wa, wx] : tries) {
                if (!narrow(old) && wa < 2) continue;
                GemvKernel k = old;
                k.params[0] = block;
                k.params[1] = narrow(old) ? block / 64 * wa : block / 64;
                k.params[2] = wa;
                k.params[3] = wx;
                if (std::find(table.kernels.begin(), table.kernels.end(), k) != table.kernels.end()) continue;
                if (!gemvKernelProblem(entry(t).type, k, kind == 1).empty()) continue;
                if (std::any_of(table.rows.begin(), table.rows.end(), [&](const GemvRow& r) {
                        return static_cast<size_t>(r[3]) == i && (r[0] % wa != 0 || r[1] % wx != 0);
                    }))
                    continue;
                table.kernels[i] = k;
                have += narrow(k) ? 1 : -1;
                break;
            }
        }
        if (have != want)
            failType(s.options.narrowWaveLine, kind, t,
                     std::to_string(have) + " narrow wave entries, not " + std::to_string(want));
        for (GemvRow& r : table.rows)
            r[5] = throughput(t, {r[0], r[1], r[2]}, table.kernels[static_cast<size_t>(r[3])], r[4], p_.computeUnits);
    }

    // The figures the data states for a table, beside the generated values.
    void figures(int kind, size_t t, const TypeData& s, const GemvTable& table) {
        const std::string name = std::string(kindName(kind)) + " " + Kernsel::gemvTypeTag(entry(t).type);
        auto add = [&](const std::string& figure, long stated, long built, const std::string& open) {
            p_.figures.push_back({name, figure, std::to_string(stated), std::to_string(built), open});
        };
        if (s.expectKernels) add("kernels", s.expectKernels->first, static_cast<long>(table.kernels.size()), "");
        if (s.expectRows) add("rows", s.expectRows->first, static_cast<long>(table.rows.size()), "");
        std::vector<long> named(table.kernels.size(), 0);
        long splitRows = 0;
        for (const GemvRow& r : table.rows) {
            ++named[static_cast<size_t>(r[3])];
            if (r[4] >= 2) ++splitRows;
        }
        for (const Composition& c : s.compositions) {
            long entries = 0, unused = 0;
            for (size_t i = 0; i < table.kernels.size(); ++i) {
                if (nameIndex(table.kernels[i].name) != c.name || table.kernels[i].params[4] != c.splitk) continue;
                ++entries;
                if (named[i] == 0) ++unused;
            }
            const std::string what = std::string(kNames[c.name].name) + " split-k " + std::to_string(c.splitk);
            add("entries " + what, c.entries, entries, "");
            if (c.unusedStated) add("unused " + what, c.unused, unused, "");
            if (c.rows >= 0) {
                long rows = 0;
                for (const GemvRow& r : table.rows)
                    if (nameIndex(table.kernels[static_cast<size_t>(r[3])].name) == c.name &&
                        table.kernels[static_cast<size_t>(r[3])].params[4] == c.splitk)
                        ++rows;
                add("rows " + what, c.rows, rows, "");
            }
        }
        if (s.options.everySplitCount) {
            std::set<int32_t> counts;
            for (const GemvRow& r : table.rows)
                if (r[4] >= 2) counts.insert(r[4]);
            add("distinct split counts", static_cast<long>(s.options.splitCounts.size()),
                static_cast<long>(counts.size()), "");
        }
        for (const auto& [count, rows] : s.options.splitHistogram) {
            long built = 0;
            for (const GemvRow& r : table.rows) built += r[4] == count ? 1 : 0;
            add("rows with split count " + std::to_string(count), rows, built, "");
        }
        std::optional<Key> leastRatio;
        long leastN = -1;
        for (const GemvRow& r : table.rows) {
            if (r[4] < 2) continue;
            const Key k{r[0], r[1], r[2]};
            if (!leastRatio || int64_t{k.N} * leastRatio->M < int64_t{leastRatio->N} * k.M) leastRatio = k;
            if (leastN < 0 || r[1] < leastN) leastN = r[1];
        }
        for (const Figure& f : s.figures) {
            if (f.what == Figure::leastSplitRatio) {
                const std::string stated = std::to_string(f.key.N) + "/" + std::to_string(f.key.M);
                const bool equal = leastRatio && int64_t{f.key.N} * leastRatio->M == int64_t{leastRatio->N} * f.key.M;
                p_.figures.push_back({name, "least N / M among split rows", stated,
                                      equal ? stated
                                      : leastRatio ? std::to_string(leastRatio->N) + "/" + std::to_string(leastRatio->M)
                                                   : "none",
                                      f.open});
                continue;
            }
            long built = -1;
            std::string what;
            switch (f.what) {
                case Figure::kernels: what = "kernels", built = static_cast<long>(table.kernels.size()); break;
                case Figure::rows: what = "rows", built = static_cast<long>(table.rows.size()); break;
                case Figure::splitRows: what = "split rows", built = splitRows; break;
                case Figure::leastSplitN: what = "least N among split rows", built = leastN; break;
                case Figure::unused:
                    what = "unused", built = static_cast<long>(std::count(named.begin(), named.end(), 0));
                    break;
                case Figure::index:
                    what = "kernel index of " + keyText(f.key);
                    for (const GemvRow& r : table.rows)
                        if (Key{r[0], r[1], r[2]} == f.key) built = r[3];
                    break;
                default: break;
            }
            add(what, f.stated, built, f.open);
        }
    }

    void makeListed(int kind, size_t t, const TypeData& s, GemvTable& table, std::vector<uint32_t>& lines) {
        for (const auto& [k, line] : s.kernels) table.kernels.push_back(k);
        for (const auto& [r, line] : s.rows) {
            if (r[3] < 0 || static_cast<size_t>(r[3]) >= table.kernels.size())
                failType(line, kind, t, "kernel " + std::to_string(r[3]) + " is not in the list");
            table.rows.push_back({r[0], r[1], r[2], r[3], r[4],
                                  throughput(t, {r[0], r[1], r[2]}, table.kernels[static_cast<size_t>(r[3])], r[4],
                                             p_.computeUnits)});
            lines.push_back(line);
        }
    }

    void makeKeyed(int kind, size_t t, TypeData& s, GemvTable& table, std::vector<uint32_t>& lines) {
        std::vector<KeyEntry>& keys = s.keys;
        if (s.order == Order::descending)
            std::stable_sort(keys.begin(), keys.end(), [](const KeyEntry& a, const KeyEntry& b) { return b.key < a.key; });
        else if (s.order == Order::byBase)
            std::stable_sort(keys.begin(), keys.end(), [](const KeyEntry& a, const KeyEntry& b) { return a.rank < b.rank; });
        std::vector<std::pair<Key, uint32_t>> sorted;
        sorted.reserve(keys.size());
        for (const KeyEntry& e : keys) sorted.emplace_back(e.key, e.line);
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 1; i < sorted.size(); ++i)
            if (sorted[i].first == sorted[i - 1].first)
                failType(std::max(sorted[i].second, sorted[i - 1].second), kind, t,
                         "key " + keyText(sorted[i].first) + " twice");
        auto present = [&](const Key& k) {
            return std::binary_search(sorted.begin(), sorted.end(), std::make_pair(k, 0u),
                                      [](const auto& a, const auto& b) { return a.first < b.first; });
        };
        for (const auto& [k, pin] : s.pins)
            if (!present(k)) failType(pin.line, kind, t, "pinned key " + keyText(k) + " is not in the type's keys");
        for (const Key& k : s.options.splitAt)
            if (!present(k) || k.batch != 1 || s.pins.count(k))
                failType(keys.empty() ? 0 : keys.front().line, kind, t,
                         "split-at key " + keyText(k) + " is not an unpinned batch-1 key of the type");

        std::vector<Key> rowKeys;
        std::vector<Choice> choices;
        std::vector<bool> pinned;
        for (const KeyEntry& e : keys) {
            const auto pin = s.pins.find(e.key);
            rowKeys.push_back(e.key);
            pinned.push_back(pin != s.pins.end());
            choices.push_back(pin != s.pins.end() ? Choice{pin->second.kernel, pin->second.split}
                                                  : choose(t, e.key, p_.computeUnits, s.options));
            lines.push_back(pin != s.pins.end() ? pin->second.line : e.line);
        }
        const bool splitsPlaced = fitSplitRowsByComposition(t, kind == 1, s.compositions, rowKeys, choices, pinned,
                                                            s.spares, p_.computeUnits, s.options);
        if (!splitsPlaced && s.options.splitRows >= 0)
            fitSplitRows(rowKeys, choices, pinned, s.options.splitRows, p_.computeUnits, s.options);
        else if (!splitsPlaced)
            for (size_t r = 0; r < rowKeys.size(); ++r)
                if (!pinned[r] && choices[r].split < 2 && std::count(s.options.splitAt.begin(), s.options.splitAt.end(), rowKeys[r]))
                    split(choices[r], rowKeys[r], p_.computeUnits, s.options);
        fitCompositionRows(t, kind == 1, s.compositions, rowKeys, choices, pinned, s.spares, splitsPlaced);
        if (!s.options.splitHistogram.empty())
            fitSplitHistogram(rowKeys, choices, pinned, s.options.splitHistogram, p_.computeUnits);
        if (s.options.everySplitCount)
            fitEverySplitCount(rowKeys, choices, pinned, s.options.splitCounts, p_.computeUnits);
        std::vector<std::pair<size_t, long>> stops;
        if (s.kernelOrder == KernelOrder::firstUse) {
            for (const Figure& f : s.figures) {
                if (f.what != Figure::index) continue;
                const auto row = std::find(rowKeys.begin(), rowKeys.end(), f.key);
                if (row != rowKeys.end()) stops.emplace_back(static_cast<size_t>(row - rowKeys.begin()), f.stated);
            }
            std::sort(stops.begin(), stops.end());
        }
        const std::vector<GemvKernel> unused =
            s.compositions.empty() ? std::vector<GemvKernel>{}
                                   : fitCompositions(t, kind == 1, s.compositions, rowKeys, choices, pinned, stops, s.spares);

        // The entries in the order rows first name them, then those no row names.
        std::vector<GemvKernel> firstUse;
        std::map<Code, size_t> seen;
        for (const Choice& c : choices)
            if (seen.emplace(codeOf(c.kernel), firstUse.size()).second) firstUse.push_back(c.kernel);
        table.kernels = firstUse;
        if (s.kernelOrder != KernelOrder::firstUse) table.kernels = statedOrder(s, rowKeys, choices, firstUse, unused);
        else table.kernels.insert(table.kernels.end(), unused.begin(), unused.end());
        std::map<Code, int32_t> index;
        for (size_t i = 0; i < table.kernels.size(); ++i) index[codeOf(table.kernels[i])] = static_cast<int32_t>(i);
        for (size_t r = 0; r < rowKeys.size(); ++r) {
            const Key& k = rowKeys[r];
            table.rows.push_back({k.M, k.N, k.batch, index.at(codeOf(choices[r].kernel)), choices[r].split,
                                  throughput(t, k, choices[r].kernel, choices[r].split, p_.computeUnits)});
        }
    }

    // A list that does not follow first use: the kernels of the rows the data
    // names by index stand at those indices; the other used entries fill the
    // free places, the names taking turns, and the unused ones stand last or
    // spread evenly among them.
    static std::vector<GemvKernel> statedOrder(const TypeData& s, const std::vector<Key>& keys,
                                               const std::vector<Choice>& choices,
                                               const std::vector<GemvKernel>& firstUse,
                                               const std::vector<GemvKernel>& unused) {
        const size_t total = firstUse.size() + unused.size();
        std::vector<std::optional<GemvKernel>> slots(total);
        std::map<Code, bool> placed;
        for (const Figure& f : s.figures) {
            if (f.what != Figure::index || f.stated < 0 || static_cast<size_t>(f.stated) >= total) continue;
            const auto row = std::find(keys.begin(), keys.end(), f.key);
            if (row == keys.end()) continue;
            const GemvKernel& k = choices[static_cast<size_t>(row - keys.begin())].kernel;
            if (slots[static_cast<size_t>(f.stated)] || placed.count(codeOf(k))) continue;
            slots[static_cast<size_t>(f.stated)] = k;
            placed[codeOf(k)] = true;
        }
        // The names take turns, each in the order its rows first name it.
        std::map<std::string, std::vector<GemvKernel>> byName;
        std::vector<std::string> names;
        for (const GemvKernel& k : firstUse) {
            if (placed.count(codeOf(k))) continue;
            if (!byName.count(k.name)) names.push_back(k.name);
            byName[k.name].push_back(k);
        }
        std::vector<GemvKernel> rest;
        for (size_t i = 0; rest.size() < firstUse.size() - placed.size(); ++i)
            for (const std::string& name : names)
                if (i < byName[name].size()) rest.push_back(byName[name][i]);
        const size_t free = total - placed.size();
        size_t takenUsed = 0, takenUnused = 0, place = 0;
        for (auto& slot : slots) {
            if (slot) continue;
            const bool spreadTurn = s.kernelOrder == KernelOrder::unusedSpread &&
                                    (takenUnused + 1) * free <= (place + 1) * unused.size();
            if (takenUnused < unused.size() && (takenUsed == rest.size() || spreadTurn)) slot = unused[takenUnused++];
            else slot = rest[takenUsed++];
            ++place;
        }
        std::vector<GemvKernel> list;
        for (const auto& slot : slots) list.push_back(*slot);
        return list;
    }

    void check(int kind, size_t t, const TypeData& s, const GemvTable& table, const std::vector<uint32_t>& lines) const {
        auto typeLine = [&]() -> uint32_t {
            if (!lines.empty()) return lines.front();
            if (!s.kernels.empty()) return s.kernels.front().second;
            return s.sameAs ? s.sameAs->second : 0;
        };
        for (size_t i = 0; i < table.kernels.size(); ++i) {
            const uint32_t line = s.listed ? s.kernels[i].second : typeLine();
            if (const std::string why = gemvKernelProblem(entry(t).type, table.kernels[i], kind == 1); !why.empty())
                failType(line, kind, t, "kernel " + std::to_string(i) + ": " + why);
            for (size_t j = 0; j < i; ++j)
                if (table.kernels[j] == table.kernels[i])
                    failType(line, kind, t, "kernels " + std::to_string(j) + " and " + std::to_string(i) + " are equal");
        }
        if (!table.kernels.empty() && table.rows.empty()) failType(typeLine(), kind, t, "kernels without rows");
        std::vector<bool> used(table.kernels.size(), false);
        std::vector<std::pair<Key, size_t>> keys;  // with the row's place
        keys.reserve(table.rows.size());
        int32_t nextNew = 0;
        bool firstUseOrder = true;
        for (size_t j = 0; j < table.rows.size(); ++j) {
            const GemvRow& r = table.rows[j];
            const Key k{r[0], r[1], r[2]};
            auto bad = [&](const std::string& why) { failType(lines[j], kind, t, "row " + keyText(k) + ": " + why); };
            keys.emplace_back(k, j);
            if (r[3] < 0 || static_cast<size_t>(r[3]) >= table.kernels.size()) bad("kernel index out of range");
            const GemvKernel& kernel = table.kernels[static_cast<size_t>(r[3])];
            if (!used[static_cast<size_t>(r[3])]) {
                if (r[3] != nextNew) firstUseOrder = false;
                ++nextNew;
            }
            used[static_cast<size_t>(r[3])] = true;
            if (k.M % kernel.params[2] != 0 || k.N % kernel.params[3] != 0)
                bad("M or N is not a multiple of the kernel's vector widths");
            if (kernel.params[4] == 0 && r[4] != 0) bad("a split count without a split-k kernel");
            if (kernel.params[4] == 2 && (r[4] < 2 || r[4] > 104 || k.batch != 1))
                bad("a split-k row needs batch 1 and a split count from 2 to 104");
            if (r[5] < 1) bad("no throughput");
        }
        std::sort(keys.begin(), keys.end());
        for (size_t i = 1; i < keys.size(); ++i)
            if (keys[i].first == keys[i - 1].first)
                failType(lines[keys[i].second], kind, t, "row " + keyText(keys[i].first) + ": key twice");
        if (kind == 0)
            for (size_t i = 0; i < used.size(); ++i)
                if (!used[i]) failType(s.listed ? s.kernels[i].second : typeLine(), kind, t,
                                       "kernel " + std::to_string(i) + " is named by no row");
        if (kind == 1 && s.kernelOrder == KernelOrder::firstUse && !firstUseOrder) failType(typeLine(), kind, t, "kernels are not in the order of first use");
        if (s.expectRows && static_cast<long>(table.rows.size()) != s.expectRows->first)
            failType(s.expectRows->second, kind, t,
                     std::to_string(table.rows.size()) + " rows, not " + std::to_string(s.expectRows->first));
        if (s.expectKernels && static_cast<long>(table.kernels.size()) != s.expectKernels->first)
            failType(s.expectKernels->second, kind, t,
                     std::to_string(table.kernels.size()) + " kernels, not " + std::to_string(s.expectKernels->first));
    }
};

}  // namespace

std::string gemvKernelProblem(KernselGemvProblemType_ type, const GemvKernel& k, bool gridPoints) {
    const auto rule = std::find_if(std::begin(kNames), std::end(kNames),
                                   [&](const NameRule& n) { return k.name == n.name; });
    if (rule == std::end(kNames)) return "unknown kernel name " + k.name;
    const size_t t = static_cast<size_t>(type);
    if (!carriesData(t) || rule->half != isHalf(t) || rule->transposed != isTransposed(t))
        return k.name + " does not serve " + Kernsel::gemvTypeTag(type);
    if (rule->gridOnly && !gridPoints) return k.name + " stands only in grid-point tables";
    const auto [block, tile, a, x, splitk, language] = k.params;
    const int32_t widest = rule->half ? 8 : 4;
    if (!powerOfTwo(a) || a > widest || a < rule->minAWidth || !powerOfTwo(x) || x > widest)
        return "vector widths " + std::to_string(a) + " and " + std::to_string(x) + " not admissible";
    if (!powerOfTwo(block) || block < rule->minBlock || block > rule->maxBlock)
        return "block size " + std::to_string(block) + " not admissible";
    if (rule->wave) {
        const bool plain = tile == block / 64 * a, narrow = rule->half && a >= 2 && tile == block / 64;
        if (!plain && !narrow) return "tile M " + std::to_string(tile) + " does not follow block size and A width";
    } else if (!powerOfTwo(tile) || tile < 8 || tile > 256 || tile > 64 * a || tile > block) {
        return "tile M " + std::to_string(tile) + " not admissible";
    }
    if (splitk != 0 && splitk != 2) return "split-k type " + std::to_string(splitk) + " (0 or 2)";
    if (language != 1) return "kernel language " + std::to_string(language) + " (1: built-in)";
    return "";
}

std::vector<GemvPlatform> buildGemvPlatforms(const std::string& dataDir, const std::vector<std::string>& platforms) {
    std::vector<GemvPlatform> done;
    for (const std::string& name : platforms) {
        Reader reader(done, readLines(dataDir + "/gemv_" + name + ".txt"));
        GemvPlatform p = reader.read();
        if (p.name != name) throw DataError("gemv_" + name + ".txt: platform " + p.name + " in the file of " + name);
        done.push_back(std::move(p));
    }
    return done;
}

std::vector<std::string> gemvReportLines(const std::vector<GemvPlatform>& platforms) {
    std::vector<std::string> lines;
    for (const GemvPlatform& p : platforms)
        for (const GemvFigure& f : p.figures)
            lines.push_back(p.name + " " + f.table + " " + f.figure + ": stated " + f.stated + ", built " + f.built + ", " +
                            (!f.open.empty() ? "open: " + f.open : f.stated == f.built ? "same" : "differs"));
    return lines;
}

void reportGemvFigures(const std::vector<GemvPlatform>& platforms, std::ostream& out) {
    for (const std::string& line : gemvReportLines(platforms)) out << line << '\n';
}

}  // namespace kt
