/*
 * Checks that table rows survive packing into bytes and that the library loads packed tables as it
 * loads plain ones. Generated tables go through packRows and come back through a PackedRows view,
 * whole and by column; further cases bound the packed size and damage the bytes. The loader cases
 * then put packed bytes in a table descriptor whose plain row pointer is null and compare the
 * resulting maps, or the error text, with what the plain rows call for.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "kernel_tables_fixture.h"
#include "kernsel/packed_rows.h"
#include "kernsel/table_loading.h"

namespace Kernsel {
namespace {

using namespace kernsel_test;

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

struct Table {
    const char* what;
    size_t columns;
    std::vector<int32_t> rows;
};

// Row counts around the block length, extreme values, constant columns,
// sweeps, and columns with many distinct values in no order.
std::vector<Table> tables() {
    std::vector<Table> t;
    // With no values to count, the nine columns can only come back if the packed form records the
    // column count itself.
    t.push_back({"no rows", 9, {}});
    t.push_back({"one row of extremes", 9, {kMin, kMax, 0, -1, 1, kMin + 1, kMax - 1, 2, -2}});
    for (size_t n : {kPackedBlock - 1, kPackedBlock, kPackedBlock + 1, 3 * kPackedBlock + 5}) {
        Table sweep{"sweeps and constants", 6, {}};
        for (size_t j = 0; j < n; ++j) {
            const int32_t i = static_cast<int32_t>(j);
            // The columns in turn rise, fall, stay at 1, cycle through 0 to 2, stay at 0, and grow
            // by uneven steps (1000, 1007, 1028), so a constant step does not describe the last
            // one.
            sweep.rows.insert(sweep.rows.end(), {64 * (i + 1), 4096 - 32 * i, 1, i % 3, 0, 1000 + 7 * i * i});
        }
        t.push_back(sweep);
    }
    Table alternating{"alternating extremes", 2, {}};
    // The first column swings between the two limits on each row, a difference of 4294967295 that
    // does not fit in int32_t. The second is kMin on multiples of five and kMax elsewhere.
    for (int j = 0; j < 100; ++j)
        alternating.rows.insert(alternating.rows.end(), {j % 2 ? kMin : kMax, j % 5 ? kMax : kMin});
    t.push_back(alternating);
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 random(35);
    Table wide{"many distinct values", 9, {}};
    std::uniform_int_distribution<int32_t> any(kMin, kMax), small(0, 3);
    // 70000 rows exceed what a 16-bit index can number. Column 8 spans the full int32_t range,
    // column 4 holds 0 to 3, and the others hold -4999 to 4999, since % keeps the sign.
    for (int j = 0; j < 70000; ++j)
        for (int c = 0; c < 9; ++c)
            wide.rows.push_back(c == 8 ? any(random) : c == 4 ? small(random) : any(random) % 5000);
    t.push_back(wide);
    return t;
}

TEST(PackedRows, RoundTripKeepsEveryValueInRowOrder) {
    for (const Table& t : tables()) {
        SCOPED_TRACE(std::string(t.what) + ", " + std::to_string(t.rows.size() / t.columns) + " rows");
        const std::vector<uint8_t> packed = packRows(t.rows, t.columns);
        const PackedRows view(packed.data());
        EXPECT_EQ(view.rows(), t.rows.size() / t.columns);
        EXPECT_EQ(view.columns(), t.columns);
        EXPECT_EQ(view.unpack(), t.rows);
        for (size_t c = 0; c < t.columns; ++c) {
            const std::vector<int32_t> column = view.column(c);
            // Must stop the test on a mismatch, because the loop below indexes the plain rows by
            // the column's length.
            ASSERT_EQ(column.size(), view.rows());
            for (size_t j = 0; j < column.size(); ++j) ASSERT_EQ(column[j], t.rows[j * t.columns + c]) << c << " " << j;
        }
    }
}

TEST(PackedRows, SweepsPackSmall) {
    // A grid of keys with a few kernels packs to a small part of its plain size.
    std::vector<int32_t> rows;
    for (int32_t m = 64; m <= 8192; m += 64)
        for (int32_t n = 32; n <= 2048; n += 32) rows.insert(rows.end(), {m, n, 1, 4096, (m / 64) % 7, 1, 0, 0, 1000});
    // 128 values of m times 64 of n give 8192 rows, or 294912 plain bytes, so the packed form may
    // take at most 29491.
    EXPECT_LT(packRows(rows, 9).size() * 10, rows.size() * sizeof(int32_t));
}

TEST(PackedRows, DamagedBytesThrowAndNeverReadOutside) {
    std::vector<int32_t> rows;
    for (int32_t j = 0; j < 70; ++j) rows.insert(rows.end(), {j * 64, 4096 - j, 1, j % 4, j * j, kMin + j});
    const std::vector<uint8_t> good = packRows(rows, 6);
    // body ends on the first byte without the high bit, which is the last byte of the leading
    // length. The length itself is left intact because the view receives a bare pointer and has no
    // other bound for its reads.
    size_t thrown = 0, body = 0;
    while (good[body] & 0x80) ++body;
    // Each byte after the leading length, damaged in turn; the copy is exactly as
    // long as the packed bytes, so a read past them is caught by the sanitizers.
    for (size_t at = body + 1; at < good.size(); ++at) {
        // XOR with a nonzero mask is sure to change the byte: the lowest bit, bit 6, the top bit,
        // or all eight.
        for (uint8_t flip : {0x01, 0x40, 0x80, 0xff}) {
            std::vector<uint8_t> bad = good;
            bad[at] ^= flip;
            try {
                const PackedRows view(bad.data());
                // Reading the columns matters as much as constructing the view, since damage may
                // surface at either step.
                for (size_t c = 0; c < view.columns(); ++c) view.column(c);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Kernsel: built-in table rows are malformed");
                ++thrown;
            }
        }
    }
    // Some flips may just decode to other values, so the test asks for at least one throw, not one
    // per flip.
    EXPECT_GT(thrown, 0u);
    EXPECT_THROW(PackedRows{nullptr}, std::runtime_error);
    // Zero columns cannot form rows, and 420 values in rows of 8 would leave 4 over.
    for (size_t columns : {0, 8}) EXPECT_THROW(packRows(rows, columns), std::invalid_argument);  // 420 values
}

// The same tables, plain and packed, load into the same maps.
TEST(PackedRows, PackedTablesLoadLikePlainOnes) {
    const int32_t nums = 2, rowNums = 3;
    const char* const names[] = {"k0", "k1"};
    const int32_t params[] = {1, 256, 64, 64, 32, 1, 1, 1, 0, 0, 0, 128, 32, 32, 16, 2, 2, 2, 3, 1};
    // Rows 0 and 1 share the key 64, 64, 1, 64, so three rows make two map entries, and both end
    // up on kernel 1.
    const int32_t rows[] = {64, 64, 1, 64, 0, 1, 0, 0, 7,  //
                            64, 64, 1, 64, 1, 2, 1, 5, 7,  // the same size: wins, in the first row's place
                            96, 64, 1, 64, 1, 0, 0, 2, 7};
    const std::vector<uint8_t> packed = packRows(rows, kGemmProblemRowColumns);
    const GemmTypeTable plainTable{bf16Type(), &nums, names, params, &rowNums, rows};
    const GemmTypeTable packedTable{bf16Type(), &nums, names, params, &rowNums, nullptr, packed.data()};
    auto plain = emptyGemmLibrary(), fromPacked = emptyGemmLibrary();
    plain->loadTables({&plainTable, 1});
    fromPacked->loadTables({&packedTable, 1});
    // Has to run before rows() is called below, as that call is a use. The packed vector must also
    // stay alive until then.
    EXPECT_FALSE(fromPacked->problemMap().at(bf16Type()).built()) << "rows wait for their first use";
    const auto a = plain->problemMap().at(bf16Type()).rows(), b = fromPacked->problemMap().at(bf16Type()).rows();
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), a.size());
    const auto& kernels = fromPacked->kernelMap().at(bf16Type());
    for (size_t j = 0; j < a.size(); ++j) {
        EXPECT_EQ(std::tie(a[j].first.M, a[j].first.N, a[j].first.batch, a[j].first.K),
                  std::tie(b[j].first.M, b[j].first.N, b[j].first.batch, b[j].first.K));
        // Compares addresses: an entry must share the kernel map's own object. Had row 0 won the
        // shared key, the first entry would point to kernel 0.
        EXPECT_EQ(b[j].second->kernelDesc.get(), kernels[1].get());
        EXPECT_EQ(b[j].second->swizzleParams.paramsName(), a[j].second->swizzleParams.paramsName());
    }
    // The duplicate size is still present here, so it is merged when the map is built and not by
    // packing.
    EXPECT_EQ(tableRows(packedTable, kGemmProblemRowColumns), std::vector<int32_t>(std::begin(rows), std::end(rows)));

    // GEMV rows take the same road.
    const int32_t gemvNums = 1, gemvRowNums = 2;
    const char* const gemvNames[] = {"sgemvt_kernel"};
    const int32_t gemvParams[] = {256, 64, 4, 4, 2, 1};
    // Six columns per row: the key takes the first three, and the fifth is the split-k number, 8
    // for the 1024 by 512 row checked below.
    const int32_t gemvRows[] = {512, 512, 1, 0, 4, 9, 1024, 512, 1, 0, 8, 9};
    const std::vector<uint8_t> gemvPacked = packRows(gemvRows, kGemvProblemRowColumns);
    const GemvTypeTable gemvTable{fp32_t, &gemvNums, gemvNames, gemvParams, &gemvRowNums, nullptr, gemvPacked.data()};
    auto gemv = emptyGemvLibrary();
    gemv->loadTables({&gemvTable, 1});
    EXPECT_EQ(gemv->problemMap().at(fp32_t).at({1024, 512, 1})->swizzleParams.splitkNum, 8);
}

TEST(PackedRows, LoaderRefusesPackedRowsThatBreakTheTable) {
    const int32_t nums = 1, one = 1, two = 2;
    const char* const names[] = {"k0"};
    const int32_t params[] = {0, 256, 64, 64, 32, 1, 1, 1, 0, 0};
    struct Case {
        std::vector<int32_t> rows;
        size_t columns;
        const int32_t* count;
        const char* message;
    };
    // Each case packs without error, so the fault lies in how the rows fit the table: a kernel
    // index equal to the kernel count, one row where two are declared, and six columns instead of
    // nine.
    const Case cases[] = {
        {{64, 64, 1, 64, 0, 0, 0, 0, 7, 96, 64, 1, 64, 1, 0, 0, 0, 7}, 9, &two,
         "Kernsel: built-in table row 1 names kernel 1 of 1"},
        {{64, 64, 1, 64, 0, 0, 0, 0, 7}, 9, &two, "Kernsel: built-in table packs 1 rows of 9 columns, not 2 of 9"},
        {{64, 64, 1, 64, 0, 0}, 6, &one, "Kernsel: built-in table packs 1 rows of 6 columns, not 1 of 9"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> packed = packRows(c.rows, c.columns);
        const GemmTypeTable table{bf16Type(), &nums, names, params, c.count, nullptr, packed.data()};
        auto lib = emptyGemmLibrary();
        try {
            // The throw must come from loading itself, even though the maps are built on first
            // use.
            lib->loadTables({&table, 1});
            ADD_FAILURE() << "no exception: " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // A refused table must leave no entry for its type behind.
        EXPECT_FALSE(lib->problemMap().contains(bf16Type()));
    }
}

}  // namespace
}  // namespace Kernsel
