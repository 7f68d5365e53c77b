// The selector path of the bfloat16 and half drivers over a small table set
// (run in the process of the GemvSelectorTables cases, which loads its own
// tables first): the type codes pick the bf16 or fp16 tables, a split solution
// runs its slices into float partial sums and the combine writes y, pointer
// arrays and batches of more than one entry run unsplit; half scalars reach
// the tuned kernels and the combine as halves.
#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "gemv/b16gemv_models.h"
#include "gemv/gemv.h"
#include "gemv/gemv_test_support.h"
#include "kernsel/gemv_master_library.h"

namespace gemv_test {
namespace {

using bf16 = __tova_bfloat16;

namespace tables {
// bf16_n: a split REDUCTION kernel (0), vector widths 4 (1).
const int32_t kNNums = 2;
const char* const kNNames[] = {"b16gemvn_kernel", "b16gemvn_kernel"};
const int32_t kNParams[] = {512, 32, 2, 2, 2, 1, 512, 64, 4, 4, 0, 1};
const int32_t kNRowNums = 3;
const int32_t kNRows[] = {64, 1000, 1, 0, 4, 0, 64, 1000, 2, 0, 4, 0, 128, 64, 1, 1, 0, 0};
// bf16_t: a split REDUCTION kernel (0), a wave kernel (1).
const int32_t kTNums = 2;
const char* const kTNames[] = {"b16gemvt_kernel", "b16gemvt_wave_kernel"};
const int32_t kTParams[] = {128, 32, 2, 2, 2, 1, 256, 8, 2, 4, 0, 1};
const int32_t kTRowNums = 2;
const int32_t kTRows[] = {32, 1000, 1, 0, 3, 0, 64, 512, 1, 1, 0, 0};
}  // namespace tables

// The same tables serve bfloat16 and half.
void load_bf16_tables()
{
    static std::once_flag once;
    std::call_once(once, [] {
        using namespace tables;
        const Kernsel::GemvTypeTable tuned[] = {
            {Kernsel::bf16_n, &kNNums, kNNames, kNParams, &kNRowNums, kNRows},
            {Kernsel::bf16_t, &kTNums, kTNames, kTParams, &kTRowNums, kTRows},
            {Kernsel::fp16_n, &kNNums, kNNames, kNParams, &kNRowNums, kNRows},
            {Kernsel::fp16_t, &kTNums, kTNames, kTParams, &kTRowNums, kTRows},
        };
        Kernsel::GemvMasterLibrary::GetGemvLibrary(10, 0, 2097152)->loadTables(tuned);
    });
}

// One request in device memory: A (lda = m), x and a 16-bit y (E) per entry,
// entry b a stride further; the pointer-array form reaches the same storage.
// Scalars Ts, accumulation Tex.
template <class E = bf16, class Ts = float, class Tex = float>
struct Request {
    zqblasOperation_t trans;
    int m, n, batch;
    bool pointers;
    long long strideA, strideX, strideY;
    std::unique_ptr<DeviceArray<E>> A, x, y;
    std::unique_ptr<DeviceArray<const E*>> As, xs;
    std::unique_ptr<DeviceArray<E*>> ys;
    std::vector<E> before;

    Request(zqblasOperation_t t, int m_, int n_, int b, bool p) : trans(t), m(m_), n(n_), batch(b), pointers(p)
    {
        std::mt19937 rng(m * 7 + n);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        strideA = static_cast<long long>(m) * n, strideX = t == ZQBLAS_OP_N ? n : m, strideY = t == ZQBLAS_OP_N ? m : n;
        auto fill = [&](std::unique_ptr<DeviceArray<E>>& a, long long count) {
            a = std::make_unique<DeviceArray<E>>(count);
            for (long long i = 0; i < count; ++i) (*a)[i] = narrowed<E>(d(rng));
        };
        fill(A, strideA * batch), fill(x, strideX * batch), fill(y, strideY * batch);
        before = y->copy();
        if (pointers) {
            As = std::make_unique<DeviceArray<const E*>>(batch);
            xs = std::make_unique<DeviceArray<const E*>>(batch);
            ys = std::make_unique<DeviceArray<E*>>(batch);
            for (int e = 0; e < batch; ++e)
                (*As)[e] = A->data + e * strideA, (*xs)[e] = x->data + e * strideX, (*ys)[e] = y->data + e * strideY;
        }
    }

    // alpha and beta are values of Ts.
    zqblasStatus_t run(Handle& h, float alphaValue, float betaValue) const
    {
        const Ts alpha = narrowed<Ts>(alphaValue), beta = narrowed<Ts>(betaValue);
        if (pointers)
            return zqblaslt::zqblaslt_gemv_template<Tex, Ts, const E*, E* const>(h.ctx(), trans, m, n, &alpha, 0,
                                                                                 As->data, 0, m, 0, xs->data, 0, 1, 0,
                                                                                 &beta, 0, ys->data, 0, 1, 0, batch);
        return zqblaslt::zqblaslt_gemv_template<Tex, Ts, E, E>(h.ctx(), trans, m, n, &alpha, 0, A->data, 0, m, strideA,
                                                               x->data, 0, 1, strideX, &beta, 0, y->data, 0, 1, strideY,
                                                               batch);
    }

    // The expected y: per entry, the kernel's results over `splits` slices of
    // the reduced dimension (one slice: the plain launch), added in slice
    // order from 0, then beta * y, narrowed once.
    std::vector<E> expected(const B16Config& c, bool wave, int splits, float alpha, float beta) const
    {
        const std::vector<E> a = A->copy(), xv = x->copy();
        std::vector<E> out = before;
        const bool t = trans != ZQBLAS_OP_N;
        const int outputs = t ? n : m, red = t ? m : n;
        const int tile = wave ? c.blocks / 64 * c.aVec : c.tileM;
        const int chunk = splits > 1 ? 8 * (((red - 1) / splits + 8) / 8) : red;
        for (int e = 0; e < batch; ++e) {
            std::vector<float> sums(outputs, 0.0f);
            for (int z = 0; z < splits; ++z) {
                const int r0 = std::min(z * chunk, red);
                B16View<E> v;
                v.lda = m, v.reduced = std::max(0, std::min(red - r0, chunk));
                v.A = a.data() + e * strideA + (t ? r0 : static_cast<long long>(r0) * m);
                v.x = xv.data() + e * strideX + r0;
                for (int bx = 0; bx * tile < outputs; ++bx) {
                    const std::vector<float> r = wave ? b16gemvt_wave_block_model(v, c, n, bx, alpha)
                                                 : t  ? b16gemvt_block_model(v, c, n, bx, alpha)
                                                      : b16gemvn_block_model(v, c, m, bx, alpha);
                    for (int k = 0; k < tile && bx * tile + k < outputs; ++k)
                        sums[bx * tile + k] = splits > 1 ? sums[bx * tile + k] + r[k] : r[k];
                }
            }
            for (int o = 0; o < outputs; ++o) {
                E& yv = out[e * strideY + o];
                // The combine adds beta * y to the sum; the plain kernels the sum to beta * y.
                const float old = wide(yv);
                yv = narrowed<E>(beta == 0.0f ? sums[o] : splits > 1 ? beta * old + sums[o] : sums[o] + beta * old);
            }
        }
        return out;
    }
};

template <class E>
bool same_16bit(const std::vector<E>& a, const std::vector<E>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].bits != b[i].bits) return false;
    return true;
}

TEST(GemvSelectorTables, DISABLED_Bf16SplitRoadAndCombine)
{
    load_bf16_tables();
    Handle h;
    struct Row {
        zqblasOperation_t trans;
        int m, n, splits;
        B16Config c;
        const char* kernel;
    };
    const Row kRows[] = {
        {ZQBLAS_OP_N, 64, 1000, 4, {512, 32, 2, 2}, "b16gemvn_kernel<32, 2, 2, int, float, __tova_bfloat16, float>"},
        {ZQBLAS_OP_T, 1000, 32, 3, {128, 32, 2, 2},
         "b16gemvt_kernel<128, 32, 2, 2, int, float, __tova_bfloat16, float>"},
    };
    for (const Row& row : kRows)
        for (float beta : {-0.5f, 0.0f}) {
            SCOPED_TRACE(row.kernel);
            Request<> r(row.trans, row.m, row.n, 1, false);
            zqtest::LaunchTrace trace;
            ASSERT_EQ(r.run(h, 1.5f, beta), ZQBLAS_STATUS_SUCCESS);
            h.sync();
            const auto records = trace.records();
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[0].name, row.kernel);
            EXPECT_EQ(records[0].grid.z, unsigned(row.splits));
            EXPECT_EQ(records[1].name, "b16gemvn_splitk_combine_kernel<__tova_bfloat16, float, float>");
            EXPECT_TRUE(same_16bit(r.expected(row.c, false, row.splits, 1.5f, beta), r.y->copy()));
        }
}

// A split solution for pointer arrays, or for more than one batch entry, runs
// unsplit: one launch of the bfloat16-output instance, no combine.
TEST(GemvSelectorTables, DISABLED_Bf16NoSplitForPointerArraysOrBatches)
{
    load_bf16_tables();
    Handle h;
    struct Row {
        bool pointers;
        int batch;
        const char* kernel;
    };
    const Row kRows[] = {
        {true, 1, "b16gemvn_kernel<32, 2, 2, int, float, __tova_bfloat16* const, __tova_bfloat16* const>"},
        {false, 2, "b16gemvn_kernel<32, 2, 2, int, float, __tova_bfloat16, __tova_bfloat16>"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.kernel);
        Request<> r(ZQBLAS_OP_N, 64, 1000, row.batch, row.pointers);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(r.run(h, 1.5f, -0.5f), ZQBLAS_STATUS_SUCCESS);
        h.sync();
        const auto records = trace.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name, row.kernel);
        EXPECT_EQ(records[0].grid.z, 1u);
        EXPECT_EQ(records[0].grid.y, unsigned(row.batch));
        EXPECT_TRUE(same_16bit(r.expected({512, 32, 2, 2}, false, 1, 1.5f, -0.5f), r.y->copy()));
    }
}

// The table's plain kernels: the wide-vector N kernel and the wave kernel.
TEST(GemvSelectorTables, DISABLED_Bf16TunedKernels)
{
    load_bf16_tables();
    Handle h;
    struct Row {
        zqblasOperation_t trans;
        int m, n;
        B16Config c;
        bool wave;
        const char* kernel;
    };
    const Row kRows[] = {
        {ZQBLAS_OP_N, 128, 64, {512, 64, 4, 4}, false,
         "b16gemvn_kernel<64, 4, 4, int, float, __tova_bfloat16, __tova_bfloat16>"},
        {ZQBLAS_OP_C, 512, 64, {256, 0, 2, 4}, true,
         "b16gemvt_wave_kernel<256, 2, 4, int, float, __tova_bfloat16, __tova_bfloat16>"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.kernel);
        Request<> r(row.trans, row.m, row.n, 1, false);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(r.run(h, -0.75f, 0.25f), ZQBLAS_STATUS_SUCCESS);
        h.sync();
        const auto records = trace.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name, row.kernel);
        EXPECT_TRUE(same_16bit(r.expected(row.c, row.wave, 1, -0.75f, 0.25f), r.y->copy()));
    }
}

// Half: the all-half member runs its transposed request directly on the
// all-half tuned kernel of the fp16 tables; split with half scalars, the
// slices run on the half-scalar float-output kernel and the combine takes a
// half beta (an all-half and a float-sum member alike).
TEST(GemvSelectorTables, DISABLED_HalfDirectAndSplitRoads)
{
    load_bf16_tables();
    Handle h;
    {
        Request<__half, __half, __half> r(ZQBLAS_OP_C, 512, 64, 1, false);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(r.run(h, -0.75f, 0.25f), ZQBLAS_STATUS_SUCCESS);
        h.sync();
        const auto records = trace.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name, "b16gemvt_wave_kernel<256, 2, 4, int, __half, __half, __half>");
        EXPECT_TRUE(same_16bit(r.expected({256, 0, 2, 4}, true, 1, -0.75f, 0.25f), r.y->copy()));
    }
    for (bool allHalf : {true, false}) {
        SCOPED_TRACE(allHalf ? "all half" : "float sums");
        Request<__half, __half, __half> a(ZQBLAS_OP_T, 1000, 32, 1, false);
        Request<__half, __half, float> f(ZQBLAS_OP_T, 1000, 32, 1, false);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(allHalf ? a.run(h, 1.5f, -0.5f) : f.run(h, 1.5f, -0.5f), ZQBLAS_STATUS_SUCCESS);
        h.sync();
        const auto records = trace.records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].name, "b16gemvt_kernel<128, 32, 2, 2, int, __half, __half, float>");
        EXPECT_EQ(records[0].grid.z, 3u);
        EXPECT_EQ(records[1].name, "b16gemvn_splitk_combine_kernel<__half, float, __half>");
        EXPECT_TRUE(allHalf ? same_16bit(a.expected({128, 32, 2, 2}, false, 3, 1.5f, -0.5f), a.y->copy())
                            : same_16bit(f.expected({128, 32, 2, 2}, false, 3, 1.5f, -0.5f), f.y->copy()));
    }
}

}  // namespace
}  // namespace gemv_test
