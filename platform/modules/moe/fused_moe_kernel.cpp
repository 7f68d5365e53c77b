// The mixture-of-experts kernels "zqblas__Zqk_{fp16,bf16}_fusedMoe_" followed by
// "128x128x128_1m4n8k_256t" (tiles of 128 sorted positions) or
// "64x64x256_1m1n8k_256t" (tiles of 64). Each tile of positions belongs to one
// expert: its valid slots' rows of A are gathered, multiplied by that expert's
// B on float panels, scaled by the slot's factor and written to the slots' rows
// of C, rounded once. Tiles run side by side on the pool.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "attention/attention_core.h"
#include "fused_kernel_support.h"
#include "gemm/gemm_pool.h"
#include "gemm/gemm_scratch.h"
#include "kernel_registry.h"
#include "zq_attention_names.h"
#include "zq_attention_record.h"

namespace zqmoe {
namespace {

using zqattn::Elem;

// Output columns computed together: bounds the widened panel of B.
constexpr int64_t kColumnBlock = 256;

void runTile(const zqname::FusedMoeName& kernel, const zqrec::FusedMoeRecord& r, int64_t tile, int64_t endPosition) {
    const int64_t edge = zqname::tileEdge(kernel);
    const int expert = r.tile_experts[tile];
    if (expert < 0) return;
    std::vector<int64_t> slots;
    for (int64_t p = tile * edge; p < std::min((tile + 1) * edge, endPosition); ++p) {
        const int64_t slot = r.sorted_slots[p];
        // Padding slots, and slots that would lie before C, are not written.
        if (slot >= 0 && slot < r.valid_slots) slots.push_back(slot);
    }
    if (slots.empty()) return;
    const Elem elem = kernel.bf16 ? Elem::BF16 : Elem::F16;
    const int64_t rows = int64_t(slots.size()), n = r.n, k = r.k;
    const int64_t columns = std::min(kColumnBlock, n);
    zqgemm::ScratchBlock scratch(sizeof(float) * size_t(rows * k + columns * k + rows * columns + columns));
    float* a = scratch.as<float>();
    float* b = a + rows * k;
    float* c = b + columns * k;
    float* row = c + rows * columns;
    const auto* A = static_cast<const std::byte*>(r.A);
    for (int64_t i = 0; i < rows; ++i)
        zqattn::widenRows(elem, {A, r.a_row_stride}, slots[size_t(i)] / r.top_k, 1, int(k), a + i * k);
    const zqattn::HeadRows expertB{static_cast<const std::byte*>(r.B) + 2 * int64_t(expert) * r.expert_stride,
                                   r.b_row_stride};
    for (int64_t n0 = 0; n0 < n; n0 += kColumnBlock) {
        const int64_t width = std::min(kColumnBlock, n - n0);
        zqattn::widenRows(elem, expertB, n0, width, int(k), b);
        zqattn::gemmRows(false, true, rows, width, k, 1.0f, a, k, b, k, 0.0f, c, width);
        for (int64_t i = 0; i < rows; ++i) {
            const int64_t slot = slots[size_t(i)];
            const float factor = r.use_factors != 0 ? r.factors[slot] : 1.0f;
            for (int64_t j = 0; j < width; ++j) row[j] = factor * c[i * width + j];
            zqattn::storeRow(elem, row, int(width),
                             static_cast<std::byte*>(r.C) + 2 * (slot * int64_t(r.c_row_stride) + n0));
        }
    }
}

void runMoe(const zqModuleKernel& self, const void* args, size_t, const zqModuleLaunch& launch) {
    const auto& kernel = static_cast<const zqmod::NamedKernel<zqname::FusedMoeName>*>(self.data)->desc;
    const int64_t edge = zqname::tileEdge(kernel);
    zqrec::FusedMoeRecord r;
    std::memcpy(&r, args, sizeof r);
    if (r.n <= 0 || r.k < 0 || r.top_k <= 0) return;
    const int64_t endPosition = std::min<int64_t>(int64_t(launch.gridDim.y) * edge, r.valid_positions[0]);
    if (endPosition <= 0) return;
    const size_t tiles = size_t((endPosition + edge - 1) / edge);
    zqmod::runLogged(self.name, [&] {
        zqgemm::forEachIndex(tiles, [&](size_t t) { runTile(kernel, r, int64_t(t), endPosition); });
    });
}

const zqModuleKernel* matchMoe(std::string_view name) {
    const std::optional<zqname::FusedMoeName> parsed = zqname::parseFusedMoe(name);
    if (!parsed) return nullptr;
    return zqmod::namedKernel(name, *parsed,
                              {nullptr, sizeof(zqrec::FusedMoeRecord), nullptr, nullptr, 0, nullptr, &runMoe});
}

const zqmod::KernelGrammar kRegistered{&matchMoe};

}  // namespace
}  // namespace zqmoe
