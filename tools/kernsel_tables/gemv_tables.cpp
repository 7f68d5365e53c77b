#include "gemv_tables.h"

#include <algorithm>
#include <ostream>

#include "gemv_build.h"
#include "gemv_reader.h"
#include "gemv_rules.h"

namespace kt {

using namespace gemvgen;

std::string gemvKernelProblem(KernselGemvProblemType_ type, const GemvKernel& k, bool gridPoints) {
    const auto rule = std::find_if(std::begin(kNames), std::end(kNames),
                                   [&](const NameRule& n) { return k.name == n.name; });
    if (rule == std::end(kNames)) return "unknown kernel name " + k.name;
    const size_t t = static_cast<size_t>(type);
    if (!carriesData(t) || rule->half != isHalf(t) || rule->transposed != isTransposed(t))
        return k.name + " does not serve " + Kernsel::gemvTypeTag(type);
    if (rule->gridOnly && !gridPoints) return k.name + " stands only in grid-point tables";
    const auto [block, tile, a, x, splitk, language] = k.params;
    const int32_t widest = rule->half ? 8 : 4;
    if (!powerOfTwo(a) || a > widest || a < rule->minAWidth || !powerOfTwo(x) || x > widest)
        return "vector widths " + std::to_string(a) + " and " + std::to_string(x) + " not admissible";
    if (!powerOfTwo(block) || block < rule->minBlock || block > rule->maxBlock)
        return "block size " + std::to_string(block) + " not admissible";
    if (rule->wave) {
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
        GemvPlatform p = makeGemvPlatform(readGemvData(done, readLines(dataDir + "/gemv_" + name + ".txt")));
        if (p.name != name) throw DataError("gemv_" + name + ".txt: platform " + p.name + " in the file of " + name);
        done.push_back(std::move(p));
    }
    return done;
}

std::vector<std::string> gemvReportLines(const std::vector<GemvPlatform>& platforms) {
    std::vector<std::string> lines;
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
