// The fusion tables of the collectives' tuning: per tuning set a kernel list
// and problem rows, read as they stand from data/fusion_<platform>.txt and checked.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kt {

// A kernel row: normal-mode flag, block size, tile M, N, K, align M, N, K, split-k type.
struct FusionKernel {
    std::string name;
    std::array<int32_t, 9> params;
};

// A problem row: M, N, batch, K, rank count, kernel index, four tuning settings, metric.
using FusionRow = std::array<int32_t, 11>;

struct FusionTable {
    std::vector<FusionKernel> kernels;
    std::vector<FusionRow> rows;
};

struct FusionPlatform {
    std::string name;
    std::vector<FusionTable> sets;  // one per tuning set of Kernsel::kFusionCatalogue, in its order
};

// Reads data/fusion_<platform>.txt; throws DataError naming the file and line.
FusionPlatform buildFusionPlatform(const std::string& dataDir, const std::string& platform);

}  // namespace kt
