/*
 * Converts stretches of stored operand elements to the type their product accumulates in.
 * widenColumn picks the conversion by element type: narrow types and tf32 rounding go through
 * local 64-element blocks, half takes the F16C loop where the processor has it, and plain float,
 * double and complex are copied byte for byte.
 */
#include "gemm_convert.h"

#include <immintrin.h>

#include <cstring>

#include "gemm_elements.h"
#include "zq_cpu_features.h"
#include "zq_types.h"

namespace zqgemm {

Elem accumulateElem(Elem a) {
    switch (a) {
        case Elem::F64: return Elem::F64;
        case Elem::C32: return Elem::C32;
        case Elem::C64: return Elem::C64;
        case Elem::I8: return Elem::I32;
        default: return Elem::F32;
    }
}

namespace {

// Loops of a fixed length over local arrays: the compiler vectorises them.
constexpr int64_t kBlock = 64;

template <class From, class Widen>
void widen(const std::byte* src, float* to, int64_t count, Widen w) {
    From in[kBlock];
    float out[kBlock];
    auto block = [&](int64_t i, int64_t len) {
        std::memcpy(in, src + i * int64_t(sizeof(From)), size_t(len) * sizeof(From));
        for (int64_t l = 0; l < len; ++l) out[l] = w(in[l]);
        std::memcpy(to + i, out, size_t(len) * sizeof(float));
    };
    int64_t i = 0;
    for (; i + kBlock <= count; i += kBlock) block(i, kBlock);
    // The tail uses the same block with a shorter length: 100 elements make one block of 64 and
    // one of 36.
    if (i < count) block(i, count - i);
}

// half -> float in hardware, eight at a time (exact, like the portable loop).
__attribute__((target("avx,f16c"))) void widenHalf(const std::byte* src, float* to, int64_t count) {
    int64_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(to + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i))));
    // Fewer than eight are left, and a full load would read past the source: of 20 halves, 16 go
    // in hardware and 4 here.
    widen<uint16_t>(src + 2 * i, to + i, count - i, [](uint16_t h) { return zq::half_bits_to_float(h); });
}

}  // namespace

void widenColumn(Elem from, bool tf32, const std::byte* src, void* to, int64_t count) {
    auto* f = static_cast<float*>(to);
    switch (from) {
        case Elem::F16:
            if (zq::cpuFeatures().f16c) return widenHalf(src, f, count);
            return widen<uint16_t>(src, f, count, [](uint16_t h) { return zq::half_bits_to_float(h); });
        case Elem::BF16:
            // A bf16 is the upper half of a float's bits: 0x3F80 becomes 0x3F800000, which is 1.0.
            return widen<uint16_t>(src, f, count, [](uint16_t b) { return zq::bits_float(uint32_t(b) << 16); });
        case Elem::FP8:
            return widen<uint8_t>(src, f, count, [](uint8_t v) { return zq::fp8_to_float(__tova_fp8_e4m3{v}); });
        case Elem::F32:
        case Elem::C32:
            // Rounding works on single floats, so 10 float2 elements (8 bytes each) count as 20.
            if (tf32)
                return widen<float>(src, f, count * int64_t(elemBytes(from) / 4),
                                    [](float x) { return roundToTf32(x); });
            [[fallthrough]];
        default: std::memcpy(to, src, size_t(count) * elemBytes(from)); return;
    }
}

}  // namespace zqgemm
