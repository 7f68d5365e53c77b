// Table sets without tables, for programs that leave the generated built-in
// tables out (unit tests of other areas, benchmarks that do not select): every
// platform then selects from user data and default kernels only. The shared
// library links the generated sets instead.
#include "kernsel/tables/table_sources.h"

#define KERNSEL_NO_TABLES(ns) const Kernsel::TableSet Kernsel::tables::ns::kTableSet = Kernsel::tables::kNoTables;
KERNSEL_TABLE_SETS(KERNSEL_NO_TABLES)
