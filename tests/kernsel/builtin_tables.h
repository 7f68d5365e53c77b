// The generated built-in tables of every platform, as the tests read them: the
// raw table objects of a platform's set, and one library per platform loaded by
// that platform's named loader.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "kernsel/gemm_catalogue.h"
#include "kernsel/gemv_catalogue.h"
#include "kernsel/platform_registry.h"
#include "kernsel/table_loading.h"
#include "kernsel_test_support.h"

namespace kernsel_test {

// A platform with tables of its own: a device that resolves to it and its named loader.
struct TablePlatform {
    Kernsel::platform id;
    const char* name;
    int major, minor;
    unsigned long pageSize;
    void (Kernsel::GemmMasterLibrary::*load)();
};

inline constexpr unsigned long k64MiB = 67108864UL;
inline constexpr TablePlatform kTablePlatforms[] = {
    {Kernsel::tpq100, "tpq100", 10, 0, k2MiB, &Kernsel::GemmMasterLibrary::init_tpq100},
    {Kernsel::tpq150, "tpq150", 10, 2, k2MiB, &Kernsel::GemmMasterLibrary::init_tpq150},
    {Kernsel::tpq100_64m, "tpq100_64m", 10, 0, k64MiB, &Kernsel::GemmMasterLibrary::init_tpq100_64m},
    {Kernsel::tpy120, "tpy120", 10, 20, k2MiB, &Kernsel::GemmMasterLibrary::init_tpy120},
    {Kernsel::tpq200, "tpq200", 15, 0, k2MiB, &Kernsel::GemmMasterLibrary::init_tpq200},
    {Kernsel::tpy130, "tpy130", 15, 20, k2MiB, &Kernsel::GemmMasterLibrary::init_tpy130},
};

inline const TablePlatform& tablePlatform(Kernsel::platform p) {
    for (const TablePlatform& t : kTablePlatforms)
        if (t.id == p) return t;
    throw std::out_of_range("no tables of this platform");
}

inline std::span<const Kernsel::GemmTypeTable> gemmTables(Kernsel::platform p) {
    return Kernsel::findPlatformRecord(p)->tables->gemm();
}

// The raw table of a type on a platform.
inline const Kernsel::GemmTypeTable& gemmTable(Kernsel::platform p, const std::string& tableName) {
    for (const Kernsel::GemmTypeTable& t : gemmTables(p))
        if (Kernsel::gemmTableName(t.type) == tableName) return t;
    throw std::out_of_range("no table " + tableName);
}

// The GEMV tables of a platform: its own (tuned) set or its grid-point set.
inline std::span<const Kernsel::GemvTypeTable> gemvTables(Kernsel::platform p, bool gridPoints) {
    const Kernsel::TableSet& set = *Kernsel::findPlatformRecord(p)->tables;
    return gridPoints ? set.gemvGridPoints() : set.gemv();
}

inline const Kernsel::GemvTypeTable& gemvTable(Kernsel::platform p, bool gridPoints,
                                               Kernsel::KernselGemvProblemType_ type) {
    for (const Kernsel::GemvTypeTable& t : gemvTables(p, gridPoints))
        if (t.type == type) return t;
    throw std::out_of_range("no GEMV table " + Kernsel::gemvTypeTag(type));
}

// A table's problem rows, unpacked, row-major.
inline std::vector<int32_t> rowsOf(const Kernsel::GemmTypeTable& t) {
    return Kernsel::tableRows(t, Kernsel::kGemmProblemRowColumns);
}
inline std::vector<int32_t> rowsOf(const Kernsel::GemvTypeTable& t) {
    return Kernsel::tableRows(t, Kernsel::kGemvProblemRowColumns);
}

inline Kernsel::GemmProblem::ProbType gemmType(const std::string& tableName) {
    return Kernsel::gemmTypeFromTableName(tableName).value();
}

// A GEMV library of this process built for a device of the platform key, one
// per key (major, minor and page size of a device that resolves to it).
inline Kernsel::GemvMasterLibrary& gemvLibrary(int major, int minor, unsigned long pageSize) {
    static std::map<std::tuple<int, int, unsigned long>, std::unique_ptr<Kernsel::GemvMasterLibrary>> libraries;
    auto& lib = libraries[{major, minor, pageSize}];
    if (!lib) {
        unsetenv("ZQBLAS_GEMV_CUSTOMIZED_CONFIG_PATH");
        lib = std::make_unique<Kernsel::GemvMasterLibrary>(major, minor, pageSize);
    }
    return *lib;
}

// A library of this process built for a device of the platform (so with its
// compute units and its tables), one per platform.
inline Kernsel::GemmMasterLibrary& platformLibrary(Kernsel::platform p) {
    static std::map<Kernsel::platform, std::unique_ptr<Kernsel::GemmMasterLibrary>> libraries;
    auto& lib = libraries[p];
    if (!lib) {
        unsetenv("ZQBLAS_CUSTOMIZED_CONFIG_PATH");
        const TablePlatform& t = tablePlatform(p);
        lib = std::make_unique<Kernsel::GemmMasterLibrary>(t.major, t.minor, t.pageSize);
    }
    return *lib;
}

}  // namespace kernsel_test
