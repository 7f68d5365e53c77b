// Table set of platform tpy130; the generated table sources replace it.
#include "kernsel/tables/table_sources.h"

const Kernsel::TableSet Kernsel::tables::tpy130::kTableSet = Kernsel::tables::kNoTables;
