// The fused int8 GEMM kernels with quantisation: the flexible-bias kernels of
// major 10 ("i8gemm_flexible_bias" names, NN or TN with A stored k x m) and the
// NN kernels of major 15 ("i8gemm_nn_..._q200" names) share one body: the
// exact int32 product of int8 A and B of one batch, then per element alpha *
// sum + bias, the activation, the output scale, saturation to [-128, 127] and
// truncation toward zero, into int8 D with the leading dimension at byte 120;
// C is not read. The arithmetic after the product is that of the library's
// quantising epilogue, so that every road gives the same bytes.
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gemm/gemm_paths.h"
#include "kernel_registry.h"
#include "zq_device_math.h"
#include "zq_int8_quant_kernel_name.h"
#include "zq_int8_quant_record.h"
#include "zq_log.h"

namespace zqquant {
namespace {

struct QuantDesc {
    zqgemm::Op opA;
    int biasMode;  // 0 none, 1 one value, 2 one per row, 3 a matrix
    int act;       // 0 none, 1 ReLU, 2 GELU, 3 hardswish
    bool alphaVector;
};

// The base names of the family and the form of A each computes; their tiles
// and stages only shape the device code.
struct QuantBase {
    std::string_view name;
    zqgemm::Op opA;
};
constexpr QuantBase kBases[] = {
    {"Zqk_i8gemm_flexible_bias_nn_256x128x128_4m1n8k_256t", zqgemm::Op::N},
    {"Zqk_i8gemm_flexible_bias_tn_128x128x256_4m1n16k_256t", zqgemm::Op::T},
    {"Zqk_i8gemm_nn_128x128x512_8m1n16k_256t_stage4_q200", zqgemm::Op::N},
    {"Zqk_i8gemm_nn_128x128x512_4m1n4k_256t_stage4_q200", zqgemm::Op::N},
};

std::optional<QuantDesc> parseName(std::string_view text)
{
    const auto name = zqname::Int8QuantKernelName::parse(text);
    if (!name)
        return std::nullopt;
    const zqname::ExtGemmKernelName& ext = name->ext;
    // One batch, beta zero, no split-k: the only form the library asks for.
    if (ext.tags != zqname::TypeTags{"i8", "i32", "i32"} || ext.pointerArrays || ext.betaApplied || ext.split != 0 ||
        ext.flag || ext.bias == zqname::ExtBias::Unknown || ext.act == zqname::ExtAct::Unknown)
        return std::nullopt;
    for (const QuantBase& base : kBases)
        if (ext.base == base.name)
            return QuantDesc{base.opA, int(ext.bias), int(ext.act), name->alphaVector};
    return std::nullopt;
}

float constant(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

// GELU in its tanh form with the device's tanh evaluation.
float gelu(float g)
{
    float q = g * g;
    q = q * constant(0x3D372713);
    q = q + 1.0f;
    const float t = (g * q) * constant(0x3F4C422A);
    const float a = std::fabs(t);
    float h;
    if (a < constant(0x3F19999A)) {
        const float u = t * t;
        float c = zq::fma(u, constant(0x3C80F082), constant(0xBD563CAE));
        c = zq::fma(c, u, constant(0x3E085941));
        c = zq::fma(c, u, constant(0xBEAAA9ED));
        c = c * u;
        h = zq::fma(c, t, t);
    } else {
        const float e = zq::exp2(a * constant(0x4038AA3B));
        h = zq::fma(zq::rcp(e + 1.0f), -2.0f, 1.0f);
    }
    if (a >= constant(0x41102CB4))
        h = 1.0f;
    h = std::copysign(h, t);
    return (g * (h + 1.0f)) * 0.5f;
}

float activate(int act, float x)
{
    switch (act) {
    case 1: return x > 0 ? x : 0.0f;
    case 2: return gelu(x);
    case 3: {
        if (x < -3.0f)
            return 0.0f;
        if (x > 3.0f)
            return x;
        float s = x + 3.0f;
        s = x * s;
        return s / 6.0f;
    }
    default: return x;
    }
}

// Saturated and truncated toward zero; NaN stores 0.
int8_t quantise(float s)
{
    if (!(s == s))
        return 0;
    s = s < -128.0f ? -128.0f : (s > 127.0f ? 127.0f : s);
    return static_cast<int8_t>(static_cast<int>(s));
}

void runQuantLaunch(const QuantDesc& d, const void* args)
{
    const auto r = zqrec::readRecord<zqrec::GemmInt8QuantRecord>(args);
    const zqrec::GemmRecordHead& h = r.head;
    if (h.m <= 0 || h.n <= 0)
        return;
    const int64_t m = h.m, n = h.n, k = h.k > 0 ? h.k : 0;
    std::vector<int32_t> sums(size_t(m * n), 0);
    if (k > 0) {
        zqgemm::ProductSet set;
        set.m = m;
        set.n = n;
        set.aElem = zqgemm::Elem::I8;
        set.outElem = zqgemm::Elem::I32;
        set.opA = d.opA;
        set.opB = zqgemm::Op::N;
        set.scalar = zqgemm::ScalarType::Int32;
        const int32_t one = 1;
        std::memcpy(set.alpha.bytes, &one, sizeof one);
        zqgemm::Product p;
        p.a = {static_cast<const std::byte*>(h.A) + h.offsetA, h.lda};
        p.b = {static_cast<const std::byte*>(h.B) + h.offsetB, h.ldb};
        p.k0 = 0;
        p.k1 = k;
        p.c = {nullptr, m};
        p.d = reinterpret_cast<std::byte*>(sums.data());
        p.ldd = m;
        set.products.push_back(p);
        zqgemm::runInt8Products(set);
    }
    int8_t* out = static_cast<int8_t*>(h.D) + h.offsetD;
    for (int64_t j = 0; j < n; ++j)
        for (int64_t i = 0; i < m; ++i) {
            const float a = d.alphaVector ? r.alpha[i] : r.alpha[0];
            float x = a * static_cast<float>(sums[size_t(j * m + i)]);
            if (d.biasMode == 1)
                x = x + r.bias[0];
            else if (d.biasMode == 2)
                x = x + r.bias[i];
            else if (d.biasMode == 3)
                x = x + r.bias[j * int64_t{r.ldbias} + i];
            out[j * int64_t{h.ldd} + i] = quantise(activate(d.act, x) * r.out_scale);
        }
}

struct QuantKernel {
    std::string name;
    QuantDesc desc;
    zqModuleKernel kernel;
};

void runLaunch(const zqModuleKernel& self, const void* args, size_t, const zqModuleLaunch&)
{
    try {
        runQuantLaunch(static_cast<const QuantKernel*>(self.data)->desc, args);
    } catch (const std::exception& e) {
        static const zqLoggerHandle log = registerLogger("ZQRUNTIME", 0);
        zqLog(log, 4, "int8 quantising kernel %s failed: %s\n", self.name, e.what());
        throw;  // the stream records the failure and answers it
    }
}

const zqModuleKernel* match(std::string_view name)
{
    const auto desc = parseName(name);
    if (!desc)
        return nullptr;
    // Kernels of the names asked for so far; immortal like the module's code.
    static auto* mutex = new std::mutex;
    static auto* kernels = new std::unordered_map<std::string, std::unique_ptr<QuantKernel>>;
    std::string key(name);
    std::lock_guard lock(*mutex);
    auto& slot = (*kernels)[key];
    if (!slot) {
        slot = std::make_unique<QuantKernel>(QuantKernel{std::move(key), *desc, {}});
        slot->kernel = zqModuleKernel{slot->name.c_str(), sizeof(zqrec::GemmInt8QuantRecord), nullptr, nullptr, 0,
                                      slot.get(), &runLaunch};
    }
    return &slot->kernel;
}

const zqmod::KernelGrammar reg{&match};

}  // namespace
}  // namespace zqquant
