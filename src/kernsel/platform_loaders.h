// Which table loader each platform runs, from the platform records: the same
// for the GEMM and the GEMV selection libraries.
#pragma once

#include <functional>
#include <map>

#include "kernsel/platform_registry.h"

namespace Kernsel {

using PlatformLoaderMap = std::map<platform, std::function<void()>>;

// Library::loadPlatformTables(const TableSet&) loads one set.
template <typename Library>
PlatformLoaderMap platformTableLoaders(Library* lib) {
    PlatformLoaderMap loaders;
    for (const PlatformRecord& r : platformRecords())
        loaders.emplace(r.id, [lib, set = r.tables] { lib->loadPlatformTables(*set); });
    return loaders;
}

}  // namespace Kernsel
