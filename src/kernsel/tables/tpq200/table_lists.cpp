// Table set of platform tpq200; the generated table sources replace it.
#include "kernsel/tables/table_sources.h"

const Kernsel::TableSet Kernsel::tables::tpq200::kTableSet = Kernsel::tables::kNoTables;
