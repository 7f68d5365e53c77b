// Matrix multiply-accumulate steps of one wave (16 x 16 result, 64 lanes).
//
// Lane L = 16q + r supplies row r of the first operand and column r of the
// second at the k positions of lane quarter q (k = q*P .. q*P + P-1 for P
// values per lane), and holds R[4q + e][r] as accumulator element e, where
//   R[x][y] = acc[x][y] + sum_k first(x, k) * second(y, k).
// Summation order, fixed for every variant: start from acc, add the products
// in ascending k, each addition rounded once (a fused multiply-add; for half,
// bf16 and tf32 operands the product is exact in float anyway).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "zq_device_block.h"
#include "zq_types.h"

namespace zq {

using AccF32 = std::array<float, 4>;
using AccI32 = std::array<int32_t, 4>;

namespace detail {

inline constexpr unsigned kMmaRows = 16;

// Unpacks the wave's operands into first[x][k] and second[k][y] (second
// transposed so the inner loop runs along y), P values per lane.
template <unsigned P, class Op, class Widen, class E>
void mma_operands(const Lanes<Op>& a, const Lanes<Op>& b, Widen widen, E (&first)[kMmaRows][4 * P],
                  E (&second)[4 * P][kMmaRows]) {
    for (unsigned lane = 0; lane < kWaveSize; ++lane) {
        const unsigned q = lane / kMmaRows, r = lane % kMmaRows;
        for (unsigned j = 0; j < P; ++j) {
            first[r][q * P + j] = widen(a[lane], j);
            second[q * P + j][r] = widen(b[lane], j);
        }
    }
}

template <class T>
void mma_load_acc(const Lanes<std::array<T, 4>>& acc, T (&R)[kMmaRows][kMmaRows]) {
    for (unsigned lane = 0; lane < kWaveSize; ++lane)
        for (unsigned e = 0; e < 4; ++e) R[4 * (lane / kMmaRows) + e][lane % kMmaRows] = acc[lane][e];
}

template <class T>
void mma_store_acc(const T (&R)[kMmaRows][kMmaRows], Lanes<std::array<T, 4>>& acc) {
    for (unsigned lane = 0; lane < kWaveSize; ++lane)
        for (unsigned e = 0; e < 4; ++e) acc[lane][e] = R[4 * (lane / kMmaRows) + e][lane % kMmaRows];
}

// Float accumulation of half, bf16 and tf32 operands (at most 11 significant
// bits each): the product is exact in double whatever the exponents, and the
// sum of two such 24-bit numbers rounded to double and then to float is the
// sum rounded once, so each step equals a fused multiply-add in float, also
// where the product lies outside float's range. Vectorises along y.
template <unsigned P, class Op, class Widen>
void mma_f32_exact_products(Lanes<AccF32>& acc, const Lanes<Op>& a, const Lanes<Op>& b, Widen widen) {
    double first[kMmaRows][4 * P], second[4 * P][kMmaRows];
    float R[kMmaRows][kMmaRows];
    mma_operands<P>(a, b, widen, first, second);
    mma_load_acc(acc, R);
    for (unsigned x = 0; x < kMmaRows; ++x)
        for (unsigned k = 0; k < 4 * P; ++k)
            for (unsigned y = 0; y < kMmaRows; ++y) R[x][y] = float(double(R[x][y]) + first[x][k] * second[k][y]);
    mma_store_acc(R, acc);
}

// tf32 operand: the low 13 bits are ignored (a NaN stays a NaN).
inline float tf32_operand(float f) {
    const uint32_t w = float_bits(f);
    return (w & 0x7FFFFFFFu) > 0x7F800000u ? f : bits_float(w & 0xFFFFE000u);
}

}  // namespace detail

// 16x16x4, float operands (one per lane: k = q).
inline void mma_16x16x4_f32(Lanes<AccF32>& acc, const Lanes<float>& a, const Lanes<float>& b) {
    float first[16][4], second[4][16], R[16][16];
    detail::mma_operands<1>(a, b, [](float v, unsigned) { return v; }, first, second);
    detail::mma_load_acc(acc, R);
    for (unsigned x = 0; x < 16; ++x)
        for (unsigned k = 0; k < 4; ++k)
            for (unsigned y = 0; y < 16; ++y) R[x][y] = std::fma(first[x][k], second[k][y], R[x][y]);
    detail::mma_store_acc(R, acc);
}

// 16x16x8, tf32 operands given as floats (two per lane: k = 2q, 2q + 1).
inline void mma_16x16x8_tf32(Lanes<AccF32>& acc, const Lanes<std::array<float, 2>>& a,
                             const Lanes<std::array<float, 2>>& b) {
    detail::mma_f32_exact_products<2>(acc, a, b, [](const std::array<float, 2>& v, unsigned j) {
        return detail::tf32_operand(v[j]);
    });
}

// 16x16x16, half operands (four per lane: k = 4q .. 4q + 3), float accumulators.
inline void mma_16x16x16_f16(Lanes<AccF32>& acc, const Lanes<std::array<__half, 4>>& a,
                             const Lanes<std::array<__half, 4>>& b) {
    detail::mma_f32_exact_products<4>(acc, a, b, [](const std::array<__half, 4>& v, unsigned j) {
        return half_to_float(v[j]);
    });
}

// 16x16x16, bf16 operands (four per lane), float accumulators.
inline void mma_16x16x16_bf16(Lanes<AccF32>& acc, const Lanes<std::array<__tova_bfloat16, 4>>& a,
                              const Lanes<std::array<__tova_bfloat16, 4>>& b) {
    detail::mma_f32_exact_products<4>(acc, a, b, [](const std::array<__tova_bfloat16, 4>& v, unsigned j) {
        return bf16_to_float(v[j]);
    });
}

// 16x16x16, int8 operands packed four to a 32-bit word (byte z is k = 4q + z),
// int32 accumulators wrapping modulo 2^32.
inline void mma_16x16x16_i8(Lanes<AccI32>& acc, const Lanes<uint32_t>& a, const Lanes<uint32_t>& b) {
    int32_t first[16][16], second[16][16], R[16][16];
    detail::mma_operands<4>(a, b, [](uint32_t w, unsigned z) { return int32_t(int8_t(uint8_t(w >> (8 * z)))); },
                            first, second);
    detail::mma_load_acc(acc, R);
    for (unsigned x = 0; x < 16; ++x)
        for (unsigned k = 0; k < 16; ++k)
            for (unsigned y = 0; y < 16; ++y)
                R[x][y] = int32_t(uint32_t(R[x][y]) + uint32_t(first[x][k] * second[k][y]));
    detail::mma_store_acc(R, acc);
}

}  // namespace zq
