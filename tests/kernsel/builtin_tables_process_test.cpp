// The first handle of a process loads its device's platform tables for the
// whole process. Each case runs in a process of its own with the device
// profile chosen by the platform's environment and the expected table set (or
// "none") in KERNSEL_EXPECT_TABLES, or for GEMV the tuned and the grid-point
// set ("<platform>/<platform>", or "none") in KERNSEL_EXPECT_GEMV.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <zqblasLt.h>

#include "builtin_tables.h"

namespace Kernsel {
namespace {

using namespace kernsel_test;

// The first handle of the process, for the length of a test, and what the
// test expects of it (the value of an environment variable).
class FirstHandle : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zqblasLtCreate(&handle_), ZQBLAS_STATUS_SUCCESS); }
    void TearDown() override {
        if (handle_ != nullptr) {
            EXPECT_EQ(zqblasLtDestroy(handle_), ZQBLAS_STATUS_SUCCESS);
        }
    }
    static std::string expected(const char* variable) {
        const char* value = std::getenv(variable);
        return value != nullptr ? value : "";
    }

private:
    zqblasLtHandle_t handle_ = nullptr;
};

using BuiltinTablesProcess = FirstHandle;

platform tablePlatformNamed(const std::string& name) {
    for (const TablePlatform& t : kTablePlatforms)
        if (name == t.name) return t.id;
    return unsupported;
}

TEST_F(BuiltinTablesProcess, DISABLED_FirstHandleLoadsItsPlatform) {
    const std::string expected = this->expected("KERNSEL_EXPECT_TABLES");
    ASSERT_FALSE(expected.empty());
    const GemmMasterLibrary& lib = *GemmMasterLibrary::GetGemmLibrary(10, 0, k2MiB);
    if (expected == "none") {
        EXPECT_TRUE(lib.kernelMap().empty());
        EXPECT_TRUE(lib.problemMap().empty());
    } else {
        const platform p = tablePlatformNamed(expected);
        ASSERT_NE(p, unsupported) << expected;
        ASSERT_EQ(lib.kernelMap().size(), 116u);
        for (const GemmTypeTable& t : gemmTables(p)) {
            SCOPED_TRACE(gemmTableName(t.type));
            const auto& list = lib.kernelMap().at(t.type);
            ASSERT_EQ(list.size(), static_cast<size_t>(*t.kernelNums));
            for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]->name, t.kernelNames[i]);
            EXPECT_EQ(lib.problemMap().contains(t.type), *t.problemMapNums > 0);
            if (*t.problemMapNums > 0) {
                EXPECT_EQ(lib.problemMap().at(t.type).tableRows(), static_cast<size_t>(*t.problemMapNums));
            }
        }
    }
}

// One kind of the GEMV library's maps holds exactly the set's tables.
template <typename KernelMap, typename ProblemMap>
void expectGemvSet(const KernelMap& kernels, const ProblemMap& rows, platform p, bool grid) {
    ASSERT_EQ(kernels.size(), 18u);
    size_t typesWithRows = 0;
    for (const GemvTypeTable& t : gemvTables(p, grid)) {
        SCOPED_TRACE(gemvTypeTag(t.type));
        const auto& list = kernels.at(t.type);
        ASSERT_EQ(list.size(), static_cast<size_t>(*t.kernelNums));
        for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]->name, t.kernelNames[i]);
        EXPECT_EQ(rows.contains(t.type), *t.problemMapNums > 0);
        if (*t.problemMapNums > 0) {
            ++typesWithRows;
            EXPECT_EQ(rows.at(t.type).tableRows(), static_cast<size_t>(*t.problemMapNums));
        }
    }
    EXPECT_EQ(rows.size(), typesWithRows);
}

TEST_F(BuiltinTablesProcess, DISABLED_FirstHandleLoadsItsGemvSets) {
    const std::string sets = expected("KERNSEL_EXPECT_GEMV");
    ASSERT_FALSE(sets.empty());
    const GemvMasterLibrary& lib = *GemvMasterLibrary::GetGemvLibrary(10, 0, k2MiB);
    if (sets == "none") {
        EXPECT_TRUE(lib.kernelMap().empty());
        EXPECT_TRUE(lib.gridpointKernelMap().empty());
    } else {
        const size_t slash = sets.find('/');
        ASSERT_NE(slash, std::string::npos) << sets;
        const platform local = tablePlatformNamed(sets.substr(0, slash));
        const platform grid = tablePlatformNamed(sets.substr(slash + 1));
        ASSERT_NE(local, unsupported) << sets;
        ASSERT_NE(grid, unsupported) << sets;
        {
            SCOPED_TRACE("tuned set");
            expectGemvSet(lib.kernelMap(), lib.problemMap(), local, false);
        }
        {
            SCOPED_TRACE("grid points");
            expectGemvSet(lib.gridpointKernelMap(), lib.gridpointProblemMap(), grid, true);
        }
    }
}

}  // namespace
}  // namespace Kernsel
