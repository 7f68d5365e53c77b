/*
 * Feeds small hand-written kernel tables to gemm and gemv libraries that start empty, then
 * inspects the maps they fill. A table carries its counts by pointer and its parameters and rows
 * as flat integer arrays, so the position of a value decides its meaning. Loading turns the
 * parameters into a list of descriptors per type, and each row into a solution that refers to one
 * of them by index. The failure tests also check what is left in the maps after an exception.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "kernel_tables_fixture.h"

namespace Kernsel {
namespace {

using namespace kernsel_test;

// Backing storage for one gemm table, with room for two kernels of ten parameters and three rows
// of nine integers. Elements left out of the initializer are zero or null, so a test with one
// kernel and one row lists only what it needs.
struct OneType {
    int32_t kernelNums;
    const char* names[2];
    int32_t params[20];
    int32_t rowNums;
    int32_t rows[27];

    // The returned table points into this object and copies none of the arrays, so the object must
    // stay alive and in place while the table is in use.
    GemmTypeTable table(const GemmProblem::ProbType& type) const {
        return {type, &kernelNums, names, params, &rowNums, rows};
    }
};

TEST(GemmTableLoader, BuildsSharedDescriptorsAndLaterRowsWin) {
    // Parameters run: full-kernel flag, block size, three tile sizes, three alignments, split-k
    // type, language. Thus k1 has flag -1, split-k type 3 and language 1. Rows run: M, N, batch,
    // K, kernel index, swizzle, direction, split count, and a ninth value that no check here looks
    // at. The first two rows share the size 64, 64, 1, 64 but differ in kernel and swizzle
    // settings.
    const OneType t{2,
                    {"k0", "k1"},
                    {1, 256, 64, 64, 32, 1, 1, 1, 0, 0, -1, 128, 32, 32, 16, 2, 2, 2, 3, 1},
                    3,
                    {64, 64, 1, 64, 0, 1, 0, 0, 7,  //
                     64, 64, 1, 64, 1, 2, 1, 5, 7,  //
                     96, 64, 1, 64, 1, 0, 0, 2, 7}};
    const GemmProblem::ProbType empty = fp32Type();
    const int32_t zero = 0;
    // Null arrays are acceptable here because both counts are zero, leaving nothing to read.
    const GemmTypeTable tables[] = {t.table(bf16Type()), {empty, &zero, nullptr, nullptr, &zero, nullptr}};
    auto lib = emptyGemmLibrary();
    lib->loadTables(tables);

    const auto& kernels = lib->kernelMap().at(bf16Type());
    ASSERT_EQ(kernels.size(), 2u);
    EXPECT_TRUE(kernels[0]->fullKernel);
    EXPECT_TRUE(kernels[1]->fullKernel);  // any non-zero flag
    EXPECT_EQ(kernels[1]->splitkType, ZQBLASLT_SPLITK_FUSE);
    EXPECT_EQ(kernels[1]->kernelLanguage, ZQBLASLT_KERNEL_LANGUAGE_BUILTIN);

    const auto& rows = lib->problemMap().at(bf16Type());
    // Three rows give two entries, since the second row replaces the first under the same key.
    ASSERT_EQ(rows.size(), 2u);
    const auto& repeated = rows.at({64, 64, 1, 64});
    // Comparing addresses rather than contents proves that the solution shares the descriptor in
    // the kernel list instead of holding a copy.
    EXPECT_EQ(repeated->kernelDesc.get(), kernels[1].get());
    EXPECT_EQ(repeated->swizzleParams.paramsName(), "2_1_5");
    EXPECT_EQ(rows.at({96, 64, 1, 64})->kernelDesc.get(), kernels[1].get());

    // A type without kernels or rows: an empty list, no problem-map entry.
    EXPECT_TRUE(lib->kernelMap().at(empty).empty());
    EXPECT_FALSE(lib->problemMap().contains(empty));
}

TEST(GemmTableLoader, MalformedTablesThrowBeforeStoringTheType) {
    struct Case {
        int32_t splitk, language, kernelIndex;
        const char* message;
    };
    // The case with both values bad (4 and 2) expects the split-k message, so the split-k type
    // must be checked before the language. Where the message is null, only the exception type is
    // checked.
    const Case cases[] = {
        {4, 0, 0, "Can't convert 4 to zqblasLtSplitkType."},
        {-1, 0, 0, "Can't convert -1 to zqblasLtSplitkType."},
        {0, 2, 0, "Can't convert 2 to zqblasLtKernelLanguage_t."},
        {4, 2, 0, "Can't convert 4 to zqblasLtSplitkType."},
        {0, 0, 1, nullptr},  // a row naming a kernel past the list
        {0, 0, -1, nullptr},
    };
    for (const auto& c : cases) {
        OneType t{1, {"k0"}, {0, 256, 64, 64, 32, 1, 1, 1, c.splitk, c.language}, 1, {64, 64, 1, 64, c.kernelIndex}};
        const GemmTypeTable tables[] = {t.table(bf16Type())};
        auto lib = emptyGemmLibrary();
        try {
            lib->loadTables(tables);
            // ADD_FAILURE does not leave the test, so the map checks below still run for this
            // case.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            if (c.message) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
        EXPECT_FALSE(lib->problemMap().contains(bf16Type()));
        // This holds for the bad kernel indices as well, although their kernel list is valid: the
        // list may not become visible before the rows have been checked.
        EXPECT_FALSE(lib->kernelMap().contains(bf16Type()));
    }

}

TEST(GemmTableLoader, NegativeCounts) {
    // A negative kernel count fails like an impossible allocation, before anything
    // of its type exists; the types before it stay loaded.
    const int32_t negative = -1, zero = 0, one = 1;
    const char* const names[] = {"k0"};
    const int32_t params[] = {0, 256, 64, 64, 32, 1, 1, 1, 0, 0};
    const int32_t row[] = {64, 64, 1, 64, 0, 0, 0, 0, 7};
    {
        // The valid fp32 table comes first, so the test can tell a failure confined to one type
        // from one that undoes the whole load.
        const GemmTypeTable tables[] = {{fp32Type(), &one, names, params, &one, row},
                                        {bf16Type(), &negative, nullptr, nullptr, &zero, nullptr}};
        auto lib = emptyGemmLibrary();
        EXPECT_THROW(lib->loadTables(tables), std::bad_alloc);
        EXPECT_TRUE(lib->kernelMap().contains(fp32Type()));
        EXPECT_TRUE(lib->problemMap().contains(fp32Type()));
        EXPECT_FALSE(lib->kernelMap().contains(bf16Type()));
    }
    // A row count of 0 or less means no rows: the list is stored, the type gets no rows.
    for (const int32_t* rows : {&zero, &negative}) {
        // The row pointer is null, so a loader that took -1 for a large unsigned count would read
        // through it.
        const GemmTypeTable table{bf16Type(), &one, names, params, rows, nullptr};
        auto lib = emptyGemmLibrary();
        lib->loadTables({&table, 1});
        EXPECT_EQ(lib->kernelMap().at(bf16Type()).size(), 1u);
        EXPECT_FALSE(lib->problemMap().contains(bf16Type()));
    }
}

TEST(GemvTableLoader, FillsTunedAndGridPointMapsSeparately) {
    const int32_t nums = 1, rowNums = 2;
    const char* const names[] = {"sgemvt_kernel"};
    // Six parameters per gemv kernel, starting with the block size and ending with the split-k
    // type (2, a reduction) and the language (1, built-in).
    const int32_t params[] = {256, 64, 4, 4, 2, 1};
    // Six integers per row: M, N, batch, kernel index, split count, and a last value that is not
    // checked here. Both rows have the key 512, 512, 1, so the split count 8 of the second one
    // must win over 4.
    const int32_t rows[] = {512, 512, 1, 0, 4, 9, 512, 512, 1, 0, 8, 9};
    const GemvTypeTable tables[] = {{fp32_t, &nums, names, params, &rowNums, rows}};

    auto lib = emptyGemvLibrary();
    lib->loadTables(tables);
    const auto& solution = lib->problemMap().at(fp32_t).at({512, 512, 1});
    EXPECT_EQ(solution->swizzleParams.splitkNum, 8);
    EXPECT_EQ(solution->kernelDesc.get(), lib->kernelMap().at(fp32_t)[0].get());
    EXPECT_EQ(solution->kernelDesc->splitkType, ZQBLASLT_SPLITK_REDUCTION);
    // The ordinary load must leave the grid-point map alone; the same tables are then loaded into
    // it by a separate call.
    EXPECT_TRUE(lib->gridpointProblemMap().empty());

    lib->loadGridPointTables(tables);
    EXPECT_EQ(lib->gridpointProblemMap().at(fp32_t).size(), 1u);

    // Only the last value is wrong: language 2, while split-k type 0 is valid.
    const int32_t badParams[] = {256, 64, 4, 4, 0, 2};
    const GemvTypeTable bad[] = {{fp32_n, &nums, names, badParams, &rowNums, rows}};
    try {
        lib->loadTables(bad);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Can't convert 2 to zqblasLtKernelLanguage_t.");
    }
    EXPECT_FALSE(lib->kernelMap().contains(fp32_n));
}

TEST(GemvTableLoader, MalformedTables) {
    const int32_t negative = -1, zero = 0, one = 1;
    const char* const names[] = {"sgemvn_kernel"};
    const int32_t params[] = {256, 64, 1, 1, 0, 1};
    const int32_t row[] = {64, 64, 1, 0, 0, 1};
    // Differs from the row above only in its kernel index, 1, which is one past the end of a list
    // with a single kernel.
    const int32_t outside[] = {64, 64, 1, 1, 0, 1};
    // A negative kernel count: std::bad_alloc before anything of the type exists.
    {
        const GemvTypeTable tables[] = {{fp32_n, &one, names, params, &one, row},
                                        {fp32_t, &negative, nullptr, nullptr, &zero, nullptr}};
        auto lib = emptyGemvLibrary();
        EXPECT_THROW(lib->loadGridPointTables(tables), std::bad_alloc);
        EXPECT_TRUE(lib->gridpointProblemMap().contains(fp32_n));
        EXPECT_FALSE(lib->gridpointKernelMap().contains(fp32_t));
    }
    // Row counts of 0 or less: no rows.
    for (const int32_t* rows : {&zero, &negative}) {
        // Unlike the gemm test, this one passes a readable row, so a loader that ignored the count
        // would show up as an entry for fp32_n.
        const GemvTypeTable table{fp32_n, &one, names, params, rows, row};
        auto lib = emptyGemvLibrary();
        lib->loadTables({&table, 1});
        EXPECT_EQ(lib->kernelMap().at(fp32_n).size(), 1u);
        EXPECT_FALSE(lib->problemMap().contains(fp32_n));
    }
    // A row naming a kernel outside the list: refused, nothing read there.
    {
        const GemvTypeTable table{fp32_n, &one, names, params, &one, outside};
        auto lib = emptyGemvLibrary();
        EXPECT_THROW(lib->loadTables({&table, 1}), std::runtime_error);
        EXPECT_FALSE(lib->problemMap().contains(fp32_n));
    }
    // Split-k type and language out of range; with both, the split-k message.
    struct Case {
        int32_t splitk, language;
        const char* message;
    };
    for (const Case& c : {Case{4, 1, "Can't convert 4 to zqblasLtSplitkType."},
                          Case{-1, 1, "Can't convert -1 to zqblasLtSplitkType."},
                          Case{0, 2, "Can't convert 2 to zqblasLtKernelLanguage_t."},
                          Case{5, 7, "Can't convert 5 to zqblasLtSplitkType."}}) {
        const int32_t bad[] = {256, 64, 1, 1, c.splitk, c.language};
        const GemvTypeTable table{fp32_n, &one, names, bad, &one, row};
        auto lib = emptyGemvLibrary();
        try {
            lib->loadTables({&table, 1});
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_FALSE(lib->kernelMap().contains(fp32_n));
    }
}

// A type loaded a second time: the new kernel list; the new table's sizes take
// its solutions, the sizes only the first table has keep theirs.
TEST(GemvTableLoader, SecondLoadAddsToTheType) {
    const int32_t nums = 1, rowNums = 2;
    const char* const firstNames[] = {"sgemvn_kernel"};
    const char* const secondNames[] = {"sgemvn_kernel"};
    const int32_t firstParams[] = {256, 64, 1, 1, 0, 1};
    const int32_t secondParams[] = {512, 128, 1, 1, 0, 1};
    // The first table covers sizes 64 and 128, the second 128 and 256. Together they leave three
    // keys, with 128 taken over by the second table.
    const int32_t firstRows[] = {64, 64, 1, 0, 0, 1, 128, 128, 1, 0, 0, 1};
    const int32_t secondRows[] = {128, 128, 1, 0, 0, 1, 256, 256, 1, 0, 0, 1};
    const GemvTypeTable first[] = {{fp32_n, &nums, firstNames, firstParams, &rowNums, firstRows}};
    const GemvTypeTable second[] = {{fp32_n, &nums, secondNames, secondParams, &rowNums, secondRows}};

    auto lib = emptyGemvLibrary();
    lib->loadGridPointTables(first);
    // Must be taken before the second load, which replaces the list. From then on the solution for
    // size 64 is what keeps this descriptor alive.
    const auto* old = lib->gridpointKernelMap().at(fp32_n)[0].get();
    lib->loadGridPointTables(second);
    const auto& kernels = lib->gridpointKernelMap().at(fp32_n);
    // One kernel, not two: the second list replaces the first instead of being appended, and block
    // size 512 identifies it as the new one.
    ASSERT_EQ(kernels.size(), 1u);
    EXPECT_EQ(kernels[0]->blockSize, 512);
    const auto& rows = lib->gridpointProblemMap().at(fp32_n);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.at({128, 128, 1})->kernelDesc.get(), kernels[0].get());
    EXPECT_EQ(rows.at({256, 256, 1})->kernelDesc.get(), kernels[0].get());
    EXPECT_EQ(rows.at({64, 64, 1})->kernelDesc.get(), old);  // the first list's descriptor, still alive
}

}  // namespace
}  // namespace Kernsel
