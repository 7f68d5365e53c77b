// The packed variable-length attention forward kernels:
// "zqblas__Zqk_{bf16,f16}FwdMhaVarlen_64x128x64_256t_{is,no}_alibi_{is,no}_causal".
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "attention_core.h"
#include "fused_kernel_support.h"
#include "kernel_registry.h"
#include "zq_attention_record.h"

namespace zqattn {
namespace {

constexpr int kDim = 128;

struct ForwardFlags {
    bool bf16, alibi, causal;
};

void runForward(const zqModuleKernel& self, const void* args, size_t, const zqModuleLaunch& launch) {
    const auto& flags = *static_cast<const ForwardFlags*>(self.data);
    zqrec::MhaForwardRecord r;
    std::memcpy(&r, args, sizeof r);
    if (r.max_seqlen_q <= 0 || r.heads <= 0) return;
    zqmod::runLogged(self.name, [&] {
        forEachRowBlock(launch.gridDim.z, launch.gridDim.y, r.max_seqlen_q, [&](int64_t b, int64_t h, int64_t first,
                                                                                int64_t end) {
            const int64_t q0 = r.seqlens_q[b], k0 = r.seqlens_k[b];
            const int64_t lq = r.seqlens_q[b + 1] - q0, lk = r.seqlens_k[b + 1] - k0;
            const int64_t rows = std::clamp<int64_t>(lq, 0, r.max_seqlen_q);
            if (first >= rows) return;
            auto at = [](const void* p, int64_t row, int64_t rowStride, int64_t headStride, int64_t h) {
                return static_cast<const std::byte*>(p) + 2 * (row * rowStride + h * headStride);
            };
            ForwardHead f;
            f.elem = flags.bf16 ? Elem::BF16 : Elem::F16;
            f.dim = kDim;
            f.q = {at(r.q, q0, r.q_row_stride, r.q_head_stride, h), r.q_row_stride};
            f.k = {at(r.k, k0, r.k_row_stride, r.k_head_stride, h), r.k_row_stride};
            f.v = {at(r.v, k0, r.v_row_stride, r.v_head_stride, h), r.v_row_stride};
            f.out = const_cast<std::byte*>(at(r.out, q0, r.o_row_stride, r.o_head_stride, h));
            f.outRowStride = r.o_row_stride;
            f.keys = std::clamp<int64_t>(lk, 0, r.max_seqlen_k);
            f.scale = r.scale;
            f.mask = {flags.causal, flags.alibi, lk - lq, flags.alibi ? alibiSlope(int(h), r.heads) : 0.0f};
            f.lse = static_cast<float*>(r.aux_out) + (b * r.heads + h) * r.max_seqlen_q;
            attendRows(f, first, std::min(rows, end));
        });
    });
}

struct ForwardFamily {
    std::string names[8];
    ForwardFlags flags[8];
    zqModuleKernel kernels[8];
    ForwardFamily() {
        for (int i = 0; i < 8; ++i) {
            flags[i] = {(i & 4) != 0, (i & 2) != 0, (i & 1) != 0};
            names[i] = std::string("zqblas__Zqk_") + (flags[i].bf16 ? "bf16" : "f16") +
                       "FwdMhaVarlen_64x128x64_256t" + (flags[i].alibi ? "_is_alibi" : "_no_alibi") +
                       (flags[i].causal ? "_is_causal" : "_no_causal");
            kernels[i] = {names[i].c_str(), sizeof(zqrec::MhaForwardRecord), nullptr, nullptr, 0, &flags[i],
                          &runForward};
        }
    }
};

const zqModuleKernel* matchForward(std::string_view name) {
    static const auto* family = new ForwardFamily;  // immortal like the module's code
    if (!zqmod::takePiece(name, "zqblas__Zqk_")) return nullptr;
    const int bf16 = zqmod::takeOneOf(name, {"f16", "bf16"});
    if (bf16 < 0 || !zqmod::takePiece(name, "FwdMhaVarlen_64x128x64_256t")) return nullptr;
    const int alibi = zqmod::takeOneOf(name, {"_no_alibi", "_is_alibi"});
    const int causal = zqmod::takeOneOf(name, {"_no_causal", "_is_causal"});
    if (alibi < 0 || causal < 0 || !name.empty()) return nullptr;
    return &family->kernels[bf16 * 4 + alibi * 2 + causal];
}

const zqmod::KernelGrammar kRegistered{&matchForward};

}  // namespace
}  // namespace zqattn
