// The first handle of a process loads its device's platform tables for the
// whole process. Each case runs in a process of its own with the device
// profile chosen by the platform's environment and the expected table set (or
// "none") in KERNSEL_EXPECT_TABLES.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <zqblasLt.h>

#include "builtin_tables.h"

namespace Kernsel {
namespace {

using namespace kernsel_test;

TEST(BuiltinTablesProcess, DISABLED_FirstHandleLoadsItsPlatform) {
    const char* expected = std::getenv("KERNSEL_EXPECT_TABLES");
    ASSERT_NE(expected, nullptr);
    zqblasLtHandle_t handle = nullptr;
    ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
    const GemmMasterLibrary& lib = *GemmMasterLibrary::GetGemmLibrary(10, 0, k2MiB);
    if (std::string(expected) == "none") {
        EXPECT_TRUE(lib.kernelMap().empty());
        EXPECT_TRUE(lib.problemMap().empty());
    } else {
        platform p = unsupported;
        for (const TablePlatform& t : kTablePlatforms)
            if (std::string(expected) == t.name) p = t.id;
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
    EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
}

}  // namespace
}  // namespace Kernsel
