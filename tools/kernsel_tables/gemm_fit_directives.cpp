/*
 * Stores what the data states about a map's rows, keys and pins; generateMap later fits the rows
 * to it. A directive's maps are named on its own line, taken from the current "keys" targets, or
 * matched to those of a platform read before. Counts are stored with their line, which serves the
 * later error messages and, for row, flag and split counts, also switches the fitting step on.
 */
#include <algorithm>
#include <cmath>

#include "gemm_directives.h"

namespace kt::gemmgen {

void Reader::fittingDirective(const Line& l) {
    const std::vector<std::string>& w = l.words;
    const std::string& d = w[0];
    auto need = [&](size_t n) { needWords(l, n); };
    if (d == "figure") {
        need(4);
        StatedFigure f{l, w[1], w[2], static_cast<long>(toInt(l, w[3])), {}};
        if (w.size() > 4) {
            // "open" needs at least one word of reason after it, hence the refusal of exactly five
            // words.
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
            // A later line for the same map replaces the counts. rowTargets wants one count per
            // list entry, adding up to the map's rows.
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
        // Names are optional, but once given they must cover the built-in total: "builtin 7" goes
        // with a:3 b:4.
        if (!byName.empty() && named != toInt(l, w[7])) l.fail("kind-rows: the built-in names' rows add up to " + std::to_string(named));
        forNamedMaps(l, [&](GemmMap& m) {
            // Tile entries get the remainder in rowTargets: of 100 rows, full 30 and builtin 20
            // leave them 50. Counts from "kernel-rows" on the same map take precedence over these.
            m.fullRows = static_cast<long>(toInt(l, w[5]));
            m.builtinRows = static_cast<long>(toInt(l, w[7]));
            m.builtinNameRows = byName;
            m.kernelRowsAt = l;
        });
    } else if (d == "split-histogram") {
        // split-histogram <sb> <ops> <group> <count>:<rows> ...
        need(5);
        ensureGroup(w[3]);
        // Split count to number of rows: "2:10 4:5" asks for ten rows split in 2 and five split in
        // 4, pinned rows included.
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
            // Side 1 is the sb_0 map, the one compared with its sb_1 twin; the line therefore has
            // no beta word and its group is w[2].
            GemmMap& m = map(w[2], ops, 1);
            (d == "twin-solutions" ? m.twinSolutions : m.twinConfigs) = static_cast<long>(toInt(l, w[3]));
            m.twinSolutionsAt = l;
        }
    } else if (d == "ninth-range") {
        // ninth-range <sb> <ops> <group> <least> <most>
        if (w.size() != 6) l.fail("ninth-range <sb> <ops> <group> <least> <most>");
        ensureGroup(w[3]);
        const int32_t least = static_cast<int32_t>(toInt(l, w[4])), most = static_cast<int32_t>(toInt(l, w[5]));
        // The lower bound must be positive because generateMap scales the ninth value only where
        // ninthLeast is above 0.
        if (least < 1 || least > most) l.fail("ninth-range: a range of positive values expected");
        forNamedMaps(l, [&](GemmMap& m) {
            m.ninthLeast = least;
            m.ninthMost = most;
        });
    } else if (d == "swizzle-rows" || d == "direction-rows") {
        need(5);
        forNamedMaps(l, [&](GemmMap& m) {
            (d == "swizzle-rows" ? m.swizzleRows : m.directionRows) = static_cast<long>(toInt(l, w[4]));
            // Both flag counts share this line; fitFlagRows skips a count that is negative.
            m.flagRowsAt = l;
        });
    } else if (d == "keys-union") {
        // Every key of another platform's maps (its rules and its pinned
        // keys) also stands in this platform's map, after this one's own.
        need(2);
        const GemmPlatform* const base = readBefore(done, w[1]);
        if (!base) l.fail("platform " + w[1] + " is not read yet");
        for (const auto& [key, m] : base->maps) {
            // Looking a map up creates it, so a map can exist without ever having been given a
            // kernel list.
            if (!m.listed) continue;
            KeyRules& rules = map(std::get<0>(key), std::get<1>(key), std::get<2>(key)).keys;
            for (const GemmRow& r : m.rows) {
                const GemmKey k{r[0], r[1], r[2], r[3]};
                // Repeats do no harm, as generateMap adds a key once. Keys that a fill made to
                // reach the other map's row count are kept apart, since trimUnionKeys may drop
                // only those, and not if another platform also names them.
                rules.extra.push_back(k);
                (m.filledKeys.count(k) ? rules.unionCountBound : rules.unionNamed).insert(k);
            }
        }
    } else if (d == "lists-from" || d == "keys-from") {
        // The kernel lists, or the key rules, of a group are another platform's.
        need(3);
        forBaseMaps(l, w[1], w[2], [&](GemmMap& target, const GemmMap& m) {
            if (d == "keys-from") {
                // Replaces the whole rule set, so key rules given earlier for this map are lost.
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
        // sides treats "sb_1" and "sb_1-only" alike; the difference survives only in this last
        // flag. The three zeros are overwritten below.
        Pin pin{l, keyAt(l, 4), l.columns[1], 0, 0, 0, w[1].find("-only") == std::string::npos};
        const std::vector<std::string> values = splitWords(l.columns[2]);
        if (values.size() != 3) l.fail("swizzle, direction and split count expected");
        int32_t* out[] = {&pin.swizzle, &pin.direction, &pin.split};
        // -1 leaves the value to the rules: "* * 4" fixes the split count alone, while generateMap
        // settles swizzle and direction.
        for (size_t i = 0; i < 3; ++i)
            *out[i] = values[i] == "*" ? -1 : static_cast<int32_t>(toInt(l, values[i]));
        // The two lists run in parallel: pinMaps[i] names the map of pinOrder[i]. "both" adds the
        // same pin twice, once per beta variant.
        for (int s : sides(l, w[1])) {
            pinOrder.push_back(pin);
            pinMaps.emplace_back(w[3], ops.front(), s);
        }
    }
}

}  // namespace kt::gemmgen
