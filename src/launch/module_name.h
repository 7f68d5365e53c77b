// Which module file serves a device: one file per GPU generation, chosen by the
// device's compute capability (major, minor).
#pragma once

#include <map>
#include <string>

namespace zqblaslt {

inline std::string GetCurrentModuleName(int major, int minor)
{
    // Even minors run the generation's main file; odd minors are the derived
    // parts that ship their own builds. Unknown generations fall back to 1000.
    static const std::map<int, std::string> major_fatbin_map = {
        {10, "zqblas_kelp1000.zqfb"},
        {15, "zqblas_kelp1500.zqfb"},
        {16, "zqblas_kelp1600.zqfb"},
    };
    static const std::map<int, std::string> odd_minor_fatbin_map = {
        {10, "zqblas_kelp1089.zqfb"},
        {15, "zqblas_kelp1501.zqfb"},
    };

    std::string name = "zqblas_kelp1000.zqfb";
    // minor % 2 == 1 only for positive odd minors: a negative minor counts as even.
    const auto& table = (minor % 2 == 1) ? odd_minor_fatbin_map : major_fatbin_map;
    if (auto it = table.find(major); it != table.end())
        name = it->second;
    return name;
}

}  // namespace zqblaslt
