#include "kernsel/tuning_document.h"

#include <cstdlib>

#include "common/log.h"

namespace Kernsel {

std::optional<TuningDocument> loadTuningDocument(const TuningFileLines& lines) {
    const char* path = std::getenv(lines.variable);
    if (path == nullptr) {
        ZQBLASLT_LOG(2, "%s", lines.notSet);
        return std::nullopt;
    }
    TuningDocument document{path, {}};
    try {
        document.root = YAML::LoadFile(document.path);
    } catch (...) {
        ZQBLASLT_LOG(3, lines.unreadable, path);
        return std::nullopt;
    }
    if (document.root.IsNull()) {
        ZQBLASLT_LOG(3, lines.empty, path);
        return std::nullopt;
    }
    return document;
}

}  // namespace Kernsel
