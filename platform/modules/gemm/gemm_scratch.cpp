#include "gemm_scratch.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace zqgemm {
namespace {

// Blocks kept for reuse, process-wide and bounded: a few blocks, none above
// kLargestKept, at most kKeptBytes in all.
constexpr size_t kLargestKept = size_t(64) << 20;
constexpr size_t kKeptBytes = size_t(256) << 20;
constexpr size_t kKeptBlocks = 8;

struct Kept {
    std::mutex mutex;
    std::vector<std::pair<size_t, std::unique_ptr<std::byte[]>>> blocks;  // capacity, block
    size_t bytes = 0;
};

Kept& kept() {
    static Kept* k = new Kept;  // immortal: launches may run during exit
    return *k;
}

}  // namespace

ScratchBlock::ScratchBlock(size_t bytes) {
    {
        Kept& k = kept();
        std::lock_guard lock(k.mutex);
        // The smallest kept block that is large enough.
        auto best = k.blocks.end();
        for (auto it = k.blocks.begin(); it != k.blocks.end(); ++it)
            if (it->first >= bytes && (best == k.blocks.end() || it->first < best->first)) best = it;
        if (best != k.blocks.end()) {
            capacity_ = best->first;
            block_ = std::move(best->second);
            k.bytes -= capacity_;
            k.blocks.erase(best);
            return;
        }
    }
    block_ = std::make_unique_for_overwrite<std::byte[]>(std::max<size_t>(bytes, 1));
    capacity_ = bytes;
}

ScratchBlock::~ScratchBlock() {
    if (!block_ || capacity_ > kLargestKept) return;
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    k.blocks.emplace_back(capacity_, std::move(block_));
    k.bytes += capacity_;
    // Over the bounds: drop the smallest blocks first (large ones save the most).
    while (k.blocks.size() > kKeptBlocks || k.bytes > kKeptBytes) {
        auto smallest = std::min_element(k.blocks.begin(), k.blocks.end(),
                                         [](const auto& x, const auto& y) { return x.first < y.first; });
        k.bytes -= smallest->first;
        k.blocks.erase(smallest);
    }
}

}  // namespace zqgemm
