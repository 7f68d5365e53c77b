/*
 * Reads one platform's fusion data in a single pass over its lines and checks each set as it ends.
 * A "set" line opens a table, and the lines after it fill that table until the next "set" line or
 * the end of the data. Checks that need the whole set wait for that moment. The list of lines must
 * stay in place during the pass, because pointers into it are kept for error messages.
 */
#include "fusion_tables.h"

#include <algorithm>
#include <climits>
#include <set>
#include <tuple>

#include "data_reader.h"
#include "kernsel/fusion_records.h"

namespace kt {

namespace {

// The range is checked on the 64-bit value before narrowing: 2147483648 fails here instead of
// wrapping to a negative number.
int32_t number(const Line& at, const std::string& text) {
    const int64_t v = toInt(at, text);
    if (v < INT32_MIN || v > INT32_MAX) at.fail("value out of range: " + text);
    return static_cast<int32_t>(v);
}

// Exactly `count` numbers of a column.
std::vector<int32_t> numbers(const Line& at, const std::string& column, size_t count) {
    const std::vector<std::string> words = splitWords(column);
    // Callers copy the values to fixed positions, so one number too many or too few must stop
    // here.
    if (words.size() != count)
        at.fail("expected " + std::to_string(count) + " numbers, found " + std::to_string(words.size()));
    std::vector<int32_t> values;
    for (const std::string& w : words) values.push_back(number(at, w));
    return values;
}

struct Expected {
    const Line* at = nullptr;
    int64_t kernels = -1, rows = -1;
};

// Checks a set once its lines are read: the stated counts, every row's kernel
// index within the list, no size key twice.
void finish(const std::string& name, const FusionTable& t, const Expected& e, const std::vector<const Line*>& rowLines) {
    if (e.at == nullptr) throw DataError("set " + name + ": no \"expect\" line");
    if (static_cast<int64_t>(t.kernels.size()) != e.kernels || static_cast<int64_t>(t.rows.size()) != e.rows)
        e.at->fail("set " + name + " has " + std::to_string(t.kernels.size()) + " kernels and " +
                   std::to_string(t.rows.size()) + " rows");
    // The key is the first five values only, so two rows that differ just in kernel, settings or
    // metric count as duplicates.
    std::set<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>> keys;
    for (size_t i = 0; i < t.rows.size(); ++i) {
        const FusionRow& r = t.rows[i];
        // Tested here rather than on reading the row, since a set's k lines may follow its r
        // lines. With 3 kernels, 0 to 2 pass and 3 fails.
        if (r[5] < 0 || static_cast<size_t>(r[5]) >= t.kernels.size())
            rowLines[i]->fail("kernel index " + std::to_string(r[5]) + " outside the set's " +
                              std::to_string(t.kernels.size()) + " kernels");
        if (!keys.insert({r[0], r[1], r[2], r[3], r[4]}).second) rowLines[i]->fail("size key given twice");
    }
}

}  // namespace

FusionPlatform buildFusionPlatform(const std::string& dataDir, const std::string& platform) {
    const std::vector<Line> lines = readLines(dataDir + "/fusion_" + platform + ".txt");
    FusionPlatform p;
    // Sized up front so that a table's index is its catalogue index, in whatever order the data
    // gives the sets; a set the data leaves out keeps an empty table.
    p.sets.resize(Kernsel::kFusionCatalogue.size());
    std::vector<bool> seen(p.sets.size(), false);
    long current = -1;
    Expected expected;
    std::vector<const Line*> rowLines;
    auto close = [&] {
        if (current >= 0)
            finish(Kernsel::kFusionCatalogue[static_cast<size_t>(current)].name, p.sets[static_cast<size_t>(current)],
                   expected, rowLines);
        // Without this reset, a set lacking its own "expect" line would be checked against the
        // counts of the set before it.
        expected = {};
        rowLines.clear();
    };
    for (const Line& line : lines) {
        const std::vector<std::string>& w = line.words;
        const std::string& word = w[0];
        if (word == "platform") {
            if (w.size() != 2 || w[1] != platform) line.fail("expected \"platform " + platform + "\"");
            p.name = w[1];
        } else if (word == "set") {
            // Must run before current changes, as it checks the set that just ended.
            close();
            if (w.size() != 2) line.fail("expected \"set <name>\"");
            const auto e = std::find_if(Kernsel::kFusionCatalogue.begin(), Kernsel::kFusionCatalogue.end(),
                                        [&](const Kernsel::FusionCatalogueEntry& c) { return w[1] == c.name; });
            if (e == Kernsel::kFusionCatalogue.end()) line.fail("unknown tuning set " + w[1]);
            current = e - Kernsel::kFusionCatalogue.begin();
            if (seen[static_cast<size_t>(current)]) line.fail("set " + w[1] + " given twice");
            seen[static_cast<size_t>(current)] = true;
        } else if (current < 0) {
            line.fail("\"" + word + "\" outside a set");
        } else if (word == "expect") {
            if (w.size() != 5 || w[1] != "kernels" || w[3] != "rows") line.fail("expected \"expect kernels <n> rows <n>\"");
            expected = {&line, toInt(line, w[2]), toInt(line, w[4])};
        } else if (word == "k") {
            if (w.size() != 2 || line.columns.size() != 2) line.fail("expected \"k <name> | <nine numbers>\"");
            if (w[1].find_first_of("\"\\") != std::string::npos) line.fail("a kernel name holds a quote or backslash");
            FusionKernel k{w[1], {}};
            const std::vector<int32_t> v = numbers(line, line.columns[1], k.params.size());
            std::copy(v.begin(), v.end(), k.params.begin());
            if (k.params[0] != 0 && k.params[0] != 1) line.fail("the normal-mode flag is 0 or 1");
            p.sets[static_cast<size_t>(current)].kernels.push_back(k);
        } else if (word == "r") {
            if (line.columns.size() != 4) line.fail("expected \"r <size> | <kernel> | <settings> | <metric>\"");
            FusionRow r{};
            // The first column still starts with the directive letter; dropping it turns "r 64 32
            // 1 128 2" into the five size values.
            const std::vector<int32_t> size = numbers(line, line.columns[0].substr(1), 5);
            const std::vector<int32_t> index = numbers(line, line.columns[1], 1);
            const std::vector<int32_t> settings = numbers(line, line.columns[2], 4);
            const std::vector<int32_t> metric = numbers(line, line.columns[3], 1);
            std::copy(size.begin(), size.end(), r.begin());
            r[5] = index[0];
            std::copy(settings.begin(), settings.end(), r.begin() + 6);
            r[10] = metric[0];
            p.sets[static_cast<size_t>(current)].rows.push_back(r);
            // Pushed together with the row, so that rowLines[i] is the line of rows[i] when finish
            // reports an error.
            rowLines.push_back(&line);
        } else {
            line.fail("unknown directive \"" + word + "\"");
        }
    }
    // No "set" line follows the last set, so it is checked here.
    close();
    if (p.name.empty()) throw DataError("fusion_" + platform + ".txt: no platform line");
    return p;
}

}  // namespace kt
