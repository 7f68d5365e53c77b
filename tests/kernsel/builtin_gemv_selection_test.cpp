// GEMV selections over the generated tables, on libraries built for devices of
// several platform keys: tuned rows found exactly, grid points answered by the
// nearest-neighbour search, and every answer equal to that of a reference
// search written here from the documented rules over the raw tables (table
// order, every row eagerly), whatever the library builds lazily.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "builtin_tables.h"

namespace Kernsel {
namespace {

using namespace kernsel_test;

// Default workspace for selections. With a 64-bit unsigned long, no split count or M in int32_t
// range can need more, so no split is refused for lack of room.
constexpr unsigned long kUnlimited = std::numeric_limits<unsigned long>::max();

// A device of each key the cases use.
struct Device {
    int major, minor;
    unsigned long pageSize;
    platform local, grid;  // the sets it loads
    // Compute units as the reference counts them for its wave arithmetic. The library uses its own
    // count, so the two must agree or split decisions drift apart.
    int32_t ap;
};
constexpr Device kTpq150{10, 2, k2MiB, tpq150, tpq150, 104};
// Loads the same grid set as kTpq150 but has 56 units instead of 104, so a fresh near search can
// differ between the two only through the unit count.
constexpr Device kTpy120{10, 20, k2MiB, tpy120, tpq150, 56};
constexpr Device kTpq100_64m{10, 0, k64MiB, tpq100_64m, tpq150, 104};
constexpr Device kTpq200{15, 0, k2MiB, tpq200, tpy130, 32};
constexpr Device kTpy130{15, 20, k2MiB, tpy130, tpy130, 28};
constexpr Device kTpq200u{16, 0, k2MiB, tpq200, tpq200, 32};

// Queries should reach this library through select, which asks the reference the same question. A
// direct call could leave the library remembering a near-search answer that nearCache lacks.
GemvMasterLibrary& libraryOf(const Device& d) { return gemvLibrary(d.major, d.minor, d.pageSize); }

// Builds a query with unit increments from the catalogue entry at the enum's value, so the
// catalogue must stay in enum order. One entry type fills all three data types; only the compute
// type separates tf32 from fp32.
GemvProblem query(KernselGemvProblemType_ t, int32_t M, int32_t N, int32_t batch, bool batched = false) {
    const GemvCatalogueEntry& e = kGemvCatalogue[static_cast<size_t>(t)];
    GemvProblem p{};
    p.type = {batched, e.op, e.a, e.a, e.a, e.tf32 ? ZQBLAS_COMPUTE_32F_FAST_TF32 : ZQBLAS_COMPUTE_32F};
    p.size = {M, N, batch};
    // M and N are the dimensions after the operation is applied, so the stored matrix has M rows
    // without a transpose and N rows with one.
    p.lda = e.op == ZQBLAS_OP_N ? M : N;
    p.incx = p.incy = 1;
    return p;
}

// ------------------------------------------------------------------ the reference

struct Answer {
    std::string name;
    int32_t block = 0, tile = 0, a = 0, x = 0, splitk = 0, split = 0;
    std::optional<GemvProblem::ProbKeySize> point;  // the grid point a near search chose
    // The grid point is left out of the comparison because a library solution does not report it;
    // answers built from one carry nullopt there.
    bool operator==(const Answer& o) const {
        return name == o.name && block == o.block && tile == o.tile && a == o.a && x == o.x && splitk == o.splitk &&
               split == o.split;
    }
};

std::string text(const Answer& a) {
    return a.name + " " + std::to_string(a.block) + "/" + std::to_string(a.tile) + "/" + std::to_string(a.a) + "/" +
           std::to_string(a.x) + " splitk " + std::to_string(a.splitk) + " split " + std::to_string(a.split);
}

Answer answerOf(const GemvSolution& s) {
    const GemvKernelDesc& d = *s.kernelDesc;
    return {d.name, d.blockSize, d.tileM, d.aVecSize, d.xVecSize, static_cast<int32_t>(d.splitkType),
            s.swizzleParams.splitkNum, std::nullopt};
}

// A table row holds M, N, batch, the kernel index and the split count, with a stride of 6. Kernel
// parameters also come six per kernel, so index 2 starts at offset 12. The split count is passed
// separately because a search may replace the row's own count with 0.
Answer answerOf(const GemvTypeTable& t, const int32_t* row, int32_t split) {
    const int32_t* k = t.kernelParams + 6 * row[3];
    return {t.kernelNames[row[3]], k[0], k[1], k[2], k[3], k[4], split, GemvProblem::ProbKeySize{row[0], row[1], row[2]}};
}

// Searches for a substring rather than a prefix, because the precision comes first, as in
// "b16gemvn_row_double_buffer_kernel".
bool isDoubleBuffer(const char* name) { return std::string(name).find("gemvn_row_double_buffer") != std::string::npos; }

// Halves the starting unit until it divides the size, ending at 1 at the latest. Starting from 8,
// size 12 gives 4; starting from 4, size 31 gives 1.
int32_t unitOf(int32_t elements, int32_t size) {
    int32_t unit = elements;
    while (unit > 1 && size % unit != 0) unit /= 2;
    return unit;
}

// The answers of earlier near searches, per device, type and key, as the library keeps them.
std::map<std::tuple<const Device*, KernselGemvProblemType_, int32_t, int32_t, int32_t>, Answer>& nearCache() {
    // Lives for the whole process, so answers carry over from one test to the next. The key holds
    // the device's address, so callers must pass the shared constants and not copies. Workspace is
    // not in the key, which is why a hit has to be checked again before use.
    static std::map<std::tuple<const Device*, KernselGemvProblemType_, int32_t, int32_t, int32_t>, Answer> cache;
    return cache;
}

// The documented search: the tuned row of the key, else an earlier near-search
// answer for it, else the nearest admissible grid point, else the default
// kernel (nullopt where the type has none).
std::optional<Answer> reference(const Device& d, const GemvProblem& q, unsigned long workspace) {
    const KernselGemvProblemType_ type = GetKernselGemvProblemType(q.type);
    const auto [M, N, B] = q.size;
    const bool half = q.type.dataTypeA == R_16F || q.type.dataTypeA == R_16BF;
    // A split kernel needs 4 bytes per row of M for each split, whatever the data type. With M
    // 2048 and split 6 that is 49152 bytes. Multiplying in double avoids integer overflow, and a
    // split of 0 fits any workspace.
    auto enough = [&](int32_t split, int32_t splitk) {
        return splitk == 0 || double(split) * double(M) * 4.0 <= double(workspace);
    };
    // Works on a copy, so a stored answer keeps its split settings. Kernel name and sizes stay as
    // they are.
    auto splitFree = [](Answer a) {
        a.splitk = 0;
        a.split = 0;
        return a;
    };

    const GemvTypeTable& local = gemvTable(d.local, false, type);
    const std::vector<int32_t> localRows = rowsOf(local);
    // Walks backwards so that the last of several rows with the same key wins.
    for (int32_t j = *local.problemMapNums - 1; j >= 0; --j) {
        const int32_t* r = localRows.data() + 6 * j;
        if (r[0] != M || r[1] != N || r[2] != B) continue;
        const Answer a = answerOf(local, r, r[4]);
        // A double-buffer row ends the tuned lookup rather than moving on to an earlier duplicate;
        // the query then goes to the near search.
        if (isDoubleBuffer(a.name.c_str())) break;
        // Pointer-array queries run without a split, so the tuned kernel is kept whatever the
        // workspace.
        if (q.type.batched) return a.splitk == 0 ? a : splitFree(a);
        if (enough(a.split, a.splitk)) {
            Answer exact = a;
            // An empty point is how the tests tell this tuned answer from a near-search one.
            exact.point.reset();
            return exact;
        }
        break;
    }

    const auto cacheKey = std::make_tuple(&d, type, M, N, B);
    if (const auto hit = nearCache().find(cacheKey); hit != nearCache().end()) {
        const Answer& a = hit->second;
        // A remembered answer may come from a query with more workspace or of the other batching
        // kind. If it does not suit this query, the search below runs again and overwrites the
        // entry.
        if (!isDoubleBuffer(a.name.c_str()) && (q.type.batched ? a.splitk == 0 : enough(a.split, a.splitk))) return a;
    }

    const GemvTypeTable& grid = gemvTable(d.grid, true, type);
    const std::vector<int32_t> gridRows = rowsOf(grid);
    if (*grid.problemMapNums > 0) {
        // Smallest N/M among grid rows whose kernel splits. It is read only for such rows, so the
        // initial maximum never decides anything.
        float minRatio = std::numeric_limits<float>::max();
        for (int32_t j = 0; j < *grid.problemMapNums; ++j) {
            const int32_t* r = gridRows.data() + 6 * j;
            if (grid.kernelParams[6 * r[3] + 4] != 0) minRatio = std::min(minRatio, float(r[1]) / float(r[0]));
        }
        const int32_t elements = half ? 8 : 4;
        // The alignment the first walk demands of grid rows. For a single-precision 16383 by 16384
        // query the units are 1 and 4, so any M passes but N must be a multiple of 4.
        const int32_t unitM = unitOf(elements, M), unitN = unitOf(elements, N);
        // The first walk admits only rows aligned like the query and no double-buffer kernels. The
        // second drops both limits and runs only if the first found nothing.
        for (bool first : {true, false}) {
            // The nearest row so far, kept apart for batch 1 (slot 0) and larger batches (slot 1),
            // which are weighed against each other after the walk.
            std::optional<std::pair<double, Answer>> slots[2];
            for (int32_t j = 0; j < *grid.problemMapNums; ++j) {
                const int32_t* r = gridRows.data() + 6 * j;
                const int32_t* k = grid.kernelParams + 6 * r[3];
                if (first && (r[0] % unitM != 0 || r[1] % unitN != 0)) continue;
                // Relative difference, 0 for equal sizes and below 1 for positive ones: 1024
                // against 3072 gives 2048 / 4096 = 0.5, which adds 0.2 to the distance after its
                // 0.4 weight.
                auto rel = [](double a, double b) { return std::abs(a - b) / (a + b); };
                const double dist = 0.4 * (rel(r[0], M) + rel(r[1], N)) + 0.2 * rel(r[2], B);
                auto& slot = slots[r[2] >= 2 ? 1 : 0];
                // The strict comparison keeps the earlier row on a tie, so table order matters. A
                // slot is filled only after the checks below, so a closer row that fails them does
                // not shut out later ones.
                if (slot && !(dist < slot->first)) continue;
                // The kernel's vector widths must divide the query's own sizes, not those of the
                // grid point.
                if (M % k[2] != 0 || N % k[3] != 0) continue;
                if (first && isDoubleBuffer(grid.kernelNames[r[3]])) continue;
                int32_t split = r[4];
                if (k[4] != 0) {
                    // Batched work keeps the split kernel's row but runs it unsplit, without
                    // weighing waves or workspace.
                    if (q.type.batched || B > 1) {
                        split = 0;
                    } else {
                        // Blocks needed to cover M, rounded up: 16383 rows in tiles of 64 make
                        // 256.
                        const int64_t t = (int64_t{M} + k[1] - 1) / k[1];
                        // Each quotient over its own ceiling is the share of the waves that is
                        // filled. For 256 blocks on 104 units, two splits give 4.92 / 5 = 0.985
                        // against 2.46 / 3 = 0.821 unsplit. Equal shares refuse the row, as do
                        // split counts below 2.
                        const float waves = float(int64_t{r[4]} * t) / float(d.ap), plain = float(t) / float(d.ap);
                        if (r[4] < 2 || !(waves / std::ceil(waves) > plain / std::ceil(plain))) continue;
                        // Above the grid's smallest split ratio the row is taken with its split,
                        // or passed over if the workspace is too small. At or below it the row
                        // stays a candidate with split 0 but keeps its split type.
                        if (float(N) / float(M) > minRatio) {
                            if (!enough(r[4], k[4])) continue;
                        } else {
                            split = 0;
                        }
                    }
                }
                slot = {dist, answerOf(grid, r, split)};
            }
            // After the first walk this starts the second; after the second it ends the loop, and
            // the default kernel answers. Defaults are not cached.
            if (!slots[0] && !slots[1]) continue;
            const double inf = std::numeric_limits<double>::max();
            const double d0 = slots[0] ? slots[0]->first : inf, d1 = slots[1] ? slots[1]->first : inf;
            Answer chosen;
            if (B == 1) chosen = !slots[0] ? slots[1]->second : !slots[1] ? slots[0]->second
                                           : d1 <= d0 ? slots[1]->second : slots[0]->second;
            else chosen = d1 * 0.5 <= d0 ? slots[1]->second : slots[0]->second;
            // Stored before the split is stripped. A later pointer-array query therefore refuses a
            // split entry and searches again, while a plain query can reuse one that a
            // pointer-array query stored with split 0.
            nearCache()[cacheKey] = chosen;
            if (q.type.batched && chosen.splitk != 0) chosen = splitFree(chosen);
            return chosen;
        }
    }
    // Reached when the grid has no rows or neither walk found an admissible one. The defaults do
    // not split, so they need no workspace.
    switch (type) {
        case fp32_n:
        case tf32_n: return Answer{"sgemvn_kernel", 256, 64, 1, 1, 0, 0, std::nullopt};
        case fp32_t:
        case tf32_t: return Answer{"sgemvt_kernel", 256, 64, 1, 1, 0, 0, std::nullopt};
        case fp16_n:
        case bf16_n: return Answer{"b16gemvn_kernel", 512, 64, 1, 1, 0, 0, std::nullopt};
        case fp16_t:
        case bf16_t: return Answer{"b16gemvt_kernel", 256, 64, 1, 1, 0, 0, std::nullopt};
        default: return std::nullopt;
    }
}

// The library's answer, checked against the reference; returns it.
std::optional<Answer> select(const Device& d, const GemvProblem& q, unsigned long workspace = kUnlimited) {
    // One reference call per library call keeps both near-search memories seeing the same sequence
    // of queries.
    const std::optional<Answer> want = reference(d, q, workspace);
    const auto s = libraryOf(d).findBestSolution(q, workspace);
    const std::string where = gemvTypeTag(GetKernselGemvProblemType(q.type)) + " (" + std::to_string(q.size.M) + ", " +
                              std::to_string(q.size.N) + ", " + std::to_string(q.size.batch) + ")" +
                              (q.type.batched ? " pointer arrays" : "") + " ws " + std::to_string(workspace);
    if (!want) {
        EXPECT_EQ(s, nullptr) << where;
        return std::nullopt;
    }
    // The failure is not fatal, so returning here is what prevents the dereference below.
    if (s == nullptr) {
        ADD_FAILURE() << where << ": no solution, expected " << text(*want);
        return want;
    }
    EXPECT_EQ(answerOf(*s), *want) << where << ": " << text(answerOf(*s)) << ", expected " << text(*want);
    // Returns the reference's answer because it carries the grid point that callers inspect.
    return want;
}

// ------------------------------------------------------------------ cases

TEST(BuiltinGemvSelection, TunedRowsAnswerExactly) {
    // tpq150's fp32_t rows and the fp16_t rows the data pins.
    const GemvTypeTable& fp32 = gemvTable(tpq150, false, fp32_t);
    const std::vector<int32_t> fp32Rows = rowsOf(fp32);
    // Every tuned row is queried by its own key with unlimited workspace, so its split count must
    // come back unchanged.
    for (int32_t j = 0; j < *fp32.problemMapNums; ++j) {
        const int32_t* r = fp32Rows.data() + 6 * j;
        const auto a = select(kTpq150, query(fp32_t, r[0], r[1], r[2]));
        ASSERT_TRUE(a.has_value());
        EXPECT_FALSE(a->point.has_value()) << "row " << j << " comes from the tuned table";
        EXPECT_EQ(*a, answerOf(fp32, r, r[4]));
    }
    zqtest::LogCapture capture;
    const auto wave = select(kTpq150, query(fp16_t, 1000000, 512, 1));
    EXPECT_EQ(text(*wave), "b16gemvt_wave_kernel 512/64/8/4 splitk 0 split 0");
    EXPECT_TRUE(logged(capture, 1, "Gemv kernsel: found solution in local data\n"));
    EXPECT_EQ(text(*select(kTpq150, query(bf16_t, 4, 2, 5970000))), "b16gemvt_kernel 64/64/2/1 splitk 0 split 0");
    EXPECT_EQ(text(*select(kTpq150, query(fp16_n, 2048, 8192, 1))), "b16gemvn_kernel 512/128/4/8 splitk 2 split 6");
    EXPECT_EQ(text(*select(kTpq150, query(bf16_n, 2048, 8192, 1))), "b16gemvn_kernel 512/128/4/8 splitk 2 split 6");
    EXPECT_EQ(text(*select(kTpq150, query(tf32_n, 1024, 768, 1))), "sgemvn_kernel 512/8/4/1 splitk 0 split 0");
    // tpq100_64m: its own tuned rows, not tpq150's.
    EXPECT_EQ(text(*select(kTpq100_64m, query(bf16_t, 1000000, 512, 1))),
              "b16gemvt_wave_kernel 64/8/8/4 splitk 0 split 0");
    EXPECT_EQ(text(*select(kTpq100_64m, query(fp16_t, 128, 13, 1))), "b16gemvt_wave_kernel 256/4/1/1 splitk 0 split 0");
    EXPECT_EQ(text(*select(kTpq100_64m, query(fp16_t, 13, 128, 1))), "b16gemvt_wave_kernel 128/2/1/4 splitk 0 split 0");
    // Neither key has a tuned row on this device, so a grid point must be present.
    EXPECT_TRUE(select(kTpq100_64m, query(fp16_t, 2048, 512, 1))->point.has_value());
    EXPECT_TRUE(select(kTpq100_64m, query(fp16_t, 128, 128, 6))->point.has_value());
    EXPECT_EQ(text(*select(kTpq200, query(fp16_t, 5120, 4096, 1))), "b16gemvt_kernel 64/8/8/4 splitk 0 split 0");
}

TEST(BuiltinGemvSelection, SplitRowNeedsItsWorkspace) {
    // Split 2 over 512 rows needs 2 * 512 * 4 = 4096 bytes, so this is the smallest workspace that
    // still gets the tuned row. One byte less, below, must fall through to the near search.
    const auto enough = select(kTpq100_64m, query(fp32_t, 512, 1000000, 1), 4096);
    EXPECT_EQ(text(*enough), "sgemvt_wave_kernel 64/2/2/4 splitk 2 split 2");
    EXPECT_FALSE(enough->point.has_value());
    zqtest::LogCapture capture;
    const auto less = select(kTpq100_64m, query(fp32_t, 512, 1000000, 1), 4095);
    EXPECT_TRUE(less->point.has_value());
    EXPECT_TRUE(logged(capture, 1,
                       "Gemv kernsel: best solution in local data needed workspace too large, We would choose near "
                       "search cache data to search\n"));
    // A pointer-array query of the split row gets the split-free copy.
    EXPECT_EQ(text(*select(kTpq150, query(fp32_t, 512, 1000000, 1, true))),
              "sgemvt_wave_kernel 64/2/2/4 splitk 0 split 0");
}

TEST(BuiltinGemvSelection, GridPointsAnswerByTheNearestNeighbour) {
    // A pinned grid row's own key: the search takes that point.
    for (const auto& [type, M, N] : {std::tuple{fp32_n, 16384, 16383}, std::tuple{tf32_t, 1407, 2943},
                                     std::tuple{fp32_n, 31, 13312}}) {
        const auto a = select(kTpq150, query(type, M, N, 1));
        ASSERT_TRUE(a->point.has_value());
        // The query's own grid point has distance 0, and no row of a larger batch can tie with it
        // for batch 1.
        EXPECT_EQ(std::make_tuple(a->point->M, a->point->N, a->point->batch), std::make_tuple(M, N, 1));
    }
    // M = N = 4096 in fp32_n: the first walk meets only base-value rows.
    const GemvTypeTable& grid = gemvTable(tpq150, true, fp32_n);
    const std::vector<int32_t> gridRows = rowsOf(grid);
    for (int32_t j = 0; j < *grid.problemMapNums; ++j) {
        const int32_t* r = gridRows.data() + 6 * j;
        // 4 is the single-precision unit for M = N = 4096, so the rows left here are the ones the
        // first walk admits by alignment.
        if (r[0] % 4 != 0 || r[1] % 4 != 0) continue;
        EXPECT_TRUE(r[0] % 32 == 0 && r[1] % 16 == 0) << r[0] << " " << r[1];
    }
    const auto square = select(kTpq150, query(fp32_n, 4096, 4096, 1));
    EXPECT_EQ(std::make_tuple(square->point->M, square->point->N), std::make_tuple(4096, 4096));
    // fp16_n: the first walk passes over the double-buffer rows, even the query's own point.
    zqtest::LogCapture capture;
    const auto half = select(kTpq150, query(fp16_n, 16384, 16384, 1));
    EXPECT_NE(half->name, "b16gemvn_row_double_buffer_kernel");
    EXPECT_NE(std::make_tuple(half->point->M, half->point->N), std::make_tuple(16384, 16384));
    EXPECT_EQ(countLogged(capture, "Gemv kernsel: can not find matched problem type in problem map\n"), 1);
}

// The compute units weigh split counts: one query, two platform keys, two
// decisions. The grid point (16383, 16384) splits in 2 over 256 blocks: with
// 104 units that fills 5 waves better than the unsplit 3 do and is taken;
// with 56 units both fill their waves alike, so the point is passed over.
TEST(BuiltinGemvSelection, ComputeUnitsChangeTheSplit) {
    // Checks the library's counts against those written in the device constants, on which the
    // reference's wave arithmetic rests.
    EXPECT_EQ(libraryOf(kTpq150).apNum(), 104);
    EXPECT_EQ(libraryOf(kTpy120).apNum(), 56);
    const GemvProblem q = query(fp32_n, 16383, 16384, 1);
    const auto wide = select(kTpq150, q), narrow = select(kTpy120, q);
    ASSERT_TRUE(wide->point.has_value() && narrow->point.has_value());
    EXPECT_EQ(wide->split, 2);
    EXPECT_EQ(std::make_tuple(wide->point->M, wide->point->N), std::make_tuple(16383, 16384));
    EXPECT_NE(std::make_tuple(narrow->point->M, narrow->point->N), std::make_tuple(16383, 16384));
}

TEST(BuiltinGemvSelection, TypesWithoutTablesEndAtTheDefault) {
    zqtest::LogCapture capture;
    // No default kernel exists for this type, so select expects a null solution from the library.
    EXPECT_FALSE(select(kTpq150, query(fp64_n, 1024, 1024, 1)).has_value());
    EXPECT_TRUE(logged(capture, 2, "Kernsel: can not find problem type(4) in grid point table\n"));
    EXPECT_TRUE(logged(capture, 2, "Gemv kernsel: can not find support kernel! use default solution\n"));
    // tpq200 devices have no fp32 grid; tpq200u none at all.
    EXPECT_EQ(text(*select(kTpq200, query(fp32_n, 4096, 4096, 1))), "sgemvn_kernel 256/64/1/1 splitk 0 split 0");
    // The same sizes in tf32_n do find a grid point, so the two single-precision compute types are
    // searched in separate tables.
    EXPECT_TRUE(select(kTpq200, query(tf32_n, 4096, 4096, 1))->point.has_value());
    EXPECT_EQ(text(*select(kTpq200u, query(fp16_t, 5121, 4096, 1))), "b16gemvt_kernel 256/64/1/1 splitk 0 split 0");
    // With no grid rows on this device, an answer other than the default kernel's sizes can only
    // come from a tuned row.
    EXPECT_EQ(text(*select(kTpq200u, query(fp16_t, 25600, 5120, 1))), "b16gemvt_kernel 512/8/8/2 splitk 0 split 0");
}

// Many queries on every kind of device: the library answers as the reference.
TEST(BuiltinGemvSelection, AnswersMatchTheReference) {
    // The fixed seed makes the pseudo-random draws repeat from run to run, so a mismatch can be
    // reproduced.
    uint64_t state = 0x9e3779b97f4a7c15ULL;
    auto next = [&](uint64_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Takes the high bits because the low bits of such a generator repeat after short periods.
        // The bound must not be zero.
        return (state >> 33) % bound;
    };
    const int32_t sizes[] = {1, 2, 3, 7, 8, 30, 31, 62, 64, 100, 127, 128, 255, 256, 300, 512, 513, 1000, 1023,
                             1024, 1536, 2047, 2050, 3000, 3328, 4095, 4096, 5000, 8191, 8192, 12000, 16384, 20000};
    const int32_t batches[] = {1, 1, 1, 2, 3, 4, 6, 8, 512, 20000};
    // Workspace 0 refuses every real split, while the repeated unlimited entry makes half of the
    // draws unrestricted.
    const unsigned long workspaces[] = {kUnlimited, kUnlimited, 0, 65536};
    // One device per grid-point set with rows (the keys that share a set differ only in
    // their tuned rows and compute units, which the cases above cover).
    for (const Device* d : {&kTpq150, &kTpq200, &kTpy130}) {
        for (KernselGemvProblemType_ type : {fp32_n, fp32_t, tf32_n, tf32_t, fp16_n, fp16_t, bf16_n, bf16_t}) {
            for (int i = 0; i < 6; ++i) {
                // Adding 0 to 2 moves M on and off alignment: 4095 can become 4096 or 4097, which
                // changes which rows the first walk admits.
                const int32_t M = sizes[next(std::size(sizes))] + static_cast<int32_t>(next(3));
                const int32_t N = sizes[next(std::size(sizes))];
                const int32_t batch = batches[next(std::size(batches))];
                // The result is dropped because select does the checking itself. About one query
                // in four uses pointer arrays.
                select(*d, query(type, M, N, batch, next(4) == 0), workspaces[next(std::size(workspaces))]);
            }
        }
    }
}

}  // namespace
}  // namespace Kernsel
