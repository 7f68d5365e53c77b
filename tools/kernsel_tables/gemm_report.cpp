#include "gemm_report.h"

#include "kernsel/gemm_catalogue.h"

namespace kt {

namespace {

bool selects(const std::string& selector, const std::string& table) {
    return selector == "all" || table == selector || table.rfind(selector + "_", 0) == 0;
}

// Rows of one map that count towards a figure.
long countRows(const GemmMap& m, const std::string& figure, const Line& at) {
    long n = 0;
    if (figure.rfind("rows@", 0) == 0) {
        const int64_t position = toInt(at, figure.substr(5));
        for (const GemmRow& r : m.rows) n += r[4] == position;
        return n;
    }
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

}  // namespace

long builtFigure(const GemmPlatform& p, const std::string& table, const std::string& figure) {
    const Line at{p.name + " figures", 0, {}, {}};
    long n = 0;
    bool any = false;
    for (const auto& t : Kernsel::kGemmCatalogue) {
        const std::string name = Kernsel::gemmTableName(t).substr(5);
        if (!selects(table, name)) continue;
        any = true;
        const std::string ops{Kernsel::operationLetter(t.transA), Kernsel::operationLetter(t.transB)};
        const GemmMap* m = p.find(Kernsel::gemmTypeTriple(t), ops, t.useBeta);
        if (!m) continue;
        n += figure == "kernels" ? static_cast<long>(m->list.size()) : countRows(*m, figure, at);
    }
    if (!any) at.fail("no table " + table);
    return n;
}

void reportGemmFigures(const std::vector<GemmPlatform>& platforms, std::ostream& out) {
    for (const GemmPlatform& p : platforms) {
        for (const StatedFigure& f : p.figures) {
            const long built = builtFigure(p, f.table, f.figure);
            out << p.name << " " << f.table << " " << f.figure << ": stated " << f.stated << ", built " << built
                << ", ";
            if (built == f.stated) out << "same\n";
            else if (!f.openReason.empty()) out << "open: " << f.openReason << "\n";
            else out << "differs\n";
        }
    }
}

}  // namespace kt
