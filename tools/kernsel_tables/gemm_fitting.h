// The fitting of a GEMM map's rows: its keys and the rows chosen for them,
// moved where the data fixes row counts, split histograms, throughput ranges,
// and (sb_0 maps) the agreement with their beta twin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gemm_tables.h"

namespace kt::gemmgen {

void generateMap(GemmMap& map, const std::vector<Pin>& pins, int32_t units, const std::string& where);
void fitTwinConfigs(GemmMap& m, const GemmMap& twin, const std::string& triple, const std::string& ops,
                    int32_t units, const std::string& where);
void fitTwinSolutions(GemmMap& m, const GemmMap& twin, const std::string& triple, const std::string& ops,
                      const std::string& where);
void scaleNinth(GemmMap& map);

}  // namespace kt::gemmgen
