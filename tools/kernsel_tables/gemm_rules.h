// The choice rules of the GEMM tables: which list entry, split count, swizzle
// and direction a row of a map takes, what a row costs, and what breaks the
// rules of a row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gemm_tables.h"

namespace kt::gemmgen {

extern const std::vector<std::string> kRealOps;
extern const std::vector<std::string> kComplexOps;

int64_t ceilDiv(int64_t a, int64_t b);
bool isComplex(const std::string& triple);
int64_t outputTiles(const KernelEntry& e, const GemmKey& k);
double launchCost(const KernelEntry& e, const GemmKey& k, int32_t units);
bool fits(const GemmMap& map, const KernelEntry& e, const GemmKey& k);
bool isQ200(const GemmMap& map);
int32_t largerK(const GemmMap& map);
bool excluded(const GemmMap& map, size_t index);
int32_t splitCount(const GemmMap& map, const KernelEntry& e, const GemmKey& k, int32_t units);
void settle(const GemmMap& map, GemmRow& row, int32_t units, bool keepSwizzle, bool keepDirection);
bool gridAllows(const GemmMap& map, const KernelEntry& e, const GemmKey& k);
GemmRow choose(const GemmMap& map, const GemmKey& k, int32_t units, const std::string& where);
std::string rowProblem(const GemmMap& map, const GemmRow& r);
double rowCost(const KernelEntry& e, const GemmKey& k, int32_t split, int32_t units);
int32_t moveSplit(const GemmMap& map, const KernelEntry& e, const GemmKey& k, int32_t units);

}  // namespace kt::gemmgen
