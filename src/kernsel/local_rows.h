// The built-in rows of one problem type. They stay in the constant tables
// (packed, kernsel/packed_rows.h) until the type is first looked up; then they
// are unpacked and every row becomes a solution at once, in one block of memory,
// so that loading a platform costs a kernel list per type and nothing per row.
//
// Rows are visited in table order, the order the tables were tuned with; the
// nearest-neighbour searches break ties by it. A size given twice keeps the
// place of its first row and the solution of its last.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kernsel/packed_rows.h"

namespace Kernsel {

// Traits: Size, Solution, Kernel; kColumns (a TableColumns); size(row); less(a, b);
// make(kernel, row) -> Solution.
template <typename Traits>
class LocalRows {
public:
    using Size = typename Traits::Size;
    using Solution = typename Traits::Solution;
    using Kernel = typename Traits::Kernel;
    using Row = std::pair<Size, std::shared_ptr<Solution>>;
    static constexpr size_t kRowColumns = static_cast<size_t>(Traits::kColumns.problemRow);

    // One loaded table: `count` rows, plain or packed, whose kernel indexes lie
    // in `kernels`. A type loaded twice holds both tables; the later one's rows win.
    struct Segment {
        const int32_t* table;   // plain rows, or null
        const uint8_t* packed;  // packed rows when `table` is null
        size_t count;
        std::vector<std::shared_ptr<Kernel>> kernels;
    };

    explicit LocalRows(std::vector<Segment> segments) : segments_(std::move(segments)) {
        for (const Segment& s : segments_) count_ += s.count;
    }
    LocalRows(const LocalRows&) = delete;
    LocalRows& operator=(const LocalRows&) = delete;

    const std::vector<Segment>& segments() const { return segments_; }

    // Rows in the tables, repeated sizes included; reading it builds nothing.
    size_t tableRows() const { return count_; }
    bool built() const { return built_.load(std::memory_order_acquire); }

    // Distinct sizes.
    size_t size() const { return get().rows.size(); }
    // Every size with its solution, in table order.
    std::span<const Row> rows() const { return get().rows; }
    // The solution stored under `size`, or null.
    const std::shared_ptr<Solution>* find(const Size& size) const {
        const Built& b = get();
        const auto it = std::lower_bound(b.order.begin(), b.order.end(), size, [&](uint32_t i, const Size& s) {
            return Traits::less(b.rows[i].first, s);
        });
        if (it == b.order.end() || Traits::less(size, b.rows[*it].first)) return nullptr;
        return &b.rows[*it].second;
    }
    const std::shared_ptr<Solution>& at(const Size& size) const {
        if (const auto* s = find(size)) return *s;
        throw std::out_of_range("Kernsel: no built-in row of this size");
    }
    bool contains(const Size& size) const { return find(size) != nullptr; }

private:
    struct Built {
        std::vector<Row> rows;       // distinct sizes, table order
        std::vector<uint32_t> order;  // positions in `rows`, ascending by size
    };

    const Built& get() const {
        std::call_once(once_, [this] {
            built_rows_ = build();
            built_.store(true, std::memory_order_release);
        });
        return *built_rows_;
    }

    std::unique_ptr<Built> build() const {
        auto block = std::make_shared<std::vector<Solution>>();
        block->reserve(count_);
        // Every row's size with its place in the tables, sorted by size and then place.
        struct Entry {
            Size size;
            uint32_t row;
        };
        std::vector<Entry> bySize;
        bySize.reserve(count_);
        // The rows of each segment, unpacked for the time of the build.
        std::vector<std::vector<int32_t>> unpacked(segments_.size());
        std::vector<const int32_t*> tables;
        for (size_t i = 0; i < segments_.size(); ++i) {
            const Segment& s = segments_[i];
            if (s.table == nullptr) {
                const PackedRows packed(s.packed);
                if (packed.rows() != s.count || packed.columns() != kRowColumns)
                    throw std::runtime_error("Kernsel: packed built-in rows do not match their table");
                unpacked[i] = packed.unpack();
            }
            tables.push_back(s.table != nullptr ? s.table : unpacked[i].data());
        }
        for (size_t i = 0; i < segments_.size(); ++i) {
            const Segment& s = segments_[i];
            for (size_t j = 0; j < s.count; ++j) {
                const int32_t* r = tables[i] + j * kRowColumns;
                block->push_back(Traits::make(s.kernels[static_cast<size_t>(r[Traits::kColumns.kernelIndex])], r));
                bySize.push_back({Traits::size(r), static_cast<uint32_t>(bySize.size())});
            }
        }
        std::sort(bySize.begin(), bySize.end(), [](const Entry& a, const Entry& b) {
            return Traits::less(a.size, b.size) || (!Traits::less(b.size, a.size) && a.row < b.row);
        });

        // Runs of equal sizes: the first row keeps its place, the last gives the solution.
        constexpr uint32_t kNone = UINT32_MAX;
        std::vector<uint32_t> last(count_, kNone);  // first row of a size -> last row of it
        std::vector<uint32_t> firsts;
        firsts.reserve(count_);
        for (size_t a = 0; a < count_;) {
            size_t b = a + 1;
            while (b < count_ && !Traits::less(bySize[a].size, bySize[b].size)) ++b;
            last[bySize[a].row] = bySize[b - 1].row;
            firsts.push_back(bySize[a].row);
            a = b;
        }

        auto built = std::make_unique<Built>();
        built->rows.reserve(firsts.size());
        std::vector<uint32_t> place(count_, kNone);
        size_t row = 0;
        for (size_t i = 0; i < segments_.size(); ++i) {
            for (size_t j = 0; j < segments_[i].count; ++j, ++row) {
                if (last[row] == kNone) continue;
                place[row] = static_cast<uint32_t>(built->rows.size());
                built->rows.emplace_back(Traits::size(tables[i] + j * kRowColumns),
                                         std::shared_ptr<Solution>(block, &(*block)[last[row]]));
            }
        }
        built->order.reserve(firsts.size());
        for (uint32_t j : firsts) built->order.push_back(place[j]);
        return built;
    }

    std::vector<Segment> segments_;
    size_t count_ = 0;
    mutable std::once_flag once_;
    mutable std::atomic<bool> built_{false};
    mutable std::unique_ptr<Built> built_rows_;
};

// Adds one loaded table to map[type]. Rows of a type loaded before stay, and a
// size in both tables takes the new row's solution.
template <typename Map>
void addTableRows(Map& map, const typename Map::key_type& type, typename Map::mapped_type::Segment segment) {
    std::vector<typename Map::mapped_type::Segment> segments;
    if (auto it = map.find(type); it != map.end()) {
        segments = it->second.segments();
        map.erase(it);
    }
    segments.push_back(std::move(segment));
    map.try_emplace(type, std::move(segments));
}

}  // namespace Kernsel
