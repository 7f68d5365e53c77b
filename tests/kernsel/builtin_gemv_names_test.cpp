// Every kernel name of the generated GEMV tables is a key of the GEMV launch
// map, and the names over all sets are exactly its keys: both families of
// launchers (single precision "sgemv...", 16-bit "b16gemv...") are registered.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "builtin_tables.h"
#include "launch/kernel_launch_manager.h"

namespace Kernsel {
namespace {

using namespace kernsel_test;

std::set<std::string> tableNames(const std::string& prefix) {
    std::set<std::string> names;
    for (const TablePlatform& p : kTablePlatforms)
        for (bool grid : {false, true})
            for (const GemvTypeTable& t : gemvTables(p.id, grid))
                for (int32_t i = 0; i < *t.kernelNums; ++i)
                    if (std::string(t.kernelNames[i]).rfind(prefix, 0) == 0) names.insert(t.kernelNames[i]);
    return names;
}

std::set<std::string> launcherNames(const std::string& prefix) {
    std::set<std::string> names;
    for (const auto& [key, launcher] : zqblas::launch::KernelLaunchManager::cpp_gemv_launch_map)
        if (key.rfind(prefix, 0) == 0) names.insert(key);
    return names;
}

void expectFamily(const std::string& prefix) {
    const std::set<std::string> launchers = launcherNames(prefix);
    EXPECT_FALSE(launchers.empty());
    EXPECT_EQ(tableNames(prefix), launchers);
}

TEST(BuiltinGemvNames, SinglePrecisionLaunchers) { expectFamily("sgemv"); }

TEST(BuiltinGemvNames, HalfPrecisionLaunchers) { expectFamily("b16gemv"); }

TEST(BuiltinGemvNames, SevenNamesInAll) {
    const std::set<std::string> names = tableNames("");
    EXPECT_EQ(names.size(), 7u);
    EXPECT_EQ(tableNames("sgemv").size() + tableNames("b16gemv").size(), names.size());
    std::set<std::string> keys;
    for (const auto& [key, launcher] : zqblas::launch::KernelLaunchManager::cpp_gemv_launch_map) keys.insert(key);
    EXPECT_EQ(names, keys);
}

}  // namespace
}  // namespace Kernsel
