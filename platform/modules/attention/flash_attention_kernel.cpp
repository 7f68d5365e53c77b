// The fixed-length attention kernels "zqblas__FlashAttention64x64" and its
// "_mK77" twin: the same computation, the key count read from the record in both.
#include <cstring>
#include <optional>
#include <string_view>

#include "attention_core.h"
#include "fused_kernel_support.h"
#include "kernel_registry.h"
#include "zq_attention_names.h"
#include "zq_attention_record.h"

namespace zqattn {
namespace {

constexpr int kDim = 64;

// Copies the record out of the argument bytes, then runs attendRows on blocks of query rows. With
// no queries or no keys it returns before writing any output.
void runFlash(const zqModuleKernel& self, const void* args, size_t, const zqModuleLaunch& launch) {
    zqrec::FlashAttentionRecord r;
    std::memcpy(&r, args, sizeof r);
    if (r.seq_q <= 0 || r.seq_k <= 0) return;
    auto head = [&r](int64_t b, int64_t h) {
        auto at = [](const void* p, int64_t batchStride, int64_t headStride, int64_t b, int64_t h) {
            // Strides count 16-bit elements: batch 1, head 2 with strides 1000 and 64 starts 2 *
            // (1000 + 128) = 2256 bytes in.
            return static_cast<const std::byte*>(p) + 2 * (b * batchStride + h * headStride);
        };
        ForwardHead f;
        f.elem = Elem::F16;
        f.dim = kDim;
        f.q = {at(r.Q, r.q_batch_stride, r.q_head_stride, b, h), r.q_row_stride};
        f.k = {at(r.K, r.k_batch_stride, r.k_head_stride, b, h), r.k_row_stride};
        f.v = {at(r.V, r.v_batch_stride, r.v_head_stride, b, h), r.v_row_stride};
        f.out = const_cast<std::byte*>(at(r.O, r.o_batch_stride, r.o_head_stride, b, h));
        f.outRowStride = r.o_row_stride;
        f.keys = r.seq_k;
        // This is 1 / sqrt(64) for the head dimension kDim. The mask and lse keep their defaults,
        // so every row sees all keys and no log-sum-exp is stored.
        f.scale = 0.125f;
        return f;
    };
    zqmod::runLogged(self.name, [&] {
        // The launch grid carries the batch count in z and the head count in y; the sequence
        // lengths come from the record.
        forEachRowBlock(launch.gridDim.z, launch.gridDim.y, r.seq_q,
                        [&](int64_t b, int64_t h, int64_t first, int64_t end) { attendRows(head(b, h), first, end); });
    });
}

const zqModuleKernel* matchFlash(std::string_view name) {
    const std::optional<zqname::FlashAttentionName> parsed = zqname::parseFlashAttention(name);
    // A null result tells the caller that the name does not belong to this kernel family.
    if (!parsed) return nullptr;
    return zqmod::namedKernel(name, *parsed,
                              {nullptr, sizeof(zqrec::FlashAttentionRecord), nullptr, nullptr, 0, nullptr, &runFlash});
}

const zqmod::KernelGrammar kRegistered{&matchFlash};

}  // namespace
}  // namespace zqattn
