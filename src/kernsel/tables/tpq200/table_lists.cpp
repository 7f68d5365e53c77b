// Table lists of platform tpq200. The generated table sources replace these empty lists.
#include "kernsel/tables/table_sources.h"

namespace Kernsel::tables::tpq200 {

std::span<const GemmTypeTable> gemmTables() { return {}; }
std::span<const GemvTypeTable> gemvTables() { return {}; }
std::span<const GemvTypeTable> gemvGridPointTables() { return {}; }

}  // namespace Kernsel::tables::tpq200
