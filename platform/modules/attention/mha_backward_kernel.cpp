// The packed variable-length attention backward kernels:
// "zqblas__Zqk_bf16BwdMhaVarlen_h128_256t_{is,no}_causal_{is,no}_alibi" followed by
// "_f64" (double sums), nothing (float sums) or "_no_random" (float sums, one key
// tile per launch). Every launch works per (sequence, head) and adds its key
// tiles into the sums in tile order, so the result does not depend on how the
// pool schedules the work.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "attention_core.h"
#include "fused_kernel_support.h"
#include "gemm/gemm_pool.h"
#include "kernel_registry.h"
#include "zq_attention_names.h"
#include "zq_attention_record.h"
#include "zq_trap.h"
#include "zq_written_span.h"

namespace zqattn {
namespace {

void runBackward(const zqModuleKernel& self, const void* args, size_t, const zqModuleLaunch& launch) {
    const auto& kernel = static_cast<const zqmod::NamedKernel<zqname::MhaBackwardName>*>(self.data)->desc;
    const bool accumDouble = kernel.sums == zqname::BackwardSums::Double;
    zqrec::MhaBackwardRecord r;
    std::memcpy(&r, args, sizeof r);
    if (r.max_seqlen_q <= 0 || r.heads <= 0) return;
    const int64_t heads = launch.gridDim.y;
    const size_t tasks = size_t(launch.gridDim.z) * size_t(heads);
    const size_t accumBytes = accumDouble ? sizeof(double) : sizeof(float);
    // The offsets index the packed rows forward from row 0 (the caller checks
    // the query rows against the sums' rows), and the key rows they reach must
    // not write an element of dK or dV twice. Otherwise the launch fails before
    // writing anything.
    const int64_t batch = launch.gridDim.z;
    const int64_t keyRows = zqspan::offsetsInside(r.seqlens_k, batch, -1)
                                ? zqspan::rowsReached(r.seqlens_k, batch, r.max_seqlen_q)
                                : -1;
    if (keyRows < 0 || !zqspan::offsetsInside(r.seqlens_q, batch, -1) ||
        !zqspan::writesDistinct({{keyRows, r.k_row_stride}, {heads, r.k_head_stride}}, kBackwardDim) ||
        !zqspan::writesDistinct({{keyRows, r.v_row_stride}, {heads, r.v_head_stride}}, kBackwardDim)) {
        __zqTrap();
        return;
    }
    zqmod::runLogged(self.name, [&] {
        zqgemm::forEachIndex(tasks, [&](size_t t) {
            const int64_t h = int64_t(t % size_t(heads));
            const int64_t b = int64_t(t / size_t(heads));
            const int64_t q0 = r.seqlens_q[b], k0 = r.seqlens_k[b];
            const int64_t lq = r.seqlens_q[b + 1] - q0, lk = r.seqlens_k[b + 1] - k0;
            // Row r of head h of a tensor with the given strides.
            auto at = [&](const void* p, int64_t row, int64_t rowStride, int64_t headStride) {
                return static_cast<const std::byte*>(p) + 2 * (row * rowStride + h * headStride);
            };
            BackwardHead g;
            g.q = {at(r.q, q0, r.q_row_stride, r.q_head_stride), r.q_row_stride};
            g.k = {at(r.k, k0, r.k_row_stride, r.k_head_stride), r.k_row_stride};
            g.v = {at(r.v, k0, r.v_row_stride, r.v_head_stride), r.v_row_stride};
            g.dout = {at(r.dout, q0, r.q_row_stride, r.q_head_stride), r.q_row_stride};
            const int64_t lseAt = (b * r.heads + h) * r.max_seqlen_q;
            g.lse = static_cast<const float*>(r.softmax_lse) + lseAt;
            g.d = static_cast<float*>(r.dsum) + lseAt;
            g.dk = const_cast<std::byte*>(at(r.dk, k0, r.k_row_stride, r.k_head_stride));
            g.dv = const_cast<std::byte*>(at(r.dv, k0, r.v_row_stride, r.v_head_stride));
            g.rows = std::clamp<int64_t>(lq, 0, r.max_seqlen_q);
            g.keys = std::clamp<int64_t>(lk, 0, r.max_seqlen_q);
            g.scale = r.scale;
            g.mask = {kernel.causal, kernel.alibi, lk - lq, kernel.alibi ? alibiSlope(int(h), r.heads) : 0.0f};
            g.accum = static_cast<std::byte*>(r.dq_accum) +
                      accumBytes * size_t(q0 * int64_t(r.accum_row_stride) + h * int64_t(r.accum_head_stride));
            g.accumDouble = accumDouble;
            g.accumRowStride = r.accum_row_stride;
            backwardHead(g, r.tile_index, int64_t(r.tile_index) + launch.gridDim.x);
        });
    });
}

// The module has the kernels of head dimension 128 and 256 threads only.
const zqModuleKernel* matchBackward(std::string_view name) {
    const std::optional<zqname::MhaBackwardName> parsed = zqname::parseMhaBackward(name);
    if (!parsed || parsed->head_dim != kBackwardDim || parsed->threads != 256) return nullptr;
    return zqmod::namedKernel(name, *parsed,
                              {nullptr, sizeof(zqrec::MhaBackwardRecord), nullptr, nullptr, 0, nullptr, &runBackward});
}

const zqmod::KernelGrammar kRegistered{&matchBackward};

}  // namespace
}  // namespace zqattn
