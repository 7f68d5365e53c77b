// The reader of a GEMM data file while it reads: the platform so far, the
// current list block, the targets of key directives and the pins in data
// order, with the helpers its directives share. Only the reader's unit
// includes it.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "gemm_rules.h"
#include "gemm_tables.h"
#include "kernsel/gemm_catalogue.h"

namespace kt::gemmgen {

struct Reader {
    const std::vector<GemmPlatform>& done;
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
        const GemmPlatform* const base = readBefore(done, platform);
        if (!base) l.fail("platform " + platform + " is not read yet");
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


    // At least n words on the line of a directive.
    static void needWords(const Line& l, size_t n) {
        if (l.words.size() < n) l.fail("too few words for " + l.words[0]);
    }

    void directive(const Line& l);
    // The directives of a map's row fitting and of stated figures.
    void fittingDirective(const Line& l);
};

}  // namespace kt::gemmgen
