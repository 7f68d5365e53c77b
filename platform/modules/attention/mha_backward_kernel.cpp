// The packed variable-length attention backward kernels:
// "zqblas__Zqk_bf16BwdMhaVarlen_h128_256t_{is,no}_causal_{is,no}_alibi" followed by
// "_f64" (double sums), nothing (float sums) or "_no_random" (float sums, one key
// tile per launch). Every launch works per (sequence, head) and adds its key
// tiles into the sums in tile order, so the result does not depend on how the
// pool schedules the work.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "attention_core.h"
#include "fused_kernel_support.h"
#include "gemm/gemm_pool.h"
#include "kernel_registry.h"
#include "zq_attention_record.h"

namespace zqattn {
namespace {

struct BackwardFlags {
    bool causal, alibi, accumDouble;
};

void runBackward(const zqModuleKernel& self, const void* args, size_t, const zqModuleLaunch& launch) {
    const auto& flags = *static_cast<const BackwardFlags*>(self.data);
    zqrec::MhaBackwardRecord r;
    std::memcpy(&r, args, sizeof r);
    if (r.max_seqlen_q <= 0 || r.heads <= 0) return;
    const int64_t heads = launch.gridDim.y;
    const size_t tasks = size_t(launch.gridDim.z) * size_t(heads);
    const size_t accumBytes = flags.accumDouble ? sizeof(double) : sizeof(float);
    zqmod::runLogged(self.name, [&] {
        zqgemm::forEachIndex(tasks, [&](size_t t) {
            const int64_t h = int64_t(t % size_t(heads));
            const int64_t b = int64_t(t / size_t(heads));
            const int64_t q0 = r.seqlens_q[b], k0 = r.seqlens_k[b];
            const int64_t lq = r.seqlens_q[b + 1] - q0, lk = r.seqlens_k[b + 1] - k0;
            const int64_t rowStride = r.row_stride_0, headStride = r.head_stride_0;
            auto at = [&](const void* p, int64_t row) {
                return static_cast<const std::byte*>(p) + 2 * (row * rowStride + h * headStride);
            };
            BackwardHead g;
            g.q = {at(r.in_0, q0), rowStride};
            g.k = {at(r.in_1, k0), rowStride};
            g.v = {at(r.in_2, k0), rowStride};
            g.dout = {at(r.in_3, q0), rowStride};
            const int64_t lseAt = (b * r.heads + h) * r.max_seqlen_q;
            g.lse = static_cast<const float*>(r.in_5) + lseAt;
            g.d = static_cast<float*>(r.out_4) + lseAt;
            g.dk = const_cast<std::byte*>(at(r.out_2, k0));
            g.dv = const_cast<std::byte*>(at(r.out_3, k0));
            g.rows = std::clamp<int64_t>(lq, 0, r.max_seqlen_q);
            g.keys = std::clamp<int64_t>(lk, 0, r.max_seqlen_q);
            g.scale = r.scale;
            g.mask = {flags.causal, flags.alibi, lk - lq, flags.alibi ? alibiSlope(int(h), r.heads) : 0.0f};
            g.accum = static_cast<std::byte*>(r.accum) +
                      accumBytes * size_t(q0 * int64_t(r.accum_row_stride) + h * int64_t(r.accum_head_stride));
            g.accumDouble = flags.accumDouble;
            g.accumRowStride = r.accum_row_stride;
            backwardHead(g, r.tile_index, int64_t(r.tile_index) + launch.gridDim.x);
        });
    });
}

struct BackwardFamily {
    std::string names[12];
    BackwardFlags flags[12];
    zqModuleKernel kernels[12];
    BackwardFamily() {
        static const char* const suffix[3] = {"_f64", "", "_no_random"};
        for (int i = 0; i < 12; ++i) {
            const bool causal = i / 6 != 0, alibi = i / 3 % 2 != 0;
            names[i] = std::string("zqblas__Zqk_bf16BwdMhaVarlen_h128_256t") + (causal ? "_is_causal" : "_no_causal") +
                       (alibi ? "_is_alibi" : "_no_alibi") + suffix[i % 3];
            flags[i] = {causal, alibi, i % 3 == 0};
            kernels[i] = {names[i].c_str(), sizeof(zqrec::MhaBackwardRecord), nullptr, nullptr, 0, &flags[i],
                          &runBackward};
        }
    }
};

const zqModuleKernel* matchBackward(std::string_view name) {
    static const auto* family = new BackwardFamily;  // immortal like the module's code
    if (!zqmod::takePiece(name, "zqblas__Zqk_bf16BwdMhaVarlen_h128_256t")) return nullptr;
    const int causal = zqmod::takeOneOf(name, {"_no_causal", "_is_causal"});
    const int alibi = zqmod::takeOneOf(name, {"_no_alibi", "_is_alibi"});
    if (causal < 0 || alibi < 0) return nullptr;
    const int mode = name == "_f64" ? 0 : name.empty() ? 1 : name == "_no_random" ? 2 : -1;
    if (mode < 0) return nullptr;
    return &family->kernels[causal * 6 + alibi * 3 + mode];
}

const zqmod::KernelGrammar kRegistered{&matchBackward};

}  // namespace
}  // namespace zqattn
