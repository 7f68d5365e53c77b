// The table figures that the data states beside the ones the generated GEMM
// tables have: "<platform> <table> <figure>: stated S, built B, <same|differs|open: reason>".
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "gemm_tables.h"

namespace kt {

// The value of one figure over the types a table selector names: "all", a type
// triple, "<triple>_<ops>" or "<triple>_<ops>_sb_<0|1>". Figures: kernels,
// rows, split-rows, full-rows, builtin-rows, grid-split-rows, grid-full-rows,
// swizzle-rows and direction-rows (rows with the flag 1), and rows@<position>
// (rows that pick the list entry at that position).
long builtFigure(const GemmPlatform& p, const std::string& table, const std::string& figure);

// One line per figure the platforms' data states, in data order.
void reportGemmFigures(const std::vector<GemmPlatform>& platforms, std::ostream& out);

}  // namespace kt
