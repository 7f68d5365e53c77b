// Table set of platform tpq100_64m; the generated table sources replace it.
#include "kernsel/tables/table_sources.h"

const Kernsel::TableSet Kernsel::tables::tpq100_64m::kTableSet = Kernsel::tables::kNoTables;
