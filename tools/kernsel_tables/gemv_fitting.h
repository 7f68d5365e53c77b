// The fitting of a keyed GEMV table's rows: split rows and split counts where
// the data states them, and the kernel entries of the compositions the data
// gives.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "gemv_rules.h"

namespace kt::gemvgen {

// Value sets an entry of a composition keeps to (empty: any admissible value).
struct Domain {
    std::vector<int32_t> block, tile, a, x;
    bool admits(const GemvKernel& k) const {
        auto in = [](const std::vector<int32_t>& v, int32_t x) { return v.empty() || std::count(v.begin(), v.end(), x); };
        return in(block, k.params[0]) && in(tile, k.params[1]) && in(a, k.params[2]) && in(x, k.params[3]);
    }
};

// The kernel entries of one name and split-k type that a keyed table holds,
// and how many of them no row names.
struct Composition {
    int32_t name, splitk;
    long entries, unused;
    bool unusedStated;
    Domain domain;
    uint32_t line;
    long rows = -1;  // rows that name its entries (-1: not stated)
};

enum class KernelOrder { firstUse, unusedLast, unusedSpread };

using Code = std::array<int32_t, 7>;  // the name's place in kNames, then the six values

Code codeOf(const GemvKernel& k);
bool fits(const Key& k, const GemvKernel& g);

void fitEverySplitCount(const std::vector<Key>& keys, std::vector<Choice>& ch, const std::vector<bool>& pinned,
                        const std::vector<int32_t>& counts, int32_t units);
void fitSplitHistogram(const std::vector<Key>& keys, std::vector<Choice>& ch, const std::vector<bool>& pinned,
                       std::map<int32_t, long> histogram, int32_t units);
bool splitsBefore(const std::vector<Key>& keys, const std::vector<Choice>& ch, const RuleOptions& options, size_t a,
                  size_t b);
void fitSplitRows(const std::vector<Key>& keys, std::vector<Choice>& ch, const std::vector<bool>& pinned, long splitRows,
                  int32_t units, const RuleOptions& options);
void fitCompositionRows(size_t t, bool grid, const std::vector<Composition>& comps, const std::vector<Key>& keys,
                        std::vector<Choice>& ch, const std::vector<bool>& pinned,
                        const std::vector<GemvKernel>& spares, bool splitsPlaced);
bool fitSplitRowsByComposition(size_t t, bool grid, const std::vector<Composition>& comps, const std::vector<Key>& keys,
                               std::vector<Choice>& ch, const std::vector<bool>& pinned,
                               const std::vector<GemvKernel>& spares, int32_t units, const RuleOptions& options);
std::vector<GemvKernel> fitCompositions(size_t t, bool grid, const std::vector<Composition>& comps,
                                        const std::vector<Key>& keys, std::vector<Choice>& ch,
                                        const std::vector<bool>& pinned,
                                        const std::vector<std::pair<size_t, long>>& stops,
                                        const std::vector<GemvKernel>& spares);


}  // namespace kt::gemvgen
