// kernsel_table_generator --data <dir> --out <dir>
// kernsel_table_generator --data <dir> --check <platform>[,<platform>...] [--kind gemm|gemv|fusion]
// kernsel_table_generator --data <dir> --report
//
// Reads the table data files, generates the built-in GEMM and GEMV selection
// tables of every platform and the collectives' fusion tables, checks them and
// writes, per platform, one assembly unit and one binary file per kernel family
// ("<platform>_<family>_logical.S" and ".bin", GEMM families such as "sgemm"
// and GEMV ones such as "sgemv") and the table set that the loaders read
// ("<platform>_tables.cpp"), plus the list of distinct GEMM kernel names
// ("gemm_kernel_names.txt"); for a platform with fusion data, also its fusion
// tables ("<platform>_fusion.S", ".bin" and ".cpp"). Any failure stops it
// before anything is written. --check generates and checks the named platforms
// (with any platform they take from), of one kind of tables or all, and
// writes nothing. --report prints, per platform, the table figures the data
// states beside the ones the tables have.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "emit.h"
#include "fusion_tables.h"
#include "gemm_report.h"
#include "gemm_tables.h"
#include "gemv_tables.h"
#include "kernsel/fusion_records.h"
#include "kernsel/gemm_catalogue.h"
#include "kernsel/gemv_catalogue.h"

namespace kt {

// The GEMV lines of the report, where the GEMV tables provide them.
[[gnu::weak]] void reportGemvFigures(const std::vector<GemvPlatform>& platforms, std::ostream& out);

namespace {

// Platforms in reading order: a derived platform after its base.
const std::vector<std::string> kPlatforms = {"tpy120", "tpq100_64m", "tpq200", "tpy130", "tpq100", "tpq150"};
const std::vector<std::string> kGemvPlatforms = {"tpq150", "tpq100", "tpq100_64m", "tpy120", "tpq200", "tpy130"};
// The platforms with fusion tables of their own (Kernsel::tables::<platform>::kFusionSet).
const std::vector<std::string> kFusionPlatforms = {"tpq150"};

// The source unit that holds a type triple's tables.
std::string gemmSource(const std::string& triple) {
    const std::string word = familyWord(triple);
    return word == "tf32gemm" ? "stf32gemm_logical" : word + "_logical";
}

const std::vector<std::string> kGemmSources = {"sgemm_logical",  "stf32gemm_logical", "dgemm_logical",
                                               "cgemm_logical",  "zgemm_logical",     "hgemm_logical",
                                               "bf16gemm_logical", "i8gemm_logical"};

// The source unit that holds a GEMV problem type's tables (both kinds).
std::string gemvSource(const Kernsel::GemvCatalogueEntry& e) {
    if (e.tf32) return "tf32gemv_logical";
    switch (e.a) {
        case R_32F: return "sgemv_logical";
        case R_64F: return "dgemv_logical";
        case C_32F: return "cgemv_logical";
        case C_64F: return "zgemv_logical";
        case R_16F: return "hgemv_logical";
        case R_16BF: return "bf16gemv_logical";
        default: return "i8gemv_logical";
    }
}

const std::vector<std::string> kGemvSources = {"sgemv_logical", "tf32gemv_logical", "dgemv_logical",
                                               "cgemv_logical", "zgemv_logical",    "hgemv_logical",
                                               "bf16gemv_logical", "i8gemv_logical"};

struct Output {
    std::vector<AsmUnit> units;
    std::map<std::string, std::string> texts;  // path -> content
};

// The parts of a platform's table set source.
struct SetSource {
    std::string declarations;  // of the exported table objects
    std::string gemm, gemv, gemvGrid;  // TypeTable initialisers
};

std::map<std::string, AsmUnit*> addUnits(const std::string& platform, const std::vector<std::string>& sources,
                                         const std::string& out, Output& o) {
    std::map<std::string, AsmUnit*> units;
    for (const std::string& source : sources) {
        const std::string stem = out + "/" + platform + "_" + source;
        o.units.emplace_back(stem + ".S", stem + ".bin", "zqkt." + platform + "." + source);
    }
    for (size_t i = 0; i < sources.size(); ++i) units[sources[i]] = &o.units[o.units.size() - sources.size() + i];
    return units;
}

// The five objects of one type table, and their declarations.
void emitTypeTable(AsmUnit& u, const std::vector<std::string>& ns, const std::string& stem,
                   const std::vector<std::string>& kernelNames, const std::vector<int32_t>& params,
                   const std::vector<int32_t>& rows, size_t rowColumns, std::ostringstream& decl) {
    u.int32Object(ns, stem + "_KernelNums", static_cast<int32_t>(kernelNames.size()));
    u.nameArray(ns, stem + "_KernelNames", kernelNames);
    u.int32Array(ns, stem + "_KernelParams", params);
    u.int32Object(ns, stem + "_ProblemMapNums", static_cast<int32_t>(rows.size() / rowColumns));
    u.packedRows(ns, stem + "_ProblemMap", rows, rowColumns);
    decl << "extern const int32_t " << stem << "_KernelNums;\n"
         << "extern const char* " << stem << "_KernelNames[];\n"
         << "extern const int32_t " << stem << "_KernelParams[];\n"
         << "extern const int32_t " << stem << "_ProblemMapNums;\n"
         << "extern const uint8_t " << stem << "_ProblemMap[];\n";
}

// The same from a table of kernels (each a name and its parameter row) and problem rows.
template <typename Table>
void emitListedTable(AsmUnit& u, const std::vector<std::string>& ns, const std::string& stem, const Table& t,
                     std::ostringstream& decl) {
    std::vector<std::string> kernelNames;
    std::vector<int32_t> params, rows;
    for (const auto& k : t.kernels) {
        kernelNames.push_back(k.name);
        params.insert(params.end(), k.params.begin(), k.params.end());
    }
    for (const auto& r : t.rows) rows.insert(rows.end(), r.begin(), r.end());
    emitTypeTable(u, ns, stem, kernelNames, params, rows, std::tuple_size_v<typename decltype(t.rows)::value_type>,
                  decl);
}

std::string tableRefs(const std::string& q) {
    return "&" + q + "_KernelNums, " + q + "_KernelNames, " + q + "_KernelParams, &" + q + "_ProblemMapNums, nullptr, " +
           q + "_ProblemMap}";
}

void emitGemm(const GemmPlatform& p, const std::string& out, Output& o, std::set<std::string>& names,
              SetSource& source) {
    std::map<std::string, AsmUnit*> units = addUnits(p.name, kGemmSources, out, o);
    std::ostringstream decl, table;
    decl << "namespace " << p.name << " {\n";
    for (const auto& t : Kernsel::kGemmCatalogue) {
        const std::string triple = Kernsel::gemmTypeTriple(t);
        const std::string ops{Kernsel::operationLetter(t.transA), Kernsel::operationLetter(t.transB)};
        const std::string stem = Kernsel::gemmTableName(t);
        const GemmMap* m = p.find(triple, ops, t.useBeta);
        std::vector<std::string> kernelNames;
        std::vector<int32_t> params, rows;
        if (m) {
            for (const ListEntry& e : m->list) {
                kernelNames.push_back(kernelName(e.kernel, triple, ops, t.useBeta));
                params.insert(params.end(), e.kernel.params.begin(), e.kernel.params.end());
                const bool module = e.kernel.language() == 0;
                names.insert(std::string(module ? "module " : "builtin ") + kernelNames.back());
            }
            for (const GemmRow& r : m->rows) rows.insert(rows.end(), r.begin(), r.end());
        }
        emitTypeTable(*units.at(gemmSource(triple)), {p.name}, stem, kernelNames, params, rows, 9, decl);
        table << "    {kGemmCatalogue[" << (&t - Kernsel::kGemmCatalogue.data()) << "], "
              << tableRefs("::" + p.name + "::" + stem) << ",\n";
    }
    decl << "}  // namespace " << p.name << "\n";
    source.declarations += decl.str();
    source.gemm = table.str();
}

void emitGemv(const GemvPlatform& p, const std::string& out, Output& o, SetSource& source) {
    std::map<std::string, AsmUnit*> units = addUnits(p.name, kGemvSources, out, o);
    for (int kind = 0; kind < 2; ++kind) {
        const GemvSet& set = kind == 0 ? p.local : p.grid;
        const std::vector<std::string> ns =
            kind == 0 ? std::vector<std::string>{p.name} : std::vector<std::string>{p.name, "grid_point"};
        std::ostringstream decl, table;
        decl << "namespace " << p.name << (kind == 0 ? "" : "::grid_point") << " {\n";
        for (const Kernsel::GemvCatalogueEntry& e : Kernsel::kGemvCatalogue) {
            const GemvTable& t = set[static_cast<size_t>(e.type)];
            const std::string stem = "gemv_" + Kernsel::gemvTypeTag(e);
            emitListedTable(*units.at(gemvSource(e)), ns, stem, t, decl);
            std::string q = "::" + p.name + (kind == 0 ? "" : "::grid_point") + "::" + stem;
            table << "    {Kernsel::" << stem.substr(5) << ", " << tableRefs(q) << ",\n";
        }
        decl << "}  // namespace " << p.name << (kind == 0 ? "" : "::grid_point") << "\n";
        source.declarations += decl.str();
        (kind == 0 ? source.gemv : source.gemvGrid) = table.str();
    }
}

std::string setSource(const std::string& platform, const SetSource& s) {
    std::ostringstream cpp;
    cpp << "// Generated by kernsel_table_generator from tools/kernsel_tables/data: do not edit.\n"
        << "// The table set of platform " << platform << ": its exported table objects per problem type.\n"
        << "#include <cstdint>\n#include <span>\n\n"
        << "#include \"kernsel/gemm_catalogue.h\"\n#include \"kernsel/tables/table_sources.h\"\n\n"
        << s.declarations << "\nnamespace {\n\nusing Kernsel::kGemmCatalogue;\n\n"
        << "constinit const Kernsel::GemmTypeTable kGemm[] = {\n" << s.gemm << "};\n\n"
        << "constinit const Kernsel::GemvTypeTable kGemv[] = {\n" << s.gemv << "};\n\n"
        << "constinit const Kernsel::GemvTypeTable kGemvGridPoints[] = {\n" << s.gemvGrid << "};\n\n"
        << "}  // namespace\n\n"
        << "const Kernsel::TableSet Kernsel::tables::" << platform << "::kTableSet{\n"
        << "    [] { return std::span<const Kernsel::GemmTypeTable>(kGemm); },\n"
        << "    [] { return std::span<const Kernsel::GemvTypeTable>(kGemv); },\n"
        << "    [] { return std::span<const Kernsel::GemvTypeTable>(kGemvGridPoints); },\n"
        << "    [] { return std::span<const Kernsel::FusionTypeTable>{}; }};\n";
    return cpp.str();
}

// The fusion tables of a platform: one assembly unit with the five objects of
// each tuning set (in zqblaslt::gemm_comm_fuse::<platform>, named after the
// set), and the set source whose only tables they are.
std::string emitFusion(const FusionPlatform& p, const std::string& out, Output& o) {
    const std::string stem = out + "/" + p.name + "_fusion";
    o.units.emplace_back(stem + ".S", stem + ".bin", "zqkt." + p.name + ".fusion");
    AsmUnit& unit = o.units.back();
    const std::vector<std::string> ns = {"zqblaslt", "gemm_comm_fuse", p.name};
    std::ostringstream decl, table;
    decl << "namespace zqblaslt::gemm_comm_fuse::" << p.name << " {\n";
    for (size_t i = 0; i < p.sets.size(); ++i) {
        const std::string name = Kernsel::kFusionCatalogue[i].name;
        emitListedTable(unit, ns, name, p.sets[i], decl);
        table << "    {kFusionCatalogue[" << i << "].kind, "
              << tableRefs("::zqblaslt::gemm_comm_fuse::" + p.name + "::" + name) << ",\n";
    }
    decl << "}  // namespace zqblaslt::gemm_comm_fuse::" << p.name << "\n";
    std::ostringstream cpp;
    cpp << "// Generated by kernsel_table_generator from tools/kernsel_tables/data: do not edit.\n"
        << "// The fusion tables of platform " << p.name << ": the exported table objects of each tuning set.\n"
        << "#include <cstdint>\n#include <span>\n\n"
        << "#include \"kernsel/fusion_records.h\"\n#include \"kernsel/tables/table_sources.h\"\n\n"
        << decl.str() << "\nnamespace {\n\nusing Kernsel::kFusionCatalogue;\n\n"
        << "constinit const Kernsel::FusionTypeTable kFusion[] = {\n" << table.str() << "};\n\n"
        << "}  // namespace\n\n"
        << "const Kernsel::TableSet Kernsel::tables::" << p.name << "::kFusionSet{\n"
        << "    [] { return std::span<const Kernsel::GemmTypeTable>{}; },\n"
        << "    [] { return std::span<const Kernsel::GemvTypeTable>{}; },\n"
        << "    [] { return std::span<const Kernsel::GemvTypeTable>{}; },\n"
        << "    [] { return std::span<const Kernsel::FusionTypeTable>(kFusion); }};\n";
    return cpp.str();
}

std::vector<std::string> commaList(const std::string& text) {
    std::vector<std::string> items;
    for (size_t start = 0; start <= text.size();) {
        const size_t comma = std::min(text.find(',', start), text.size());
        items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

int run(int argc, char** argv) {
    std::string data, out, check, kind;
    bool report = false;
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--report") {
            report = true;
            --i;
            continue;
        }
        if (i + 1 == argc) break;
        if (flag == "--data") data = argv[i + 1];
        else if (flag == "--out") out = argv[i + 1];
        else if (flag == "--check") check = argv[i + 1];
        else if (flag == "--kind") kind = argv[i + 1];
    }
    if (data.empty() || int(!out.empty()) + int(!check.empty()) + int(report) != 1 ||
        !(kind.empty() || kind == "gemm" || kind == "gemv" || kind == "fusion")) {
        std::fprintf(stderr,
                     "usage: kernsel_table_generator --data <dir> {--out <dir> | --check <platforms> [--kind gemm|gemv|fusion] "
                     "| --report}\n");
        return 2;
    }
    if (report) {
        reportGemmFigures(buildGemmPlatforms(data, kPlatforms), std::cout);
        if (reportGemvFigures) reportGemvFigures(buildGemvPlatforms(data, kGemvPlatforms), std::cout);
        return 0;
    }
    if (!check.empty()) {
        const std::vector<std::string> platforms = commaList(check);
        for (const std::string& platform : platforms)
            if (std::find(kPlatforms.begin(), kPlatforms.end(), platform) == kPlatforms.end())
                throw DataError("unknown platform " + platform);
        // Each kind in its reading order.
        auto named = [&](const std::vector<std::string>& order) {
            std::vector<std::string> list;
            for (const std::string& platform : order)
                if (std::find(platforms.begin(), platforms.end(), platform) != platforms.end()) list.push_back(platform);
            return list;
        };
        if (kind.empty() || kind == "gemm") buildGemmPlatforms(data, named(kPlatforms));
        if (kind.empty() || kind == "gemv") buildGemvPlatforms(data, named(kGemvPlatforms));
        if (kind.empty() || kind == "fusion")
            for (const std::string& platform : named(kFusionPlatforms)) buildFusionPlatform(data, platform);
        return 0;
    }
    const std::vector<GemmPlatform> gemm = buildGemmPlatforms(data, kPlatforms);
    const std::vector<GemvPlatform> gemv = buildGemvPlatforms(data, kGemvPlatforms);
    std::vector<FusionPlatform> fusion;
    for (const std::string& platform : kFusionPlatforms) fusion.push_back(buildFusionPlatform(data, platform));
    Output o;
    o.units.reserve(kPlatforms.size() * (kGemmSources.size() + kGemvSources.size()) + fusion.size());
    std::set<std::string> names;
    for (const GemmPlatform& p : gemm) {
        SetSource source;
        emitGemm(p, out, o, names, source);
        const auto v = std::find_if(gemv.begin(), gemv.end(), [&](const GemvPlatform& g) { return g.name == p.name; });
        if (v == gemv.end()) throw DataError("no GEMV data of platform " + p.name);
        emitGemv(*v, out, o, source);
        o.texts[out + "/" + p.name + "_tables.cpp"] = setSource(p.name, source);
    }
    for (const FusionPlatform& p : fusion) o.texts[out + "/" + p.name + "_fusion.cpp"] = emitFusion(p, out, o);
    std::string list;
    for (const std::string& n : names) list += n + "\n";
    o.texts[out + "/gemm_kernel_names.txt"] = list;

    for (const AsmUnit& u : o.units) u.write();
    for (const auto& [path, text] : o.texts) writeIfChanged(path, text);
    return 0;
}

}  // namespace
}  // namespace kt

int main(int argc, char** argv) {
    try {
        return kt::run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kernsel_table_generator: %s\n", e.what());
        return 1;
    }
}
