// Opening a user tuning file named by an environment variable: the steps the
// GEMM, GEMV and fusion readers share, each with its own log lines (or, for
// the fusion file, its exceptions).
//
// The file is outside input. Only a regular file is read (a FIFO or a device
// would block the first handle or never end), and only up to a size that a
// process can afford at its first handle:
// - kMaxTuningFileBytes for the whole file;
// - kMaxTuningYamlBytes for what is left of it once the plain rows of its
//   problem maps are lifted out (tuning_rows.h): the rest goes through the
//   YAML parser, which takes about a hundred times its size in memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "kernsel/tuning_rows.h"

namespace Kernsel {

inline constexpr size_t kMaxTuningFileBytes = size_t{64} << 20;
inline constexpr size_t kMaxTuningYamlBytes = size_t{4} << 20;

struct TuningFileLines {
    const char* variable;    // the environment variable that names the file
    const char* notSet;      // level 2, when the variable is unset
    const char* unreadable;  // level 3 with the path: missing, unreadable, refused or not YAML
    const char* empty;       // level 3 with the path: the document is null
    const char* prefix;      // of the lines that say why a file is refused
};

struct TuningDocument {
    std::string path;
    YAML::Node root;
    std::vector<TuningRowRun> rowRuns;  // the problem-map items tagged kRowRunTag stand for these
};

// The file's document, or nothing after logging why there is none.
std::optional<TuningDocument> loadTuningDocument(const TuningFileLines& lines);

// The whole of a tuning file as one YAML document, for a reader whose faults
// are exceptions (the collectives' fusion file): a file that cannot be opened or
// read, is not a regular file or holds more than kMaxTuningFileBytes raises
// YAML::BadFile, text that is not YAML the parser's exception.
YAML::Node loadTuningYaml(const std::string& path);

// The run that a problem-map item stands for, or null for an ordinary item.
const TuningRowRun* liftedRun(const YAML::Node& item, const std::vector<TuningRowRun>& runs);

}  // namespace Kernsel
