/*
 * Turns the lines of one platform's data file into a GemvData, one directive at a time in file
 * order. The first word of a line picks its handler, and what the line means depends on state left
 * by earlier ones: the current kind, the open block and the type that block belongs to. A type is
 * either listed, with its kernels and then its rows spelled out, or keyed, with keys gathered from
 * layers, points, pairs or an earlier platform. Stated figures and expectations are only recorded
 * here with their line numbers, not compared. Malformed input ends the read through a fail call
 * that names the line.
 */
#include "gemv_reader.h"

#include <algorithm>
#include <climits>

namespace kt::gemvgen {

// Anything but 0 reads as "grid-point", including the -1 that stands before the first "kind" line,
// so callers should have passed through kind() first.
const char* kindName(int kind) { return kind == 0 ? "local" : "grid-point"; }

namespace {

// Adds methods but no fields to GemvData. readGemvData relies on this when it moves only the base
// part out; a field added here would be lost.
class Reader : public GemvData {
public:
    using GemvData::GemvData;

    // Runs the directives strictly in file order, since later ones lean on the kind, sets,
    // lattices and keys of earlier ones. The platform name and compute units may stand anywhere,
    // so they are checked only at the end. An empty file gets its own message because there is no
    // front line to take the file name from.
    void read() {
        for (uint32_t i = 0; i < lines_.size(); ++i) directive(i);
        if (p_.name.empty() || p_.computeUnits < 1)
            throw DataError(lines_.empty() ? "empty data file" : lines_.front().file + ": no platform or compute units");
    }

private:
    // The result indexes KindData::types. fail() does not return, so the optional holds a value
    // when it is dereferenced.
    size_t typeOf(uint32_t line, const std::string& tag) const {
        const auto t = Kernsel::gemvTypeFromTag(tag);
        if (!t) fail(line, "unknown problem type " + tag);
        return static_cast<size_t>(*t);
    }

    // Accepts 1 to INT32_MAX, so sizes and batches read through here are never zero or negative.
    // The test is made on 64 bits, before the narrowing cast could wrap.
    int32_t value(uint32_t line, const std::string& text) const {
        const int64_t v = toInt(lines_[line], text);
        if (v < 1 || v > INT32_MAX) fail(line, "value out of range: " + text);
        return static_cast<int32_t>(v);
    }

    // Takes the three words from position first and ignores what follows them; a caller that wants
    // an exact length checks it itself.
    Key keyAt(uint32_t line, const std::vector<std::string>& w, size_t first) const {
        if (w.size() < first + 3) fail(line, "a key needs M, N and batch");
        return {value(line, w[first]), value(line, w[first + 1]), value(line, w[first + 2])};
    }

    // "M N batch / M N batch / ..."
    std::vector<Key> keyList(uint32_t line, const std::vector<std::string>& w, size_t first) const {
        std::vector<Key> keys;
        std::vector<std::string> one;
        // Runs one step past the last word so that the final key is closed without a trailing
        // slash. "8 64 1 / 16 64 1" gives two keys, while an empty list, a doubled slash or a
        // trailing one leaves a group of no words and fails.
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

    // Needs exactly a name and six numbers from position first to the end. The numbers may be zero
    // or negative as long as they fit 32 bits, and the name is not looked up in kNames here.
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

    // An empty column is an error rather than an empty list, so a directive cannot silently apply
    // to no type.
    std::vector<size_t> typeList(uint32_t line, const std::string& column) const {
        std::vector<size_t> types;
        for (const std::string& tag : splitWords(column)) types.push_back(typeOf(line, tag));
        if (types.empty()) fail(line, "no problem type named");
        return types;
    }

    // Marks a type as built from keys and refuses one that already has listed kernels. The
    // "kernels" and "rows" directives make the opposite check, so the listed and keyed flags
    // exclude each other whichever comes first.
    TypeData& keyed(uint32_t line, size_t t) {
        TypeData& s = kind(line).types[t];
        if (s.listed) failType(line, kind_, t, "keys for a type whose rows are listed");
        s.keyed = true;
        return s;
    }

    // Going through keyed() for each key means layers and points mark their types as keyed without
    // a "keys" line. Duplicates are not looked for here.
    void addKey(uint32_t line, size_t t, const Key& k, std::array<int64_t, 5> rank) {
        keyed(line, t).keys.push_back({k, line, rank});
    }

    // Dispatches one line, which must have at least one word. The words hold what stands before
    // the first bar, and columns[0] is that same part, so further columns start at index 1.
    void directive(uint32_t i) {
        const Line& l = lines_[i];
        const std::vector<std::string>& w = l.words;
        const std::string& d = w[0];
        auto need = [&](size_t n) {
            if (w.size() < n) l.fail("too few words for " + d);
        };
        // Lines that belong to an open block are handled first and return early, before the reset
        // of block_ further down would close their block.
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
            // Only the 32-bit range is tested. Whether the kernel index points into the type's
            // kernel list is not decided here.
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
        // Any directive that is not a row of a block closes the open block. A "k" line after, say,
        // an "option" line therefore fails instead of joining the earlier kernels.
        block_ = Block::none;
        if (d == "platform") {
            need(2);
            p_.name = w[1];
        } else if (d == "compute-units") {
            need(2);
            p_.computeUnits = value(i, w[1]);
        } else if (d == "kind") {
            need(2);
            // The number indexes kinds_ and the other per-kind arrays, and holds for all following
            // lines until the next "kind". In copyKeys, 0 selects the local tables and 1 the grid
            // ones.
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
            // A type that already has keys cannot also be listed; keyed() guards the other order.
            if (s.keyed) failType(i, kind_, t, "listed rows for a type with keys");
            if (d == "kernels") {
                if (s.listed) failType(i, kind_, t, "kernels listed twice");
                s.listed = true;
                block_ = Block::kernels;
            } else {
                // The "kernels" line sets listed, so rows can only come after it, and not again
                // once the type has rows.
                if (!s.listed || !s.rows.empty()) failType(i, kind_, t, "rows must follow the type's kernels, once");
                block_ = Block::rows;
            }
            blockType_ = t;
        } else if (d == "keys") {
            need(2);
            // blockType_ has to be set before copyKeys runs, since that picks the source table by
            // it. The directive may be repeated for a type: keys are appended to those already
            // there.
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
            // l.fail does not return; Order::data after the comma only gives that branch a value
            // of the right type.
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
                // value() refuses 0, so the default of 0, which means never, cannot be written in
                // the file.
                s.options.doubleBufferFrom = value(i, w[3]);
            } else if (w[2] == "split-max" && w.size() == 4) {
                s.options.splitMax = value(i, w[3]);
                // The lower bound matters to split(), which clamps to the range from 2 to
                // splitMax; a smaller maximum would turn the range round and break std::clamp's
                // precondition.
                if (s.options.splitMax < 2 || s.options.splitMax > 104) l.fail("split-max from 2 to 104");
            } else if (w[2] == "split-counts" && w.size() > 3) {
                s.options.splitCounts = sets_.expand(l, std::vector<std::string>(w.begin() + 3, w.end()));
                // split() walks these counts from the back and takes the first that is not above
                // its own, so they must ascend. With 2, 4 and 8 a computed count of 7 becomes 4.
                // Requiring 2 as the least means that the walk always finds one, since the
                // computed count is at least 2.
                std::sort(s.options.splitCounts.begin(), s.options.splitCounts.end());
                if (s.options.splitCounts.front() != 2 || s.options.splitCounts.back() > 104)
                    l.fail("split counts from 2 (the least) to 104");
            } else if (w[2] == "split-rows" && w.size() == 4) {
                s.options.splitRows = toInt(l, w[3]);
            } else if (w[2] == "split-least-n" && w.size() == 4) {
                s.options.splitLeastN = value(i, w[3]);
            } else if (w[2] == "split-at" && w.size() == 6) {
                // Repeated lines add further keys, unlike most options here, where a later line
                // replaces the earlier value.
                s.options.splitAt.push_back(keyAt(i, w, 3));
            } else if (w[2] == "narrow-wave" && w.size() == 4) {
                s.options.narrowWave = toInt(l, w[3]);
                s.options.narrowWaveLine = i;
            } else if (w[2] == "every-split-count" && w.size() == 3) {
                s.options.everySplitCount = true;
            } else if (w[2] == "split-histogram" && w.size() > 3) {
                for (size_t j = 3; j < w.size(); ++j) {
                    // "2:10 4:3" records 10 rows with split count 2 and 3 rows with split count 4.
                    // A count given again takes the later number, and zero rows may be stated.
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
            // The map keeps one pin per key, and emplace leaves an existing one untouched, so a
            // second pin for the key is reported instead of being dropped. A pin does not mark the
            // type as keyed.
            if (!s.pins.emplace(k, Pin{kernelAt(i, kw, 0), static_cast<int32_t>(split), i}).second)
                failType(i, kind_, t, "key " + keyText(k) + " pinned twice");
        } else if (d == "same") {
            need(3);
            const size_t to = typeOf(i, w[1]), from = typeOf(i, w[2]);
            TypeData& s = kind(i).types[to];
            // The target must have no listed kernels, no keys and no earlier copy at this point,
            // and cannot be its own source. Only the source's index and the line are stored; no
            // table data is copied here.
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

    // Takes the keys of the same kind and type from a platform already read, in the order of its
    // rows. The first three numbers of a row are M, N and batch; the kernel and split count are
    // left behind. The keys rank as points, so the growing sequence number keeps their table
    // order.
    void copyKeys(uint32_t line, TypeData& s, const std::string& platform) {
        const GemvPlatform* const from = readBefore(done_, platform);
        if (!from) fail(line, "keys from " + platform + ": that platform is not read before this one");
        const GemvTable& table = (kind_ == 0 ? from->local : from->grid)[blockType_];
        for (const GemvRow& r : table.rows) s.keys.push_back({{r[0], r[1], r[2]}, line, {2, 0, 0, 0, pointSeq_++}});
    }

    void keysLine(uint32_t i) {
        const Line& l = lines_[i];
        const std::vector<std::string>& w = l.words;
        TypeData& s = kind(i).types[blockType_];
        // Ranks compare element by element: a leading 0 is a lattice pair, 1 the N = 1 column and
        // 2 a point. Points differ only in pointSeq_, which grows over the whole file and so keeps
        // them in the order read.
        if (w[0] == "pair") {
            // pair a b [batch <values>]: (a, b, batch) and (b, a, batch)
            if (w.size() < 3 || (w.size() > 3 && w[3] != "batch") || w.size() == 4) l.fail("pair <a> <b> [batch <values>]");
            const int32_t a = value(i, w[1]), b = value(i, w[2]);
            const std::vector<int32_t> batches =
                w.size() > 4 ? sets_.expand(l, std::vector<std::string>(w.begin() + 4, w.end())) : std::vector<int32_t>{1};
            // "pair 3 5 batch 1 2" gives (3, 5, 1), (5, 3, 1), (3, 5, 2) and (5, 3, 2). Equal
            // sizes would mirror onto themselves, so they give one key per batch.
            for (int32_t batch : batches) {
                s.keys.push_back({{a, b, batch}, i, {2, 0, 0, 0, pointSeq_++}});
                if (a != b) s.keys.push_back({{b, a, batch}, i, {2, 0, 0, 0, pointSeq_++}});
            }
            return;
        }
        // For both "last" and "drop" a key must already be in the type, so these lines have to
        // follow the ones that add it. Keys from layers and points count as well as those of the
        // block.
        for (const Key& k : keyList(i, w, 1)) {
            const auto it = std::find_if(s.keys.begin(), s.keys.end(), [&](const KeyEntry& e) { return e.key == k; });
            if (it == s.keys.end()) failType(i, kind_, blockType_, "key " + keyText(k) + " is not in the type's keys");
            // The copy is taken before erase, which invalidates the iterator. "last" then appends
            // it with a fresh point rank, putting it at the end in data order and in rank order,
            // while the entry keeps the line that first gave it.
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
        // layerKeys goes as far as two below a base, so 3 is the least that still yields a size of
        // 1.
        for (const std::vector<int32_t>* bases : {&lattice.M, &lattice.N})
            for (int32_t b : *bases)
                if (b < 3) l.fail("a base value below 3 has no neighbours two below");
        // Names are unique within a kind; the other kind may use the same name for a different
        // lattice.
        if (!kind(i).lattices.emplace(l.words[1], std::move(lattice)).second) l.fail("lattice " + l.words[1] + " twice");
    }

    // The keys of one layer: five per base pair (b, c) outside the excluded
    // corner, and the N = 1 column of every M base value.
    static std::vector<std::pair<Key, std::array<int64_t, 5>>> layerKeys(const Lattice& lattice, int32_t batch,
                                                                      std::optional<std::pair<int32_t, int32_t>> without) {
        std::vector<std::pair<Key, std::array<int64_t, 5>>> keys;
        // For M base 8, N base 32 and batch 1 the pair gives (8, 32), (8, 31), (7, 32), (7, 31)
        // and (6, 30), and the column gives (8, 1), (7, 1) and (6, 1). Neighbouring bases such as
        // 8 and 9 produce some keys twice; they are not merged here.
        for (int32_t b : lattice.M) {
            for (int32_t c : lattice.N) {
                // Both sizes must reach their limits for a pair to be left out. The N = 1 keys of
                // that M base are still made, as they are added outside this loop.
                if (without && b >= without->first && c >= without->second) continue;
                const Key five[] = {{b, c, batch}, {b, c - 1, batch}, {b - 1, c, batch}, {b - 1, c - 1, batch},
                                    {b - 2, c - 2, batch}};
                // The N base comes before the M base in the rank, so rank order goes through all M
                // bases of one N base before the next N base.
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
        // The lattice has to be defined on an earlier line under the same kind.
        const Lattice& lattice = latticeNamed(i, l.words[1]);
        const int32_t batch = value(i, l.words[2]);
        std::optional<std::pair<int32_t, int32_t>> without;
        if (l.columns.size() == 3) {
            const std::vector<std::string> w = splitWords(l.columns[2]);
            if (w.size() != 3 || w[0] != "without") l.fail("without <M from> <N from>");
            without = {{value(i, w[1]), value(i, w[2])}};
        }
        const auto keys = layerKeys(lattice, batch, without);
        // Stores the number of keys one type receives, not the sum over the types named. The same
        // lattice and batch given again under this kind overwrites the number.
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
        // Batch is the outer loop: with batches 1 and 2, "4<>8 3,5" gives (4, 8, 1), (8, 4, 1),
        // (3, 5, 1) and then the same three with batch 2.
        for (int32_t batch : batches) {
            for (const std::string& item : splitWords(l.columns[1])) {
                const size_t both = item.find("<>"), one = item.find(',');
                // The two tests are equal when the item has neither separator or has both, and
                // either case is refused.
                if ((both == std::string::npos) == (one == std::string::npos)) l.fail("a point is a<>b or a,b: " + item);
                const size_t cut = both != std::string::npos ? both : one;
                const int32_t a = value(i, item.substr(0, cut));
                // Skips two characters for "<>" and one for a comma. What remains must be a single
                // positive number.
                const int32_t b = value(i, item.substr(cut + (both != std::string::npos ? 2 : 1)));
                addKey(i, t, {a, b, batch}, {2, 0, 0, 0, pointSeq_++});
                if (both != std::string::npos && a != b) addKey(i, t, {b, a, batch}, {2, 0, 0, 0, pointSeq_++});
            }
        }
    }

    void expectLine(uint32_t i) {
        const Line& l = lines_[i];
        const std::vector<std::string>& w = l.words;
        if (w.size() == 4 && (w[1] == "rows" || w[1] == "kernels")) {
            // Only notes the number with its line; a second expectation of the same sort for the
            // type replaces the first.
            TypeData& s = kind(i).types[typeOf(i, w[2])];
            (w[1] == "rows" ? s.expectRows : s.expectKernels) = {{static_cast<long>(toInt(l, w[3])), i}};
        } else if (w.size() == 7 && w[1] == "lattice" && w[3] == "M" && w[5] == "N") {
            // Called only for its check: without a preceding "kind" line kind_ is -1 and would
            // index before the start of the array.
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
            // The text is written N/M but a key holds M first, so "64/3" becomes M = 3, N = 64
            // with batch 1.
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
        // The word "open" alone is refused, so an open figure always carries a reason, and an
        // empty string in Figure::open means it was not marked open.
        if (w.size() < 2 || w[0] != "open") fail(i, "| open <reason>");
        std::string reason;
        for (size_t j = 1; j < w.size(); ++j) reason += (j > 1 ? " " : "") + w[j];
        return reason;
    }

    // compose <type> <name> <split-k type> <entries> [unused <n>] [| block|tile|a|x <values> ...]
    void composeLine(uint32_t i) {
        const Line& l = lines_[i];
        const std::vector<std::string>& w = l.words;
        // Five fixed words are followed by pairs of an option and its number, so the count must be
        // odd. That also ensures w[j + 1] exists in the loop below.
        if (w.size() < 5 || w.size() % 2 == 0)
            l.fail("compose <type> <name> <split-k type> <entries> [unused <n>] [rows <n>] [| <domain> ...]");
        const size_t t = typeOf(i, w[1]);
        Composition c{nameIndex(w[2]), static_cast<int32_t>(toInt(l, w[3])), toInt(l, w[4]), 0, false, {}, i};
        for (size_t j = 5; j < w.size(); j += 2) {
            if (w[j] == "unused") {
                c.unused = toInt(l, w[j + 1]);
                // Keeps a stated "unused 0" apart from leaving the option out, since both have the
                // value 0.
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
        // With unused at least 0, this also refuses a negative number of entries.
        if (c.unused < 0 || c.unused > c.entries) l.fail("unused entries out of range");
        // Column 0 is the composition itself. A domain named twice keeps the later values, and one
        // not named stays as it was initialised.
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
        // Name and split-k type together identify a composition within a type, so one kernel name
        // can appear twice, once with 0 and once with 2.
        for (const Composition& o : s.compositions)
            if (o.name == c.name && o.splitk == c.splitk) l.fail("composition given twice");
        s.compositions.push_back(c);
    }
};

}  // namespace

// The result keeps a reference to done, not a copy, so that vector must outlive the returned data.
// The lines are moved in and stay with the result, which lets later code still fail with the right
// line.
GemvData readGemvData(const std::vector<GemvPlatform>& done, std::vector<Line> lines) {
    Reader r(done, std::move(lines));
    r.read();
    // Moves the GemvData part out of the Reader, which has no state of its own to lose.
    return GemvData(std::move(r));
}


}  // namespace kt::gemvgen
