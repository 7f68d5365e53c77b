#include "gemv_fitting.h"

#include <algorithm>

namespace kt::gemvgen {

// Where every allowed split count must stand in some row, a count no row has
// goes to the split row whose rule count (⌊P / blocks⌋) is nearest to it,
// among rows whose count other rows share; pinned rows keep theirs.
void fitEverySplitCount(const std::vector<Key>& keys, std::vector<Choice>& ch, const std::vector<bool>& pinned,
                        const std::vector<int32_t>& counts, int32_t units) {
    std::map<int32_t, long> rows;
    for (const Choice& c : ch)
        if (c.split >= 2) ++rows[c.split];
    std::vector<bool> moved(keys.size(), false);
    for (int32_t v : counts) {
        if (rows[v] > 0) continue;
        std::optional<size_t> best;
        int64_t bestRule = 0;
        for (size_t r = 0; r < keys.size(); ++r) {
            if (pinned[r] || moved[r] || ch[r].split < 2 || rows[ch[r].split] < 2) continue;
            const int64_t rule = std::abs(units / ceilDiv(keys[r].M, ch[r].kernel.params[1]) - v);
            if (!best || rule < bestRule) best = r, bestRule = rule;
        }
        if (!best) continue;
        --rows[ch[*best].split];
        ch[*best].split = v;
        ++rows[v];
        moved[*best] = true;
    }
}

// Where the data states how many rows take each split count, the split rows
// take the counts in ascending order of the rule's count (⌊P / blocks⌋, then
// row order), pinned rows keeping theirs.
void fitSplitHistogram(const std::vector<Key>& keys, std::vector<Choice>& ch, const std::vector<bool>& pinned,
                       std::map<int32_t, long> histogram, int32_t units) {
    std::vector<std::pair<int64_t, size_t>> rows;
    for (size_t r = 0; r < keys.size(); ++r) {
        if (ch[r].split < 2) continue;
        if (pinned[r]) --histogram[ch[r].split];
        else rows.emplace_back(units / ceilDiv(keys[r].M, ch[r].kernel.params[1]), r);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto count = histogram.begin();
    for (const auto& [rule, r] : rows) {
        while (count != histogram.end() && count->second <= 0) ++count;
        if (count == histogram.end()) break;
        ch[r].split = count->first;
        --count->second;
    }
}

// The order in which rows become split rows: the rows named to split, those
// the choice rule splits (largest N / M first), then the others with the
// longest x (largest N, then N / M); rows with a shorter x than the type
// allows come last.
bool splitsBefore(const std::vector<Key>& keys, const std::vector<Choice>& ch, const RuleOptions& options, size_t a,
                  size_t b) {
    auto rank = [&](size_t r) {
        if (std::count(options.splitAt.begin(), options.splitAt.end(), keys[r])) return 0;
        if (keys[r].N < options.splitLeastN) return 3;
        return ch[r].split >= 2 ? 1 : 2;
    };
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if (rank(a) == 2 && keys[a].N != keys[b].N) return keys[a].N > keys[b].N;
    return int64_t{keys[a].N} * keys[b].M > int64_t{keys[b].N} * keys[a].M;
}

// Where the data states how many rows split, those are the first batch-1
// rows in the order of splitsBefore, pinned split rows counted among them.
void fitSplitRows(const std::vector<Key>& keys, std::vector<Choice>& ch, const std::vector<bool>& pinned, long splitRows,
                  int32_t units, const RuleOptions& options) {
    long wanted = splitRows;
    std::vector<size_t> order;
    for (size_t r = 0; r < keys.size(); ++r) {
        if (pinned[r]) wanted -= ch[r].split >= 2 ? 1 : 0;
        else if (keys[r].batch == 1) order.push_back(r);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return splitsBefore(keys, ch, options, a, b); });
    for (size_t i = 0; i < order.size(); ++i) {
        Choice& c = ch[order[i]];
        if (static_cast<long>(i) < wanted) {
            if (c.split < 2) split(c, keys[order[i]], units, options);
        } else {
            c.kernel.params[4] = 0;
            c.split = 0;
        }
    }
}

}  // namespace kt::gemvgen
