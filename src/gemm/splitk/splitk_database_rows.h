// The rows of the split-k databases as plain constants, in the layout the
// generated table file (splitk_database_rows.inc, made at build time from
// tools/splitk_db/data) writes them; the database unit turns them into maps.
#pragma once

namespace zqblaslt::splitk_rows {

// One branch of a split-k or high-level map, with its key (m and k or n).
struct SplitkBranchRow {
    int key0, key1;
    int value1, cond1, value2, cond2;
    const char* cfg;
    int splitk_num, splitk_type, kslice, is_swap, swizzle_log_tile;
};

// One entry of a GEMV split-k range map.
struct GemvBranchRow {
    int key;
    int value1, cond1, value2, cond2;
    int param0, param1, param2, param3;
    bool flag;
};

}  // namespace zqblaslt::splitk_rows
