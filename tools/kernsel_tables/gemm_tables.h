// The GEMM table data of one platform: kernel lists, key rules and pinned rows
// read from its data file, and the problem maps generated from them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data_reader.h"
#include "gemm_kernels.h"
#include "key_fill.h"

namespace kt {

// One problem-map row: M, N, batch, K, kernel index, swizzle, direction, split
// count, throughput.
using GemmRow = std::array<int32_t, 9>;

struct ListEntry {
    KernelEntry kernel;
    Line line;              // where the data lists it
    bool unpicked = false;  // listed, but no row chooses it
};

// The key rules of one map.
struct KeyRules {
    std::vector<GemmKey> lead;       // first, in this order
    std::vector<GemmKey> main;       // grids and square series, in descending order after the lead
    std::vector<GemmKey> extra;      // then further keys in data order
    std::vector<int32_t> gridK;      // the K values of the grids
    std::set<GemmKey> grid;          // the keys of the grids
    bool descending = false;         // every key, pinned ones included, in one descending run
    long expectKeys = -1, expectGrid = -1, gridCount = 0;
    std::optional<Line> expectAt;
    std::optional<KeyFill> fill;     // keys bound by count, after the others and before the pinned ones
    // Keys another platform's maps give (keys-union): those only its
    // count-bound keys give may leave again where the fill states fewer rows.
    std::set<GemmKey> unionCountBound, unionNamed;
};

struct Pin {
    Line line;
    GemmKey key;
    std::string kernel;  // "@<pos>" or "<entry>/<split>[@<pos>]"
    int32_t swizzle, direction, split;  // -1: from the choice rule
    bool twinKey;  // the key also stands in the other beta variant's map
};

// One (group, operations, beta) map: its list, rules and pins.
struct GemmMap {
    std::vector<ListEntry> list;
    bool listed = false;
    bool everyEntryUsed = false;
    std::vector<size_t> unusedAllowed;
    KeyRules keys;
    std::vector<Pin> pins;  // its own pins and the twin's pins that add keys here, in data order
    std::vector<size_t> ownPins;
    // Options of the data.
    bool tileKDividesK = false;
    bool gridTiles = false;         // grid keys take tile kernels without split-k unless pinned
    bool pinnedSplitsOnly = false;  // the choice rule never splits: split rows are pinned
    int32_t splitMax = 104;
    std::map<int32_t, std::map<int32_t, int32_t>> splitValues;  // K -> tiles -> split count
    std::vector<long> kernelRows;  // rows each list entry takes, where the data fixes them
    long fullRows = -1, builtinRows = -1;  // or rows on full and on built-in entries together
    std::map<std::string, long> builtinNameRows;  // and, where fixed, the built-in rows of each name
    std::optional<Line> kernelRowsAt;
    long swizzleRows = -1, directionRows = -1;  // rows with swizzle 1, direction 1, where the data fixes them
    std::optional<Line> flagRowsAt;
    std::map<int32_t, long> splitHistogram;  // split count -> rows, where the data fixes them
    std::optional<Line> splitHistogramAt;
    int32_t ninthLeast = -1, ninthMost = -1;  // the range of the throughput column, where the data fixes it
    long twinConfigs = -1;    // sb_0 maps: keys whose kernel configuration equals the sb_1 twin's, where fixed
    long twinSolutions = -1;  // sb_0 maps: keys whose solution equals the sb_1 twin's, where the data fixes them
    std::optional<Line> twinSolutionsAt;
    long expectLength = -1;
    std::optional<Line> expectLengthAt;

    std::vector<GemmRow> rows;      // generated
    std::set<GemmKey> filledKeys;   // the keys its fill made
};

// A table figure that the data states: "figure <table> <figure> <value> [open <reason>]".
struct StatedFigure {
    Line line;
    std::string table, figure;
    long stated = 0;
    std::string openReason;  // why the figure cannot be met, where the data says so
};

struct GemmPlatform {
    std::string name;
    int32_t computeUnits = 0;
    std::map<std::string, std::vector<std::string>> groups;  // name -> type triples
    // (group, ops, 0 for sb_1 and 1 for sb_0) -> map
    std::map<std::tuple<std::string, std::string, int>, GemmMap> maps;
    long expectKernels = -1, expectNames = -1, expectBuiltinEntries = -1, expectBuiltinNames = -1;
    std::optional<Line> expectAt;
    std::vector<StatedFigure> figures;

    // The group that holds a type triple (a triple without a declared group is its own group).
    std::string groupOf(const std::string& triple) const;
    const GemmMap* find(const std::string& triple, const std::string& ops, bool useBeta) const;
};

// Reads the data files of all platforms (a platform may derive from another)
// and generates every map; throws DataError naming platform, table and line.
std::vector<GemmPlatform> buildGemmPlatforms(const std::string& dataDir, const std::vector<std::string>& platforms);

}  // namespace kt
