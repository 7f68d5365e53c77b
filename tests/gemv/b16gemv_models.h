// Literal host models of the tuned 16-bit GEMV kernels (b16gemvn_kernel,
// b16gemvt_kernel): every thread of every block, its loads, its running sums
// and its lane exchanges one by one in the order the kernels fix, so that the
// launched kernels can be compared bit for bit. Operands are typed host views.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include <zq_types.h>

namespace gemv_test {

inline float wide(__tova_bfloat16 v)
{
    return zq::bf16_to_float(v);
}
inline float wide(__half v)
{
    return zq::half_to_float(v);
}
inline float wide(float v)
{
    return v;
}
template <class To>
To narrowed(float v)
{
    if constexpr (std::is_same_v<To, __tova_bfloat16>) {
        return zq::float_to_bf16(v);
    } else if constexpr (std::is_same_v<To, __half>) {
        return zq::float_to_half(v);
    } else {
        return v;
    }
}

struct B16Config {
    int blocks, tileM, aVec, xVec;
};

// One batch entry (or slice) as a kernel block sees it: A(i, j) at
// A[i + j * lda], x contiguous; reduced = the length of the reduced range.
template <class Ti>
struct B16View {
    const Ti* A = nullptr;  // null when alpha is zero
    long long lda = 0;
    const Ti* x = nullptr;
    int reduced = 0;
};

// Lane values of one wave -> the totals of lanes c < lanes, summing the
// groups of lanes that hold the same output: inside each 16-lane row the
// lanes 8, 4, 2, 1 above (as far as lanes allows), then lanes 48, 32, 16 away
// (lanes <= 16), lane 32 away (lanes 32), nothing (lanes 64).
inline std::vector<float> wave_totals(std::vector<float> v, int lanes)
{
    for (int d = 8; d >= 1; d /= 2) {
        if (lanes > d) break;
        std::vector<float> next(64);
        for (int l = 0; l < 64; ++l) next[l] = v[l] + ((l % 16) + d < 16 ? v[l + d] : v[l]);
        v = next;
    }
    std::vector<float> out(lanes);
    for (int c = 0; c < lanes; ++c) {
        if (lanes <= 16) out[c] = ((v[c] + v[c ^ 48]) + v[c ^ 32]) + v[c ^ 16];
        else if (lanes == 32) out[c] = v[c] + v[c ^ 32];
        else out[c] = v[c];
    }
    return out;
}

// The waves' sums with alpha: alpha * s0 for one wave; else an even chain
// alpha*s0, fma(s2, alpha, .), ... and an odd one from alpha*s1, added last.
inline float alpha_chains(const std::vector<float>& s, float alpha)
{
    if (s.size() == 1) return alpha * s[0];
    float e = alpha * s[0], o = alpha * s[1];
    for (size_t w = 2; w < s.size(); w += 2) e = std::fma(s[w], alpha, e);
    for (size_t w = 3; w < s.size(); w += 2) o = std::fma(s[w], alpha, o);
    return e + o;
}

// b16gemvn_kernel (one strip) and b16gemvn_row_double_buffer_kernel (two
// strips, half a tile apart), one block (tile `bx`) of 512 threads: the results
// of its rows (index = row - bx * tileM), alpha applied.
template <class Ti>
std::vector<float> b16gemvn_block_model(const B16View<Ti>& v, const B16Config& c, int m, int bx, float alpha,
                                        int strips = 1)
{
    const int half = c.tileM / strips, R = half / c.aVec, C = 512 / R, step = C * c.xVec;
    std::vector<std::vector<float>> acc(512, std::vector<float>(c.aVec * strips, 0.0f));
    for (int t = 0; t < 512; ++t)
        for (int s = 0; s < strips; ++s) {
            const long long row0 = static_cast<long long>(bx) * c.tileM + s * half + (t % R) * c.aVec;
            if (row0 >= m || v.A == nullptr) continue;
            for (int k = 0; k * step < v.reduced; ++k) {
                const int col = (t / R) * c.xVec + k * step;
                if (col >= v.reduced) continue;
                for (int j = 0; j < c.xVec; ++j) {
                    const float xv = wide(v.x[col + j]);
                    for (int i = 0; i < c.aVec; ++i) {
                        const float a = wide(v.A[row0 + i + (col + j) * v.lda]);
                        float& sum = acc[t][s * c.aVec + i];
                        sum = c.aVec >= 2 ? std::fma(a, xv, sum) : sum + a * xv;
                    }
                }
            }
        }
    std::vector<float> out(c.tileM);
    for (int r = 0; r < c.tileM; ++r) {
        const int s = r / half, rr = r % half;
        std::vector<float> sums(8);
        for (int w = 0; w < 8; ++w) {
            std::vector<float> lane(64);
            for (int l = 0; l < 64; ++l) lane[l] = acc[64 * w + l][s * c.aVec + rr % c.aVec];
            sums[w] = wave_totals(lane, R)[rr / c.aVec];
        }
        out[r] = alpha_chains(sums, alpha);
    }
    return out;
}

// b16gemvt_kernel, one block (tile `bx`): the results of its columns.
template <class Ti>
std::vector<float> b16gemvt_block_model(const B16View<Ti>& v, const B16Config& c, int n, int bx, float alpha)
{
    const int L = c.tileM / c.aVec, G = c.blocks / L, S = G * c.xVec, R = v.reduced;
    std::vector<std::vector<float>> acc(c.blocks, std::vector<float>(c.aVec, 0.0f));
    auto A = [&](long long r, long long j) { return wide(v.A[r + j * v.lda]); };
    for (int t = 0; t < c.blocks; ++t) {
        const long long j0 = static_cast<long long>(bx) * c.tileM + (t % L) * c.aVec;
        const int g = t / L;
        if (j0 >= n || v.A == nullptr || R <= 0) continue;
        if (c.aVec >= 2) {
            for (int k = 0; k <= (R - 1) / S; ++k) {
                const int r0 = k * S + g * c.xVec;
                if (r0 >= R) continue;
                for (int e = 0; e < c.xVec; ++e)
                    for (int a = 0; a < c.aVec; ++a)
                        acc[t][a] = std::fma(A(r0 + e, j0 + a), wide(v.x[r0 + e]), acc[t][a]);
            }
        } else {
            float E = 0.0f, O = 0.0f;
            for (int k = R / S; k >= 0; --k) {
                const int r0 = k * S + g * c.xVec;
                if (r0 >= R) continue;
                for (int e = 0; e < c.xVec; ++e) {
                    const float a = A(r0 + e, j0), xv = wide(v.x[r0 + e]);
                    if (c.xVec == 1) E = E + a * xv;
                    else if (e % 2 == 0) E = std::fma(a, xv, E);
                    else O = std::fma(a, xv, O);
                }
            }
            acc[t][0] = c.xVec == 1 ? E : E + O;
        }
    }
    std::vector<float> out(c.tileM);
    for (int col = 0; col < c.tileM; ++col) {
        std::vector<float> sums(c.blocks / 64);
        for (size_t w = 0; w < sums.size(); ++w) {
            std::vector<float> lane(64);
            for (int l = 0; l < 64; ++l) lane[l] = acc[64 * w + l][col % c.aVec];
            sums[w] = wave_totals(lane, L)[col / c.aVec];
        }
        out[col] = alpha_chains(sums, alpha);
    }
    return out;
}

// b16gemvt_wave_kernel, one block (`bx`) of `blocks` threads: the results of
// its columns (aVec per wave, in wave order), alpha applied.
template <class Ti>
std::vector<float> b16gemvt_wave_block_model(const B16View<Ti>& v, const B16Config& c, int n, int bx, float alpha)
{
    const int W = c.blocks / 64, C = c.aVec, V = c.xVec, R = v.reduced;
    std::vector<float> out(W * C, 0.0f);
    for (int w = 0; w < W; ++w) {
        const long long c0 = (static_cast<long long>(bx) * W + w) * C;
        if (c0 >= n) continue;
        for (int k = 0; k < C; ++k) {
            std::vector<float> lane(64, 0.0f);
            if (v.A != nullptr && R > 0) {
                const int MV = R / V, K = R / (64 * V);
                for (int l = 0; l < 64; ++l) {
                    float E = 0.0f, O = 0.0f;
                    auto add = [&](int vec) {
                        for (int e = 0; e < V; ++e) {
                            const long long r = static_cast<long long>(vec) * V + e;
                            const float a = wide(v.A[r + (c0 + k) * v.lda]), xv = wide(v.x[r]);
                            float& s = (V == 1 || e % 2 == 0) ? E : O;
                            s = std::fma(a, xv, s);
                        }
                    };
                    const int t = l + 64 * K;
                    for (int i = t - 64; i >= l; i -= 64) add(i);
                    if (t < MV) add(t);
                    lane[l] = V == 1 ? E : E + O;
                }
            }
            for (int d = 8; d >= 1; d /= 2) {
                std::vector<float> next(64);
                for (int l = 0; l < 64; ++l) next[l] = lane[l] + ((l % 16) + d < 16 ? lane[l + d] : lane[l]);
                lane = next;
            }
            out[w * C + k] = (lane[0] + ((lane[48] + lane[32]) + lane[16])) * alpha;
        }
    }
    return out;
}

}  // namespace gemv_test
