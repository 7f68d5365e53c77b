/*
 * Recomputes table figures from the generated maps and prints them beside the values the data
 * states. For each stated figure, builtFigure walks the type catalogue, keeps the tables the
 * selector names and adds up what their maps give. Figures that count single rows go through
 * countRows, those that compare two beta variants through twinAgreement. Nothing here changes a
 * platform, so its maps must be generated before a figure is taken.
 */
#include "gemm_report.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>

#include "kernsel/gemm_catalogue.h"

namespace kt {

namespace {

// The underscore after the selector keeps matches on whole name parts: a selector ending in _n
// does not take a table whose next part is nn, while one ending in _nn takes both its sb_0 and
// sb_1 tables.
bool selects(const std::string& selector, const std::string& table) {
    return selector == "all" || table == selector || table.rfind(selector + "_", 0) == 0;
}

// Rows of one map that count towards a figure.
long countRows(const GemmMap& m, const std::string& figure, const Line& at) {
    long n = 0;
    if (figure.rfind("split@", 0) == 0) {
        const int64_t split = toInt(at, figure.substr(6));
        for (const GemmRow& r : m.rows) n += r[7] == split;
        return n;
    }
    if (figure.rfind("name-rows:", 0) == 0) {
        const std::string name = figure.substr(10);
        for (const GemmRow& r : m.rows) {
            const KernelEntry& e = m.list[static_cast<size_t>(r[4])].kernel;
            n += e.form == Form::builtin && e.config == name;
        }
        return n;
    }
    if (figure.rfind("rows@", 0) == 0) {
        const int64_t position = toInt(at, figure.substr(5));
        for (const GemmRow& r : m.rows) n += r[4] == position;
        return n;
    }
    // The prefix only narrows the rows, so it combines with each plain figure below:
    // grid-full-rows counts full-rows among the keys in the map's grid set.
    const bool grid = figure.rfind("grid-", 0) == 0;
    const std::string what = grid ? figure.substr(5) : figure;
    for (const GemmRow& r : m.rows) {
        if (grid && !m.keys.grid.count({r[0], r[1], r[2], r[3]})) continue;
        const KernelEntry& e = m.list[static_cast<size_t>(r[4])].kernel;
        if (what == "rows") ++n;
        else if (what == "split-rows") n += r[7] != 0;
        else if (what == "full-rows") n += e.full() != 0;
        else if (what == "builtin-rows") n += e.form == Form::builtin;
        else if (what == "swizzle-rows") n += r[5] == 1;
        else if (what == "direction-rows") n += r[6] == 1;
        else at.fail("unknown figure " + figure);
    }
    return n;
}

// Agreement of a sb_1 map with its sb_0 twin over the keys both hold: rows
// whose kernel configuration is the same (names compared without the beta
// digit), or whose whole solution is.
long twinAgreement(const GemmMap& m, const GemmMap& twin, const std::string& triple, const std::string& ops,
                   bool whole) {
    // Holds pointers into twin.rows, so the twin must stay unchanged while this index lives.
    std::map<GemmKey, const GemmRow*> other;
    for (const GemmRow& r : twin.rows) other[{r[0], r[1], r[2], r[3]}] = &r;
    long n = 0;
    for (const GemmRow& r : m.rows) {
        const auto it = other.find({r[0], r[1], r[2], r[3]});
        if (it == other.end()) continue;
        const GemmRow& t = *it->second;
        const bool config = kernelName(m.list[static_cast<size_t>(r[4])].kernel, triple, ops, true) ==
                            kernelName(twin.list[static_cast<size_t>(t[4])].kernel, triple, ops, true);
        // The throughput column is left out: rows with equal kernel configuration, swizzle,
        // direction and split agree even if their ninth values differ.
        n += config && (!whole || (r[5] == t[5] && r[6] == t[6] && r[7] == t[7]));
    }
    return n;
}

}  // namespace

long builtFigure(const GemmPlatform& p, const std::string& table, const std::string& figure) {
    const Line at{p.name + " figures", 0, {}, {}};
    long n = 0;
    bool any = false;
    std::set<int32_t> splits;
    // Without a single row, ninth-least stays INT32_MAX and ninth-most stays 0.
    int32_t least = INT32_MAX, most = 0;
    // Types of one group resolve to the same map, which counts once for each of them: a map of 50
    // rows shared by two selected types adds 100 to rows.
    for (const auto& t : Kernsel::kGemmCatalogue) {
        const std::string name = Kernsel::gemmTableName(t).substr(5);
        if (!selects(table, name)) continue;
        // Set before the map lookup, so a catalogued table without a map is no error; only a
        // selector that matches no catalogue name fails below.
        any = true;
        const std::string triple = Kernsel::gemmTypeTriple(t);
        const std::string ops{Kernsel::operationLetter(t.transA), Kernsel::operationLetter(t.transB)};
        const GemmMap* m = p.find(triple, ops, t.useBeta);
        if (!m) continue;
        if (figure == "kernels") {
            n += static_cast<long>(m->list.size());
        } else if (figure == "same-config" || figure == "same-solution") {
            // Only the sb_1 side adds, otherwise selecting both variants would count each shared
            // key twice.
            const GemmMap* twin = p.find(triple, ops, false);
            if (t.useBeta && twin) n += twinAgreement(*m, *twin, triple, ops, figure == "same-solution");
        } else if (figure == "split-values" || figure == "largest-split" || figure == "ninth-least" ||
                   figure == "ninth-most") {
            for (const GemmRow& r : m->rows) {
                if (r[7] != 0) splits.insert(r[7]);
                least = std::min(least, r[8]);
                most = std::max(most, r[8]);
            }
        } else {
            n += countRows(*m, figure, at);
        }
    }
    if (!any) at.fail("no table " + table);
    if (figure == "split-values") return static_cast<long>(splits.size());
    if (figure == "largest-split") return splits.empty() ? 0 : *splits.rbegin();
    if (figure == "ninth-least") return least;
    if (figure == "ninth-most") return most;
    return n;
}

void reportGemmFigures(const std::vector<GemmPlatform>& platforms, std::ostream& out) {
    for (const GemmPlatform& p : platforms) {
        for (const StatedFigure& f : p.figures) {
            const long built = builtFigure(p, f.table, f.figure);
            out << p.name << " " << f.table << " " << f.figure << ": stated " << f.stated << ", built " << built
                << ", ";
            // Equality is tested first, so a figure marked open prints same once the tables meet
            // it.
            if (built == f.stated) out << "same\n";
            else if (!f.openReason.empty()) out << "open: " << f.openReason << "\n";
            else out << "differs\n";
        }
    }
}

}  // namespace kt
