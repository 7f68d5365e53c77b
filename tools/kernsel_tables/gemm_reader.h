// The reader of a platform's GEMM data file: its groups, maps, kernel lists,
// keys, pins and stated figures, as the data gives them, before any row is
// chosen.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "gemm_tables.h"

namespace kt::gemmgen {

struct GemmData {
    GemmPlatform p;
    std::vector<Pin> pinOrder;                                       // (group, ops) pins in data order
    std::vector<std::tuple<std::string, std::string, int>> pinMaps;  // the map of each pin
};

// `done`: the platforms read before, which the data may take from.
GemmData readGemmData(const std::vector<GemmPlatform>& done, const std::string& path);

}  // namespace kt::gemmgen
