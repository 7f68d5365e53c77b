// The GEMV tables of one platform made from its read data: listed rows as
// they stand, keyed ones by the choice rule and the fitting the data asks
// for, copies of other types; every table checked and its stated figures
// compared.
#pragma once

#include "gemv_reader.h"

namespace kt::gemvgen {

GemvPlatform makeGemvPlatform(GemvData data);


}  // namespace kt::gemvgen
