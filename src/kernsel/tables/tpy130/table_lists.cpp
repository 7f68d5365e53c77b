// Table lists of platform tpy130. The generated table sources replace these empty lists.
#include "kernsel/tables/table_sources.h"

namespace Kernsel::tables::tpy130 {

std::span<const GemmTypeTable> gemmTables() { return {}; }
std::span<const GemvTypeTable> gemvTables() { return {}; }
std::span<const GemvTypeTable> gemvGridPointTables() { return {}; }

}  // namespace Kernsel::tables::tpy130
