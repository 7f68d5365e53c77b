// The register of grouped module-kernel candidates and the lookup that picks
// one for a request by device major, operation pair, fixed sizes and the mean
// of the varying size.
#pragma once

#include <map>
#include <string>
#include <utility>

#include <zqblasLt.h>

namespace zqblas::gemmGrouped {

struct KernelCandidate {
    float avgMin = 0.0f;  // inclusive range of the mean varying size served
    float avgMax = 0.0f;
    int tileM = 0;
    int tileN = 0;
    int tileK = 0;
    int threads = 0;
    std::string name;      // configuration, e.g. "nn_256x32x128_4m1n8k_256t"
    std::string workload;  // "default" for the rows of key (0, 0)
    int alignM = 1;        // alignments a default row demands
    int alignN = 1;
    int alignK = 1;
    int swizzleLogTile = 0;
    int swapBidxy = 0;
    int kslice = 0;
};

// The mean of a[0 .. n): the int32 sum as a float over float(n); NaN for n = 0.
float avg_of_array(const int* a, int n);

class GroupGemmKernelManager {
public:
    using Register = std::multimap<std::pair<int, int>, KernelCandidate>;
    using TransMap = std::map<std::pair<zqblasOperation_t, zqblasOperation_t>, Register>;

    // Fills `out` with the chosen row and answers true, or leaves it unchanged.
    // n and k hold groupCount entries; the fixed one is read at entry 0.
    static bool canHitCandidate(zqblasOperation_t transA, zqblasOperation_t transB, int m, const int* n,
                                const int* k, int groupCount, KernelCandidate& out, int kelpVersion);

    // kelp version (10, 15, 16) -> operation pair -> register.
    static const std::map<int, TransMap>& kelp_kernel_map();
};

}  // namespace zqblas::gemmGrouped
