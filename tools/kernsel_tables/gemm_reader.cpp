/*
 * Turns the lines of a table data file into one platform's GEMM description, by a chain of
 * branches on the first word of each line. Lines accumulate in the Reader: p holds the platform
 * with its groups and maps, block holds the maps of the list being read, keyTargets and keySides
 * hold the maps chosen by the last keys line, and pins go into two parallel vectors. The order of
 * lines therefore matters: a list precedes its entries, keys precedes the key directives, and fill
 * precedes its refinements. Directives that borrow from another platform look it up among those
 * already read. Malformed input ends in l.fail with the offending line.
 */
#include "gemm_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "gemm_directives.h"

namespace kt::gemmgen {

// Handles one line: a first word outside the table makes it a kernel entry of the open list, a
// known word runs its branch, and words without a branch here go on to fittingDirective. Results
// are stored at once, so a later line sees what earlier ones left.
void Reader::directive(const Line& l) {
    const std::vector<std::string>& w = l.words;
    const std::string& d = w[0];
    auto need = [&](size_t n) { needWords(l, n); };
    // A new directive needs its name here as well as a branch. Without the name its line would be
    // parsed as a kernel entry; with the name but no branch it would pass through
    // fittingDirective, which has no final else, without any effect.
    static const std::set<std::string> kDirectives = {
        "platform", "compute-units", "expect", "group", "set", "derive", "drop-builtins", "list-pair", "list",
        "every-entry-used", "expect-length", "add", "remove", "map-option", "split-values", "keys", "grid",
        "square", "extra", "point", "lead", "expect-keys", "expect-grid", "pin", "order", "keys-from", "lists-from", "keys-union", "kernel-rows", "kind-rows", "split-histogram", "ninth-range", "twin-solutions", "twin-configs", "fill", "fill-column", "fill-prefer", "swizzle-rows", "direction-rows", "figure"};
    if (!kDirectives.count(d)) return entryLine(l);
    // A directive closes the open list. every-entry-used is the exception because it qualifies
    // that list and still needs the maps in block.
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
        // All four kinds of count share this one position, so it ends up at the last expect line
        // read.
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
        // Repeating a group with the same members in the same order is accepted; a different or
        // reordered member list fails.
        if (p.groups.count(w[1]) && p.groups[w[1]] != members) l.fail("group " + w[1] + " redefined");
        p.groups[w[1]] = members;
    } else if (d == "set") {
        need(4);
        if (w[2] != "=") l.fail("set <name> = <values>");
        sets.define(l, w[1], {w.begin() + 3, w.end()});
    } else if (d == "derive") {
        need(2);
        const GemmPlatform* const base = readBefore(done, w[1]);
        if (!base) l.fail("platform " + w[1] + " is not read yet");
        // Replaces all groups defined so far, so the platform's own group lines belong after
        // derive.
        p.groups = base->groups;
        for (const auto& [key, m] : base->maps) {
            // Just the list, its listed flag and the key rules are taken over. Options, row counts
            // and other expectations of the base map are not copied here.
            GemmMap& copy = p.maps[key];
            copy.list = m.list;
            copy.listed = m.listed;
            copy.keys = m.keys;
            // The base's key count and fill describe the base's own table, so they are reset and
            // this platform has to state its own; -1 stands for no stated count.
            copy.keys.expectKeys = -1;
            copy.keys.fill.reset();
        }
    } else if (d == "drop-builtins") {
        // Works on the lists as they stand at this line: built-in entries added further down stay
        // in.
        for (auto& [key, m] : p.maps)
            std::erase_if(m.list, [](const ListEntry& e) { return e.kernel.form == Form::builtin; });
    } else if (d == "list-pair" || d == "list") {
        // The two forms differ in word positions: "list-pair <ops> <group>" has the group at word
        // 2 and covers sides 0 and 1, while "list <ops> <sb> <group>" has it at word 3 and takes
        // its sides from word 2.
        const bool pair = d == "list-pair";
        need(pair ? 3 : 4);
        const std::string& group = w[pair ? 2 : 3];
        ensureGroup(group);
        const std::vector<std::string> ops = opsOf(l, group, w[1]);
        if (ops.size() != 1) l.fail("a list names one operation pair");
        pairBlock = pair;
        const std::vector<int> side = pair ? std::vector<int>{0, 1} : sides(l, w[2]);
        for (int s : side) {
            // Maps filled by derive or lists-from may already count as listed. Such a list can be
            // altered with add and remove but not given anew.
            if (map(group, w[1], s).listed) l.fail("list given twice");
            block.emplace_back(group, w[1], s);
        }
    } else if (d == "every-entry-used") {
        if (block.empty()) l.fail("every-entry-used outside a list");
        // Must run while block is still filled, before the next directive closes the list.
        for (const auto& [group, ops, side] : block) map(group, ops, side).everyEntryUsed = true;
        if (w.size() > 1) {
            if (w[1] != "except") l.fail("every-entry-used except <sb_x>:<position> ...");
            for (size_t i = 2; i < w.size(); ++i) {
                const size_t colon = w[i].find(':');
                if (colon == std::string::npos) l.fail("exception " + w[i] + " is not <sb_x>:<position>");
                // Only the first side the word stands for is used, and the exception is recorded
                // for just those maps of the block that lie on it.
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
            // The two lengths follow the group, one for each side: word 3 is for side 0 and word 4
            // for side 1.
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
        // -1 means no position was given, in which case a new entry goes to the end of the list.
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
        // The entry was split into words with the rest of the column, so it is joined again with
        // single spaces before parsing, as in "full 128x64 k64" from words 4 to 6.
        for (size_t i = 4; i < w.size(); ++i) text += (text.empty() ? "" : " ") + w[i];
        const KernelEntry e = parseEntry(l, text, static_cast<int>(toInt(l, split[0])));
        for (const std::string& ops : opsOf(l, w[3], w[2])) {
            // The entry is checked against each triple of the group before any list for these
            // operation letters changes, since one list serves all the group's triples.
            for (const std::string& triple : p.groups[w[3]]) checkEntry(l, e, triple, ops);
            for (int s : sides(l, w[1])) {
                GemmMap& m = map(w[3], ops, s);
                if (!m.listed) l.fail("no list to change");
                // Equality covers the split-k type too, so the same configuration with another
                // split type is a separate entry and is neither matched nor removed.
                const auto same = std::find_if(m.list.begin(), m.list.end(),
                                               [&](const ListEntry& x) { return x.kernel.sameAs(e); });
                // Adding an entry that is already present leaves the list unchanged. A position
                // then acts as a check: with the entry at index 3, "@3" passes and "@5" fails.
                if (d == "add" && same == m.list.end()) {
                    // Positions count from 0, and one equal to the list's size is allowed and
                    // appends: a list of 4 entries takes "@4" but not "@5".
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
        // The option word is compared inside the callback, for each map it is applied to.
        // split-max is recognised only with exactly one value after it; otherwise it ends as an
        // unknown option.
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
        // Words 5 onwards must form whole groups of three. "K 64 T 128 2 T 256 4" makes 11 words
        // in all, and 11 - 5 = 6 divides by 3.
        if ((w.size() - 5) % 3 != 0) l.fail("split-values: T <tiles> <split> triples expected");
        for (size_t i = 5; i + 2 < w.size(); i += 3) {
            if (w[i] != "T") l.fail("split-values: T <tiles> <split> triples expected");
            const std::vector<int32_t> tiles = sets.expand(l, {w[i + 1]});
            const int32_t split = static_cast<int32_t>(toInt(l, w[i + 2]));
            forBothVariants(l, w[2], w[1], [&](GemmMap& m, int) {
                // Every tile size the word expands to gets the same split for this K. A later line
                // for the same K and tile overwrites the earlier value.
                for (int32_t t : tiles) m.splitValues[k][t] = split;
            });
        }
    } else if (d == "keys") {
        need(4);
        ensureGroup(w[3]);
        // Each keys line replaces the previous selection instead of adding to it. The choice then
        // holds until the next keys line.
        keyTargets.clear();
        for (const std::string& ops : opsOf(l, w[3], w[2])) keyTargets.emplace_back(w[3], ops);
        keySides = sides(l, w[1]);
    } else if (d == "grid") {
        const auto f = fields(l, {"M", "N", "K", "batch"}, 1);
        if (!f.count("M") || !f.count("N") || !f.count("K")) l.fail("a grid needs M, N and K");
        // Without a batch field the grid is built for batch 1 alone.
        const std::vector<int32_t> batches = f.count("batch") ? f.at("batch") : std::vector<int32_t>{1};
        forKeyMaps(l, [&](GemmMap& m) {
            // K varies fastest, then batch, N and M, and the keys are appended in that order. M 8
            // 16, N 8, K 4 32 gives (8,8,1,4), (8,8,1,32), (16,8,1,4), (16,8,1,32).
            for (int32_t M : f.at("M"))
                for (int32_t N : f.at("N"))
                    for (int32_t b : batches)
                        for (int32_t K : f.at("K")) {
                            m.keys.main.push_back({M, N, b, K});
                            m.keys.grid.insert({M, N, b, K});
                            // Counts generated combinations, so a key produced twice is counted
                            // twice.
                            ++m.keys.gridCount;
                        }
            for (int32_t K : f.at("K")) m.keys.gridK.push_back(K);
        });
    } else if (d == "square") {
        const std::vector<int32_t> v = sets.expand(l, {w.begin() + 1, w.end()});
        forKeyMaps(l, [&](GemmMap& m) {
            // One value sets M, N and K with batch 1: 64 becomes the key (64,64,1,64). Unlike
            // grid, these keys do not enter the grid set or its count.
            for (int32_t s : v) m.keys.main.push_back({s, s, 1, s});
        });
    } else if (d == "extra") {
        const auto f = fields(l, {"M", "N", "K", "batch"}, 1);
        // All four fields are required here; batch has no default as it does for grid.
        if (f.size() != 4) l.fail("extra needs batch, K, M and N");
        std::vector<GemmKey> keys;
        for (int32_t M : f.at("M"))
            for (int32_t N : f.at("N"))
                for (int32_t b : f.at("batch"))
                    for (int32_t K : f.at("K")) keys.push_back({M, N, b, K});
        // Sorts this line's keys in descending order before they are appended. Keys from earlier
        // extra or point lines keep their places in front.
        std::sort(keys.begin(), keys.end(), std::greater<>());
        forKeyMaps(l, [&](GemmMap& m) { m.keys.extra.insert(m.keys.extra.end(), keys.begin(), keys.end()); });
    } else if (d == "point") {
        const GemmKey k = keyAt(l, 1);
        forKeyMaps(l, [&](GemmMap& m) { m.keys.extra.push_back(k); });
    } else if (d == "lead") {
        std::vector<GemmKey> keys;
        std::vector<std::string> nums;
        // Runs one step past the last word so that the final key is completed without a closing
        // slash. In "lead 1 2 1 4 / 8 8 1 8" the keys are completed at index 5 and at index 10,
        // the end. A trailing slash fails, because an empty group follows it.
        for (size_t i = 1; i <= w.size(); ++i) {
            if (i == w.size() || w[i] == "/") {
                if (nums.size() != 4) l.fail("lead keys are M N batch K separated by /");
                // keyAt reads from a line, so each group of four is put into a copy that keeps the
                // original's position for error messages. The first word just fills slot 0, as
                // reading starts at 1.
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
        // Assigns a fresh KeyFill, which discards preferences and column rules set by an earlier
        // fill. fill-prefer and fill-column therefore have to follow the fill they refine.
        forKeyMaps(l, [&](GemmMap& m) { m.keys.fill = f; });
    } else if (d == "fill-prefer") {
        // fill-prefer <platform> [own <n>]: the fill takes that platform's keys of
        // the map first (all but n of the map's keys, where n is given)
        need(2);
        // -1 records that no own count was given.
        long own = -1;
        if (w.size() == 4 && w[2] == "own") own = static_cast<long>(toInt(l, w[3]));
        else if (w.size() != 2) l.fail("fill-prefer <platform> [own <n>]");
        const GemmPlatform* const base = readBefore(done, w[1]);
        if (!base) l.fail("platform " + w[1] + " is not read yet");
        // Loops over the selection itself because the group, operation and side are needed to look
        // up the matching map of the other platform.
        for (const auto& [group, ops] : keyTargets)
            for (int side : keySides) {
                GemmMap& m = map(group, ops, side);
                if (!m.keys.fill) l.fail("fill-prefer before fill");
                const auto other = base->maps.find({group, ops, side});
                // The preferred keys come from finished rows, so the other platform must have rows
                // for this very map, not merely rules for it.
                if (other == base->maps.end() || other->second.rows.empty()) l.fail(w[1] + " has no rows of this map");
                m.keys.fill->prefer.clear();
                m.keys.fill->own = own;
                // The first four values of a row are its key: M, N, batch and K. The solution
                // columns after them are not taken over.
                for (const GemmRow& r : other->second.rows) m.keys.fill->prefer.push_back({r[0], r[1], r[2], r[3]});
            }
    } else if (d == "fill-column") {
        // fill-column M|N|K (count <n> from <lo> to <hi> [within <values>] | values <values>)
        //             [top <value>:<rows> ...]
        need(4);
        ColumnFill c;
        // Marks the column as constrained, to tell it from one that no fill-column line mentioned.
        c.given = true;
        size_t i = 2;
        if (w[i] == "count") {
            if (w.size() < 8 || w[4] != "from" || w[6] != "to") l.fail("fill-column <column> count <n> from <lo> to <hi>");
            c.distinct = static_cast<long>(toInt(l, w[3]));
            c.lo = static_cast<int32_t>(toInt(l, w[5]));
            c.hi = static_cast<int32_t>(toInt(l, w[7]));
            // Both ends belong to the range, so equal bounds are valid and leave a single value.
            if (c.lo < 1 || c.lo > c.hi) l.fail("fill-column: an empty range");
            i = 8;
            if (i < w.size() && w[i] == "within") {
                std::vector<std::string> items;
                // Collects values up to the word "top" or the end of the line and leaves i there,
                // where the parsing of the top entries picks up.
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
        // The parsed rule is copied into the fill of each selected map, replacing what an earlier
        // line gave for the same column.
        forKeyMaps(l, [&](GemmMap& m) {
            if (!m.keys.fill) l.fail("fill-column before fill");
            if (w[1] == "M") m.keys.fill->M = c;
            else if (w[1] == "N") m.keys.fill->N = c;
            else if (w[1] == "K") m.keys.fill->K = c;
            else l.fail("fill-column names M, N or K");
        });
    } else {
        fittingDirective(l);
    }
}

// Takes the directives left over by directive(): stated figures and expected counts, pins, key
// order, and lists or keys borrowed from other platforms. It relies on its caller having checked
// the first word.
void Reader::fittingDirective(const Line& l) {
    const std::vector<std::string>& w = l.words;
    const std::string& d = w[0];
    auto need = [&](size_t n) { needWords(l, n); };
    if (d == "figure") {
        need(4);
        StatedFigure f{l, w[1], w[2], static_cast<long>(toInt(l, w[3])), {}};
        if (w.size() > 4) {
            // The word "open" must be followed by a reason of at least one word; the remaining
            // words are joined by spaces into openReason.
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
            // A second kernel-rows line for a map replaces the counts instead of extending them.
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
            // Splits at the last colon, so a built-in name may itself contain colons.
            const size_t colon = w[i].rfind(':');
            if (colon == std::string::npos) l.fail("kind-rows: <name>:<rows> expected, not " + w[i]);
            // Stores the count under the name and adds it to the running sum in one statement.
            named += byName[w[i].substr(0, colon)] = static_cast<long>(toInt(l, w[i].substr(colon + 1)));
        }
        // The named counts must account for all built-in rows: "builtin 7 a:3 b:4" passes,
        // "builtin 7 a:3" fails. With no names given, the total stands unchecked.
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
            // A split count that appears twice on the line keeps its last number of rows.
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
            // The figure concerns a pair of maps but is stored once, on the side 1 map.
            GemmMap& m = map(w[2], ops, 1);
            (d == "twin-solutions" ? m.twinSolutions : m.twinConfigs) = static_cast<long>(toInt(l, w[3]));
            m.twinSolutionsAt = l;
        }
    } else if (d == "ninth-range") {
        // ninth-range <sb> <ops> <group> <least> <most>
        if (w.size() != 6) l.fail("ninth-range <sb> <ops> <group> <least> <most>");
        ensureGroup(w[3]);
        const int32_t least = static_cast<int32_t>(toInt(l, w[4])), most = static_cast<int32_t>(toInt(l, w[5]));
        // Rejects zero, negative and reversed bounds before any map is touched; equal bounds are
        // allowed.
        if (least < 1 || least > most) l.fail("ninth-range: a range of positive values expected");
        forNamedMaps(l, [&](GemmMap& m) {
            m.ninthLeast = least;
            m.ninthMost = most;
        });
    } else if (d == "swizzle-rows" || d == "direction-rows") {
        need(5);
        forNamedMaps(l, [&](GemmMap& m) {
            (d == "swizzle-rows" ? m.swizzleRows : m.directionRows) = static_cast<long>(toInt(l, w[4]));
            // Both directives share this position, so it points to whichever came last for the
            // map.
            m.flagRowsAt = l;
        });
    } else if (d == "keys-union") {
        // Every key of another platform's maps (its rules and its pinned
        // keys) also stands in this platform's map, after this one's own.
        need(2);
        const GemmPlatform* const base = readBefore(done, w[1]);
        if (!base) l.fail("platform " + w[1] + " is not read yet");
        for (const auto& [key, m] : base->maps) {
            // Maps without a kernel list in the other platform contribute no keys.
            if (!m.listed) continue;
            KeyRules& rules = map(std::get<0>(key), std::get<1>(key), std::get<2>(key)).keys;
            for (const GemmRow& r : m.rows) {
                const GemmKey k{r[0], r[1], r[2], r[3]};
                // Every row's key is appended to extra. It is also sorted into one of two sets,
                // which keep keys that came from the other platform's fill apart from its
                // remaining ones.
                rules.extra.push_back(k);
                (m.filledKeys.count(k) ? rules.unionCountBound : rules.unionNamed).insert(k);
            }
        }
    } else if (d == "lists-from" || d == "keys-from") {
        // The kernel lists, or the key rules, of a group are another platform's.
        need(3);
        forBaseMaps(l, w[1], w[2], [&](GemmMap& target, const GemmMap& m) {
            if (d == "keys-from") {
                // Copies the rules whole, including the fill and expected counts that derive
                // resets. Key directives for this group must come afterwards or they are
                // overwritten.
                target.keys = m.keys;
                return;
            }
            target.list = m.list;
            // Marks the map as listed so that add and remove accept it, and a later list directive
            // for it fails.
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
        // The last member is true unless the side word contains "-only". The kernel is kept as
        // text from the second column and is not parsed at this point.
        Pin pin{l, keyAt(l, 4), l.columns[1], 0, 0, 0, w[1].find("-only") == std::string::npos};
        const std::vector<std::string> values = splitWords(l.columns[2]);
        if (values.size() != 3) l.fail("swizzle, direction and split count expected");
        // The order of these pointers must match the order in the third column. "* 0 4" yields
        // swizzle -1, direction 0 and split 4, with -1 standing for a value left open.
        int32_t* out[] = {&pin.swizzle, &pin.direction, &pin.split};
        for (size_t i = 0; i < 3; ++i)
            *out[i] = values[i] == "*" ? -1 : static_cast<int32_t>(toInt(l, values[i]));
        for (int s : sides(l, w[1])) {
            // Both vectors grow together, so index i in pinMaps names the map of pin i. A pin
            // written for two sides is stored twice, once for each.
            pinOrder.push_back(pin);
            pinMaps.emplace_back(w[3], ops.front(), s);
        }
    }
}

// Reads one data file from start to end into a new Reader and moves the results out. `done`
// supplies the platforms that this file may refer to, so they must have been read earlier.
GemmData readGemmData(const std::vector<GemmPlatform>& done, const std::string& path) {
    Reader r{done, {}, {}, {}, false, {}, {}, {}, {}, {}};
    for (const Line& l : readLines(path)) r.directive(l);
    // A list at the end of the file has no following directive to close it, so it is closed here
    // before the results are taken.
    r.endBlock();
    return {std::move(r.p), std::move(r.pinOrder), std::move(r.pinMaps)};
}

}  // namespace kt::gemmgen
