// Instruction-set extensions of the host processor that kernels choose their
// code by, read once from cpuid. An extension counts only where the operating
// system also saves the registers it uses (XCR0): AVX and its successors need
// the YMM state, AVX-512 the opmask and ZMM states too. Read directly rather
// than through the compilers' feature builtins, which differ in the names they
// know (clang before 16 has no "f16c").
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#include <cstdint>

namespace zq {

struct CpuFeatures {
    bool avx = false;
    bool f16c = false;  // half <-> float conversions in hardware
    bool fma = false;
    bool avx2 = false;
    bool avx512f = false;
    bool avx512bw = false;
    bool avx512vl = false;
    bool avx512vnni = false;  // int8 dot products into int32
};

inline CpuFeatures detectCpuFeatures() {
    CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
    const bool osxsave = (c & bit_OSXSAVE) != 0;
    if (!osxsave || (c & bit_AVX) == 0) return f;
    uint32_t xcr0lo = 0, xcr0hi = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0lo), "=d"(xcr0hi) : "c"(0));
    const uint64_t xcr0 = (uint64_t(xcr0hi) << 32) | xcr0lo;
    constexpr uint64_t kYmmState = 0x6;      // SSE and AVX
    constexpr uint64_t kZmmState = 0xe6;     // those, the opmask and both halves of the ZMM registers
    if ((xcr0 & kYmmState) != kYmmState) return f;
    f.avx = true;
    f.f16c = (c & bit_F16C) != 0;
    f.fma = (c & bit_FMA) != 0;
    unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    if (maxLeaf < 7) return f;
    __cpuid_count(7, 0, a, b, c, d);
    f.avx2 = (b & bit_AVX2) != 0;
    if ((xcr0 & kZmmState) == kZmmState) {
        f.avx512f = (b & bit_AVX512F) != 0;
        f.avx512bw = f.avx512f && (b & bit_AVX512BW) != 0;
        f.avx512vl = f.avx512f && (b & bit_AVX512VL) != 0;
        f.avx512vnni = f.avx512f && (c & bit_AVX512VNNI) != 0;
    }
#endif
    return f;
}

inline const CpuFeatures& cpuFeatures() {
    static const CpuFeatures features = detectCpuFeatures();
    return features;
}

}  // namespace zq
