// The GPU stack's logging service. Levels: 1 trace, 2 information, 3 warning, 4 error.
#pragma once

#include <cstdint>

#include "zq_types.h"

typedef uint64_t zqLoggerHandle;

extern "C" {
// Registers a component under `tag`; the handle stays valid for the life of the process.
ZQ_PLATFORM_API zqLoggerHandle registerLogger(const char* tag, int number);
// Whether a message of `level` is wanted for the component.
ZQ_PLATFORM_API bool shouldLog(int level, zqLoggerHandle handle);
// printf-style; the text is logged exactly as formatted.
ZQ_PLATFORM_API void zqLog(zqLoggerHandle handle, int level, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
}
