// Table set of platform tpq150; the generated table sources replace it.
#include "kernsel/tables/table_sources.h"

const Kernsel::TableSet Kernsel::tables::tpq150::kTableSet = Kernsel::tables::kNoTables;
