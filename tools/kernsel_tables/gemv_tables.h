// The GEMV table data of one platform: per kind (tuned sizes and grid points)
// and problem type, a kernel list and problem rows, read from the platform's
// data file or made by the choice rule at the keys the data gives.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "kernsel/gemv_records.h"

namespace kt {

// A kernel row: name, block size, tile M, A and x vector widths, split-k type, language.
struct GemvKernel {
    std::string name;
    std::array<int32_t, 6> params;
    bool operator==(const GemvKernel&) const = default;
};

// A problem row: M, N, batch, kernel index, split count, throughput.
using GemvRow = std::array<int32_t, 6>;

struct GemvTable {
    std::vector<GemvKernel> kernels;
    std::vector<GemvRow> rows;
};

// One kind of a platform's tables: a table per problem type, in enumeration order.
using GemvSet = std::array<GemvTable, Kernsel::kGemvProblemTypeCount>;

// One figure of a table that the data states (a count, a composition, the
// kernel index of a row), beside the value the generated table has; `open`
// says why the data leaves the figure open.
struct GemvFigure {
    std::string table;   // "<kind> <type>"
    std::string figure;  // "kernels", "entries sgemvn_kernel split-k 2", ...
    std::string stated, built;  // a count, an index or a ratio "N/M"
    std::string open;
};

struct GemvPlatform {
    std::string name;
    int32_t computeUnits = 0;
    GemvSet local, grid;
    std::vector<GemvFigure> figures;
};

// Why the kernel row cannot stand in a table of `type` of the given kind, or "".
std::string gemvKernelProblem(Kernsel::KernselGemvProblemType_ type, const GemvKernel& k, bool gridPoints);

// Reads the GEMV data files of the named platforms (one whose keys come from
// another after that one) and generates and checks every table; throws
// DataError naming platform, kind, type and line.
std::vector<GemvPlatform> buildGemvPlatforms(const std::string& dataDir, const std::vector<std::string>& platforms);

// One line per stated figure: "<platform> <table> <figure>: stated S, built B,
// same|differs|open: <reason>".
std::vector<std::string> gemvReportLines(const std::vector<GemvPlatform>& platforms);

// Writes those lines, one a line (the GEMV part of the generator's --report).
void reportGemvFigures(const std::vector<GemvPlatform>& platforms, std::ostream& out);

}  // namespace kt
