// The built-in tables of each platform, as lists of per-type table objects in
// load order. Each platform's source under tables/<platform>/ defines its three
// lists; a list may be empty.
#pragma once

#include <span>

#include "kernsel/gemm_table_set.h"
#include "kernsel/gemv_table_set.h"

#define KERNSEL_DECLARE_PLATFORM_TABLES(ns)                        \
    namespace Kernsel::tables::ns {                                \
    std::span<const GemmTypeTable> gemmTables();                   \
    std::span<const GemvTypeTable> gemvTables();                   \
    std::span<const GemvTypeTable> gemvGridPointTables();          \
    }

KERNSEL_DECLARE_PLATFORM_TABLES(tpq100)
KERNSEL_DECLARE_PLATFORM_TABLES(tpq150)
KERNSEL_DECLARE_PLATFORM_TABLES(tpq100_64m)
KERNSEL_DECLARE_PLATFORM_TABLES(tpy120)
KERNSEL_DECLARE_PLATFORM_TABLES(tpq200)
KERNSEL_DECLARE_PLATFORM_TABLES(tpy130)

#undef KERNSEL_DECLARE_PLATFORM_TABLES
