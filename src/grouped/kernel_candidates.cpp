#include "grouped/kernel_candidates.h"

#include <limits>
#include <string>
#include <vector>

#include "common/log.h"

namespace zqblas::gemmGrouped {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// A grouped module kernel's configuration; its name is spelled from it as
// "<pair>_<M>x<N>x<K>_<Vm>m<Vn>n<Vk>k_<threads>t<suffix>", and the vector
// widths Vm, Vn, Vk are the alignments its default rows demand.
struct Config {
    int tileM, tileN, tileK;
    int vm, vn, vk;
    int threads;
    const char* suffix;
};

struct Band {
    float avgMin, avgMax;  // inclusive range of the mean varying size
};

// Tuned rows: one candidate per key (m, fixed size) of a workload's shapes,
// without alignment demands.
struct Key {
    int m, fixed;
};
struct Tuned {
    const char* workload;
    Band band;
    Config config;
    std::vector<Key> keys;
};

// Default rows (key (0, 0)), in the order they are tried.
struct Default {
    Band band;
    Config config;
};

// The candidates of one operation pair.
struct PairTable {
    const char* pair;  // "nn", "tn", "nt"
    std::vector<Tuned> tuned;
    std::vector<Default> defaults;
};

std::string nameOf(const char* pair, const Config& c)
{
    using std::to_string;
    return std::string(pair) + "_" + to_string(c.tileM) + "x" + to_string(c.tileN) + "x" + to_string(c.tileK) + "_" +
           to_string(c.vm) + "m" + to_string(c.vn) + "n" + to_string(c.vk) + "k_" + to_string(c.threads) + "t" +
           c.suffix;
}

KernelCandidate candidate(const char* pair, Band band, const Config& c, const char* workload, int alignM,
                          int alignN, int alignK)
{
    return KernelCandidate{band.avgMin, band.avgMax, c.tileM, c.tileN, c.tileK, c.threads, nameOf(pair, c), workload,
                           alignM, alignN, alignK, 0, 0, 0};
}

GroupGemmKernelManager::Register build(const PairTable& t)
{
    GroupGemmKernelManager::Register r;
    // Rows of one key keep their order: a multimap inserts equal keys last.
    for (const Tuned& w : t.tuned)
        for (const Key& key : w.keys)
            r.emplace(std::pair{key.m, key.fixed}, candidate(t.pair, w.band, w.config, w.workload, 1, 1, 1));
    for (const Default& d : t.defaults)
        r.emplace(std::pair{0, 0}, candidate(t.pair, d.band, d.config, "default", d.config.vm, d.config.vn,
                                             d.config.vk));
    return r;
}

GroupGemmKernelManager::TransMap transMap(const PairTable& nn, const PairTable& tn, const PairTable& nt)
{
    return {{{ZQBLAS_OP_N, ZQBLAS_OP_N}, build(nn)},
            {{ZQBLAS_OP_T, ZQBLAS_OP_N}, build(tn)},
            {{ZQBLAS_OP_N, ZQBLAS_OP_T}, build(nt)}};
}

// kelp 10: tuned model shapes (small means up to 64, large from 256) and two
// default bands per pair.
constexpr Band kSmall{1, 64}, kLarge{256, kInf};

GroupGemmKernelManager::TransMap kelp10()
{
    const Config nnSmall{256, 32, 128, 4, 1, 8, 256, ""};
    const Config nnLarge{256, 256, 64, 2, 1, 4, 512, ""};
    const Config tnSmall{128, 64, 256, 2, 1, 8, 256, ""};
    const Config tnStaged{128, 128, 128, 4, 1, 8, 256, "_4stage"};
    const Config tnLarge{256, 256, 64, 2, 1, 8, 512, ""};
    const Config ntTuned{256, 192, 32, 4, 4, 1, 256, ""};
    const Config ntStaged{128, 128, 128, 8, 8, 1, 256, "_8stage"};
    const PairTable nn{"nn",
                       {{"tarvo3_moe_lite", kSmall, nnSmall, {{3072, 2048}, {2048, 1536}}},
                        {"pellux_v2", kLarge, nnLarge, {{2048, 1408}, {2816, 2048}}},
                        {"shuf_n200", kLarge, nnLarge, {{4096, 8192}, {8192, 4096}}}},
                       {{{1, 255}, {128, 32, 128, 8, 1, 8, 256, ""}}, {{256, kInf}, nnLarge}}};
    const PairTable tn{"tn",
                       {{"tarvo3_moe_lite", kSmall, tnSmall, {{1536, 2048}, {2048, 3072}}},
                        {"pellux_v2", kLarge, tnStaged, {{1408, 2048}}},
                        {"pellux_v2", kLarge, tnLarge, {{2048, 2816}}},
                        {"shuf_n200", kLarge, tnLarge, {{4096, 8192}, {8192, 4096}}}},
                       {{{1, 255}, tnSmall}, {{256, kInf}, tnLarge}}};
    const PairTable nt{"nt",
                       {{"tarvo3_moe_lite", kSmall, ntTuned, {{2048, 1536}, {3072, 2048}}},
                        {"pellux_v2", kLarge, ntStaged, {{2048, 1408}}},
                        {"pellux_v2", kLarge, ntTuned, {{2816, 2048}}},
                        {"shuf_n200", kLarge, ntTuned, {{4096, 8192}, {8192, 4096}}}},
                       {{{1, 127}, {128, 128, 64, 2, 8, 1, 256, ""}}, {{128, kInf}, ntStaged}}};
    return transMap(nn, tn, nt);
}

// kelp 15 and 16 (Q200 kernels): three default bands per pair, one tile shape
// per band across the pairs; the pairs differ in vector widths and stages.
GroupGemmKernelManager::TransMap q200()
{
    const Band bands[] = {{1, 255}, {256, 512}, {512, kInf}};
    struct Tile {
        int m, n, k, threads;
    };
    const Tile tiles[] = {{128, 64, 256, 256}, {256, 128, 128, 512}, {256, 256, 128, 512}};
    struct Widths {
        int vm, vn, vk;
        const char* suffix;
    };
    const auto table = [&](const char* pair, const Widths (&widths)[3]) {
        PairTable t{pair, {}, {}};
        for (int i = 0; i < 3; ++i)
            t.defaults.push_back({bands[i], {tiles[i].m, tiles[i].n, tiles[i].k, widths[i].vm, widths[i].vn,
                                             widths[i].vk, tiles[i].threads, widths[i].suffix}});
        return t;
    };
    const Widths nn[] = {{8, 1, 8, "_stage4_q200"}, {8, 1, 8, "_stage4_q200"}, {8, 1, 8, "_stage4_q200"}};
    const Widths tn[] = {{4, 1, 8, "_stage4_q200"}, {4, 1, 8, "_stage4_q200"}, {4, 1, 8, "_stage4_q200"}};
    const Widths nt[] = {{8, 8, 1, "_stage4_q200"}, {8, 4, 1, "_stage8_q200"}, {8, 8, 1, "_stage8_q200"}};
    return transMap(table("nn", nn), table("tn", tn), table("nt", nt));
}

bool inRange(const KernelCandidate& c, float mean) { return c.avgMin <= mean && mean <= c.avgMax; }

}  // namespace

float avg_of_array(const int* a, int n)
{
    if (n == 0) {
        volatile float zero = 0.0f;  // a NaN made at run time, as the division gives it
        return zero / zero;
    }
    int32_t sum = 0;
    for (int i = 0; i < n; ++i)
        sum = int32_t(uint32_t(sum) + uint32_t(a[i]));  // wraps like the device's int32 sum
    return float(sum) / float(n);
}

const std::map<int, GroupGemmKernelManager::TransMap>& GroupGemmKernelManager::kelp_kernel_map()
{
    static const std::map<int, TransMap> map = [] {
        const TransMap shared = q200();
        return std::map<int, TransMap>{{10, kelp10()}, {15, shared}, {16, shared}};
    }();
    return map;
}

bool GroupGemmKernelManager::canHitCandidate(zqblasOperation_t transA, zqblasOperation_t transB, int m,
                                             const int* n, const int* k, int groupCount, KernelCandidate& out,
                                             int kelpVersion)
{
    const bool varyN = (transA == ZQBLAS_OP_N || transA == ZQBLAS_OP_T) && transB == ZQBLAS_OP_N;
    const bool varyK = transA == ZQBLAS_OP_N && transB == ZQBLAS_OP_T;

    const auto& kelp = kelp_kernel_map();
    const auto version = kelp.find(kelpVersion);
    if (version == kelp.end()) {
        ZQBLASLT_LOG(2, "kelp: %d No map satisfying the kelp version was found.\n", kelpVersion);
        return false;
    }
    const auto pair = version->second.find({transA, transB});
    if (pair == version->second.end() || pair->second.empty() || !(varyN || varyK))
        return false;
    const Register& reg = pair->second;

    const int* varying = varyN ? n : k;
    const int fixed = varyN ? k[0] : n[0];
    const float mean = avg_of_array(varying, groupCount);

    const auto keyed = reg.equal_range({m, fixed});
    for (auto it = keyed.first; it != keyed.second; ++it) {
        if (inRange(it->second, mean)) {
            out = it->second;
            return true;
        }
    }
    const auto defaults = reg.equal_range({0, 0});
    for (auto it = defaults.first; it != defaults.second; ++it) {
        const KernelCandidate& c = it->second;
        const int alignFixed = varyN ? c.alignK : c.alignN;
        if (inRange(c, mean) && m % c.alignM == 0 && fixed % alignFixed == 0) {
            out = c;
            ZQBLASLT_LOG(1, "GemmGrouped with default assembly kernel.\n");
            return true;
        }
    }
    return false;
}

}  // namespace zqblas::gemmGrouped
