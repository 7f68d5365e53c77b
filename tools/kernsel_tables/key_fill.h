// Keys that a map holds by count rather than by name: the tuning states how
// many rows the map has, which batch values occur and how many rows have batch
// 1, and per column how many distinct values lie in which range (or which
// values exactly) and how many rows its commonest values take. The fill makes
// keys that meet those figures on top of the keys the map already holds.
#pragma once

#include <cstdint>
#include <compare>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data_reader.h"

namespace kt {

struct GemmKey {
    int32_t M, N, batch, K;
    bool operator==(const GemmKey&) const = default;
    auto operator<=>(const GemmKey&) const = default;
};

// One key column (M, N or K) of a fill.
struct ColumnFill {
    bool given = false;           // without figures the column is free
    long distinct = -1;           // how many distinct values the map's column holds
    int32_t lo = 1, hi = 1;       // their range
    std::vector<int32_t> values;  // or exactly these values (then distinct, lo and hi follow)
    std::vector<int32_t> within;  // where given, new values come from these
    std::vector<std::pair<int32_t, long>> top;  // the commonest values and their rows; the others take fewer
};

struct KeyFill {
    long total = -1;              // rows of the map
    long batch1 = -1;             // rows with batch 1 (new keys batch 1 where not given; taken keys any batch
                                  // where no batch values are given either)
    std::vector<int32_t> batches; // the batch values of the map
    ColumnFill M, N, K;
    std::vector<GemmKey> prefer;  // keys taken first, in this order, where they keep within the figures
    long own = -1;                // how many of the map's keys are not preferred ones, where stated
    std::optional<Line> at;
};

// New keys (in a fixed order) that bring `existing` to the fill's figures;
// throws DataError where the figures cannot be met.
std::vector<GemmKey> fillKeys(const KeyFill& fill, const std::vector<GemmKey>& existing, const std::string& where);

}  // namespace kt
