// Test support of the GEMV area: device arrays, a handle, batch-entry views
// of host-side operands, an exact double reference and literal host models of
// every GEMV kernel: each model runs the kernel's threads and lanes one by one
// in the order the kernel fixes, so that results can be compared bit for bit.
#pragma once

#include <gtest/gtest.h>
#include <zq_runtime.h>
#include <zq_testing.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "context/handle.h"
#include "gemv/kernels/driver_blocks.h"
#include "support/log_lines.h"

namespace gemv_test {

// Typed suites over both precisions: `template <class T> using Suite =
// Precision<T>;` then TYPED_TEST_SUITE(Suite, Precisions).
template <class T>
struct Precision : ::testing::Test {};
using Precisions = ::testing::Types<float, double>;

// ---------------------------------------------------------------- memory
// A device array of `count` elements, set to `fill`; the platform's device
// memory is host memory, so tests read and write it directly once the stream
// is idle.
template <class T>
struct DeviceArray {
    T* data = nullptr;
    size_t count = 0;

    explicit DeviceArray(size_t n, T fill = T{}) : count(n)
    {
        void* p = nullptr;
        EXPECT_EQ(zqMalloc(&p, std::max<size_t>(n, 1) * sizeof(T)), zqSuccess);
        data = static_cast<T*>(p);
        std::fill_n(data, n, fill);
    }
    ~DeviceArray() { zqFree(data); }
    DeviceArray(const DeviceArray&) = delete;
    DeviceArray& operator=(const DeviceArray&) = delete;

    T& operator[](size_t i) { return data[i]; }
    std::vector<T> copy() const { return std::vector<T>(data, data + count); }
};

// A handle, with library-managed device memory unless `withMemory` is false
// (then without workspace), destroyed at scope exit.
struct Handle {
    zqblasLtHandle_t handle = nullptr;
    explicit Handle(bool withMemory = true)
    {
        EXPECT_EQ(withMemory ? zqblasLtCreateWithMem(&handle) : zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
    }
    ~Handle() { zqblasLtDestroy(handle); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    zqblasLtContext* ctx() const { return handle; }
    void sync() const { EXPECT_EQ(zqStreamSynchronize(handle->stream), zqSuccess); }
};

template <class T>
bool same_bits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Element-wise comparison: equal bits, or both NaN.
template <class T>
::testing::AssertionResult same_values(const std::vector<T>& expected, const std::vector<T>& actual)
{
    if (expected.size() != actual.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i < expected.size(); ++i) {
        if (same_bits(expected[i], actual[i]) || (std::isnan(expected[i]) && std::isnan(actual[i]))) continue;
        return ::testing::AssertionFailure() << "element " << i << ": expected " << expected[i] << " got "
                                             << actual[i];
    }
    return ::testing::AssertionSuccess();
}

// A launch as a test expects it: instance name, grid and block.
struct Launch {
    std::string name;
    dim3 grid, block;
};

// The recorded launches are the expected ones, in order, with no dynamic
// shared memory.
inline void expect_launches(const std::vector<zqtest::LaunchRecord>& records, const std::vector<Launch>& expected)
{
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].name, expected[i].name);
        EXPECT_EQ(records[i].grid.x, expected[i].grid.x);
        EXPECT_EQ(records[i].grid.y, expected[i].grid.y);
        EXPECT_EQ(records[i].grid.z, expected[i].grid.z);
        EXPECT_EQ(records[i].block.x, expected[i].block.x);
        EXPECT_EQ(records[i].block.y, expected[i].block.y);
        EXPECT_EQ(records[i].sharedBytes, 0u);
    }
}

// ---------------------------------------------------------------- values
// Small integers: every product and sum of the tests' sizes is exact in float.
template <class T>
std::vector<T> exact_values(size_t n, std::mt19937& rng)
{
    std::uniform_int_distribution<int> d(-4, 4);
    std::vector<T> v(n);
    for (T& e : v) e = static_cast<T>(d(rng));
    return v;
}

// Values whose sums depend on the order of addition, below 2^maxScale.
template <class T>
std::vector<T> order_sensitive_values(size_t n, std::mt19937& rng, int maxScale = 12)
{
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(-12, maxScale);
    std::vector<T> v(n);
    for (T& e : v) e = static_cast<T>(std::ldexp(d(rng), scale(rng)));
    return v;
}

// The TF32 reduction: the bit pattern plus 0x1000 with the low 13 bits cleared.
inline float tf32_of(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    u = (u + 0x1000u) & 0xFFFFE000u;
    std::memcpy(&v, &u, 4);
    return v;
}

template <class T>
T rd(T v, bool tf32)
{
    if constexpr (std::is_same_v<T, float>) {
        return tf32 ? tf32_of(v) : v;
    } else {
        return v;
    }
}

template <class T>
double one_bound()
{
    return std::is_same_v<T, float> ? 1.19209e-07 : 2.22045e-16;
}

template <class T>
bool counts_as_one(T beta)
{
    return static_cast<double>(std::fabs(beta - T(1))) < one_bound<T>();
}

// ---------------------------------------------------------------- one batch entry
// One batch entry as the kernels see it: element i of x at x[i * incx] (x
// already at element 0, possibly the highest address), A(i, j) at
// A[i + j * lda].
template <class T>
struct Entry : zqblaslt::gemv_impl::GemvEntry<T> {
    Entry() { this->incx = this->incy = 1; }
    T a(long long i, long long j) const { return this->A[i + j * this->lda]; }
    T xv(long long i) const { return this->x[i * this->incx]; }
    T& yv(long long i) const { return this->y[i * this->incy]; }
    int outputs(bool transposed) const { return transposed ? this->n : this->m; }
};

// The exact result in double: y = alpha * op(A) x + beta * y.
template <class T>
std::vector<double> exact_result(const Entry<T>& e, bool transposed)
{
    const int len = e.outputs(transposed), red = transposed ? e.m : e.n;
    std::vector<double> out(len);
    for (int o = 0; o < len; ++o) {
        double s = 0;
        for (int r = 0; r < red; ++r)
            s += double(transposed ? e.a(r, o) : e.a(o, r)) * double(e.xv(r));
        out[o] = double(e.alpha) * s + double(e.beta) * double(e.yv(o));
    }
    return out;
}

// ---------------------------------------------------------------- lanes
// One exchange step of a 64-lane wave, literally: lane l gets v[l] + v[l + d]
// when the partner exists (within the 16-lane row when rowLocal), else v[l] +
// its own value.
template <class T>
void lane_step(std::vector<T>& v, int d, bool rowLocal)
{
    std::vector<T> next(64);
    for (int l = 0; l < 64; ++l) {
        const bool inside = rowLocal ? (l % 16) + d < 16 : l + d < 64;
        next[l] = v[l] + (inside ? v[l + d] : v[l]);
    }
    v = next;
}

// zqblas_dot_block_reduce<nb>: per wave d = 32 ... 1 into lane 0, the wave
// sums into the first wave (zeros past them), d = nb/128 ... 1.
template <class T>
T block_reduce_model(const std::vector<T>& v, int nb)
{
    std::vector<T> psums(64, T(0));
    for (int w = 0; w < nb / 64; ++w) {
        std::vector<T> lanes(v.begin() + 64 * w, v.begin() + 64 * w + 64);
        for (int d = 32; d >= 1; d /= 2) lane_step(lanes, d, false);
        psums[w] = lanes[0];
    }
    for (int d = nb / 128; d >= 1; d /= 2) lane_step(psums, d, false);
    return psums[0];
}

// The shared-memory tree: for h = nb/2, ..., 1 thread t < h adds the value of
// thread t + h; thread 0's result.
template <class T>
T tree_reduce_model(std::vector<T> p)
{
    for (size_t h = p.size() / 2; h >= 1; h /= 2)
        for (size_t t = 0; t < h; ++t) p[t] = p[t] + p[t + h];
    return p[0];
}

// ---------------------------------------------------------------- driver kernels
template <class T>
void final_update(T& y, T alpha, T s, T beta)
{
    y = beta != T(0) ? alpha * s + beta * y : alpha * s;
}

template <class T>
bool scale_only(const Entry<T>& e, int outputs)
{
    if (e.alpha != T(0)) return false;
    for (int o = 0; o < outputs; ++o) e.yv(o) = e.beta != T(0) ? e.beta * e.yv(o) : T(0);
    return true;
}

// gemvn_kernel with its GEMVN_DIM_X x GEMVN_DIM_Y tile, thread by thread.
template <class T>
void gemvn_model(const Entry<T>& e, int dx, int dy, bool tf32)
{
    if (e.alpha == T(0) && counts_as_one(e.beta)) return;
    if (scale_only(e, e.m)) return;
    const int R = 4 * dx, C = 4 * dy, L = e.n - e.n % C;
    for (int g = 0; g * R < e.m; ++g) {
        std::vector<T> sdata(R * dy);
        for (int ty = 0; ty < dy; ++ty)
            for (int tx = 0; tx < dx; ++tx) {
                T s[4] = {};
                auto add = [&](int j, const T (&xc)[4], bool tail) {
                    for (int k = 0; k < 4; ++k) {
                        const int i = g * R + tx + k * dx;
                        if (i >= e.m) continue;
                        for (int c = 0; c < 4; ++c) {
                            const int col = tail && j + c >= e.n ? 0 : j + c;
                            s[k] = s[k] + xc[c] * rd(e.a(i, col), tf32);
                        }
                    }
                };
                for (int j = 4 * ty; j < L; j += C) {
                    const T xc[4] = {rd(e.xv(j), tf32), rd(e.xv(j + 1), tf32), rd(e.xv(j + 2), tf32),
                                     rd(e.xv(j + 3), tf32)};
                    add(j, xc, false);
                }
                if (e.n % C != 0) {
                    const int j = L + 4 * ty;
                    T xc[4];
                    for (int c = 0; c < 4; ++c) xc[c] = j + c < e.n ? rd(e.xv(j + c), tf32) : T(0);
                    add(j, xc, true);
                }
                for (int k = 0; k < 4; ++k) sdata[ty * R + k * dx + tx] = s[k];
            }
        for (int f = 0; f < R; ++f) {
            T t = sdata[f];
            for (int ty = 1; ty < dy; ++ty) t = t + sdata[f + ty * R];
            if (g * R + f < e.m) final_update(e.yv(g * R + f), e.alpha, t, e.beta);
        }
    }
}

// gemvt_kernel (tree) or gemvt_warp_reduce_kernel (block reduce), per column.
template <class T>
void gemvt_model(const Entry<T>& e, int nb, bool waves, bool tf32)
{
    if (e.alpha == T(0) && counts_as_one(e.beta)) return;
    if (scale_only(e, e.n)) return;
    for (int j = 0; j < e.n; ++j) {
        std::vector<T> p(nb, T(0));
        for (int t = 0; t < nb; ++t)
            for (int i = t; i < e.m; i += nb) p[t] = p[t] + rd(e.a(i, j), tf32) * rd(e.xv(i), tf32);
        final_update(e.yv(j), e.alpha, waves ? block_reduce_model(p, nb) : tree_reduce_model(p), e.beta);
    }
}

template <class T>
void small_m_model(const Entry<T>& e, bool tf32)
{
    if (e.alpha == T(0) && counts_as_one(e.beta)) return;
    if (scale_only(e, e.n)) return;
    for (int j = 0; j < e.n; ++j) {
        T s = T(0);
        for (int i = 0; i < e.m; ++i) s = s + rd(e.xv(i), tf32) * rd(e.a(i, j), tf32);
        final_update(e.yv(j), e.alpha, s, e.beta);
    }
}

// The small-n pair: partial sums per 1024-row block (with alpha), then their
// reduction with beta; no quick return. W is the partial sums' type: T, or a
// half (each partial alpha * s rounded once to half, then the reduction and
// the beta term in half arithmetic; the result widened back into y).
template <class T, class W = T>
void small_n_model(const Entry<T>& e, bool tf32)
{
    auto toW = [](T v) {
        if constexpr (std::is_same_v<W, T>) {
            return v;
        } else {
            return zq::float_to_half(v);
        }
    };
    const int G = (e.m - 1) / 1024 + 1;
    std::vector<W> work(size_t(e.n) * G);
    for (int g = 0; g < G; ++g)
        for (int j = 0; j < e.n; ++j) {
            if (e.alpha == T(0)) {
                work[j * G + g] = toW(T(0));
                continue;
            }
            std::vector<T> s(256, T(0));
            for (int t = 0; t < 256; ++t) {
                const int r0 = 1024 * g + 4 * t, mrem = e.m % 4;
                const int rows = r0 + 4 <= e.m ? 4 : (mrem > 0 && r0 + mrem <= e.m ? mrem : 0);
                for (int r = r0; r < r0 + rows; ++r) s[t] = s[t] + rd(e.a(r, j), tf32) * rd(e.xv(r), tf32);
            }
            work[j * G + g] = toW(e.alpha * block_reduce_model(s, 256));
        }
    for (int j = 0; j < e.n; ++j) {
        const W* P = &work[size_t(j) * G];
        std::vector<W> v(256, toW(T(0)));
        const int q = G - G % 8;
        for (int t = 0; t < 256; ++t) {
            for (int i = 8 * t; i < q; i += 8 * 256)
                for (int k = 0; k < 8; ++k) v[t] = v[t] + P[i + k];
            if (t < G % 8) v[t] = v[t] + P[G - 1 - t];
        }
        const W s = block_reduce_model(v, 256), beta = toW(e.beta);
        e.yv(j) = T(e.beta != T(0) ? s + beta * toW(e.yv(j)) : s);
    }
}

// ---------------------------------------------------------------- tuned single-precision kernels
struct SgemvConfig {
    int blocks, tileM, aVec, xVec;
    bool tf32;
};

inline float madd(float acc, float a, float x, bool fused)
{
    return fused ? std::fma(a, x, acc) : acc + a * x;
}

// Chains of the waves -> alpha-scaled result: alpha * s0 for one wave, else
// the even and odd fma chains.
inline float combine_waves(const std::vector<float>& s, float alpha)
{
    if (s.size() == 1) return alpha * s[0];
    float E = alpha * s[0], O = alpha * s[1];
    for (size_t w = 2; w < s.size(); w += 2) E = std::fma(s[w], alpha, E);
    for (size_t w = 3; w < s.size(); w += 2) O = std::fma(s[w], alpha, O);
    return E + O;
}

// sgemvn_kernel (transposed = false) and sgemvt_kernel (true) on one batch
// entry, plain mode or one slice of the split mode: thread by thread, lane by
// lane. out(o) is where output o goes; R the reduced length, r0 its first index.
template <class Out>
void sgemv_tile_model(const Entry<float>& e, const SgemvConfig& c, bool transposed, int r0, int R, bool split,
                      Out out)
{
    const int L = c.tileM / c.aVec, G = c.blocks / L, S = G * c.xVec, W = c.blocks / 64;
    const int outputs = e.outputs(transposed);
    auto A = [&](int o, int r) { return transposed ? e.a(r0 + r, o) : e.a(o, r0 + r); };
    for (int bx = 0; bx * c.tileM < outputs; ++bx) {
        // acc[t][a] of every thread
        std::vector<std::vector<float>> acc(c.blocks, std::vector<float>(c.aVec, 0.0f));
        std::vector<bool> active(c.blocks);
        for (int t = 0; t < c.blocks; ++t) {
            const int lane = t % L, g = t / L, o0 = bx * c.tileM + lane * c.aVec;
            active[t] = o0 < outputs;
            if (!active[t] || e.alpha == 0.0f) continue;
            for (int k = 0; k * S < R; ++k) {
                const int j0 = k * S + g * c.xVec;
                const bool pred = j0 < R;
                for (int ex = 0; ex < c.xVec; ++ex) {
                    const float xv = pred ? rd(e.xv(r0 + j0 + ex), c.tf32) : 0.0f;
                    for (int a = 0; a < c.aVec; ++a) {
                        const float av = pred ? rd(A(o0 + a, j0 + ex), c.tf32) : 0.0f;
                        acc[t][a] = madd(acc[t][a], av, xv, c.aVec >= 2);
                    }
                }
            }
        }
        // waves: sum per output lane over the groups of the wave
        std::vector<std::vector<std::vector<float>>> smem(W, std::vector<std::vector<float>>(L));
        for (int w = 0; w < W; ++w)
            for (int a = 0; a < c.aVec; ++a) {
                std::vector<float> v(64);
                for (int l = 0; l < 64; ++l) v[l] = acc[w * 64 + l][a];
                if (L < 16) {
                    lane_step(v, 8, true);
                    if (L <= 4) lane_step(v, 4, true);
                    if (L == 2) lane_step(v, 2, true);
                }
                for (int lane = 0; lane < L; ++lane) {
                    float s = v[lane];
                    if (L <= 16) {
                        s = ((s + v[lane + 48]) + v[lane + 32]) + v[lane + 16];
                    } else if (L == 32) {
                        s = s + v[lane + 32];
                    }
                    smem[w][lane].push_back(s);
                }
            }
        for (int lane = 0; lane < L; ++lane) {
            const int o0 = bx * c.tileM + lane * c.aVec;
            if (o0 >= outputs) continue;
            for (int a = 0; a < c.aVec; ++a) {
                std::vector<float> s(W);
                for (int w = 0; w < W; ++w) s[w] = smem[w][lane][a];
                const float r = combine_waves(s, e.alpha);
                float& y = out(o0 + a);
                y = split || e.beta == 0.0f ? r : r + e.beta * y;
            }
        }
    }
}

// sgemvt_wave_kernel on one batch entry (or slice), lane by lane.
template <class Out>
void sgemv_wave_model(const Entry<float>& e, const SgemvConfig& c, int r0, int R, bool split, Out out)
{
    const int W = c.blocks / 64, V = c.xVec;
    const int NV = std::max(R, 0) / V, B = 64 * (std::max(R, 0) / (64 * V));
    for (int bx = 0; bx * W * c.aVec < e.n; ++bx)
        for (int w = 0; w < W; ++w) {
            const int j0 = (bx * W + w) * c.aVec;
            if (j0 >= e.n) continue;
            for (int col = 0; col < c.aVec; ++col) {
                const int j = j0 + col;
                std::vector<float> lanes(64);
                for (int l = 0; l < 64; ++l) {
                    float acc[2] = {0.0f, 0.0f};
                    auto update = [&](int v) {
                        auto a = [&](int i) { return rd(e.a(r0 + v * V + i, j), c.tf32); };
                        auto x = [&](int i) { return rd(e.xv(r0 + v * V + i), c.tf32); };
                        if (V == 1) {
                            acc[0] = madd(acc[0], a(0), x(0), c.aVec > 1);
                        } else if (V == 2) {
                            acc[0] = std::fma(a(0), x(0), acc[0]);
                            acc[1] = std::fma(a(1), x(1), acc[1]);
                        } else {
                            acc[0] = std::fma(a(0), x(0), acc[0]);
                            acc[1] = std::fma(a(1), x(1), acc[1]);
                            acc[0] = std::fma(a(2), x(2), acc[0]);
                            acc[1] = std::fma(a(3), x(3), acc[1]);
                        }
                    };
                    if (e.alpha != 0.0f) {
                        for (int v = B - 64 + l; v >= 0; v -= 64) update(v);
                        if (B + l < NV) update(B + l);
                    }
                    lanes[l] = V == 1 ? acc[0] : acc[0] + acc[1];
                }
                for (int d = 8; d >= 1; d /= 2) lane_step(lanes, d, true);
                const float total = lanes[0] + ((lanes[48] + lanes[32]) + lanes[16]);
                const float r = total * e.alpha;
                float& y = out(j);
                y = split || e.beta == 0.0f ? r : r + y * e.beta;
            }
        }
}

}  // namespace gemv_test
