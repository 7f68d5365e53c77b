// The fused bias/activation GEMM names the module serves, and the kernels it
// registers (one per name asked for, kept for the module's life). The names'
// pieces are those of zq_bias_act_kernel_name.h (major-10 tiles, ext form) and
// zq_gemm_kernel_name.h (major-15 tiles, epilogue form):
//
//   base    = ( "Zqk_hgemm_" | "Zqk_bf16gemm_" ) tile
//   tags    = A C compute, A the family's type, C A's type or "fp32", compute "fp16" or "fp32"
//   ext     = "_sb", beta 0 or 1 (a hint), split 0, flag 0, no or vector bias, no act, ReLU or GELU
//   epilogue= "_sb", split 0, any activation and bias marks
#include <array>

#include "bias_act_desc.h"
#include "kernel_registry.h"
#include "zq_bias_act_kernel_name.h"
#include "zq_bias_act_record.h"

namespace zqbiasact {
namespace {

using zqgemm::Elem;

constexpr std::array<std::string_view, 4> kKelp10Tiles{
    "ext_nn_128x128x128_8m1n8k_256t_4stage", "ext_nn_128x64x128_4m1n8k_256t", "ext_nn_256x160x64_8m1n4k_512t",
    "ext_nn_256x128x64_4m1n4k_256t"};
constexpr std::array<std::string_view, 2> kKelp15Tiles{"ext_nn_256x256x128_8m1n8k_512t_stage4_q200",
                                                       "ext_nn_256x256x128_2m1n2k_512t_stage4_q200"};

template <size_t N>
bool listed(std::string_view tile, const std::array<std::string_view, N>& tiles) {
    for (std::string_view t : tiles)
        if (t == tile) return true;
    return false;
}

// The family, the tile list and the tags; fills the types of `d`.
template <size_t N>
bool servedTypes(std::string_view base, const zqname::TypeTags& tags, const std::array<std::string_view, N>& tiles,
                 BiasActDesc& d) {
    std::string_view tile = base;
    std::string_view aTag;
    if (tile.starts_with("Zqk_hgemm_"))
        d.a = Elem::F16, aTag = "fp16", tile.remove_prefix(10);
    else if (tile.starts_with("Zqk_bf16gemm_"))
        d.a = Elem::BF16, aTag = "bf16", tile.remove_prefix(13);
    else
        return false;
    if (!listed(tile, tiles) || tags.a != aTag) return false;
    if (tags.c == "fp32")
        d.d = Elem::F32;
    else if (tags.c == aTag)
        d.d = d.a;
    else
        return false;
    if (tags.compute != "fp16" && tags.compute != "fp32") return false;
    d.halfScalars = tags.compute == "fp16";
    return true;
}

std::optional<BiasActDesc> parseKelp10(std::string_view name) {
    const auto n = zqname::ExtGemmKernelName::parse(name);
    BiasActDesc d;
    if (!n || !servedTypes(n->base, n->tags, kKelp10Tiles, d) || n->pointerArrays || n->split != 0 || n->flag ||
        (n->bias != zqname::ExtBias::None && n->bias != zqname::ExtBias::Vector) ||
        (n->act != zqname::ExtAct::None && n->act != zqname::ExtAct::Relu && n->act != zqname::ExtAct::Gelu))
        return std::nullopt;
    d.bias = n->bias == zqname::ExtBias::Vector;
    d.act = Act(int(n->act));
    return d;
}

std::optional<BiasActDesc> parseKelp15(std::string_view name) {
    const auto n = zqname::GemmEpilogueKernelName::parse(name);
    BiasActDesc d;
    if (!n || !servedTypes(n->base, n->tags, kKelp15Tiles, d) || n->pointerArrays || n->split != 0)
        return std::nullopt;
    d.kelp15 = true;
    d.bias = n->bias;
    d.act = Act(int(n->act));
    return d;
}

}  // namespace

std::optional<BiasActDesc> parseBiasActName(std::string_view name) {
    if (auto d = parseKelp10(name)) return d;
    return parseKelp15(name);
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
