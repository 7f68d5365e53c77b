// The fused bias/activation GEMM: for every batch entry z below grid z,
//   D_z = act(alpha * A_z * B_z + beta * C_z + bias[z * strideBias + i])
// with NN operands, the product summed in float by the GEMM engine into a
// scratch matrix, then one epilogue pass in float and one rounding into D.
// C is not read when beta is zero; the bias has D's element type.
#include <algorithm>
#include <cstring>

#include "bias_act_desc.h"
#include "gemm/gemm_elements.h"
#include "gemm/gemm_epilogue.h"
#include "gemm/gemm_paths.h"
#include "gemm/gemm_pool.h"
#include "gemm/gemm_scratch.h"
#include "zq_bias_act_record.h"
#include "zq_device_math.h"

namespace zqbiasact {
namespace {

using zqgemm::Elem;

struct Launch {
    zqrec::GemmRecordHead head;
    const std::byte* bias;
    int64_t strideBias;
    float alpha;
    float beta;
};

float readScalar(const void* args, size_t offset, bool half) {
    const auto* p = static_cast<const std::byte*>(args) + offset;
    if (half) return zq::half_bits_to_float(zqgemm::loadAt<uint16_t>(p, 0));
    return zqgemm::loadAt<float>(p, 0);
}

Launch readLaunch(const BiasActDesc& desc, const void* args) {
    const size_t s = desc.halfScalars ? 2 : 4;
    const size_t scalars = desc.kelp15 ? 152 : 144;  // the major-15 record has swizzle and swap first
    Launch l;
    l.head = zqrec::readRecord<zqrec::GemmRecordHead>(args);
    const auto* bytes = static_cast<const std::byte*>(args);
    l.bias = zqgemm::loadAt<const std::byte*>(bytes + 128, 0);
    l.strideBias = zqgemm::loadAt<int64_t>(bytes + 136, 0);
    l.alpha = readScalar(args, scalars, desc.halfScalars);
    l.beta = readScalar(args, scalars + s, desc.halfScalars);
    return l;
}

// C, D and bias elements as stored, and their conversion to and from float.
struct F32 {
    using Stored = float;
    static float widen(float v) { return v; }
    static float narrow(float v) { return v; }
};
using zqgemm::Bf16;
using zqgemm::Half;

// The library's GELU epilogue in its tanh form, in single precision, in this
// order and uncontracted, so that the fused and the unfused roads agree.
float gelu(float v) {
    float s = v * v;
    s = s * 0.044715f;
    s = s + 1.0f;
    const float w = v * s;
    const float u = w * 0.7978845834732056f;
    const float t = zq::tanh(u);
    float r = t + 1.0f;
    r = v * r;
    return r * 0.5f;
}

template <Act A>
float activate(float v) {
    if constexpr (A == Act::Relu) return v > 0.0f ? v : 0.0f;  // NaN and -0 become +0
    if constexpr (A == Act::Gelu) return gelu(v);
    return v;
}

// Blocks of a fixed length over local arrays, so that the compiler vectorises
// the loops: v = act(alpha * acc + beta * C + bias) in float, written back
// over the sums (C is read before D is written, and C may be D); the GEMM
// epilogue's conversion then rounds the block once into D.
constexpr int64_t kBlock = 256;

struct ColumnIn {
    float* acc;             // the column's sums, overwritten
    const std::byte* c;     // read only when beta is used
    const std::byte* bias;  // one value per row, when the name has a bias
    std::byte* d;
};

template <class Access, Act A, bool Bias>
void finishColumn(ColumnIn in, Elem elem, float alpha, float beta, bool useBeta, int64_t count) {
    using S = typename Access::Stored;
    S c[kBlock], b[kBlock];
    for (int64_t i = 0; i < count; i += kBlock) {
        const int64_t len = std::min(kBlock, count - i);
        float* v = in.acc + i;
        for (int64_t l = 0; l < len; ++l) v[l] = alpha * v[l];
        if (useBeta) {
            std::memcpy(c, in.c + i * int64_t(sizeof(S)), size_t(len) * sizeof(S));
            for (int64_t l = 0; l < len; ++l) v[l] = v[l] + beta * Access::widen(c[l]);
        }
        if constexpr (Bias) {
            std::memcpy(b, in.bias + i * int64_t(sizeof(S)), size_t(len) * sizeof(S));
            for (int64_t l = 0; l < len; ++l) v[l] = v[l] + Access::widen(b[l]);
        }
        for (int64_t l = 0; l < len; ++l) v[l] = activate<A>(v[l]);
        // 1 * v is v: the only rounding is the conversion into D.
        zqgemm::finishColumn(v, 1.0f, 0.0f, false, {nullptr, in.d + i * int64_t(sizeof(S)), elem}, len);
    }
}

using FinishFn = void (*)(ColumnIn, Elem, float, float, bool, int64_t);
template <class Access, Act A>
FinishFn finishFor(bool bias) {
    return bias ? &finishColumn<Access, A, true> : &finishColumn<Access, A, false>;
}

template <class Access>
FinishFn finishFor(Act act, bool bias) {
    switch (act) {
        case Act::Relu: return finishFor<Access, Act::Relu>(bias);
        case Act::Gelu: return finishFor<Access, Act::Gelu>(bias);
        case Act::None: break;
    }
    return finishFor<Access, Act::None>(bias);
}

FinishFn finishFor(const BiasActDesc& desc) {
    switch (desc.d) {
        case Elem::F16: return finishFor<Half>(desc.act, desc.bias);
        case Elem::BF16: return finishFor<Bf16>(desc.act, desc.bias);
        default: return finishFor<F32>(desc.act, desc.bias);
    }
}

}  // namespace

void runBiasAct(const BiasActDesc& desc, const void* args, unsigned gridZ) {
    const Launch l = readLaunch(desc, args);
    const zqrec::GemmRecordHead& h = l.head;
    if (h.m <= 0 || h.n <= 0 || gridZ == 0) return;
    const int64_t m = h.m, n = h.n, k = std::max<int32_t>(h.k, 0);
    const size_t ea = zqgemm::elemBytes(desc.a), ed = zqgemm::elemBytes(desc.d);

    // The float sums of every batch entry, m x n each (zero when k <= 0).
    zqgemm::ScratchBlock sums(size_t(m * n) * gridZ * sizeof(float));
    float* acc = sums.as<float>();
    if (k == 0) {
        std::fill(acc, acc + m * n * gridZ, 0.0f);
    } else {
        zqgemm::ProductSet set;
        set.m = m, set.n = n, set.aElem = desc.a, set.outElem = Elem::F32;
        set.scalar = zqgemm::ScalarType::Float;
        const float one = 1.0f;
        std::memcpy(set.alpha.bytes, &one, sizeof one);
        for (unsigned z = 0; z < gridZ; ++z) {
            zqgemm::Product p;
            p.a = {zqgemm::elementAt(static_cast<const std::byte*>(h.A), h.offsetA + int64_t(z) * h.strideA, ea), h.lda};
            p.b = {zqgemm::elementAt(static_cast<const std::byte*>(h.B), h.offsetB + int64_t(z) * h.strideB, ea), h.ldb};
            p.k0 = 0, p.k1 = k;
            p.d = reinterpret_cast<std::byte*>(acc + int64_t(z) * m * n);
            p.ldd = m;
            set.products.push_back(p);
        }
        zqgemm::runBlasProducts(set);
    }

    const bool useBeta = l.beta != 0.0f;
    const FinishFn finish = finishFor(desc);
    for (unsigned z = 0; z < gridZ; ++z) {
        float* accZ = acc + int64_t(z) * m * n;
        const std::byte* c = zqgemm::elementAt(static_cast<const std::byte*>(h.C), h.offsetC + int64_t(z) * h.strideC, ed);
        std::byte* d = zqgemm::elementAt(static_cast<std::byte*>(h.D), h.offsetD + int64_t(z) * h.strideD, ed);
        const std::byte* bias = desc.bias ? zqgemm::elementAt(l.bias, int64_t(z) * l.strideBias, ed) : nullptr;
        zqgemm::forEachColumnChunk(false, m, n, [&](int64_t j, int64_t i0, int64_t i1) {
            const ColumnIn in{accZ + i0 + j * m, useBeta ? zqgemm::elementAt(c, i0 + j * h.ldc, ed) : nullptr,
                              bias != nullptr ? zqgemm::elementAt(bias, i0, ed) : nullptr,
                              zqgemm::elementAt(d, i0 + j * h.ldd, ed)};
            finish(in, desc.d, l.alpha, l.beta, useBeta, i1 - i0);
        });
    }
}

}  // namespace zqbiasact
