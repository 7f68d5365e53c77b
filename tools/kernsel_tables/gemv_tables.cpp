/*
 * Turns the data read for a platform into finished GEMV tables, one per problem type for tuned
 * sizes and for grid points. A table is either copied from listed kernels and rows, generated from
 * keys by a choice rule with later fitting steps, or taken over from another type. Control runs
 * from buildGemvPlatforms through the reader into the builder, which makes every table of a kind
 * before it checks them and then records stated against built figures. Broken rules stop the build
 * with an error tied to a data line, while the recorded figures end up as text lines in the
 * report. Platforms are built in the order given, because each read sees the platforms already
 * done.
 */
#include "gemv_tables.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>

#include "gemv_reader.h"
#include "gemv_rules.h"

namespace kt {

namespace gemvgen {

namespace {

// Takes over the parsed data as its own base object and completes p_ in place. The fitting and
// sorting steps also change the parsed type data, so one Builder serves one call of make().
class Builder : public GemvData {
public:
    explicit Builder(GemvData data) : GemvData(std::move(data)) {}

    GemvPlatform make() {
        for (int kind = 0; kind < 2; ++kind) finish(kind);
        return p_;
    }

private:
    // Works in passes over the types: build the tables with their own data, fill the copies, check
    // all, then record figures. The order matters, since copies need finished sources and
    // figures() indexes kernels by row without a range test of its own, relying on check().
    void finish(int kind) {
        KindData& given = kinds_[kind];
        GemvSet& set = kind == 0 ? p_.local : p_.grid;
        // The stated lattice and layer sizes are compared before any table is made, so a
        // miscounted input is reported at its own line rather than as a later row or key error.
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
        // Holds, for each type, the data line behind each row, parallel to the table's rows.
        // check() uses it to name the line of a faulty row, so whatever adds a row must add a line
        // too.
        std::vector<std::vector<uint32_t>> rowLines(kTypes);
        for (size_t t = 0; t < kTypes; ++t) {
            TypeData& s = given.types[t];
            if (s.sameAs) continue;
            // A type outside those that carry data may have no list, keys or pins. The line
            // reported is the first kernel, or the first row where no kernel is listed, or else
            // the first key or pin.
            if ((s.listed || s.keyed || !s.pins.empty()) && !carriesData(t))
                failType(s.listed ? s.kernels.empty() ? s.rows.front().second : s.kernels.front().second
                                  : s.keyed ? s.keys.front().line : s.pins.begin()->second.line,
                         kind, t, "this type has no tables");
            if (s.listed) makeListed(kind, t, s, set[t], rowLines[t]);
            else if (s.keyed) makeKeyed(kind, t, s, set[t], rowLines[t]);
            else if (!s.pins.empty()) failType(s.pins.begin()->second.line, kind, t, "pins for a type without keys");
            // Negative means the data states no count. The fit runs before the copying pass, so a
            // type that copies this one receives the adjusted kernel list.
            if (s.options.narrowWave >= 0) fitNarrowWave(kind, t, s, set[t]);
        }
        // Copies wait for a second loop because the source may come later in the enumeration than
        // the type that copies it.
        for (size_t t = 0; t < kTypes; ++t) {
            const TypeData& s = given.types[t];
            if (!s.sameAs) continue;
            const auto [from, line] = *s.sameAs;
            // With chains refused, each source was completed by the first loop and the order of
            // copies does not matter. A type that names itself is caught here as well.
            if (given.types[from].sameAs) failType(line, kind, t, "a copy of a copy");
            // Kernel names are admitted by precision and transposition, so a list can only be
            // shared between types that agree in both.
            if (isHalf(t) != isHalf(from) || isTransposed(t) != isTransposed(from))
                failType(line, kind, t, "a copy of a type with other kernels");
            set[t] = set[from];
            // The order rule travels with the list, so that check() holds a copied grid table to
            // the same first-use rule as its source.
            given.types[t].kernelOrder = given.types[from].kernelOrder;
            // Throughput depends on the problem type as well as on key, kernel and split count, so
            // the copied figure is worked out again while the other five columns stay.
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
        // At A width 1 both tile rules give the same number, so only widths from 2 up count as
        // narrow. With block size 256 and A width 4 the narrow tile is 4 and the other one is 16.
        auto narrow = [](const GemvKernel& k) {
            return k.name == "b16gemvt_wave_kernel" && k.params[2] >= 2 && k.params[1] == k.params[0] / 64;
        };
        // Spare and pinned kernels are given by the data itself and must survive unchanged, even
        // where altering them would bring the count closer.
        auto fixed = [&](const GemvKernel& k) {
            if (std::find(s.spares.begin(), s.spares.end(), k) != s.spares.end()) return true;
            for (const auto& [key, pin] : s.pins)
                if (pin.kernel == k) return true;
            return false;
        };
        long have = std::count_if(table.kernels.begin(), table.kernels.end(), narrow);
        const long want = s.options.narrowWave;
        // Each replacement moves the count by exactly one towards the wanted number, and the loop
        // stops as soon as the two meet. Entries near the front of the list therefore change only
        // when the later ones do not suffice.
        for (size_t i = table.kernels.size(); i-- > 0 && have != want;) {
            const GemvKernel old = table.kernels[i];
            // With too many narrow entries only narrow ones are candidates, and with too few only
            // the others, so an entry is never moved in the wrong direction.
            if (old.name != "b16gemvt_wave_kernel" || old.params[2] < 2 || fixed(old) || narrow(old) != (have > want))
                continue;
            // The other tile at the entry's block size, or at another, or with
            // other vector widths that every row naming the entry fits, where
            // that entry stands already.
            std::vector<std::array<int32_t, 3>> tries;  // block, A width, x width
            // The tries run from the mildest change to the largest: the same block size and widths
            // first, then other block sizes, then other widths. The first admissible one wins.
            for (int32_t block : {old.params[0], 64, 128, 256, 512}) tries.push_back({block, old.params[2], old.params[3]});
            for (int32_t wa : {1, 2, 4, 8})
                for (int32_t wx : {1, 2, 4, 8})
                    for (int32_t block : {64, 128, 256, 512}) tries.push_back({block, wa, wx});
            for (const auto& [block, wa, wx] : tries) {
                // An entry turned narrow needs A width 2 or more, otherwise it would not count as
                // narrow and the running count would go the wrong way.
                if (!narrow(old) && wa < 2) continue;
                GemvKernel k = old;
                k.params[0] = block;
                // The tile rule is flipped: a narrow 256 block with A width 4 goes from tile 4 to
                // 16, and a wide one goes from 16 to 4.
                k.params[1] = narrow(old) ? block / 64 * wa : block / 64;
                k.params[2] = wa;
                k.params[3] = wx;
                // Two equal entries would be refused by check(), so a candidate that stands
                // elsewhere in the list is passed over.
                if (std::find(table.kernels.begin(), table.kernels.end(), k) != table.kernels.end()) continue;
                if (!gemvKernelProblem(entry(t).type, k, kind == 1).empty()) continue;
                // Rows keep naming entry i, so its new widths must divide M and N of each of them.
                // A row with M 100 rules out A width 8, since 100 leaves a remainder of 4.
                if (std::any_of(table.rows.begin(), table.rows.end(), [&, wa = wa, wx = wx](const GemvRow& r) {
                        return static_cast<size_t>(r[3]) == i && (r[0] % wa != 0 || r[1] % wx != 0);
                    }))
                    continue;
                // Replacing in place keeps all indices valid, including those in rows and the
                // match between listed kernels and their data lines.
                table.kernels[i] = k;
                have += narrow(k) ? 1 : -1;
                break;
            }
        }
        if (have != want)
            failType(s.options.narrowWaveLine, kind, t,
                     std::to_string(have) + " narrow wave entries, not " + std::to_string(want));
        // Changed entries alter the estimate of the rows that name them, so the last column is
        // recomputed for the whole table.
        for (GemvRow& r : table.rows)
            r[5] = throughput(t, {r[0], r[1], r[2]}, table.kernels[static_cast<size_t>(r[3])], r[4], p_.computeUnits);
    }

    // The figures the data states for a table, beside the generated values.
    void figures(int kind, size_t t, const TypeData& s, const GemvTable& table) {
        const std::string name = std::string(kindName(kind)) + " " + Kernsel::gemvTypeTag(entry(t).type);
        auto add = [&](const std::string& figure, long stated, long built, const std::string& open) {
            p_.figures.push_back({name, figure, std::to_string(stated), std::to_string(built), open});
        };
        // For these two counts check() has already refused a mismatch, so here they record
        // agreement. The figures further down may differ without stopping the build.
        if (s.expectKernels) add("kernels", s.expectKernels->first, static_cast<long>(table.kernels.size()), "");
        if (s.expectRows) add("rows", s.expectRows->first, static_cast<long>(table.rows.size()), "");
        // Counts the rows per kernel index; an entry left at zero is one that no row names, which
        // is what the unused figures count.
        std::vector<long> named(table.kernels.size(), 0);
        long splitRows = 0;
        for (const GemvRow& r : table.rows) {
            ++named[static_cast<size_t>(r[3])];
            if (r[4] >= 2) ++splitRows;
        }
        // A composition covers the entries that share a kernel name and a split-k type. Its unused
        // and row counts are reported only where the data states them, a negative row count
        // meaning not stated.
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
        // Counts which split counts occur at all, not how often, and compares that with the number
        // of counts the options list.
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
        // The smallest N / M is found by cross-multiplying in 64 bits, which avoids rounding and
        // 32-bit overflow. For 3/8 against 1/2 it compares 3 * 2 = 6 with 1 * 8 = 8, so 3/8
        // becomes the least. The least N is tracked apart and may come from another row.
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
                // Ratios are equal by value, so 2/4 matches a stated 1/2. The stated text is then
                // reused as the built one, because the report decides between same and differs by
                // comparing the strings.
                const bool equal = leastRatio && int64_t{f.key.N} * leastRatio->M == int64_t{leastRatio->N} * f.key.M;
                p_.figures.push_back({name, "least N / M among split rows", stated,
                                      equal ? stated
                                      : leastRatio ? std::to_string(leastRatio->N) + "/" + std::to_string(leastRatio->M)
                                                   : "none",
                                      f.open});
                continue;
            }
            // Stays at -1 where the table has no row with the key of an index figure, so the
            // report shows the gap instead of a plausible number.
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
            // The index is tested here, ahead of check(), because the throughput call just below
            // already looks the kernel up by it.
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
        // The order chosen here becomes the row order of the table. Both sorts are stable, so keys
        // of equal rank keep the order of the data.
        if (s.order == Order::descending)
            std::stable_sort(keys.begin(), keys.end(), [](const KeyEntry& a, const KeyEntry& b) { return b.key < a.key; });
        else if (s.order == Order::byBase)
            std::stable_sort(keys.begin(), keys.end(), [](const KeyEntry& a, const KeyEntry& b) { return a.rank < b.rank; });
        // A sorted copy beside the keys serves the duplicate test and the lookups, leaving the row
        // order alone. For a key given twice the later of the two data lines is reported.
        std::vector<std::pair<Key, uint32_t>> sorted;
        sorted.reserve(keys.size());
        for (const KeyEntry& e : keys) sorted.emplace_back(e.key, e.line);
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 1; i < sorted.size(); ++i)
            if (sorted[i].first == sorted[i - 1].first)
                failType(std::max(sorted[i].second, sorted[i - 1].second), kind, t,
                         "key " + keyText(sorted[i].first) + " twice");
        // The comparison looks at the key alone, so the zero line number in the probe has no
        // influence on the search.
        auto present = [&](const Key& k) {
            return std::binary_search(sorted.begin(), sorted.end(), std::make_pair(k, 0u),
                                      [](const auto& a, const auto& b) { return a.first < b.first; });
        };
        for (const auto& [k, pin] : s.pins)
            if (!present(k)) failType(pin.line, kind, t, "pinned key " + keyText(k) + " is not in the type's keys");
        // Only an unpinned batch-1 key can be split on request: check() refuses a split row with
        // another batch, and a pin already fixes the row's split count.
        for (const Key& k : s.options.splitAt)
            if (!present(k) || k.batch != 1 || s.pins.count(k))
                failType(keys.empty() ? 0 : keys.front().line, kind, t,
                         "split-at key " + keyText(k) + " is not an unpinned batch-1 key of the type");

        // These three run in parallel, one element per row, and every fitting step below works on
        // them. A pinned row starts from its pinned kernel and split count, the others from the
        // choice rule.
        std::vector<Key> rowKeys;
        std::vector<Choice> choices;
        std::vector<bool> pinned;
        for (const KeyEntry& e : keys) {
            const auto pin = s.pins.find(e.key);
            rowKeys.push_back(e.key);
            pinned.push_back(pin != s.pins.end());
            choices.push_back(pin != s.pins.end() ? Choice{pin->second.kernel, pin->second.split}
                                                  : choose(t, e.key, p_.computeUnits, s.options));
            // Errors in a pinned row should lead to the pin, since that line supplied the kernel,
            // not to the line of the key.
            lines.push_back(pin != s.pins.end() ? pin->second.line : e.line);
        }
        // Split rows are settled by the first source that applies: the stated compositions, then a
        // stated total of split rows, then the listed split-at keys. The result also tells
        // fitCompositionRows whether splits are already in place.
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
        // Pairs of row position and stated kernel index, sorted by row, passed to fitCompositions
        // for lists in first-use order. For the other orders this stays empty and statedOrder()
        // places such kernels directly.
        std::vector<std::pair<size_t, long>> stops;
        if (s.kernelOrder == KernelOrder::firstUse) {
            for (const Figure& f : s.figures) {
                if (f.what != Figure::index) continue;
                const auto row = std::find(rowKeys.begin(), rowKeys.end(), f.key);
                if (row != rowKeys.end()) stops.emplace_back(static_cast<size_t>(row - rowKeys.begin()), f.stated);
            }
            std::sort(stops.begin(), stops.end());
        }
        // This is the last step that works on the choices; the kernel list is derived from them
        // afterwards. It yields the kernels that belong in the list although no row names them.
        const std::vector<GemvKernel> unused =
            s.compositions.empty() ? std::vector<GemvKernel>{}
                                   : fitCompositions(t, kind == 1, s.compositions, rowKeys, choices, pinned, stops, s.spares);

        // The entries in the order rows first name them, then those no row names.
        std::vector<GemvKernel> firstUse;
        // Insertion succeeds only at the first sight of a kernel, so rows naming A, B, A, C give
        // the list A, B, C.
        std::map<Code, size_t> seen;
        for (const Choice& c : choices)
            if (seen.emplace(codeOf(c.kernel), firstUse.size()).second) firstUse.push_back(c.kernel);
        table.kernels = firstUse;
        if (s.kernelOrder != KernelOrder::firstUse) table.kernels = statedOrder(s, rowKeys, choices, firstUse, unused);
        else table.kernels.insert(table.kernels.end(), unused.begin(), unused.end());
        // Indices are looked up in the final list, after any reordering. A choice whose kernel
        // were missing from it would make at() throw rather than yield a wrong index.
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
        // Index figures are honoured as far as possible. One that is out of range, has no row, or
        // clashes with an earlier figure over place or kernel is skipped without an error, and the
        // report then shows the index actually built.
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
        // Keeps the names in order of first appearance, which the map would lose by sorting them
        // alphabetically.
        std::vector<std::string> names;
        for (const GemvKernel& k : firstUse) {
            if (placed.count(codeOf(k))) continue;
            if (!byName.count(k.name)) names.push_back(k.name);
            byName[k.name].push_back(k);
        }
        std::vector<GemvKernel> rest;
        // Takes the i-th kernel of each name in turn: with a1, a2, a3 under one name and b1 under
        // another the result is a1, b1, a2, a3.
        for (size_t i = 0; rest.size() < firstUse.size() - placed.size(); ++i)
            for (const std::string& name : names)
                if (i < byName[name].size()) rest.push_back(byName[name][i]);
        const size_t free = total - placed.size();
        size_t takenUsed = 0, takenUnused = 0, place = 0;
        for (auto& slot : slots) {
            if (slot) continue;
            // An unused entry is due once its share of the free places is reached. With 6 free
            // places and 2 unused entries, the first goes to place 2 (6 <= 3 * 2) and the second
            // to place 5 (12 <= 6 * 2), counted from 0.
            const bool spreadTurn = s.kernelOrder == KernelOrder::unusedSpread &&
                                    (takenUnused + 1) * free <= (place + 1) * unused.size();
            // Unused entries otherwise come only after the used ones run out, which puts them
            // last. The free places equal both groups together, so neither index runs past its end
            // and each slot is filled.
            if (takenUnused < unused.size() && (takenUsed == rest.size() || spreadTurn)) slot = unused[takenUnused++];
            else slot = rest[takenUsed++];
            // Counts only the free places; slots fixed by an index figure were skipped above and
            // do not shift the spread.
            ++place;
        }
        std::vector<GemvKernel> list;
        for (const auto& slot : slots) list.push_back(*slot);
        return list;
    }

    void check(int kind, size_t t, const TypeData& s, const GemvTable& table, const std::vector<uint32_t>& lines) const {
        // Finds the best line for an error about the table as a whole: its first row, else its
        // first listed kernel, else the copy statement, and 0 where none exists.
        auto typeLine = [&]() -> uint32_t {
            if (!lines.empty()) return lines.front();
            if (!s.kernels.empty()) return s.kernels.front().second;
            return s.sameAs ? s.sameAs->second : 0;
        };
        for (size_t i = 0; i < table.kernels.size(); ++i) {
            // Listed tables keep their kernels in the order of the data, so entry i has a line of
            // its own; generated and copied ones fall back on the table's line.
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
        // In first-use order each kernel met for the first time carries the next unused index.
        // Rows naming 0, 1, 0, 2 keep the flag, while 0, 2 clears it at the second row.
        int32_t nextNew = 0;
        bool firstUseOrder = true;
        for (size_t j = 0; j < table.rows.size(); ++j) {
            const GemvRow& r = table.rows[j];
            const Key k{r[0], r[1], r[2]};
            auto bad = [&](const std::string& why) { failType(lines[j], kind, t, "row " + keyText(k) + ": " + why); };
            keys.emplace_back(k, j);
            // Must come before the lookup below, which indexes the kernel list without a test.
            if (r[3] < 0 || static_cast<size_t>(r[3]) >= table.kernels.size()) bad("kernel index out of range");
            const GemvKernel& kernel = table.kernels[static_cast<size_t>(r[3])];
            if (!used[static_cast<size_t>(r[3])]) {
                if (r[3] != nextNew) firstUseOrder = false;
                ++nextNew;
            }
            used[static_cast<size_t>(r[3])] = true;
            if (k.M % kernel.params[2] != 0 || k.N % kernel.params[3] != 0)
                bad("M or N is not a multiple of the kernel's vector widths");
            // Split-k types other than 0 and 2 were refused with the kernels above, so these two
            // tests cover every row.
            if (kernel.params[4] == 0 && r[4] != 0) bad("a split count without a split-k kernel");
            if (kernel.params[4] == 2 && (r[4] < 2 || r[4] > 104 || k.batch != 1))
                bad("a split-k row needs batch 1 and a split count from 2 to 104");
            if (r[5] < 1) bad("no throughput");
        }
        // Sorting brings equal keys together, and the row position breaks the tie, so the error
        // names the later of two rows with the same key.
        std::sort(keys.begin(), keys.end());
        for (size_t i = 1; i < keys.size(); ++i)
            if (keys[i].first == keys[i - 1].first)
                failType(lines[keys[i].second], kind, t, "row " + keyText(keys[i].first) + ": key twice");
        // Only the tables of tuned sizes must use every kernel; grid-point tables may hold unused
        // ones, which figures() counts.
        if (kind == 0)
            for (size_t i = 0; i < used.size(); ++i)
                if (!used[i]) failType(s.listed ? s.kernels[i].second : typeLine(), kind, t,
                                       "kernel " + std::to_string(i) + " is named by no row");
        // The order rule binds grid-point tables alone, and only where the type asks for first-use
        // order.
        if (kind == 1 && s.kernelOrder == KernelOrder::firstUse && !firstUseOrder) failType(typeLine(), kind, t, "kernels are not in the order of first use");
        if (s.expectRows && static_cast<long>(table.rows.size()) != s.expectRows->first)
            failType(s.expectRows->second, kind, t,
                     std::to_string(table.rows.size()) + " rows, not " + std::to_string(s.expectRows->first));
        if (s.expectKernels && static_cast<long>(table.kernels.size()) != s.expectKernels->first)
            failType(s.expectKernels->second, kind, t,
                     std::to_string(table.kernels.size()) + " kernels, not " + std::to_string(s.expectKernels->first));
    }
};

GemvPlatform makeGemvPlatform(GemvData data) {
    return Builder(std::move(data)).make();
}

}  // namespace

}  // namespace gemvgen

using namespace gemvgen;

// Returns the first rule the kernel breaks, as text, or an empty string when it may stand. check()
// turns the text into an error, while fitNarrowWave() uses it to discard candidates.
std::string gemvKernelProblem(KernselGemvProblemType_ type, const GemvKernel& k, bool gridPoints) {
    const auto rule = std::find_if(std::begin(kNames), std::end(kNames),
                                   [&](const NameRule& n) { return k.name == n.name; });
    if (rule == std::end(kNames)) return "unknown kernel name " + k.name;
    const size_t t = static_cast<size_t>(type);
    // The name's rule must match the type in both precision and transposition, and the type must
    // be one that carries tables.
    if (!carriesData(t) || rule->half != isHalf(t) || rule->transposed != isTransposed(t))
        return k.name + " does not serve " + Kernsel::gemvTypeTag(type);
    if (rule->gridOnly && !gridPoints) return k.name + " stands only in grid-point tables";
    const auto [block, tile, a, x, splitk, language] = k.params;
    // Half precision allows vector widths up to 8, the other types up to 4; the name's rule may
    // set a higher minimum for A.
    const int32_t widest = rule->half ? 8 : 4;
    if (!powerOfTwo(a) || a > widest || a < rule->minAWidth || !powerOfTwo(x) || x > widest)
        return "vector widths " + std::to_string(a) + " and " + std::to_string(x) + " not admissible";
    if (!powerOfTwo(block) || block < rule->minBlock || block > rule->maxBlock)
        return "block size " + std::to_string(block) + " not admissible";
    if (rule->wave) {
        // Wave kernels derive the tile from the block size: 256 with A width 2 gives 8, and half
        // precision also accepts the narrow tile 4. Any other number is refused.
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
        // The finished platforms go to the reader, so a file may draw on an earlier platform; one
        // that does must come later in the list.
        GemvPlatform p = makeGemvPlatform(readGemvData(done, readLines(dataDir + "/gemv_" + name + ".txt")));
        // Guards against a data file stored under another platform's name, which would otherwise
        // yield tables with the wrong label.
        if (p.name != name) throw DataError("gemv_" + name + ".txt: platform " + p.name + " in the file of " + name);
        done.push_back(std::move(p));
    }
    return done;
}

std::vector<std::string> gemvReportLines(const std::vector<GemvPlatform>& platforms) {
    std::vector<std::string> lines;
    // A reason for leaving a figure open takes precedence over the comparison, so such a figure is
    // reported as open even where both values agree.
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
