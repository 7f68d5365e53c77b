// The int8 GEMM kernels of the outside framework's entry:
//   C(i, j) = saturate(a_i * float(sum_p op(A)(i, p) * op(B)(p, j)) + bias[i + j * ldc])
// with exact int32 sums (k <= 0: zero), a_i = alpha[i] for the "_QC" names and
// alpha[0] otherwise, saturation to [-128, 127] and truncation toward zero (a
// NaN stores 0), C at i + j * ldc. Grammar:
//
//   tile = "zqblas__Zqk_i8gemm_tn_64x64x256_1m1n16k_256t_jrt" [ "_swap" ] ( "_QT" | "_QC" ) "_SB"
//   full = "zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_jrt_256_128x128" [ "_QT" | "_QC" ] "_" op op
//
// (the served subset of the forms in zq_int8_jrt_kernel_name.h).
// The tile kernels read op(A) transposed and op(B) as stored, with the 92-byte
// record; "_swap" describes only the GPU grid. The full kernels take the
// operations of their letters (N or T) and the 116-byte record.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "gemm/gemm_elements.h"
#include "gemm/gemm_paths.h"
#include "gemm/gemm_pool.h"
#include "gemm/gemm_scratch.h"
#include "kernel_registry.h"
#include "zq_gemm_record.h"
#include "zq_int8_jrt_kernel_name.h"
#include "zq_int8_jrt_record.h"

namespace zqint8jrt {
namespace {

using zqgemm::Op;

struct JrtDesc {
    bool full = false;
    bool alphaPerRow = false;
    Op opA = Op::T;
    Op opB = Op::N;
};

constexpr std::string_view kTile = "Zqk_i8gemm_tn_64x64x256_1m1n16k_256t_jrt";
constexpr std::string_view kFull = "Zqk_i8gemm_full_128x128x64_1m1n1k_256t_jrt";

Op opOf(char letter) { return letter == 'T' ? Op::T : Op::N; }

std::optional<JrtDesc> parseJrtName(std::string_view name) {
    JrtDesc d;
    if (const auto tile = zqname::Int8JrtTileKernelName::parse(name)) {
        if (tile->base != kTile || tile->form != zqname::JrtTileForm::Strided) return std::nullopt;
        d.alphaPerRow = tile->alphaPerRow;
        return d;
    }
    const auto full = zqname::Int8JrtFullKernelName::parse(name);
    if (!full || full->base != kFull || full->tile != zqname::FullTile{256, 128, 128} ||
        full->split != zqname::FullSplit::None)
        return std::nullopt;
    d.full = true;
    d.alphaPerRow = full->alpha == zqname::JrtAlpha::PerRow;
    d.opA = opOf(full->opA), d.opB = opOf(full->opB);
    return d;
}

// The fields both records carry, with the full record's offsets applied.
struct JrtLaunch {
    const signed char* A;
    const signed char* B;
    int32_t m, n, lda, ldb, k;
    signed char* C;
    int32_t ldc;
    const float* bias;
    const float* alpha;
};

JrtLaunch readLaunch(const JrtDesc& desc, const void* args) {
    if (!desc.full) {
        const auto r = zqrec::readRecord<zqrec::Int8JrtTileRecord>(args);
        return {r.A, r.B, r.m, r.n, r.lda, r.ldb, r.k, r.C, r.ldc, r.bias, r.alpha};
    }
    const auto r = zqrec::readRecord<zqrec::Int8JrtFullRecord>(args);
    return {r.A + r.offsetA, r.B + r.offsetB, r.m, r.n, r.lda, r.ldb, r.k, r.C + r.offsetC, r.ldc, r.bias, r.alpha};
}

signed char saturate(float v) {
    v = v != v ? 0.0f : v > 127.0f ? 127.0f : v < -128.0f ? -128.0f : v;
    return static_cast<signed char>(static_cast<int>(v));
}

void runJrt(const JrtDesc& desc, const void* args) {
    const JrtLaunch l = readLaunch(desc, args);
    if (l.m <= 0 || l.n <= 0) return;
    const int64_t m = l.m, n = l.n, k = std::max<int32_t>(l.k, 0);
    zqgemm::ScratchBlock sums(size_t(m * n) * sizeof(int32_t));
    int32_t* acc = sums.as<int32_t>();
    if (k == 0) {
        std::fill(acc, acc + m * n, 0);
    } else {
        zqgemm::ProductSet set;
        set.m = m, set.n = n, set.aElem = zqgemm::Elem::I8, set.outElem = zqgemm::Elem::I32;
        set.opA = desc.opA, set.opB = desc.opB, set.scalar = zqgemm::ScalarType::Int32;
        const int32_t one = 1;
        std::memcpy(set.alpha.bytes, &one, sizeof one);
        zqgemm::Product p;
        p.a = {reinterpret_cast<const std::byte*>(l.A), l.lda};
        p.b = {reinterpret_cast<const std::byte*>(l.B), l.ldb};
        p.k0 = 0, p.k1 = k;
        p.d = reinterpret_cast<std::byte*>(acc);
        p.ldd = m;
        set.products.push_back(p);
        zqgemm::runInt8Products(set);
    }
    zqgemm::forEachColumnChunk(false, m, n, [&](int64_t j, int64_t i0, int64_t i1) {
        for (int64_t i = i0; i < i1; ++i) {
            const float a = l.alpha[desc.alphaPerRow ? i : 0];
            const int64_t at = i + j * int64_t(l.ldc);
            l.C[at] = saturate(a * float(acc[i + j * m]) + l.bias[at]);
        }
    });
}

void runLaunch(const zqModuleKernel& self, const void* args, size_t, const zqModuleLaunch&) {
    zqmod::runLogged(self, [&] { runJrt(static_cast<const zqmod::NamedKernel<JrtDesc>*>(self.data)->desc, args); });
}

const zqModuleKernel* matchJrt(std::string_view name) {
    const auto desc = parseJrtName(name);
    if (!desc) return nullptr;
    const size_t size = desc->full ? sizeof(zqrec::Int8JrtFullRecord) : sizeof(zqrec::Int8JrtTileRecord);
    return zqmod::namedKernel(name, *desc, zqModuleKernel{nullptr, size, nullptr, nullptr, 0, nullptr, &runLaunch});
}

const zqmod::KernelGrammar kRegistered{&matchJrt};

}  // namespace
}  // namespace zqint8jrt
