#include "key_fill.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>

#include "gemm_tables.h"

namespace kt {

namespace {

// A fixed permutation: the same data gives the same keys on every build.
template <typename T>
void permute(std::vector<T>& v, uint32_t seed) {
    std::mt19937 g(seed);
    for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[g() % i]);
}

// `count` values in [lo, hi] outside `taken`, spread evenly on a logarithmic
// scale; values from 8 up are multiples of 8 (from 4, of 4), so that vector
// widths fit.
std::vector<int32_t> newValues(long count, int32_t lo, int32_t hi, const std::set<int32_t>& taken,
                               const std::vector<int32_t>& within) {
    std::vector<int32_t> pool;
    if (count <= 0) return pool;
    std::set<int32_t> seen(taken);
    if (!within.empty()) {
        // Evenly spread over the given values that are free; where they are
        // too few, all of them and the rest on the scale below.
        for (int32_t v : std::set<int32_t>(within.begin(), within.end()))
            if (v >= lo && v <= hi && !seen.count(v)) pool.push_back(v);
        std::vector<int32_t> out;
        const long take = std::min<long>(count, static_cast<long>(pool.size()));
        for (long i = 0; i < take; ++i) out.push_back(pool[static_cast<size_t>(i * static_cast<long>(pool.size()) / take)]);
        if (take == count) return out;
        seen.insert(out.begin(), out.end());
        std::vector<int32_t> rest = newValues(count - take, lo, hi, seen, {});
        if (rest.empty()) return {};
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    }
    const long steps = count * 4 + 16;
    const double a = std::log(double(lo)), b = std::log(double(hi));
    for (long i = 0; i <= steps; ++i) {
        const double x = std::exp(a + (b - a) * double(i) / double(steps));
        int32_t v = static_cast<int32_t>(std::llround(x));
        if (v >= 8) v = v / 8 * 8;
        else if (v >= 4) v = 4;
        v = std::clamp(v, lo, hi);
        if (seen.insert(v).second) pool.push_back(v);
    }
    // Too few on the scale (a narrow range): every free value, from the bottom.
    for (int64_t v = lo; static_cast<long>(pool.size()) < count && v <= hi; ++v)
        if (seen.insert(static_cast<int32_t>(v)).second) pool.push_back(static_cast<int32_t>(v));
    if (static_cast<long>(pool.size()) < count) return {};
    std::sort(pool.begin(), pool.end());
    std::vector<int32_t> out;
    for (long i = 0; i < count; ++i) out.push_back(pool[static_cast<size_t>(i * static_cast<long>(pool.size()) / count)]);
    return out;
}

// The values of one column for `rows` new keys, given the counts the map's
// keys already have.
std::vector<int32_t> fillColumn(const ColumnFill& c, std::map<int32_t, long> counts, long rows, const std::string& where,
                                const char* name) {
    auto fail = [&](const std::string& what) { throw DataError(where + ": fill of " + name + ": " + what); };
    std::vector<int32_t> out;
    std::set<int32_t> tops;
    long cap = LONG_MAX;
    for (const auto& [v, want] : c.top) {
        const long need = want - counts[v];
        if (need < 0) fail(std::to_string(v) + " stands in " + std::to_string(counts[v]) + " rows already");
        out.insert(out.end(), static_cast<size_t>(need), v);
        counts[v] = want;
        tops.insert(v);
        cap = std::min(cap, want - 1);
    }
    std::set<int32_t> present;
    for (const auto& [v, n] : counts)
        if (n > 0) {
            present.insert(v);
            if (!tops.count(v) && n > cap) fail(std::to_string(v) + " takes more rows than the commonest values");
        }
    std::vector<int32_t> fresh;
    if (!c.values.empty()) {
        const std::set<int32_t> allowed(c.values.begin(), c.values.end());
        for (int32_t v : present)
            if (!allowed.count(v)) fail(std::to_string(v) + " is not one of the stated values");
        for (int32_t v : c.values)
            if (!present.count(v)) fresh.push_back(v);
    } else {
        for (int32_t v : present)
            if (v < c.lo || v > c.hi) fail(std::to_string(v) + " lies outside " + std::to_string(c.lo) + " .. " + std::to_string(c.hi));
        for (int32_t v : {c.lo, c.hi})
            if (!present.count(v) && std::find(fresh.begin(), fresh.end(), v) == fresh.end()) fresh.push_back(v);
        std::set<int32_t> taken(present);
        taken.insert(fresh.begin(), fresh.end());
        const long more = c.distinct - static_cast<long>(taken.size());
        if (more < 0) fail("more than " + std::to_string(c.distinct) + " distinct values already");
        const std::vector<int32_t> extra = newValues(more, c.lo, c.hi, taken, c.within);
        if (static_cast<long>(extra.size()) != more) fail("the range holds too few values");
        fresh.insert(fresh.end(), extra.begin(), extra.end());
    }
    for (int32_t v : fresh) {
        out.push_back(v);
        counts[v] = 1;
        present.insert(v);
    }
    long left = rows - static_cast<long>(out.size());
    if (left < 0) fail(std::to_string(out.size()) + " rows needed, " + std::to_string(rows) + " to fill");
    // The other rows spread evenly over the values that are not the commonest,
    // first over the multiples of 8 (which every vector width divides), then
    // over all of them.
    for (const int32_t step : {8, 1}) {
        std::vector<int32_t> pool;
        for (int32_t v : present)
            if (!tops.count(v) && v % step == 0) pool.push_back(v);
        for (long added = 1; left > 0 && added > 0;) {
            added = 0;
            for (int32_t v : pool) {
                if (left == 0) break;
                if (counts[v] >= cap) continue;
                ++counts[v], ++added, --left;
                out.push_back(v);
            }
        }
    }
    if (left > 0) fail("the other values cannot take " + std::to_string(left) + " more rows");
    return out;
}

// Tracks, while preferred keys are taken, what the fill still has to give:
// a key is taken only where every column can still reach its figures.
class Budget {
public:
    Budget(const KeyFill& f, const std::vector<GemmKey>& existing) : f_(f), rows_(f.total - static_cast<long>(existing.size())) {
        for (const GemmKey& k : existing) count(k);
        // Where a column holds fewer distinct values than the preferred keys,
        // the values that stand in most of them stay.
        const ColumnFill* cols[] = {&f.M, &f.N, &f.K};
        for (int i = 0; i < 3; ++i) {
            const ColumnFill& c = *cols[i];
            if (!c.given || !c.values.empty()) continue;
            std::set<int32_t> keep;
            for (const auto& [v, n] : c_[i].n) keep.insert(v);
            for (const auto& [v, n] : c.top) keep.insert(v);
            keep.insert(c.lo), keep.insert(c.hi);
            std::map<int32_t, long> uses;
            const std::set<int32_t> within(c.within.begin(), c.within.end());
            for (const GemmKey& k : f.prefer) {
                const int32_t v = i == 0 ? k.M : i == 1 ? k.N : k.K;
                if (v >= c.lo && v <= c.hi && !keep.count(v) && (within.empty() || within.count(v))) ++uses[v];
            }
            std::vector<std::pair<long, int32_t>> order;
            for (const auto& [v, n] : uses) order.emplace_back(-n, v);
            std::sort(order.begin(), order.end());
            for (const auto& [n, v] : order) {
                if (static_cast<long>(keep.size()) >= c.distinct) break;
                keep.insert(v);
            }
            allowed_[i] = keep;
        }
    }

    bool take(const GemmKey& k) {
        if (rows_ < 1) return false;
        count(k);
        --rows_;
        if (fits(k)) return true;
        uncount(k);
        ++rows_;
        return false;
    }

private:
    struct Col {
        std::map<int32_t, long> n;
    };
    void count(const GemmKey& k) { ++c_[0].n[k.M], ++c_[1].n[k.N], ++c_[2].n[k.K], ++batch_[k.batch]; }
    void uncount(const GemmKey& k) {
        for (auto [col, v] : {std::pair{0, k.M}, {1, k.N}, {2, k.K}})
            if (--c_[col].n[v] == 0) c_[col].n.erase(v);
        if (--batch_[k.batch] == 0) batch_.erase(k.batch);
    }

    // Rows the column still must have, or -1 where it went beyond its figures.
    long owed(const ColumnFill& c, const Col& col, int32_t v) const {
        if (!c.given) return 0;
        long must = 0, cap = LONG_MAX;
        std::set<int32_t> seen;
        for (const auto& [t, want] : c.top) {
            const auto it = col.n.find(t);
            const long have = it == col.n.end() ? 0 : it->second;
            if (have > want) return -1;
            must += want - have;
            cap = std::min(cap, want - 1);
            seen.insert(t);
        }
        const auto it = col.n.find(v);
        if (!seen.count(v) && it != col.n.end() && it->second > cap) return -1;
        if (!c.values.empty()) {
            if (!std::binary_search(c.values.begin(), c.values.end(), v)) return -1;
            for (int32_t x : c.values)
                if (!seen.count(x) && !col.n.count(x)) ++must;
            return must;
        }
        if (v < c.lo || v > c.hi) return -1;
        long distinct = static_cast<long>(col.n.size());
        for (int32_t t : seen) distinct += col.n.count(t) ? 0 : 1;
        for (int32_t e : {c.lo, c.hi})
            if (!seen.count(e) && !col.n.count(e)) ++must, ++distinct, seen.insert(e);
        if (distinct > c.distinct) return -1;
        return must + (c.distinct - distinct);
    }

    bool fits(const GemmKey& k) const {
        const ColumnFill* cols[] = {&f_.M, &f_.N, &f_.K};
        const int32_t values[] = {k.M, k.N, k.K};
        for (int i = 0; i < 3; ++i) {
            if (allowed_[i] && !allowed_[i]->count(values[i])) return false;
            const long must = owed(*cols[i], c_[i], values[i]);
            if (must < 0 || must > rows_) return false;
        }
        if (f_.batch1 < 0) return f_.batches.empty() || k.batch == 1;
        if (!std::count(f_.batches.begin(), f_.batches.end(), k.batch)) return false;
        const auto one = batch_.find(1);
        const long ones = one == batch_.end() ? 0 : one->second;
        long missing = 0;
        for (int32_t b : f_.batches)
            if (b != 1 && !batch_.count(b)) ++missing;
        const long others = f_.total - f_.batch1;
        const long haveOthers = f_.total - rows_ - ones;
        return ones <= f_.batch1 && haveOthers <= others && others - haveOthers >= missing;
    }

    const KeyFill& f_;
    long rows_;
    Col c_[3];
    std::optional<std::set<int32_t>> allowed_[3];
    std::map<int32_t, long> batch_;
};

}  // namespace

std::vector<GemmKey> fillKeys(const KeyFill& fill, const std::vector<GemmKey>& existing, const std::string& where) {
    const long rows = fill.total - static_cast<long>(existing.size());
    if (rows < 0) throw DataError(where + ": fill to " + std::to_string(fill.total) + " rows, the map has " +
                                  std::to_string(existing.size()) + " already");
    if (rows == 0) return {};
    // Preferred keys first, as far as they keep within the figures.
    if (!fill.prefer.empty()) {
        std::vector<GemmKey> taken;
        KeyFill sorted = fill;
        for (ColumnFill* c : {&sorted.M, &sorted.N, &sorted.K}) std::sort(c->values.begin(), c->values.end());
        Budget budget(sorted, existing);
        std::set<GemmKey> seen(existing.begin(), existing.end());
        // Where the map's own keys are counted, the preferred keys take the
        // rest of the rows.
        long quota = rows;
        if (fill.own >= 0) {
            const std::set<GemmKey> preferred(fill.prefer.begin(), fill.prefer.end());
            long ownAlready = 0;
            for (const GemmKey& k : existing) ownAlready += !preferred.count(k);
            quota = std::clamp(rows - (fill.own - ownAlready), 0L, rows);
        }
        for (const GemmKey& k : fill.prefer) {
            if (static_cast<long>(taken.size()) >= quota) break;
            if (!seen.count(k) && budget.take(k)) taken.push_back(k), seen.insert(k);
        }
        if (!taken.empty()) {
            KeyFill rest = fill;
            rest.prefer.clear();
            std::vector<GemmKey> now = existing;
            now.insert(now.end(), taken.begin(), taken.end());
            std::vector<GemmKey> more = fillKeys(rest, now, where);
            taken.insert(taken.end(), more.begin(), more.end());
            return taken;
        }
    }
    std::map<int32_t, long> cM, cN, cB, cK;
    for (const GemmKey& k : existing) ++cM[k.M], ++cN[k.N], ++cB[k.batch], ++cK[k.K];

    // Batch: the stated batch-1 rows, each stated value at least once, the rest spread.
    std::vector<int32_t> batch;
    {
        const long need1 = fill.batch1 < 0 ? rows : fill.batch1 - cB[1];
        if (need1 < 0 || need1 > rows) throw DataError(where + ": fill cannot give " + std::to_string(fill.batch1) + " rows batch 1");
        batch.assign(static_cast<size_t>(need1), 1);
        std::vector<int32_t> others;
        for (int32_t b : fill.batches)
            if (b != 1) others.push_back(b);
        for (const auto& [b, n] : cB)
            if (n > 0 && b != 1 && fill.batch1 >= 0 && std::find(others.begin(), others.end(), b) == others.end())
                throw DataError(where + ": fill: batch " + std::to_string(b) + " is not one of the stated values");
        long left = rows - need1;
        for (int32_t b : others)
            if (cB[b] == 0) {
                if (left == 0) throw DataError(where + ": fill: too few rows for every batch value");
                batch.push_back(b), --left;
            }
        for (size_t i = 0; left > 0; ++i, --left) {
            if (others.empty()) throw DataError(where + ": fill: rows beyond batch 1 but no other batch value");
            batch.push_back(others[i % others.size()]);
        }
    }
    // A column without figures takes the values the map holds, the multiples
    // of 8 in turn.
    auto column = [&](const ColumnFill& c, const std::map<int32_t, long>& counts, const char* name) {
        if (c.given) return fillColumn(c, counts, rows, where, name);
        std::vector<int32_t> pool, out;
        for (const auto& [v, n] : counts)
            if (n > 0 && v % 8 == 0) pool.push_back(v);
        if (pool.empty()) throw DataError(where + ": fill without its " + name + " column and no value to repeat");
        for (long i = 0; i < rows; ++i) out.push_back(pool[static_cast<size_t>(i) % pool.size()]);
        return out;
    };
    std::vector<int32_t> M = column(fill.M, cM, "M"), N = column(fill.N, cN, "N"), K = column(fill.K, cK, "K");
    // Without figures the keys follow the values in turn, so that a fill of
    // more rows begins with the keys of a fill of fewer.
    const bool free = !fill.M.given && !fill.N.given && !fill.K.given && fill.batch1 < 0;
    if (!free) permute(M, 1), permute(N, 2), permute(K, 3), permute(batch, 4);
    // Values that few vector widths divide meet in the same keys, so that few
    // keys are left to the kernels without alignment: the odd values first,
    // then those that 4 does not divide, then those that 8 does not divide.
    auto roughness = [](int32_t v) { return v % 2 ? 3 : v % 4 ? 2 : v % 8 ? 1 : 0; };
    if (!free)
        for (std::vector<int32_t>* col : {&M, &N, &K})
            std::stable_sort(col->begin(), col->end(), [&](int32_t a, int32_t b) { return roughness(a) > roughness(b); });

    // No key twice: a key that stands already trades a value with another new
    // key, its batch first, then K, N and M, first with a value as rough as its own.
    std::set<GemmKey> taken(existing.begin(), existing.end());
    const size_t n = static_cast<size_t>(rows);
    auto key = [&](size_t i) { return GemmKey{M[i], N[i], batch[i], K[i]}; };
    for (size_t i = 0; i < n; ++i) {
        bool placed = !taken.count(key(i));
        for (int pass = 0; pass < 2 && !placed; ++pass) {
            for (std::vector<int32_t>* col : {&batch, &K, &N, &M}) {
                for (size_t j = 0; !placed && j < n; ++j) {
                    if (j == i || (*col)[i] == (*col)[j]) continue;
                    if (pass == 0 && col != &batch && roughness((*col)[i]) != roughness((*col)[j])) continue;
                    const bool before = j < i;
                    if (before) taken.erase(key(j));
                    std::swap((*col)[i], (*col)[j]);
                    if (!taken.count(key(i)) && (!before || (key(i) != key(j) && !taken.count(key(j))))) {
                        placed = true;
                        if (before) taken.insert(key(j));
                    } else {
                        std::swap((*col)[i], (*col)[j]);
                        if (before) taken.insert(key(j));
                    }
                }
            }
        }
        if (!placed) throw DataError(where + ": fill cannot make every key distinct");
        taken.insert(key(i));
    }
    std::vector<GemmKey> out;
    for (size_t i = 0; i < n; ++i) out.push_back(key(i));
    return out;
}

}  // namespace kt
