// Opening a user tuning file named by an environment variable: the steps the
// GEMM and GEMV readers share, each with its own log lines.
#pragma once

#include <optional>
#include <string>

#include <yaml-cpp/yaml.h>

namespace Kernsel {

struct TuningFileLines {
    const char* variable;    // the environment variable that names the file
    const char* notSet;      // level 2, when the variable is unset
    const char* unreadable;  // level 3 with the path: missing, unreadable or not YAML
    const char* empty;       // level 3 with the path: the document is null
};

struct TuningDocument {
    std::string path;
    YAML::Node root;
};

// The file's document, or nothing after logging why there is none.
std::optional<TuningDocument> loadTuningDocument(const TuningFileLines& lines);

}  // namespace Kernsel
