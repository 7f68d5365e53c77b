// Table set of platform tpq100; the generated table sources replace it.
#include "kernsel/tables/table_sources.h"

const Kernsel::TableSet Kernsel::tables::tpq100::kTableSet = Kernsel::tables::kNoTables;
