#include "grouped/kernel_candidates.h"

#include <limits>
#include <vector>

#include "common/log.h"

namespace zqblas::gemmGrouped {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Row {
    int key0, key1;
    float avgMin, avgMax;
    int tileM, tileN, tileK, threads;
    const char* name;
    const char* workload;
    int alignM, alignN, alignK;
};

GroupGemmKernelManager::Register build(const std::vector<Row>& rows)
{
    GroupGemmKernelManager::Register r;
    // Rows of one key keep their table order: a multimap inserts equal keys last.
    for (const Row& w : rows)
        r.emplace(std::pair{w.key0, w.key1},
                  KernelCandidate{w.avgMin, w.avgMax, w.tileM, w.tileN, w.tileK, w.threads, w.name, w.workload,
                                  w.alignM, w.alignN, w.alignK, 0, 0, 0});
    return r;
}

// Keyed rows serve tuned model shapes; the (0, 0) rows serve any sizes their
// alignments fit.
const std::vector<Row> kNn = {
    {3072, 2048, 1, 64, 256, 32, 128, 256, "nn_256x32x128_4m1n8k_256t", "tarvo3_moe_lite", 1, 1, 1},
    {2048, 1536, 1, 64, 256, 32, 128, 256, "nn_256x32x128_4m1n8k_256t", "tarvo3_moe_lite", 1, 1, 1},
    {2048, 1408, 256, kInf, 256, 256, 64, 512, "nn_256x256x64_2m1n4k_512t", "pellux_v2", 1, 1, 1},
    {2816, 2048, 256, kInf, 256, 256, 64, 512, "nn_256x256x64_2m1n4k_512t", "pellux_v2", 1, 1, 1},
    {4096, 8192, 256, kInf, 256, 256, 64, 512, "nn_256x256x64_2m1n4k_512t", "shuf_n200", 1, 1, 1},
    {8192, 4096, 256, kInf, 256, 256, 64, 512, "nn_256x256x64_2m1n4k_512t", "shuf_n200", 1, 1, 1},
    {0, 0, 1, 255, 128, 32, 128, 256, "nn_128x32x128_8m1n8k_256t", "default", 8, 1, 8},
    {0, 0, 256, kInf, 256, 256, 64, 512, "nn_256x256x64_2m1n4k_512t", "default", 2, 1, 4},
};
const std::vector<Row> kTn = {
    {1536, 2048, 1, 64, 128, 64, 256, 256, "tn_128x64x256_2m1n8k_256t", "tarvo3_moe_lite", 1, 1, 1},
    {2048, 3072, 1, 64, 128, 64, 256, 256, "tn_128x64x256_2m1n8k_256t", "tarvo3_moe_lite", 1, 1, 1},
    {1408, 2048, 256, kInf, 128, 128, 128, 256, "tn_128x128x128_4m1n8k_256t_4stage", "pellux_v2", 1, 1, 1},
    {2048, 2816, 256, kInf, 256, 256, 64, 512, "tn_256x256x64_2m1n8k_512t", "pellux_v2", 1, 1, 1},
    {4096, 8192, 256, kInf, 256, 256, 64, 512, "tn_256x256x64_2m1n8k_512t", "shuf_n200", 1, 1, 1},
    {8192, 4096, 256, kInf, 256, 256, 64, 512, "tn_256x256x64_2m1n8k_512t", "shuf_n200", 1, 1, 1},
    {0, 0, 1, 255, 128, 64, 256, 256, "tn_128x64x256_2m1n8k_256t", "default", 2, 1, 8},
    {0, 0, 256, kInf, 256, 256, 64, 512, "tn_256x256x64_2m1n8k_512t", "default", 2, 1, 8},
};
const std::vector<Row> kNt = {
    {2048, 1536, 1, 64, 256, 192, 32, 256, "nt_256x192x32_4m4n1k_256t", "tarvo3_moe_lite", 1, 1, 1},
    {3072, 2048, 1, 64, 256, 192, 32, 256, "nt_256x192x32_4m4n1k_256t", "tarvo3_moe_lite", 1, 1, 1},
    {2048, 1408, 256, kInf, 128, 128, 128, 256, "nt_128x128x128_8m8n1k_256t_8stage", "pellux_v2", 1, 1, 1},
    {2816, 2048, 256, kInf, 256, 192, 32, 256, "nt_256x192x32_4m4n1k_256t", "pellux_v2", 1, 1, 1},
    {4096, 8192, 256, kInf, 256, 192, 32, 256, "nt_256x192x32_4m4n1k_256t", "shuf_n200", 1, 1, 1},
    {8192, 4096, 256, kInf, 256, 192, 32, 256, "nt_256x192x32_4m4n1k_256t", "shuf_n200", 1, 1, 1},
    {0, 0, 1, 127, 128, 128, 64, 256, "nt_128x128x64_2m8n1k_256t", "default", 2, 8, 1},
    {0, 0, 128, kInf, 128, 128, 128, 256, "nt_128x128x128_8m8n1k_256t_8stage", "default", 8, 8, 1},
};
const std::vector<Row> kNnQ200 = {
    {0, 0, 1, 255, 128, 64, 256, 256, "nn_128x64x256_8m1n8k_256t_stage4_q200", "default", 8, 1, 8},
    {0, 0, 256, 512, 256, 128, 128, 512, "nn_256x128x128_8m1n8k_512t_stage4_q200", "default", 8, 1, 8},
    {0, 0, 512, kInf, 256, 256, 128, 512, "nn_256x256x128_8m1n8k_512t_stage4_q200", "default", 8, 1, 8},
};
const std::vector<Row> kTnQ200 = {
    {0, 0, 1, 255, 128, 64, 256, 256, "tn_128x64x256_4m1n8k_256t_stage4_q200", "default", 4, 1, 8},
    {0, 0, 256, 512, 256, 128, 128, 512, "tn_256x128x128_4m1n8k_512t_stage4_q200", "default", 4, 1, 8},
    {0, 0, 512, kInf, 256, 256, 128, 512, "tn_256x256x128_4m1n8k_512t_stage4_q200", "default", 4, 1, 8},
};
const std::vector<Row> kNtQ200 = {
    {0, 0, 1, 255, 128, 64, 256, 256, "nt_128x64x256_8m8n1k_256t_stage4_q200", "default", 8, 8, 1},
    {0, 0, 256, 512, 256, 128, 128, 512, "nt_256x128x128_8m4n1k_512t_stage8_q200", "default", 8, 4, 1},
    {0, 0, 512, kInf, 256, 256, 128, 512, "nt_256x256x128_8m8n1k_512t_stage8_q200", "default", 8, 8, 1},
};

GroupGemmKernelManager::TransMap transMap(const std::vector<Row>& nn, const std::vector<Row>& tn,
                                          const std::vector<Row>& nt)
{
    return {{{ZQBLAS_OP_N, ZQBLAS_OP_N}, build(nn)},
            {{ZQBLAS_OP_T, ZQBLAS_OP_N}, build(tn)},
            {{ZQBLAS_OP_N, ZQBLAS_OP_T}, build(nt)}};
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
        const TransMap kelp10 = transMap(kNn, kTn, kNt);
        const TransMap q200 = transMap(kNnQ200, kTnQ200, kNtQ200);
        return std::map<int, TransMap>{{10, kelp10}, {15, q200}, {16, q200}};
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
