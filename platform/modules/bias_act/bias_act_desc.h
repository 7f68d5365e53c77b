// What a fused bias/activation GEMM kernel name describes.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "gemm/gemm_desc.h"

namespace zqbiasact {

enum class Act { None, Relu, Gelu };

struct BiasActDesc {
    zqgemm::Elem a = zqgemm::Elem::F16;  // A and B: F16 or BF16
    zqgemm::Elem d = zqgemm::Elem::F16;  // C and D: A's type or F32
    bool halfScalars = false;            // alpha and beta are __half (fp16 compute tag), else float
    bool kelp15 = false;                 // the major-15 record (with swizzle and swap) and name form
    bool bias = false;
    Act act = Act::None;
};

// The description of a served name; empty for any other text.
std::optional<BiasActDesc> parseBiasActName(std::string_view name);

// The exact argument byte count of a kernel.
size_t biasActRecordSize(const BiasActDesc& desc);

// Runs one launch of grid z batch entries over the packed record `args`.
void runBiasAct(const BiasActDesc& desc, const void* args, unsigned gridZ);

}  // namespace zqbiasact
