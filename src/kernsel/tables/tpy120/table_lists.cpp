// Table set of platform tpy120; the generated table sources replace it.
#include "kernsel/tables/table_sources.h"

const Kernsel::TableSet Kernsel::tables::tpy120::kTableSet = Kernsel::tables::kNoTables;
