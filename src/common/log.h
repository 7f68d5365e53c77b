// The library's registration with the logging service, and the one way every
// source logs: ask shouldLog for the level first, format only when it answers true.
#pragma once

#include <zq_log.h>

namespace zqblaslt::utils {

// The registration ("ZQBLASLT"), made on first use: a source whose static
// initialiser logs before the logger's own source has been initialised still
// logs under it.
zqLoggerHandle library_logger();

// Written once while the library loads, read without a lock afterwards.
extern zqLoggerHandle g_zqBlasLtLogger;

inline bool log_enabled(int level) { return shouldLog(level, library_logger()); }

}  // namespace zqblaslt::utils

// ZQBLASLT_LOG(level, fmt, ...): arguments are evaluated only when the level is wanted.
#define ZQBLASLT_LOG(level, ...)                                                   \
    do {                                                                           \
        if (::zqblaslt::utils::log_enabled(level))                                 \
            ::zqLog(::zqblaslt::utils::library_logger(), (level), __VA_ARGS__);    \
    } while (0)

#define ZQBLASLT_LOG_TRACE(...) ZQBLASLT_LOG(1, __VA_ARGS__)
