// Recording of accepted launches for tests.
#pragma once

#include <cstddef>

#include "zq_testing.h"

namespace zqrt {

bool launchTraceActive();
void recordLaunch(const char* name, bool module, dim3 grid, dim3 block, size_t sharedBytes, zqStream_t stream,
                  const void* args, size_t argsSize);

}  // namespace zqrt
