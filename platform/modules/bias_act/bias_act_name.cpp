// The grammar of the fused bias/activation GEMM names, and the kernels it
// registers (one per name asked for, kept for the module's life).
//
//   name   = "zqblas__Zqk_" ( "hgemm_" | "bf16gemm_" ) tile "_" A "_" C "_" compute "_sb" tail
//   tail   = "_" beta "_0_0_" ( "no_bias" | "vector_bias" ) "_" ( "no_act" | "relu" | "gelu" )  (major-10 tiles)
//          | "_0" [ "_relu" | "_gelu" ] [ "_bias" ]                                            (major-15 tiles)
//
// A is the family's type, C is A's type or "fp32", compute is "fp16" or "fp32".
#include <array>

#include "bias_act_desc.h"
#include "kernel_registry.h"
#include "name_cursor.h"
#include "zq_bias_act_record.h"

namespace zqbiasact {
namespace {

using zqgemm::Elem;

using Cursor = zqmod::NameCursor;

constexpr std::array<std::string_view, 4> kKelp10Tiles{
    "ext_nn_128x128x128_8m1n8k_256t_4stage_", "ext_nn_128x64x128_4m1n8k_256t_", "ext_nn_256x160x64_8m1n4k_512t_",
    "ext_nn_256x128x64_4m1n4k_256t_"};
constexpr std::array<std::string_view, 2> kKelp15Tiles{"ext_nn_256x256x128_8m1n8k_512t_stage4_q200_",
                                                       "ext_nn_256x256x128_2m1n2k_512t_stage4_q200_"};

bool parseKelp10Tail(Cursor& c, BiasActDesc& d) {
    if (!c.lit("_") || c.choice(std::array<std::string_view, 2>{"0", "1"}) < 0) return false;  // beta: a hint
    if (!c.lit("_0_0_")) return false;
    const int bias = c.choice(std::array<std::string_view, 2>{"no_bias_", "vector_bias_"});
    const int act = c.choice(std::array<std::string_view, 3>{"no_act", "relu", "gelu"});
    if (bias < 0 || act < 0) return false;
    d.bias = bias == 1;
    d.act = Act(act);
    return true;
}

bool parseKelp15Tail(Cursor& c, BiasActDesc& d) {
    if (!c.lit("_0")) return false;
    const int act = c.choice(std::array<std::string_view, 2>{"_relu", "_gelu"});
    d.act = act == 0 ? Act::Relu : act == 1 ? Act::Gelu : Act::None;
    d.bias = c.lit("_bias");
    return true;
}

}  // namespace

std::optional<BiasActDesc> parseBiasActName(std::string_view name) {
    Cursor c(name);
    BiasActDesc d;
    if (!c.lit("zqblas__Zqk_")) return std::nullopt;
    const int family = c.choice(std::array<std::string_view, 2>{"hgemm_", "bf16gemm_"});
    if (family < 0) return std::nullopt;
    d.a = family == 0 ? Elem::F16 : Elem::BF16;
    const std::string_view aTag = family == 0 ? "fp16" : "bf16";
    d.kelp15 = c.choice(kKelp15Tiles) >= 0;
    if (!d.kelp15 && c.choice(kKelp10Tiles) < 0) return std::nullopt;
    if (!c.lit(aTag) || !c.lit("_")) return std::nullopt;
    if (c.lit("fp32_"))
        d.d = Elem::F32;
    else if (c.lit(aTag) && c.lit("_"))
        d.d = d.a;
    else
        return std::nullopt;
    const int compute = c.choice(std::array<std::string_view, 2>{"fp16", "fp32"});
    if (compute < 0 || !c.lit("_sb")) return std::nullopt;
    d.halfScalars = compute == 0;
    const bool tail = d.kelp15 ? parseKelp15Tail(c, d) : parseKelp10Tail(c, d);
    if (!tail || !c.atEnd()) return std::nullopt;
    return d;
}

size_t biasActRecordSize(const BiasActDesc& desc) {
    const size_t s = desc.halfScalars ? 2 : 4;
    return desc.kelp15 ? zqrec::gemmBiasRecordSize(s) : zqrec::gemmBiasActRecordSize(s);
}

namespace {

void runLaunch(const zqModuleKernel& self, const void* args, size_t, const zqModuleLaunch& launch) {
    zqmod::runLogged(self, [&] {
        runBiasAct(static_cast<const zqmod::NamedKernel<BiasActDesc>*>(self.data)->desc, args, launch.gridDim.z);
    });
}

const zqModuleKernel* matchBiasAct(std::string_view name) {
    const auto desc = parseBiasActName(name);
    if (!desc) return nullptr;
    return zqmod::namedKernel(name, *desc,
                              zqModuleKernel{nullptr, biasActRecordSize(*desc), nullptr, nullptr, 0, nullptr,
                                             &runLaunch});
}

const zqmod::KernelGrammar kRegistered{&matchBiasAct};

}  // namespace
}  // namespace zqbiasact
