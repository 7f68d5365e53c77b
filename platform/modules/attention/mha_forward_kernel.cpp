// The packed variable-length attention forward kernels:
// "zqblas__Zqk_{bf16,f16}FwdMhaVarlen_64x128x64_256t_{is,no}_alibi_{is,no}_causal".
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "attention_core.h"
#include "fused_kernel_support.h"
#include "kernel_registry.h"
#include "zq_attention_names.h"
#include "zq_attention_record.h"
#include "zq_trap.h"
#include "zq_written_span.h"

namespace zqattn {
namespace {

// Turns a kernel name into a runnable forward attention kernel and runs its launches. The matcher
// parses the name and stores the result beside the kernel; the run function reads it back through
// self.data to choose element type, causal mask and alibi slope. A launch copies its record,
// checks the offsets, then splits each sequence and head into row blocks that are handed to
// attendRows.
constexpr int kDim = 128;

void runForward(const zqModuleKernel& self, const void* args, size_t, const zqModuleLaunch& launch) {
    const auto& kernel = static_cast<const zqmod::NamedKernel<zqname::MhaForwardName>*>(self.data)->desc;
    zqrec::MhaForwardRecord r;
    std::memcpy(&r, args, sizeof r);
    // An empty launch ends here, before the offset arrays are read, so it succeeds without
    // reaching the trap.
    if (r.max_seqlen_q <= 0 || r.heads <= 0) return;
    // The packed rows come from the offsets, which only the device sees: they
    // must index forward from row 0, and the rows they reach must not write
    // one output element twice (a head-major output needs a head stride of
    // every reached row). Otherwise the launch fails before writing anything.
    const int64_t batch = launch.gridDim.z;
    if (!zqspan::offsetsInside(r.seqlens_q, batch, -1) || !zqspan::offsetsInside(r.seqlens_k, batch, -1) ||
        !zqspan::writesDistinct({{zqspan::rowsReached(r.seqlens_q, batch, r.max_seqlen_q), r.o_row_stride},
                                 {int64_t(launch.gridDim.y), r.o_head_stride}},
                                kDim)) {
        __zqTrap();
        return;
    }
    zqmod::runLogged(self.name, [&] {
        forEachRowBlock(launch.gridDim.z, launch.gridDim.y, r.max_seqlen_q, [&](int64_t b, int64_t h, int64_t first,
                                                                                int64_t end) {
            const int64_t q0 = r.seqlens_q[b], k0 = r.seqlens_k[b];
            const int64_t lq = r.seqlens_q[b + 1] - q0, lk = r.seqlens_k[b + 1] - k0;
            const int64_t rows = std::clamp<int64_t>(lq, 0, r.max_seqlen_q);
            // Blocks are cut for the longest query, so a shorter sequence skips those past its
            // end. With offsets 0, 3, 8 and a maximum of 8, sequence 0 has 3 rows and a block
            // starting at row 4 does nothing.
            if (first >= rows) return;
            auto at = [](const void* p, int64_t row, int64_t rowStride, int64_t headStride, int64_t h) {
                // Strides count elements, and both bf16 and f16 take 2 bytes.
                return static_cast<const std::byte*>(p) + 2 * (row * rowStride + h * headStride);
            };
            ForwardHead f;
            f.elem = kernel.bf16 ? Elem::BF16 : Elem::F16;
            f.dim = kDim;
            f.q = {at(r.q, q0, r.q_row_stride, r.q_head_stride, h), r.q_row_stride};
            f.k = {at(r.k, k0, r.k_row_stride, r.k_head_stride, h), r.k_row_stride};
            f.v = {at(r.v, k0, r.v_row_stride, r.v_head_stride, h), r.v_row_stride};
            f.out = const_cast<std::byte*>(at(r.out, q0, r.o_row_stride, r.o_head_stride, h));
            f.outRowStride = r.o_row_stride;
            f.keys = std::clamp<int64_t>(lk, 0, r.max_seqlen_k);
            f.scale = r.scale;
            // The length difference uses the unclamped lengths, unlike the row and key counts.
            f.mask = {kernel.causal, kernel.alibi, lk - lq, kernel.alibi ? alibiSlope(int(h), r.heads) : 0.0f};
            // Unlike the packed tensors, this output is padded: every head owns max_seqlen_q
            // floats. With 4 heads and a maximum of 10, sequence 1, head 2 starts at (1 * 4 + 2) *
            // 10 = 60.
            f.lse = static_cast<float*>(r.softmax_lse) + (b * r.heads + h) * r.max_seqlen_q;
            attendRows(f, first, std::min(rows, end));
        });
    });
}

const zqModuleKernel* matchForward(std::string_view name) {
    const std::optional<zqname::MhaForwardName> parsed = zqname::parseMhaForward(name);
    if (!parsed) return nullptr;
    return zqmod::namedKernel(name, *parsed,
                              {nullptr, sizeof(zqrec::MhaForwardRecord), nullptr, nullptr, 0, nullptr, &runForward});
}

const zqmod::KernelGrammar kRegistered{&matchForward};

}  // namespace
}  // namespace zqattn
