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
// swizzle-rows and direction-rows (rows with the flag 1), rows@<position>
// (rows that pick the list entry at that position), name-rows:<built-in name>
// (rows on the built-in entries of that name), split@<count> (rows with that
// split count); over the selected maps together split-values (distinct
// split counts), largest-split, ninth-least and ninth-most (the range of the
// ninth column); and same-config and same-solution (keys on which a sb_1 map
// and its sb_0 twin pick the same kernel configuration, or the same whole
// solution).
long builtFigure(const GemmPlatform& p, const std::string& table, const std::string& figure);

// One line per figure the platforms' data states, in data order.
void reportGemmFigures(const std::vector<GemmPlatform>& platforms, std::ostream& out);

}  // namespace kt
