// The library's registration with the logging service, and the one way every
// source logs: ask shouldLog for the level first, format only when it answers true.
#pragma once

#include <zq_log.h>

namespace zqblaslt::utils {

// Written once while the library loads ("ZQBLASLT"), read without a lock afterwards.
extern zqLoggerHandle g_zqBlasLtLogger;

inline bool log_enabled(int level) { return shouldLog(level, g_zqBlasLtLogger); }

}  // namespace zqblaslt::utils

// ZQBLASLT_LOG(level, fmt, ...): arguments are evaluated only when the level is wanted.
#define ZQBLASLT_LOG(level, ...)                                                   \
    do {                                                                           \
        if (::zqblaslt::utils::log_enabled(level))                                 \
            ::zqLog(::zqblaslt::utils::g_zqBlasLtLogger, (level), __VA_ARGS__);    \
    } while (0)

#define ZQBLASLT_LOG_TRACE(...) ZQBLASLT_LOG(1, __VA_ARGS__)
#define ZQBLASLT_LOG_INFO(...) ZQBLASLT_LOG(2, __VA_ARGS__)
#define ZQBLASLT_LOG_WARN(...) ZQBLASLT_LOG(3, __VA_ARGS__)
#define ZQBLASLT_LOG_ERROR(...) ZQBLASLT_LOG(4, __VA_ARGS__)
