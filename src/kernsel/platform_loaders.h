// Which table loader each platform runs: the same for the GEMM and the GEMV
// selection libraries, whose loaders carry the same names.
#pragma once

#include <functional>
#include <map>

#include "kernsel/platform_maps.h"

namespace Kernsel {

using PlatformLoaderMap = std::map<platform, std::function<void()>>;

// Platforms 7 and 8 share the tables of platforms 1 and 4.
template <typename Library>
PlatformLoaderMap platformTableLoaders(Library* lib) {
    return {
        {tpq100, [lib] { lib->init_tpq100(); }},         {tpq150, [lib] { lib->init_tpq150(); }},
        {tpq100_64m, [lib] { lib->init_tpq100_64m(); }}, {tpy120, [lib] { lib->init_tpy120(); }},
        {tpq200, [lib] { lib->init_tpq200(); }},         {tpy130, [lib] { lib->init_tpy130(); }},
        {tpq200u, [lib] { lib->init_tpq200u(); }},       {tpq150b, [lib] { lib->init_tpq150(); }},
        {tpq200b, [lib] { lib->init_tpq200(); }},
    };
}

}  // namespace Kernsel
