// The search over rows that stay in the tables until their type's first lookup
// answers what a search over all rows loaded at once answers: the reference
// below walks a table's rows in order (a repeated size keeps its first place
// and its last row) the way the search is specified, and every answer of the
// library must equal it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "builtin_tables.h"

namespace Kernsel {
namespace {

using namespace kernsel_test;

struct Answer {
    std::string kernel;
    std::string params;  // "swizzle_direction_split"
};

struct Rows {
    Rows(const Rows&) = delete;  // `visit` points into `all`

    const GemmTypeTable& table;
    const std::vector<int32_t> all;  // the table's rows, unpacked
    // Rows in visiting order: a repeated size at its first place, with its last row.
    std::vector<const int32_t*> visit;

    explicit Rows(const GemmTypeTable& t) : table(t), all(rowsOf(t)) {
        std::map<std::tuple<int, int, int, int>, size_t> place;
        for (int32_t j = 0; j < *t.problemMapNums; ++j) {
            const int32_t* r = all.data() + 9 * j;
            const auto key = std::make_tuple(r[0], r[1], r[2], r[3]);
            if (auto it = place.find(key); it != place.end()) {
                visit[it->second] = r;
            } else {
                place[key] = visit.size();
                visit.push_back(r);
            }
        }
    }
};

bool sixteenBit(tovaDataType_t t) { return t == R_16F || t == R_16BF; }

uint64_t splitBytes(const GemmProblem& q, int split, int splitType) {
    const tovaDataType_t c = q.probType.dataTypeC;
    const uint64_t n = uint64_t(q.probSize.N) * uint64_t(q.probSize.M);
    if (sixteenBit(c)) return n * uint64_t(splitType == 1 ? 1 : split) * 4;
    const std::map<tovaDataType_t, uint64_t> bytes = {{R_32F, 4}, {R_64F, 8}, {C_32F, 8}, {C_64F, 16}, {R_32I, 4}};
    return n * uint64_t(split) * bytes.at(c);
}

// Exact row, then the nearest row; nullopt where the default kernel is the answer.
std::optional<Answer> reference(const Rows& rows, const GemmProblem& q, unsigned long workspace, int ap) {
    const GemmTypeTable& t = rows.table;
    auto name = [&](const int32_t* r) { return std::string(t.kernelNames[r[4]]); };
    auto kernel = [&](const int32_t* r) { return t.kernelParams + 10 * r[4]; };
    const auto& s = q.probSize;
    for (const int32_t* r : rows.visit) {
        if (r[0] != s.M || r[1] != s.N || r[2] != s.batch || r[3] != s.K) continue;
        if (kernel(r)[8] == 0 || splitBytes(q, r[7], kernel(r)[8]) <= workspace)
            return Answer{name(r), std::to_string(r[5]) + "_" + std::to_string(r[6]) + "_" + std::to_string(r[7])};
    }
    auto align = [](int32_t v) { return v % 8 == 0 ? 8 : v % 4 == 0 ? 4 : v % 2 == 0 ? 2 : 1; };
    const bool h = sixteenBit(q.probType.dataTypeA);
    uint32_t bestRank = UINT32_MAX;
    double bestDistance = std::numeric_limits<double>::infinity();
    std::optional<Answer> best;
    for (const int32_t* r : rows.visit) {
        if (h && (r[0] % align(s.M) != 0 || r[1] % align(s.N) != 0 || r[3] % align(s.K) != 0)) continue;
        const double dM = double(r[0]) - s.M, dN = double(r[1]) - s.N;
        const double kRatio = std::min(double(r[3]) / std::max(1, s.K), double(s.K) / std::max(1, r[3]));
        uint32_t rank = (r[0] < s.M) + (r[1] < s.N);
        double distance;
        if (h) {
            rank += dM != 0 && dN != 0 && ((dM < 0) != (dN < 0));
            const double bM = double(r[0]) * r[2] - double(s.M) * s.batch;
            const double bN = double(r[1]) * r[2] - double(s.N) * s.batch;
            distance = 0.5 * std::sqrt(bM * bM + dN * dN) + 0.5 * std::sqrt(dM * dM + bN * bN) + 100 * (1 - kRatio);
        } else {
            distance = std::sqrt((std::abs(double(r[2]) - s.batch) + 1) * (dM * dM + dN * dN) + 100 * (1 - kRatio));
        }
        if (!(rank < bestRank || (rank == bestRank && distance < bestDistance))) continue;
        const int32_t* k = kernel(r);
        if (s.M % k[5] != 0 || s.N % k[6] != 0 || s.K % k[7] != 0) continue;
        const int64_t tilesM = (s.M + k[2] - 1) / k[2], tilesN = (s.N + k[3] - 1) / k[3];
        int swizzle = r[5];
        if ((r[6] == 0 ? tilesM : tilesN) % (int64_t{1} << swizzle) != 0) swizzle = 0;
        int split = r[7];
        if (k[8] != 0) {
            if (s.batch > 1 || r[7] < 1) continue;
            const int64_t perSplit = (s.K + r[7] - 1) / r[7];
            const int64_t slice = (perSplit + k[4] - 1) / k[4] * k[4];
            split = static_cast<int>((s.K + slice - 1) / slice);
            if (split < 2) continue;
            const float tiles = float(tilesM * tilesN), units = float(ap);
            auto fill = [&](float x) { return (x / units) / std::ceil(x / units); };
            if (!(fill(tiles * float(split)) > fill(tiles))) continue;
            if (splitBytes(q, split, k[8]) > workspace) continue;
        }
        bestRank = rank;
        bestDistance = distance;
        best = Answer{name(r), std::to_string(swizzle) + "_" + std::to_string(r[6]) + "_" + std::to_string(split)};
    }
    return best;
}

// Returns how many queries the table's rows answered (not the default kernel).
int expectSameAnswers(GemmMasterLibrary& lib, const GemmTypeTable& table,
                      const std::vector<std::pair<GemmProblem::ProbSize, unsigned long>>& queries) {
    const Rows rows(table);
    int answered = 0;
    for (const auto& [size, workspace] : queries) {
        GemmProblem q;
        q.probType = table.type;
        q.probSize = size;
        SCOPED_TRACE(gemmTableName(table.type) + " (" + std::to_string(size.M) + ", " + std::to_string(size.N) + ", " +
                     std::to_string(size.batch) + ", " + std::to_string(size.K) + ") workspace " +
                     std::to_string(workspace));
        const auto expected = reference(rows, q, workspace, lib.apNum());
        const auto s = lib.findBestSolution(q, workspace, size.M);
        if (!expected) {
            EXPECT_EQ(s->kernelName(), lib.getDefaultSolution(q)->kernelName());
            continue;
        }
        EXPECT_EQ(s->kernelName(), expected->kernel);
        EXPECT_EQ(s->swizzleParams.paramsName(), expected->params);
        ++answered;
    }
    return answered;
}

TEST(GemmSearchReference, BuiltinTables) {
    constexpr unsigned long kNoLimit = std::numeric_limits<unsigned long>::max();
    const std::vector<std::pair<GemmProblem::ProbSize, unsigned long>> queries = {
        {{1000, 1000, 1, 1000}, kNoLimit}, {{100, 100, 1, 100}, kNoLimit},      {{65, 32, 1, 512}, kNoLimit},
        {{8192, 8192, 2, 4096}, kNoLimit}, {{3000, 50, 1, 100000}, kNoLimit},   {{3000, 50, 1, 100000}, 0},
        {{1, 1, 1, 1}, kNoLimit},          {{64, 64, 1, 401408}, 1 << 20},      {{4100, 4100, 1, 8190}, kNoLimit},
        {{2, 3, 7, 5}, kNoLimit},          {{300, 200, 1, 50000}, 1 << 16},     {{777, 4097, 3, 1030}, kNoLimit},
        {{16384, 100, 1, 7000}, kNoLimit}, {{10000, 100, 1, 8192}, kNoLimit},   {{192, 64, 1, 4096}, kNoLimit},
        {{512, 1024, 1, 8192}, kNoLimit},  {{2048, 1237, 1, 857}, kNoLimit},    {{128, 112, 1, 204800}, 4096},
    };
    const std::pair<platform, const char*> types[] = {
        {tpq100_64m, "gemm_fp32_fp32_fp32_nn_sb_1"}, {tpq100_64m, "gemm_fp16_fp16_fp16_nn_sb_0"},
        {tpq100_64m, "gemm_i8_i32_i32_tn_sb_1"},     {tpq100, "gemm_fp32_fp32_tf32_nt_sb_1"},
        {tpq150, "gemm_bf16_fp32_fp32_tt_sb_1"},     {tpy120, "gemm_fp64_fp64_fp64_nt_sb_0"},
        {tpq200, "gemm_fp16_fp32_fp32_tn_sb_1"},     {tpq200, "gemm_fp64_fp64_fp64_nn_sb_1"},
        {tpy130, "gemm_i8_fp32_fp32_nn_sb_1"},       {tpy130, "gemm_fp32_fp32_tf32_nt_sb_0"},
    };
    int answered = 0;
    for (const auto& [p, name] : types) {
        const TablePlatform& t = tablePlatform(p);
        GemmMasterLibrary lib(t.major, t.minor, t.pageSize);  // its own near-search cache
        const int n = expectSameAnswers(lib, gemmTable(p, name), queries);
        EXPECT_GT(n, 0) << name;
        answered += n;
    }
    // Most queries are answered from the rows (the others by the default kernel).
    EXPECT_GT(answered, static_cast<int>(std::size(types) * queries.size()) * 2 / 3);
}

// Rows at the same rank and distance: the row that comes first in the table
// wins. A size given twice keeps its first place and its last row.
TEST(GemmSearchReference, TiesFollowTheTableOrder) {
    const int32_t nums = 2;
    const char* const names[] = {"first", "second"};
    const int32_t params[] = {0, 256, 64, 64, 64, 1, 1, 1, 0, 0, 0, 256, 64, 64, 64, 1, 1, 1, 0, 0};
    const int32_t rowNums = 5;
    const int32_t rows[] = {
        1200, 1000, 1, 1000, 1, 0, 1, 0, 1,  // the same distance as the next row, swapped M and N
        1000, 1200, 1, 1000, 0, 0, 0, 0, 1,  //
        2000, 2000, 1, 2000, 0, 0, 0, 0, 1,  // later replaced
        3000, 3000, 1, 3000, 0, 1, 0, 0, 1,  //
        2000, 2000, 1, 2000, 1, 1, 1, 0, 1,  // the same size again: it wins, in the first row's place
    };
    for (const tovaDataType_t type : {R_32F, R_16F}) {
        SCOPED_TRACE(type);
        GemmProblem::ProbType key = gemmType("gemm_fp32_fp32_fp32_nn_sb_1");
        key.dataTypeA = key.dataTypeB = key.dataTypeC = type;
        key.computeType = type == R_16F ? ZQBLAS_COMPUTE_16F : ZQBLAS_COMPUTE_32F;
        const GemmTypeTable table{key, &nums, names, params, &rowNums, rows};
        auto lib = emptyGemmLibrary();
        lib->loadTables({&table, 1});
        expectSameAnswers(*lib, table,
                          {{{1000, 1000, 1, 1000}, ~0UL}, {{1100, 1100, 1, 1000}, ~0UL}, {{1900, 1900, 1, 1900}, ~0UL},
                           {{2000, 2000, 1, 2000}, ~0UL}, {{2500, 2500, 1, 2500}, ~0UL}});
        const auto& stored = lib->problemMap().at(key);
        ASSERT_EQ(stored.size(), 4u);
        EXPECT_EQ(stored.rows()[2].first.M, 2000);
        EXPECT_EQ(stored.rows()[2].second->kernelName(), "second");
    }
}

}  // namespace
}  // namespace Kernsel
