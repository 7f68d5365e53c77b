#include "gemm_tables.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <set>

#include "kernsel/gemm_catalogue.h"

namespace kt {

namespace {

const std::vector<std::string> kRealOps = {"nn", "nt", "tn", "tt"};
const std::vector<std::string> kComplexOps = {"nn", "nt", "nc", "tn", "tt", "tc", "cn", "ct", "cc"};

int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

bool isComplex(const std::string& triple) { return triple.find('c') != std::string::npos; }

// ------------------------------------------------------------------ choice rule

int64_t outputTiles(const KernelEntry& e, const GemmKey& k) {
    return ceilDiv(k.M, e.tileM()) * ceilDiv(k.N, e.tileN()) * k.batch;
}

// Time model of one launch: waves of output tiles, each streaming its A and B
// panels through K in tile-K steps.
double launchCost(const KernelEntry& e, const GemmKey& k, int32_t units) {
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
    if (!map.splitValues.empty()) {
        const auto byK = map.splitValues.find(k.K);
        if (byK == map.splitValues.end()) return 0;
        const auto byTiles = byK->second.find(static_cast<int32_t>(tiles));
        return byTiles == byK->second.end() ? 0 : byTiles->second;
    }
    const int64_t most = std::min<int64_t>({104, k.K / e.tileK(), map.splitMax});
    return static_cast<int32_t>(std::clamp<int64_t>(units / tiles, 2, most));
}

void settle(const GemmMap& map, GemmRow& row, int32_t units, bool keepSwizzle, bool keepDirection) {
    const KernelEntry& e = map.list[static_cast<size_t>(row[4])].kernel;
    const GemmKey k{row[0], row[1], row[2], row[3]};
    const int64_t tilesM = ceilDiv(k.M, e.tileM()), tilesN = ceilDiv(k.N, e.tileN());
    if (!keepDirection) row[6] = tilesN > tilesM ? 1 : 0;
    if (!keepSwizzle) {
        const int64_t along = row[6] == 0 ? tilesM : tilesN;
        row[5] = row[7] == 0 && outputTiles(e, k) >= 2 * int64_t{units} && along % 2 == 0 ? 1 : 0;
    }
    const double throughput =
        2.0 * double(k.M) * double(k.N) * double(k.K) * double(k.batch) / launchCost(e, k, units);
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
    for (int pass = 0; pass < 2 && best == SIZE_MAX; ++pass) {
        for (size_t i = 0; i < map.list.size(); ++i) {
            const KernelEntry& e = map.list[i].kernel;
            if (e.splitType() != 0 || excluded(map, i) || !fits(map, e, k)) continue;
            if (pass == 0 && !gridAllows(map, e, k)) continue;
            const double c = launchCost(e, k, units);
            if (best == SIZE_MAX || c < bestCost) best = i, bestCost = c;
        }
    }
    if (best == SIZE_MAX)
        throw DataError(where + ": no kernel fits (" + std::to_string(k.M) + ", " + std::to_string(k.N) + ", " +
                        std::to_string(k.batch) + ", " + std::to_string(k.K) + ")");
    GemmRow row{k.M, k.N, k.batch, k.K, static_cast<int32_t>(best), 0, 0, 0, 0};
    const KernelEntry& w = map.list[best].kernel;
    const bool splits = !map.pinnedSplitsOnly && !(map.gridTiles && map.keys.grid.count(k)) && k.batch == 1 && double(outputTiles(w, k)) < units / 2.0 && k.K >= 8 * int64_t{w.tileK()} &&
                        (!isQ200(map) || k.K >= largerK(map));
    if (splits) {
        size_t partner = SIZE_MAX;
        double partnerCost = 0;
        for (size_t i = 0; i < map.list.size(); ++i) {
            const KernelEntry& e = map.list[i].kernel;
            if (e.splitType() != 2 || excluded(map, i) || !fits(map, e, k) || k.K < 2 * int64_t{e.tileK()}) continue;
            if (e.configuration() == w.configuration()) {
                partner = i;
                break;
            }
            const double c = launchCost(e, k, units);
            if (partner == SIZE_MAX || c < partnerCost) partner = i, partnerCost = c;
        }
        if (partner != SIZE_MAX) {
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

// ------------------------------------------------------------------ reading

struct Reader {
    std::vector<GemmPlatform>& done;
    GemmPlatform p;
    ValueSets sets;
    // Current list block.
    std::vector<std::tuple<std::string, std::string, int>> block;  // maps the entries go to
    bool pairBlock = false;
    std::vector<std::pair<Line, std::array<long, 2>>> pending;      // list-pair rows and positions
    std::vector<std::pair<std::string, std::string>> keyTargets;    // (group, ops) of "keys"
    std::vector<int> keySides;                                      // beta variants of "keys"
    std::vector<Pin> pinOrder;                                      // (group, ops) pins in data order
    std::vector<std::tuple<std::string, std::string, int>> pinMaps;

    std::vector<std::string> opsOf(const Line& at, const std::string& group, const std::string& ops) const {
        const auto g = p.groups.find(group);
        if (g == p.groups.end()) at.fail("unknown group " + group);
        const std::vector<std::string>& all = isComplex(g->second.front()) ? kComplexOps : kRealOps;
        if (ops == "all") return all;
        if (std::find(all.begin(), all.end(), ops) == all.end()) at.fail("operations " + ops + " not in group " + group);
        return {ops};
    }

    static std::vector<int> sides(const Line& at, const std::string& sb) {
        if (sb == "both") return {0, 1};
        if (sb == "sb_1" || sb == "sb_1-only") return {0};
        if (sb == "sb_0" || sb == "sb_0-only") return {1};
        at.fail("beta variant " + sb + " (sb_1, sb_0 or both expected)");
    }

    // A type triple not named by a group is a group of its own.
    void ensureGroup(const std::string& name) {
        if (p.groups.count(name)) return;
        const auto all = catalogueTriples();
        if (std::find(all.begin(), all.end(), name) != all.end()) p.groups[name] = {name};
    }
    static std::vector<std::string> catalogueTriples() {
        std::vector<std::string> triples;
        for (const auto& t : Kernsel::kGemmCatalogue) {
            const std::string triple = Kernsel::gemmTypeTriple(t);
            if (std::find(triples.begin(), triples.end(), triple) == triples.end()) triples.push_back(triple);
        }
        return triples;
    }

    GemmMap& map(const std::string& group, const std::string& ops, int side) { return p.maps[{group, ops, side}]; }

    void endBlock() {
        if (pairBlock) {
            for (int side = 0; side < 2; ++side) {
                std::vector<const std::pair<Line, std::array<long, 2>>*> at;
                for (const auto& row : pending) {
                    const long pos = row.second[static_cast<size_t>(side)];
                    if (pos < 0) continue;
                    if (static_cast<size_t>(pos) >= at.size()) at.resize(static_cast<size_t>(pos) + 1, nullptr);
                    if (at[static_cast<size_t>(pos)]) row.first.fail("position " + std::to_string(pos) + " taken twice");
                    at[static_cast<size_t>(pos)] = &row;
                }
                for (size_t pos = 0; pos < at.size(); ++pos) {
                    if (!at[pos]) pending.front().first.fail("no entry at position " + std::to_string(pos));
                    addEntry(*at[pos], side);
                }
            }
        }
        pending.clear();
        block.clear();
        pairBlock = false;
    }

    void addEntry(const std::pair<Line, std::array<long, 2>>& row, int side) {
        const Line& l = row.first;
        const auto& [group, ops, unused] = block.front();
        (void)unused;
        const KernelEntry e = parseEntry(l, l.columns[0], static_cast<int>(toInt(l, l.columns[1])));
        for (const std::string& triple : p.groups[group]) checkEntry(l, e, triple, ops);
        checkLiteral(l, e, group, ops, side);
        GemmMap& m = map(group, ops, side);
        m.listed = true;
        m.list.push_back({e, l});
    }

    // A name given as printed must equal the one the form makes for its triple.
    void checkLiteral(const Line& l, const KernelEntry& e, const std::string& group, const std::string& ops,
                      int side) {
        if (e.literal.empty()) return;
        for (const std::string& triple : p.groups[group]) {
            if (e.literal.find("_q200_" + triple + "_sb_") == std::string::npos) continue;
            const bool useBeta = !pairBlock && side == 0;
            const std::string made = kernelName(e, triple, ops, useBeta);
            if (made != e.literal) l.fail("the form makes " + made + " where the data prints " + e.literal);
            return;
        }
        l.fail(e.literal + " names no type triple of group " + group);
    }

    void entryLine(const Line& l) {
        if (block.empty()) l.fail("kernel entry outside a list");
        if (pairBlock) {
            if (l.columns.size() != 4) l.fail("a list-pair row has four columns");
            auto pos = [&](const std::string& s) { return s == "-" ? -1L : static_cast<long>(toInt(l, s)); };
            pending.push_back({l, {pos(l.columns[2]), pos(l.columns[3])}});
        } else {
            if (l.columns.size() != 2) l.fail("a list row has two columns");
            const auto& [group, ops, side] = block.front();
            (void)group, (void)ops;
            addEntry({l, {0, 0}}, side);
        }
    }

    GemmKey keyAt(const Line& l, size_t first) const {
        if (l.words.size() < first + 4) l.fail("a key needs M, N, batch and K");
        auto v = [&](size_t i) {
            const int64_t x = toInt(l, l.words[first + i]);
            if (x < 1 || x > INT32_MAX) l.fail("key value out of range");
            return static_cast<int32_t>(x);
        };
        return {v(0), v(1), v(2), v(3)};
    }

    // Both beta variants of every named operation pair of a group.
    void forBothVariants(const Line& l, const std::string& group, const std::string& ops,
                         const std::function<void(GemmMap&, int)>& f) {
        ensureGroup(group);
        for (const std::string& o : opsOf(l, group, ops))
            for (int s = 0; s < 2; ++s) f(map(group, o, s), s);
    }

    // The maps a "<sb> <ops> <group> ..." directive names: the named beta
    // variants (w[1]) of the named operation pairs (w[2]) of a group (w[3]).
    void forNamedMaps(const Line& l, const std::function<void(GemmMap&)>& f) {
        const std::vector<std::string>& w = l.words;
        ensureGroup(w[3]);
        for (const std::string& ops : opsOf(l, w[3], w[2]))
            for (int side : sides(l, w[1])) f(map(w[3], ops, side));
    }

    void forKeyMaps(const Line& l, const std::function<void(GemmMap&)>& f) {
        if (keyTargets.empty()) l.fail("key rule without \"keys\"");
        for (const auto& [group, ops] : keyTargets)
            for (int side : keySides) f(map(group, ops, side));
    }

    // Calls f(this platform's map, the other platform's map) for each listed map
    // of a group on a platform read before this one.
    void forBaseMaps(const Line& l, const std::string& platform, const std::string& group,
                     const std::function<void(GemmMap&, const GemmMap&)>& f) {
        const auto base = std::find_if(done.begin(), done.end(), [&](const GemmPlatform& b) { return b.name == platform; });
        if (base == done.end()) l.fail("platform " + platform + " is not read yet");
        bool any = false;
        for (const auto& [key, m] : base->maps) {
            if (std::get<0>(key) != group || !m.listed) continue;
            f(map(group, std::get<1>(key), std::get<2>(key)), m);
            any = true;
        }
        if (!any) l.fail("platform " + platform + " has no maps of group " + group);
    }

    // "<word> <values...> <word> <values...>" with the given words.
    std::map<std::string, std::vector<int32_t>> fields(const Line& l, const std::vector<std::string>& names,
                                                       size_t first) const {
        std::map<std::string, std::vector<std::string>> items;
        std::string current;
        for (size_t i = first; i < l.words.size(); ++i) {
            if (std::find(names.begin(), names.end(), l.words[i]) != names.end()) current = l.words[i];
            else if (current.empty()) l.fail("value before a field name: " + l.words[i]);
            else items[current].push_back(l.words[i]);
        }
        std::map<std::string, std::vector<int32_t>> out;
        for (const auto& [name, list] : items) out[name] = sets.expand(l, list);
        return out;
    }

    void directive(const Line& l) {
        const std::vector<std::string>& w = l.words;
        const std::string& d = w[0];
        auto need = [&](size_t n) {
            if (w.size() < n) l.fail("too few words for " + d);
        };
        static const std::set<std::string> kDirectives = {
            "platform", "compute-units", "expect", "group", "set", "derive", "drop-builtins", "list-pair", "list",
            "every-entry-used", "expect-length", "add", "remove", "map-option", "split-values", "keys", "grid",
            "square", "extra", "point", "lead", "expect-keys", "expect-grid", "pin", "order", "keys-from", "lists-from", "keys-union", "kernel-rows", "kind-rows", "split-histogram", "ninth-range", "twin-solutions", "twin-configs", "fill", "fill-column", "fill-prefer", "swizzle-rows", "direction-rows", "figure"};
        if (!kDirectives.count(d)) return entryLine(l);
        if (d != "every-entry-used") endBlock();
        if (d == "platform") {
            need(2);
            p.name = w[1];
        } else if (d == "compute-units") {
            need(2);
            p.computeUnits = static_cast<int32_t>(toInt(l, w[1]));
        } else if (d == "expect") {
            need(3);
            const long n = static_cast<long>(toInt(l, w[2]));
            p.expectAt = l;
            if (w[1] == "kernels") p.expectKernels = n;
            else if (w[1] == "names") p.expectNames = n;
            else if (w[1] == "builtin-entries") p.expectBuiltinEntries = n;
            else if (w[1] == "builtin-names") p.expectBuiltinNames = n;
            else l.fail("unknown count " + w[1]);
        } else if (d == "group") {
            need(4);
            if (w[2] != "=") l.fail("group <name> = <triples>");
            const std::vector<std::string> members(w.begin() + 3, w.end());
            for (const std::string& t : members) {
                const auto all = catalogueTriples();
                if (std::find(all.begin(), all.end(), t) == all.end()) l.fail("unknown type triple " + t);
            }
            if (p.groups.count(w[1]) && p.groups[w[1]] != members) l.fail("group " + w[1] + " redefined");
            p.groups[w[1]] = members;
        } else if (d == "set") {
            need(4);
            if (w[2] != "=") l.fail("set <name> = <values>");
            sets.define(l, w[1], {w.begin() + 3, w.end()});
        } else if (d == "derive") {
            need(2);
            const auto base = std::find_if(done.begin(), done.end(), [&](const GemmPlatform& b) { return b.name == w[1]; });
            if (base == done.end()) l.fail("platform " + w[1] + " is not read yet");
            p.groups = base->groups;
            for (const auto& [key, m] : base->maps) {
                GemmMap& copy = p.maps[key];
                copy.list = m.list;
                copy.listed = m.listed;
                copy.keys = m.keys;
                copy.keys.expectKeys = -1;
                copy.keys.fill.reset();
            }
        } else if (d == "drop-builtins") {
            for (auto& [key, m] : p.maps)
                std::erase_if(m.list, [](const ListEntry& e) { return e.kernel.form == Form::builtin; });
        } else if (d == "list-pair" || d == "list") {
            const bool pair = d == "list-pair";
            need(pair ? 3 : 4);
            const std::string& group = w[pair ? 2 : 3];
            ensureGroup(group);
            const std::vector<std::string> ops = opsOf(l, group, w[1]);
            if (ops.size() != 1) l.fail("a list names one operation pair");
            pairBlock = pair;
            const std::vector<int> side = pair ? std::vector<int>{0, 1} : sides(l, w[2]);
            for (int s : side) {
                if (map(group, w[1], s).listed) l.fail("list given twice");
                block.emplace_back(group, w[1], s);
            }
        } else if (d == "every-entry-used") {
            if (block.empty()) l.fail("every-entry-used outside a list");
            for (const auto& [group, ops, side] : block) map(group, ops, side).everyEntryUsed = true;
            if (w.size() > 1) {
                if (w[1] != "except") l.fail("every-entry-used except <sb_x>:<position> ...");
                for (size_t i = 2; i < w.size(); ++i) {
                    const size_t colon = w[i].find(':');
                    if (colon == std::string::npos) l.fail("exception " + w[i] + " is not <sb_x>:<position>");
                    const int side = sides(l, w[i].substr(0, colon)).front();
                    for (const auto& [group, ops, s] : block)
                        if (s == side)
                            map(group, ops, s).unusedAllowed.push_back(
                                static_cast<size_t>(toInt(l, w[i].substr(colon + 1))));
                }
            }
        } else if (d == "expect-length") {
            need(5);
            forBothVariants(l, w[2], w[1], [&](GemmMap& m, int s) {
                m.expectLength = static_cast<long>(toInt(l, w[3 + static_cast<size_t>(s)]));
                m.expectLengthAt = l;
            });
        } else if (d == "add" || d == "remove") {
            need(5);
            if (l.columns.size() != 2) l.fail(d + " <sb> <ops> <group> <entry> | <split-k type>");
            ensureGroup(w[3]);
            // "add ... | <split> [@<position>] [unpicked]" puts the entry at that
            // position of the list; an unpicked entry is listed but chosen by no row.
            const std::vector<std::string> split = splitWords(l.columns[1]);
            long position = -1;
            bool unpicked = false;
            for (size_t i = 1; i < split.size(); ++i) {
                if (d == "add" && split[i] == "unpicked") unpicked = true;
                else if (d == "add" && split[i].size() > 1 && split[i][0] == '@')
                    position = static_cast<long>(toInt(l, split[i].substr(1)));
                else l.fail(d + " <sb> <ops> <group> <entry> | <split-k type>" +
                            (d == "add" ? " [@<position>] [unpicked]" : ""));
            }
            if (split.empty()) l.fail("split-k type missing");
            std::string text;
            for (size_t i = 4; i < w.size(); ++i) text += (text.empty() ? "" : " ") + w[i];
            const KernelEntry e = parseEntry(l, text, static_cast<int>(toInt(l, split[0])));
            for (const std::string& ops : opsOf(l, w[3], w[2])) {
                for (const std::string& triple : p.groups[w[3]]) checkEntry(l, e, triple, ops);
                for (int s : sides(l, w[1])) {
                    GemmMap& m = map(w[3], ops, s);
                    if (!m.listed) l.fail("no list to change");
                    const auto same = std::find_if(m.list.begin(), m.list.end(),
                                                   [&](const ListEntry& x) { return x.kernel.sameAs(e); });
                    if (d == "add" && same == m.list.end()) {
                        if (position > static_cast<long>(m.list.size())) l.fail("position beyond the list's end");
                        m.list.insert(position < 0 ? m.list.end() : m.list.begin() + position, {e, l, unpicked});
                    } else if (d == "add" && position >= 0 && same - m.list.begin() != position) {
                        l.fail("the entry stands at " + std::to_string(same - m.list.begin()) + " already");
                    }
                    if (d == "remove") {
                        if (same == m.list.end()) l.fail("nothing to remove");
                        m.list.erase(same);
                    }
                }
            }
        } else if (d == "map-option") {
            need(4);
            forBothVariants(l, w[1], w[2], [&](GemmMap& m, int) {
                if (w[3] == "tilek-divides-k") m.tileKDividesK = true;
                else if (w[3] == "grid-tiles") m.gridTiles = true;
                else if (w[3] == "pinned-splits-only") m.pinnedSplitsOnly = true;
                else if (w[3] == "split-max" && w.size() == 5) m.splitMax = static_cast<int32_t>(toInt(l, w[4]));
                else l.fail("unknown map option " + w[3]);
            });
        } else if (d == "split-values") {
            need(7);
            if (w[3] != "K") l.fail("split-values <ops> <group> K <k> T <tiles> <split> ...");
            const int32_t k = static_cast<int32_t>(toInt(l, w[4]));
            if ((w.size() - 5) % 3 != 0) l.fail("split-values: T <tiles> <split> triples expected");
            for (size_t i = 5; i + 2 < w.size(); i += 3) {
                if (w[i] != "T") l.fail("split-values: T <tiles> <split> triples expected");
                const std::vector<int32_t> tiles = sets.expand(l, {w[i + 1]});
                const int32_t split = static_cast<int32_t>(toInt(l, w[i + 2]));
                forBothVariants(l, w[2], w[1], [&](GemmMap& m, int) {
                    for (int32_t t : tiles) m.splitValues[k][t] = split;
                });
            }
        } else if (d == "keys") {
            need(4);
            ensureGroup(w[3]);
            keyTargets.clear();
            for (const std::string& ops : opsOf(l, w[3], w[2])) keyTargets.emplace_back(w[3], ops);
            keySides = sides(l, w[1]);
        } else if (d == "grid") {
            const auto f = fields(l, {"M", "N", "K", "batch"}, 1);
            if (!f.count("M") || !f.count("N") || !f.count("K")) l.fail("a grid needs M, N and K");
            const std::vector<int32_t> batches = f.count("batch") ? f.at("batch") : std::vector<int32_t>{1};
            forKeyMaps(l, [&](GemmMap& m) {
                for (int32_t M : f.at("M"))
                    for (int32_t N : f.at("N"))
                        for (int32_t b : batches)
                            for (int32_t K : f.at("K")) {
                                m.keys.main.push_back({M, N, b, K});
                                m.keys.grid.insert({M, N, b, K});
                                ++m.keys.gridCount;
                            }
                for (int32_t K : f.at("K")) m.keys.gridK.push_back(K);
            });
        } else if (d == "square") {
            const std::vector<int32_t> v = sets.expand(l, {w.begin() + 1, w.end()});
            forKeyMaps(l, [&](GemmMap& m) {
                for (int32_t s : v) m.keys.main.push_back({s, s, 1, s});
            });
        } else if (d == "extra") {
            const auto f = fields(l, {"M", "N", "K", "batch"}, 1);
            if (f.size() != 4) l.fail("extra needs batch, K, M and N");
            std::vector<GemmKey> keys;
            for (int32_t M : f.at("M"))
                for (int32_t N : f.at("N"))
                    for (int32_t b : f.at("batch"))
                        for (int32_t K : f.at("K")) keys.push_back({M, N, b, K});
            std::sort(keys.begin(), keys.end(), std::greater<>());
            forKeyMaps(l, [&](GemmMap& m) { m.keys.extra.insert(m.keys.extra.end(), keys.begin(), keys.end()); });
        } else if (d == "point") {
            const GemmKey k = keyAt(l, 1);
            forKeyMaps(l, [&](GemmMap& m) { m.keys.extra.push_back(k); });
        } else if (d == "lead") {
            std::vector<GemmKey> keys;
            std::vector<std::string> nums;
            for (size_t i = 1; i <= w.size(); ++i) {
                if (i == w.size() || w[i] == "/") {
                    if (nums.size() != 4) l.fail("lead keys are M N batch K separated by /");
                    Line one = l;
                    one.words = {"lead"};
                    one.words.insert(one.words.end(), nums.begin(), nums.end());
                    keys.push_back(keyAt(one, 1));
                    nums.clear();
                } else {
                    nums.push_back(w[i]);
                }
            }
            forKeyMaps(l, [&](GemmMap& m) { m.keys.lead.insert(m.keys.lead.end(), keys.begin(), keys.end()); });
        } else if (d == "fill") {
            // fill <rows> [batch1 <rows>] [batch <values>]
            need(2);
            KeyFill f;
            f.at = l;
            f.total = static_cast<long>(toInt(l, w[1]));
            const auto g = fields(l, {"batch1", "batch"}, 2);
            if (g.count("batch1")) {
                if (g.at("batch1").size() != 1) l.fail("batch1 takes one count");
                f.batch1 = g.at("batch1").front();
            }
            if (g.count("batch")) f.batches = g.at("batch");
            forKeyMaps(l, [&](GemmMap& m) { m.keys.fill = f; });
        } else if (d == "fill-prefer") {
            // fill-prefer <platform> [own <n>]: the fill takes that platform's keys of
            // the map first (all but n of the map's keys, where n is given)
            need(2);
            long own = -1;
            if (w.size() == 4 && w[2] == "own") own = static_cast<long>(toInt(l, w[3]));
            else if (w.size() != 2) l.fail("fill-prefer <platform> [own <n>]");
            const auto base = std::find_if(done.begin(), done.end(), [&](const GemmPlatform& b) { return b.name == w[1]; });
            if (base == done.end()) l.fail("platform " + w[1] + " is not read yet");
            for (const auto& [group, ops] : keyTargets)
                for (int side : keySides) {
                    GemmMap& m = map(group, ops, side);
                    if (!m.keys.fill) l.fail("fill-prefer before fill");
                    const auto other = base->maps.find({group, ops, side});
                    if (other == base->maps.end() || other->second.rows.empty()) l.fail(w[1] + " has no rows of this map");
                    m.keys.fill->prefer.clear();
                    m.keys.fill->own = own;
                    for (const GemmRow& r : other->second.rows) m.keys.fill->prefer.push_back({r[0], r[1], r[2], r[3]});
                }
        } else if (d == "fill-column") {
            // fill-column M|N|K (count <n> from <lo> to <hi> [within <values>] | values <values>)
            //             [top <value>:<rows> ...]
            need(4);
            ColumnFill c;
            c.given = true;
            size_t i = 2;
            if (w[i] == "count") {
                if (w.size() < 8 || w[4] != "from" || w[6] != "to") l.fail("fill-column <column> count <n> from <lo> to <hi>");
                c.distinct = static_cast<long>(toInt(l, w[3]));
                c.lo = static_cast<int32_t>(toInt(l, w[5]));
                c.hi = static_cast<int32_t>(toInt(l, w[7]));
                if (c.lo < 1 || c.lo > c.hi) l.fail("fill-column: an empty range");
                i = 8;
                if (i < w.size() && w[i] == "within") {
                    std::vector<std::string> items;
                    for (++i; i < w.size() && w[i] != "top"; ++i) items.push_back(w[i]);
                    c.within = sets.expand(l, items);
                    if (c.within.empty()) l.fail("fill-column: within no values");
                }
            } else if (w[i] == "values") {
                std::vector<std::string> items;
                for (++i; i < w.size() && w[i] != "top"; ++i) items.push_back(w[i]);
                c.values = sets.expand(l, items);
                if (c.values.empty()) l.fail("fill-column: no values");
            } else {
                l.fail("fill-column <column> count ... or values ...");
            }
            if (i < w.size()) {
                if (w[i] != "top") l.fail("fill-column: top <value>:<rows> ... expected after the values");
                for (++i; i < w.size(); ++i) {
                    const size_t colon = w[i].find(':');
                    if (colon == std::string::npos) l.fail("top entry " + w[i] + " is not <value>:<rows>");
                    c.top.emplace_back(static_cast<int32_t>(toInt(l, w[i].substr(0, colon))),
                                       static_cast<long>(toInt(l, w[i].substr(colon + 1))));
                }
            }
            forKeyMaps(l, [&](GemmMap& m) {
                if (!m.keys.fill) l.fail("fill-column before fill");
                if (w[1] == "M") m.keys.fill->M = c;
                else if (w[1] == "N") m.keys.fill->N = c;
                else if (w[1] == "K") m.keys.fill->K = c;
                else l.fail("fill-column names M, N or K");
            });
        } else if (d == "figure") {
            need(4);
            StatedFigure f{l, w[1], w[2], static_cast<long>(toInt(l, w[3])), {}};
            if (w.size() > 4) {
                if (w[4] != "open" || w.size() == 5) l.fail("figure <table> <figure> <value> [open <reason>]");
                for (size_t i = 5; i < w.size(); ++i) f.openReason += (i > 5 ? " " : "") + w[i];
            }
            p.figures.push_back(f);
        } else if (d == "order") {
            if (w.size() != 2 || w[1] != "descending") l.fail("order descending");
            forKeyMaps(l, [](GemmMap& m) { m.keys.descending = true; });
        } else if (d == "kernel-rows") {
            need(5);
            forNamedMaps(l, [&](GemmMap& m) {
                m.kernelRows.clear();
                for (size_t i = 4; i < w.size(); ++i) m.kernelRows.push_back(static_cast<long>(toInt(l, w[i])));
                m.kernelRowsAt = l;
            });
        } else if (d == "kind-rows") {
            // kind-rows <sb> <ops> <group> full <n> builtin <n> [<built-in name>:<n> ...]
            if (w.size() < 8 || w[4] != "full" || w[6] != "builtin")
                l.fail("kind-rows <sb> <ops> <group> full <n> builtin <n> [<name>:<n> ...]");
            ensureGroup(w[3]);
            std::map<std::string, long> byName;
            long named = 0;
            for (size_t i = 8; i < w.size(); ++i) {
                const size_t colon = w[i].rfind(':');
                if (colon == std::string::npos) l.fail("kind-rows: <name>:<rows> expected, not " + w[i]);
                named += byName[w[i].substr(0, colon)] = static_cast<long>(toInt(l, w[i].substr(colon + 1)));
            }
            if (!byName.empty() && named != toInt(l, w[7])) l.fail("kind-rows: the built-in names' rows add up to " + std::to_string(named));
            forNamedMaps(l, [&](GemmMap& m) {
                m.fullRows = static_cast<long>(toInt(l, w[5]));
                m.builtinRows = static_cast<long>(toInt(l, w[7]));
                m.builtinNameRows = byName;
                m.kernelRowsAt = l;
            });
        } else if (d == "split-histogram") {
            // split-histogram <sb> <ops> <group> <count>:<rows> ...
            need(5);
            ensureGroup(w[3]);
            std::map<int32_t, long> histogram;
            for (size_t i = 4; i < w.size(); ++i) {
                const size_t colon = w[i].find(':');
                if (colon == std::string::npos) l.fail("split-histogram: <count>:<rows> expected, not " + w[i]);
                histogram[static_cast<int32_t>(toInt(l, w[i].substr(0, colon)))] = static_cast<long>(toInt(l, w[i].substr(colon + 1)));
            }
            forNamedMaps(l, [&](GemmMap& m) {
                m.splitHistogram = histogram;
                m.splitHistogramAt = l;
            });
        } else if (d == "twin-solutions" || d == "twin-configs") {
            // twin-solutions|twin-configs <ops> <group> <n>: keys on which the sb_0 map
            // holds the sb_1 map's whole solution, or its kernel configuration
            if (w.size() != 4) l.fail(d + " <ops> <group> <keys>");
            ensureGroup(w[2]);
            for (const std::string& ops : opsOf(l, w[2], w[1])) {
                GemmMap& m = map(w[2], ops, 1);
                (d == "twin-solutions" ? m.twinSolutions : m.twinConfigs) = static_cast<long>(toInt(l, w[3]));
                m.twinSolutionsAt = l;
            }
        } else if (d == "ninth-range") {
            // ninth-range <sb> <ops> <group> <least> <most>
            if (w.size() != 6) l.fail("ninth-range <sb> <ops> <group> <least> <most>");
            ensureGroup(w[3]);
            const int32_t least = static_cast<int32_t>(toInt(l, w[4])), most = static_cast<int32_t>(toInt(l, w[5]));
            if (least < 1 || least > most) l.fail("ninth-range: a range of positive values expected");
            forNamedMaps(l, [&](GemmMap& m) {
                m.ninthLeast = least;
                m.ninthMost = most;
            });
        } else if (d == "swizzle-rows" || d == "direction-rows") {
            need(5);
            forNamedMaps(l, [&](GemmMap& m) {
                (d == "swizzle-rows" ? m.swizzleRows : m.directionRows) = static_cast<long>(toInt(l, w[4]));
                m.flagRowsAt = l;
            });
        } else if (d == "keys-union") {
            // Every key of another platform's maps (its rules and its pinned
            // keys) also stands in this platform's map, after this one's own.
            need(2);
            const auto base = std::find_if(done.begin(), done.end(), [&](const GemmPlatform& b) { return b.name == w[1]; });
            if (base == done.end()) l.fail("platform " + w[1] + " is not read yet");
            for (const auto& [key, m] : base->maps) {
                if (!m.listed) continue;
                KeyRules& rules = map(std::get<0>(key), std::get<1>(key), std::get<2>(key)).keys;
                for (const GemmRow& r : m.rows) {
                    const GemmKey k{r[0], r[1], r[2], r[3]};
                    rules.extra.push_back(k);
                    (m.filledKeys.count(k) ? rules.unionCountBound : rules.unionNamed).insert(k);
                }
            }
        } else if (d == "lists-from" || d == "keys-from") {
            // The kernel lists, or the key rules, of a group are another platform's.
            need(3);
            forBaseMaps(l, w[1], w[2], [&](GemmMap& target, const GemmMap& m) {
                if (d == "keys-from") {
                    target.keys = m.keys;
                    return;
                }
                target.list = m.list;
                target.listed = true;
            });
        } else if (d == "expect-keys" || d == "expect-grid") {
            need(2);
            const long n = static_cast<long>(toInt(l, w[1]));
            forKeyMaps(l, [&](GemmMap& m) {
                (d == "expect-keys" ? m.keys.expectKeys : m.keys.expectGrid) = n;
                m.keys.expectAt = l;
            });
        } else if (d == "pin") {
            need(8);
            if (l.columns.size() != 3) l.fail("pin <sb> <ops> <group> M N batch K | <kernel> | <swizzle> <direction> <split>");
            ensureGroup(w[3]);
            const std::vector<std::string> ops = opsOf(l, w[3], w[2]);
            if (ops.size() != 1) l.fail("a pin names one operation pair");
            Pin pin{l, keyAt(l, 4), l.columns[1], 0, 0, 0, w[1].find("-only") == std::string::npos};
            const std::vector<std::string> values = splitWords(l.columns[2]);
            if (values.size() != 3) l.fail("swizzle, direction and split count expected");
            int32_t* out[] = {&pin.swizzle, &pin.direction, &pin.split};
            for (size_t i = 0; i < 3; ++i)
                *out[i] = values[i] == "*" ? -1 : static_cast<int32_t>(toInt(l, values[i]));
            for (int s : sides(l, w[1])) {
                pinOrder.push_back(pin);
                pinMaps.emplace_back(w[3], ops.front(), s);
            }
        }
    }
};

// ------------------------------------------------------------------ generation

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

// Cost of a row: the launch cost, split rows with their tiles multiplied and
// their K divided by the split count.
double rowCost(const KernelEntry& e, const GemmKey& k, int32_t split, int32_t units) {
    if (split < 2) return launchCost(e, k, units);
    const int64_t stepK = ceilDiv(ceilDiv(k.K, split), e.tileK()) * e.tileK();
    double cost = double(ceilDiv(outputTiles(e, k) * split, units)) * double(e.tileM() + e.tileN()) * double(stepK);
    return e.language() == 1 ? cost * 1.5 : cost;
}

// The split count a row of `e` at `k` takes, 0 where `e` has no split-k, or -1
// where `e` cannot take the key.
int32_t moveSplit(const GemmMap& map, const KernelEntry& e, const GemmKey& k, int32_t units) {
    if (!fits(map, e, k) || !gridAllows(map, e, k)) return -1;
    if (e.splitType() == 0) return 0;
    if (k.batch != 1 || k.K < 2 * int64_t{e.tileK()} || isQ200(map)) return -1;
    if (map.gridTiles && map.keys.grid.count(k)) return -1;
    const int32_t split = splitCount(map, e, k, units);
    return split >= 2 ? split : -1;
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

void scaleNinth(GemmMap& map);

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

void checkMap(const GemmMap& map, const std::string& where) {
    std::vector<long> uses(map.list.size(), 0);
    for (const GemmRow& r : map.rows) {
        if (const std::string problem = rowProblem(map, r); !problem.empty())
            map.list.front().line.fail(where + ": " + problem);
        ++uses[static_cast<size_t>(r[4])];
    }
    if (map.everyEntryUsed)
        for (size_t i = 0; i < uses.size(); ++i)
            if ((uses[i] == 0) != excluded(map, i))
                map.list[i].line.fail(where + (uses[i] ? ": entry is used against the data" : ": entry is unused"));
    if (map.keys.expectKeys >= 0 && static_cast<long>(map.rows.size()) != map.keys.expectKeys)
        map.keys.expectAt->fail(where + ": " + std::to_string(map.rows.size()) + " keys, expected " +
                                std::to_string(map.keys.expectKeys));
    if (map.keys.expectGrid >= 0 && map.keys.gridCount != map.keys.expectGrid)
        map.keys.expectAt->fail(where + ": grid of " + std::to_string(map.keys.gridCount) + " keys, expected " +
                                std::to_string(map.keys.expectGrid));
    if (map.expectLength >= 0 && static_cast<long>(map.list.size()) != map.expectLength)
        map.expectLengthAt->fail(where + ": list of " + std::to_string(map.list.size()) + " entries, expected " +
                                 std::to_string(map.expectLength));
}

void generatePlatform(Reader& r) {
    GemmPlatform& p = r.p;
    if (p.name.empty() || p.computeUnits <= 0) throw DataError(p.name + ": platform name or compute units missing");
    // Pins belong to their own map; keys of pins without "-only" also enter the twin.
    for (size_t i = 0; i < r.pinOrder.size(); ++i) {
        const auto& [group, ops, side] = r.pinMaps[i];
        for (int s = 0; s < 2; ++s) {
            if (s != side && !r.pinOrder[i].twinKey) continue;
            GemmMap& m = p.maps[{group, ops, s}];
            if (s == side) m.ownPins.push_back(m.pins.size());
            m.pins.push_back(r.pinOrder[i]);
        }
    }
    for (auto& [key, m] : p.maps) {
        const auto& [group, ops, side] = key;
        const std::vector<std::string>& triples = p.groups.at(group);
        const std::string where = p.name + " gemm_" + triples.front() + "_" + ops + "_sb_" + (side == 0 ? "1" : "0") +
                                  (triples.size() > 1 ? " (and its group " + group + ")" : "");
        if (!m.listed) {
            if (!m.keys.main.empty() || !m.keys.extra.empty() || !m.pins.empty())
                throw DataError(where + ": keys without a kernel list");
            continue;
        }
        generateMap(m, m.pins, p.computeUnits, where);
        checkMap(m, where);
    }
    for (auto& [key, m] : p.maps) {
        const auto& [group, ops, side] = key;
        if (!m.twinSolutionsAt) continue;
        const std::string where = p.name + " gemm_" + group + "_" + ops;
        const GemmMap& twin = p.maps.at({group, ops, 0});
        if (m.twinConfigs >= 0) fitTwinConfigs(m, twin, p.groups.at(group).front(), ops, p.computeUnits, where);
        if (m.twinSolutions >= 0) fitTwinSolutions(m, twin, p.groups.at(group).front(), ops, where);
        checkMap(m, where);
    }
    // Twins share their keys in one order unless the data sets them apart.
    for (const auto& [key, m] : p.maps) {
        const auto& [group, ops, side] = key;
        if (side != 0 || !m.listed) continue;
        const GemmMap& twin = p.maps.at({group, ops, 1});
        bool apart = m.keys.lead != twin.keys.lead || m.keys.main != twin.keys.main || m.keys.extra != twin.keys.extra;
        apart = apart || (m.keys.fill ? m.keys.fill->total : -1) != (twin.keys.fill ? twin.keys.fill->total : -1);
        for (const Pin& pin : m.pins) apart = apart || !pin.twinKey;
        for (const Pin& pin : twin.pins) apart = apart || !pin.twinKey;
        if (apart) continue;
        bool same = m.rows.size() == twin.rows.size();
        for (size_t i = 0; same && i < m.rows.size(); ++i)
            same = std::equal(m.rows[i].begin(), m.rows[i].begin() + 4, twin.rows[i].begin());
        if (!same) throw DataError(p.name + " gemm_" + group + "_" + ops + ": the beta twins differ in their keys");
    }
    // Platform counts over the 116 types.
    long kernels = 0, builtins = 0;
    std::set<std::string> names, builtinNames;
    for (const auto& t : Kernsel::kGemmCatalogue) {
        const std::string triple = Kernsel::gemmTypeTriple(t);
        const std::string ops{Kernsel::operationLetter(t.transA), Kernsel::operationLetter(t.transB)};
        const GemmMap* m = p.find(triple, ops, t.useBeta);
        if (!m) continue;
        for (const ListEntry& e : m->list) {
            ++kernels;
            const std::string name = kernelName(e.kernel, triple, ops, t.useBeta);
            names.insert(name);
            if (e.kernel.form == Form::builtin) ++builtins, builtinNames.insert(name);
        }
    }
    auto expect = [&](long want, long have, const char* what) {
        if (want >= 0 && want != have)
            p.expectAt->fail(p.name + ": " + std::to_string(have) + " " + what + ", expected " + std::to_string(want));
    };
    expect(p.expectKernels, kernels, "kernel entries");
    expect(p.expectNames, static_cast<long>(names.size()), "distinct kernel names");
    expect(p.expectBuiltinEntries, builtins, "built-in kernel entries");
    expect(p.expectBuiltinNames, static_cast<long>(builtinNames.size()), "built-in kernel names");
}

}  // namespace

std::string GemmPlatform::groupOf(const std::string& triple) const {
    for (const auto& [name, members] : groups)
        if (std::find(members.begin(), members.end(), triple) != members.end()) return name;
    return triple;
}

const GemmMap* GemmPlatform::find(const std::string& triple, const std::string& ops, bool useBeta) const {
    const auto it = maps.find({groupOf(triple), ops, useBeta ? 0 : 1});
    return it == maps.end() || !it->second.listed ? nullptr : &it->second;
}

std::vector<GemmPlatform> buildGemmPlatforms(const std::string& dataDir, const std::vector<std::string>& platforms) {
    std::vector<GemmPlatform> done;
    for (const std::string& name : platforms) {
        Reader r{done, {}, {}, {}, false, {}, {}, {}, {}, {}};
        for (const Line& l : readLines(dataDir + "/gemm_" + name + ".txt")) r.directive(l);
        r.endBlock();
        if (r.p.name != name) throw DataError("gemm_" + name + ".txt: platform " + r.p.name + " declared");
        generatePlatform(r);
        done.push_back(std::move(r.p));
    }
    return done;
}

}  // namespace kt
