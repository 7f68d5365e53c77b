// The 16-bit GEMV launchers of cpp_gemv_launch_map ("b16gemvn_kernel",
// "b16gemvt_kernel"): every compiled instance launched once and its result
// checked bit for bit against a literal model of the kernel; the bucketing of
// requested configurations; the type codes; split mode; records of the wrong
// class; refused configurations; the quick return's edges.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "gemv/b16gemv_models.h"
#include "gemv/gemv_test_support.h"
#include "launch/gemm_launch_params.h"
#include "launch/gemv_launch_params.h"
#include "launch/kernel_launch_manager.h"

namespace gemv_test {
namespace {

using zqblas::launch::GemvKernelDescParams;
using zqblas::launch::GemvLaunchParams;
using zqblas::launch::KernelLaunchManager;
using bf16 = __tova_bfloat16;

template <class T>
constexpr tovaDataType_t code()
{
    return std::is_same_v<T, float> ? R_32F : std::is_same_v<T, __half> ? R_16F : R_16BF;
}
template <class T>
const char* spelling()
{
    return std::is_same_v<T, float> ? "float" : std::is_same_v<T, __half> ? "__half" : "__tova_bfloat16";
}

// Order-sensitive values, exact in the element type.
template <class T>
std::vector<T> values_of(size_t n, std::mt19937& rng)
{
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(-6, 6);
    std::vector<T> v(n);
    for (T& e : v) e = narrowed<T>(static_cast<float>(std::ldexp(d(rng), scale(rng))));
    return v;
}

template <class T>
bool same_bits_all(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// A compiled shape; tileM 0 stands for the wave family, blocks 0 (not
// transposed) for the row double-buffered one.
struct Shape {
    bool transposed;
    int blocks, tileM, aVec, xVec;
    bool wave() const { return tileM == 0; }
    bool rowdb() const { return !transposed && blocks == 0; }
    int perBlock() const { return wave() ? blocks / 64 * aVec : tileM; }
    int threads() const { return transposed ? blocks : 512; }
    const char* key() const
    {
        return wave()         ? "b16gemvt_wave_kernel"
               : transposed ? "b16gemvt_kernel"
               : rowdb()    ? "b16gemvn_row_double_buffer_kernel"
                            : "b16gemvn_kernel";
    }
};

// Operands of one launch: A, x, y per batch entry in one array each, entry b a
// stride further (or reached through pointer arrays in reverse order). Shifts
// and strides are multiples of 8 elements, as the instances require.
template <class Ti, class To>
struct Operands {
    int m, n, lda, batch;
    long long strideA, strideX, strideY;
    std::unique_ptr<DeviceArray<Ti>> A, x;
    std::unique_ptr<DeviceArray<To>> y;
    std::unique_ptr<DeviceArray<const Ti*>> As, xs;
    std::unique_ptr<DeviceArray<To*>> ys;
    std::vector<To> yBefore;

    Operands(int m_, int n_, int batch_, bool transposed, bool pointers, unsigned seed)
        : m(m_), n(n_), lda(m_ + 8), batch(batch_)
    {
        std::mt19937 rng(seed);
        strideA = static_cast<long long>(lda) * n + 16;
        strideX = (transposed ? m : n) + 24;
        strideY = (transposed ? n : m) + 8;
        auto fill = [&]<class T>(std::unique_ptr<DeviceArray<T>>& a, long long count) {
            a = std::make_unique<DeviceArray<T>>(count);
            const std::vector<T> v = values_of<T>(count, rng);
            std::copy(v.begin(), v.end(), a->data);
        };
        fill(A, strideA * batch + 8);
        fill(x, strideX * batch + 8);
        fill(y, strideY * batch + 8);
        yBefore = y->copy();
        if (pointers) {
            As = std::make_unique<DeviceArray<const Ti*>>(batch);
            xs = std::make_unique<DeviceArray<const Ti*>>(batch);
            ys = std::make_unique<DeviceArray<To*>>(batch);
            for (int b = 0; b < batch; ++b) {
                (*As)[b] = A->data + (batch - 1 - b) * strideA;
                (*xs)[b] = x->data + (batch - 1 - b) * strideX;
                (*ys)[b] = y->data + (batch - 1 - b) * strideY;
            }
        }
    }

    void fill_params(GemvLaunchParams& p, const void* alpha, const void* beta) const
    {
        p.M = m, p.N = n;
        p.alpha = alpha, p.beta = beta;
        p.Lda = lda;
        p.Shifta = 8, p.Shiftx = 8, p.Shifty = 8;
        if (As) {
            p.A = As->data, p.x = xs->data, p.y = ys->data;
            p.StrideA = p.Stridex = p.Stridey = 7777;  // not used with pointer arrays
        } else {
            p.A = A->data, p.x = x->data, p.y = y->data;
            p.StrideA = strideA, p.Stridex = strideX, p.Stridey = strideY;
        }
    }

    long long slot(int b) const { return As ? batch - 1 - b : b; }
};

// The model's y for every entry of a plain launch: tile by tile, each output
// r + beta * y (y not read when beta is zero), narrowed once.
template <class Ti, class To>
std::vector<To> plain_model(const Shape& s, const Operands<Ti, To>& o, float alpha, float beta, double oneBound)
{
    const std::vector<Ti> aHost = o.A->copy(), xHost = o.x->copy();
    std::vector<To> yHost = o.yBefore;
    const B16Config c{s.threads(), s.tileM, s.aVec, s.xVec};
    const int outputs = s.transposed ? o.n : o.m;
    if (s.rowdb() && s.tileM < 2 * s.aVec) return yHost;  // no whole row lane: nothing written
    for (int b = 0; b < o.batch; ++b) {
        if (alpha == 0.0f && static_cast<double>(std::fabs(beta - 1.0f)) < oneBound) continue;
        const long long e = o.slot(b);
        B16View<Ti> v;
        if (alpha != 0.0f) v.A = aHost.data() + e * o.strideA + 8, v.x = xHost.data() + e * o.strideX + 8;
        v.lda = o.lda, v.reduced = s.transposed ? o.m : o.n;
        To* const y = yHost.data() + e * o.strideY + 8;
        const int tile = s.perBlock();
        for (int bx = 0; bx * tile < outputs; ++bx) {
            const std::vector<float> r = s.wave()         ? b16gemvt_wave_block_model(v, c, o.n, bx, alpha)
                                         : s.transposed ? b16gemvt_block_model(v, c, o.n, bx, alpha)
                                                        : b16gemvn_block_model(v, c, o.m, bx, alpha, s.rowdb() ? 2 : 1);
            for (int k = 0; k < tile && bx * tile + k < outputs; ++k) {
                To& out = y[bx * tile + k];
                out = narrowed<To>(beta == 0.0f ? r[k] : r[k] + beta * wide(out));
            }
        }
    }
    return yHost;
}

template <class Tscal, class Ti, class To>
std::string name_of(const Shape& s, bool batched)
{
    const std::string ti = std::string(spelling<Ti>()) + (batched ? "* const" : "");
    const std::string to = std::string(spelling<To>()) + (batched ? "* const" : "");
    std::string shape = s.transposed ? std::to_string(s.blocks) + ", " : "";
    if (!s.wave()) shape += std::to_string(s.tileM) + ", ";
    shape += std::to_string(s.aVec) + ", " + std::to_string(s.xVec);
    return std::string(s.key()) + "<" + shape + ", int, " + spelling<Tscal>() + ", " + ti + ", " + to + ">";
}

// Every compiled shape of a family: TileM not above 64 * AVecSize, and for
// family t not above Blocks either; family n has 512 threads; the wave family
// every block size and both vector widths.
std::vector<Shape> shapes(bool transposed, bool wave = false, bool rowdb = false)
{
    std::vector<Shape> out;
    if (rowdb) {
        // AVecSize 2 to 8, and 4 or 8 with TileM 256.
        for (int tile : {8, 16, 32, 64, 128, 256})
            for (int a : {2, 4, 8})
                for (int x : {1, 2, 4, 8})
                    if (tile < 256 || a >= 4) out.push_back({false, 0, tile, a, x});
        return out;
    }
    if (wave) {
        for (int blocks : {64, 128, 256, 512})
            for (int a : {1, 2, 4, 8})
                for (int x : {1, 2, 4, 8}) out.push_back({true, blocks, 0, a, x});
        return out;
    }
    for (int blocks : transposed ? std::vector<int>{64, 128, 256, 512} : std::vector<int>{512})
        for (int tile : {8, 16, 32, 64, 128, 256})
            for (int a : {1, 2, 4, 8})
                for (int x : {1, 2, 4, 8})
                    if (tile <= blocks && tile <= 64 * a) out.push_back({transposed, blocks, tile, a, x});
    return out;
}

template <class Tscal>
Tscal scalar(float v)
{
    return narrowed<Tscal>(v);
}

void launch(GemvKernelDescParams& d, GemvLaunchParams& p, dim3 grid, int blocks, zqStream_t stream)
{
    KernelLaunchManager::launch_cpp_kernel(KernelLaunchManager::cpp_gemv_launch_map, d, grid, dim3(blocks, 1, 1), 0,
                                           stream, p);
}

// Every instance of one combination and form once, on a problem that covers
// more than one tile and a partial step of the reduced dimension.
template <class Tscal, class Ti, class To>
void every_instance(bool transposed, bool batched, bool wave = false, bool rowdb = false)
{
    Handle h;
    unsigned seed = 0;
    const std::vector<Shape> all = shapes(transposed, wave, rowdb);
    EXPECT_EQ(all.size(), wave ? 64u : rowdb ? 68u : transposed ? 308u : 84u);
    for (const Shape& s : all) {
        SCOPED_TRACE((name_of<Tscal, Ti, To>(s, batched)));
        // The wave family: two and a bit blocks of columns; whole sweeps of
        // 64 * xVec rows and tail vectors.
        const int L = wave ? 1 : std::max(1, s.tileM / s.aVec / (rowdb ? 2 : 1));
        const int S = wave ? 64 * s.xVec : s.threads() / L * s.xVec;
        const int outputs = wave ? 2 * s.perBlock() + s.aVec : s.tileM + 8;
        const int reduced = wave ? S + 24 * s.xVec : std::min(S, 64) + 8 * s.xVec;
        Operands<Ti, To> o(transposed ? reduced : outputs, transposed ? outputs : reduced, 2, transposed, batched,
                           ++seed);
        const Tscal alpha = scalar<Tscal>(1.5f), beta = scalar<Tscal>(seed % 3 == 0 ? 0.0f : -0.75f);
        GemvKernelDescParams d(s.key(), batched, s.blocks, s.tileM, s.aVec, s.xVec, code<Tscal>(), code<Ti>(),
                               code<To>(), false);
        GemvLaunchParams p;
        o.fill_params(p, &alpha, &beta);
        const dim3 grid((outputs - 1) / s.perBlock() + 1, o.batch, 1);
        zqtest::LaunchTrace trace;
        launch(d, p, grid, s.threads(), h.ctx()->stream);
        h.sync();
        const auto records = trace.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name, (name_of<Tscal, Ti, To>(s, batched)));
        const double bound = std::is_same_v<Tscal, __half> ? 0.001954 : 1.19209e-07;
        ASSERT_TRUE(same_bits_all(plain_model(s, o, wide(alpha), wide(beta), bound), o.y->copy()));
    }
}

TEST(B16gemvLaunchers, MapHoldsTheKeys)
{
    for (const char* k : {"b16gemvn_kernel", "b16gemvn_row_double_buffer_kernel", "b16gemvt_kernel",
                          "b16gemvt_wave_kernel"})
        EXPECT_EQ(KernelLaunchManager::cpp_gemv_launch_map.count(k), 1u) << k;
}

TEST(B16gemvLaunchers, EveryBf16InstanceAgainstTheModel)
{
    for (bool transposed : {false, true})
        for (bool batched : {false, true}) {
            every_instance<float, bf16, bf16>(transposed, batched);
            every_instance<float, bf16, float>(transposed, batched);
        }
}

TEST(B16gemvLaunchers, EveryHalfInstanceAgainstTheModel)
{
    for (bool batched : {false, true}) {
        every_instance<__half, __half, __half>(false, batched);
        every_instance<float, __half, __half>(false, batched);
        every_instance<float, __half, float>(false, batched);
        every_instance<__half, __half, float>(false, batched);
    }
    every_instance<__half, __half, __half>(true, true);
}

// The transposed half levels of both forms besides the pointer-array
// all-half one above: the 308 instances of each combination.
TEST(B16gemvLaunchers, EveryTransposedHalfInstanceStrided)
{
    every_instance<__half, __half, __half>(true, false);
    every_instance<float, __half, __half>(true, false);
    every_instance<float, __half, float>(true, false);
    every_instance<__half, __half, float>(true, false);
}

TEST(B16gemvLaunchers, EveryTransposedHalfInstancePointerArrays)
{
    every_instance<float, __half, __half>(true, true);
    every_instance<float, __half, float>(true, true);
    every_instance<__half, __half, float>(true, true);
}

// TileM 8 with AVecSize 8 has no whole row lane (its strips would overlap):
// that instance writes nothing.
TEST(B16gemvLaunchers, EveryRowDoubleBufferedInstanceAgainstTheModel)
{
    for (bool batched : {false, true}) {
        every_instance<__half, __half, __half>(false, batched, false, true);
        every_instance<float, __half, __half>(false, batched, false, true);
        every_instance<float, __half, float>(false, batched, false, true);
        every_instance<float, bf16, float>(false, batched, false, true);
        every_instance<float, bf16, bf16>(false, batched, false, true);
        every_instance<__half, __half, float>(false, batched, false, true);
    }
}

TEST(B16gemvLaunchers, EveryWaveInstanceAgainstTheModel)
{
    for (bool batched : {false, true}) {
        every_instance<__half, __half, __half>(true, batched, true);
        every_instance<float, __half, __half>(true, batched, true);
        every_instance<float, __half, float>(true, batched, true);
        every_instance<float, bf16, float>(true, batched, true);
        every_instance<float, bf16, bf16>(true, batched, true);
        every_instance<__half, __half, float>(true, batched, true);
    }
}

// A one-block grid leaves the pool's other workers idle: the block spreads its
// rows or columns over them (the last piece partial), and every output keeps
// its bits.
TEST(B16gemvLaunchers, FewLargeBlocksAgainstTheModel)
{
    const struct {
        Shape s;
        int outputs, reduced;
    } cases[] = {
        {{false, 512, 256, 4, 8}, 248, 1088},  // n
        {{false, 0, 256, 4, 2}, 248, 1040},    // row double-buffered
        {{true, 256, 256, 4, 4}, 248, 1056},   // t
        {{true, 512, 0, 8, 2}, 56, 1328},      // wave: 64 columns per block
    };
    Handle h;
    unsigned seed = 500;
    for (const auto& c : cases)
        for (bool batched : {false, true}) {
            const Shape& s = c.s;
            SCOPED_TRACE((name_of<float, __half, float>(s, batched)));
            Operands<__half, float> o(s.transposed ? c.reduced : c.outputs, s.transposed ? c.outputs : c.reduced, 1,
                                      s.transposed, batched, ++seed);
            const float alpha = 1.5f, beta = -0.75f;
            GemvKernelDescParams d(s.key(), batched, s.blocks, s.tileM, s.aVec, s.xVec, R_32F, R_16F, R_32F, false);
            GemvLaunchParams p;
            o.fill_params(p, &alpha, &beta);
            const dim3 grid((c.outputs - 1) / s.perBlock() + 1, 1, 1);
            ASSERT_EQ(grid.x, 1u);
            launch(d, p, grid, s.threads(), h.ctx()->stream);
            h.sync();
            ASSERT_TRUE(same_bits_all(plain_model(s, o, alpha, beta, 1.19209e-07), o.y->copy()));
        }
}

// Grids of many row tiles: a worker's run of neighbouring tiles may go as
// one strip of rows (the last tile partial), and every output keeps its bits,
// on strided and pointer-array batches and 16-bit or single-precision y.
template <class Tscal, class Ti, class To>
void many_row_tiles(const Shape& s, int m, int n, bool batched, unsigned seed)
{
    SCOPED_TRACE((name_of<Tscal, Ti, To>(s, batched)));
    Handle h;
    Operands<Ti, To> o(m, n, 2, false, batched, seed);
    const Tscal alpha = scalar<Tscal>(1.5f), beta = scalar<Tscal>(seed % 2 == 0 ? 0.0f : -0.75f);
    GemvKernelDescParams d(s.key(), batched, s.blocks, s.tileM, s.aVec, s.xVec, code<Tscal>(), code<Ti>(), code<To>(),
                           false);
    GemvLaunchParams p;
    o.fill_params(p, &alpha, &beta);
    launch(d, p, dim3((m - 1) / s.perBlock() + 1, o.batch, 1), s.threads(), h.ctx()->stream);
    h.sync();
    const double bound = std::is_same_v<Tscal, __half> ? 0.001954 : 1.19209e-07;
    ASSERT_TRUE(same_bits_all(plain_model(s, o, wide(alpha), wide(beta), bound), o.y->copy()));
}

TEST(B16gemvLaunchers, ManyRowTilesAgainstTheModel)
{
    many_row_tiles<__half, __half, __half>({false, 512, 8, 8, 8}, 8 * 260 + 3, 136, false, 601);
    many_row_tiles<float, __half, float>({false, 512, 32, 8, 8}, 32 * 70 + 13, 520, true, 602);
    many_row_tiles<float, __tova_bfloat16, __tova_bfloat16>({false, 512, 128, 4, 2}, 128 * 30 + 1, 40, false, 603);
    many_row_tiles<float, __tova_bfloat16, float>({false, 0, 64, 4, 2}, 64 * 50 + 9, 70, true, 604);
}

// Half outputs narrowed several at a time keep the platform's rules on every
// special value of y and of the result: NaN payloads (sign and upper bits
// kept, made quiet), infinities, sums overflowing to infinity, the largest
// finite half, subnormals and signed zeros; whole groups of outputs and a tail.
TEST(B16gemvLaunchers, HalfOutputsKeepSpecialValues)
{
    const Shape s{false, 512, 32, 8, 8};
    Handle h;
    Operands<__half, __half> o(32 + 8 + 5, 64, 1, false, false, 777);
    const uint16_t specials[] = {0x7D55, 0xFE01, 0x7C00, 0xFC00, 0x7BFF, 0xFBFF, 0x0001, 0x83FF, 0x0000, 0x8000, 0x3C00};
    for (size_t i = 0; i < o.y->count; ++i) o.y->data[i] = __half{specials[i % std::size(specials)]};
    o.yBefore = o.y->copy();
    const __half alpha = scalar<__half>(1.5f), beta = scalar<__half>(1.5f);
    GemvKernelDescParams d(s.key(), false, s.blocks, s.tileM, s.aVec, s.xVec, R_16F, R_16F, R_16F, false);
    GemvLaunchParams p;
    o.fill_params(p, &alpha, &beta);
    launch(d, p, dim3((o.m - 1) / s.perBlock() + 1, 1, 1), s.threads(), h.ctx()->stream);
    h.sync();
    ASSERT_TRUE(same_bits_all(plain_model(s, o, wide(alpha), wide(beta), 0.001954), o.y->copy()));
}

// Requested configurations go to the smallest compiled value not below them,
// level by level; a value above the largest, or a shape the compiled set does
// not hold, launches nothing. The launch keeps the caller's geometry. The
// buckets are the same for bfloat16 and for the all-half combination.
TEST(B16gemvLaunchers, BucketTable)
{
    struct Row {
        bool transposed;
        int blocks, tileM, aVec, xVec;
        const char* shape;  // nullptr: nothing launched
    };
    const Row kRows[] = {
        {false, 512, 0, 0, 0, "8, 1, 1"},       {false, 512, -3, -1, -1, "8, 1, 1"},
        {false, 512, 100, 2, 1, "128, 2, 1"},   {false, 512, 257, 8, 1, nullptr},
        {false, 512, 64, 1, 1, "64, 1, 1"},     {false, 512, 65, 1, 1, nullptr},
        {false, 512, 200, 2, 1, nullptr},       {false, 512, 200, 3, 1, "256, 4, 1"},
        {false, 512, 128, 1, 1, nullptr},       {false, 512, 16, 9, 1, nullptr},
        {false, 512, 16, 1, 3, "16, 1, 4"},     {false, 512, 16, 1, 16, nullptr},
        {false, 77, 32, 5, 6, "32, 8, 8"},      {true, 0, -3, 0, 0, "64, 8, 1, 1"},
        {true, 64, 64, 1, 1, "64, 64, 1, 1"},   {true, 64, 65, 2, 1, nullptr},
        {true, 100, 100, 2, 3, "128, 128, 2, 4"}, {true, 128, 100, 1, 1, nullptr},
        {true, 300, 200, 3, 2, "512, 256, 4, 2"}, {true, 300, 200, 2, 2, nullptr},
        {true, 513, 64, 1, 1, nullptr},         {true, 256, 64, 9, 1, nullptr},
        {true, 256, 64, 1, 9, nullptr},         {true, 129, 5, 7, 5, "256, 8, 8, 8"},
    };
    Handle h;
    DeviceArray<bf16> A(64 * 64), x(64);
    DeviceArray<float> y(64, 0.0f);
    const float alpha = 0.0f, beta = 0.0f;  // zero bytes: a zero half as well
    struct Types {
        tovaDataType_t u, v, w;
        const char* spelled;
    };
    const Types kTypes[] = {{R_32F, R_16BF, R_32F, ", int, float, __tova_bfloat16, float>"},
                            {R_16F, R_16F, R_16F, ", int, __half, __half, __half>"}};
    for (const Types& types : kTypes)
        for (const Row& row : kRows)
            for (bool tld : {false, true}) {
                SCOPED_TRACE(std::to_string(row.transposed) + " " + std::to_string(row.blocks) + " " +
                             std::to_string(row.tileM) + " " + std::to_string(row.aVec) + " " +
                             std::to_string(row.xVec) + types.spelled);
                GemvKernelDescParams d(row.transposed ? "b16gemvt_kernel" : "b16gemvn_kernel", false, row.blocks,
                                       row.tileM, row.aVec, row.xVec, types.u, types.v, types.w, true);
                d.TLDaType = tld;
                GemvLaunchParams p;
                p.M = 4, p.N = 4, p.Lda = 4, p.A = A.data, p.x = x.data, p.y = y.data, p.alpha = &alpha, p.beta = &beta;
                p.Stridey = 4;  // the two members of the grid write apart
                const dim3 grid(3, 2, 1), block(77, 1, 1);
                zqtest::LaunchTrace trace;
                KernelLaunchManager::launch_cpp_kernel(KernelLaunchManager::cpp_gemv_launch_map, d, grid, block, 0,
                                                       h.ctx()->stream, p);
                h.sync();
                const auto records = trace.records();
                if (row.shape == nullptr) {
                    EXPECT_TRUE(records.empty());
                    continue;
                }
                ASSERT_EQ(records.size(), 1u);
                EXPECT_EQ(records[0].name, std::string(row.transposed ? "b16gemvt_kernel<" : "b16gemvn_kernel<") +
                                               row.shape + types.spelled);
                EXPECT_EQ(records[0].grid.x, 3u);
                EXPECT_EQ(records[0].grid.y, 2u);
                EXPECT_EQ(records[0].block.x, 77u);
                EXPECT_EQ(records[0].stream, h.ctx()->stream);
            }
}

// The wave family buckets Blocks, AVecSize and XVecSize; TileM is not read.
TEST(B16gemvLaunchers, WaveBucketTable)
{
    struct Row {
        int blocks, tileM, aVec, xVec;
        const char* shape;
    };
    const Row kRows[] = {
        {0, 999, -1, 0, "64, 1, 1"}, {65, 0, 3, 6, "128, 4, 8"}, {100, 7, 3, 5, "128, 4, 8"},
        {512, 1, 8, 8, "512, 8, 8"}, {513, 1, 1, 1, nullptr},    {256, 1, 9, 1, nullptr},
        {256, 1, 1, 9, nullptr},
    };
    Handle h;
    DeviceArray<bf16> A(64), x(64);
    DeviceArray<bf16> y(64);
    const float alpha = 0.0f, beta = 1.0f;
    for (const Row& row : kRows) {
        GemvKernelDescParams d("b16gemvt_wave_kernel", false, row.blocks, row.tileM, row.aVec, row.xVec, R_32F,
                               R_16BF, R_16BF, true);
        GemvLaunchParams p;
        p.A = A.data, p.x = x.data, p.y = y.data, p.alpha = &alpha, p.beta = &beta;
        zqtest::LaunchTrace trace;
        KernelLaunchManager::launch_cpp_kernel(KernelLaunchManager::cpp_gemv_launch_map, d, dim3(2), dim3(64), 0,
                                               h.ctx()->stream, p);
        h.sync();
        const auto records = trace.records();
        if (row.shape == nullptr) {
            EXPECT_TRUE(records.empty()) << row.blocks;
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name, std::string("b16gemvt_wave_kernel<") + row.shape +
                                       ", int, float, __tova_bfloat16, __tova_bfloat16>");
    }
}

// The six code triples reach their combination in every family and form;
// any other triple launches nothing.
TEST(B16gemvLaunchers, TypeCodes)
{
    struct Row {
        bool transposed, batched;
        tovaDataType_t u, v, w;
        const char* types;  // nullptr: nothing launched
    };
    const Row kRows[] = {
        {false, true, R_16F, R_16F, R_16F, "__half, __half* const, __half* const"},
        {false, false, R_16F, R_16F, R_32F, "__half, __half, float"},
        {false, false, R_32F, R_16F, R_16F, "float, __half, __half"},
        {false, false, R_32F, R_16BF, R_16BF, "float, __tova_bfloat16, __tova_bfloat16"},
        {false, true, R_32F, R_16BF, R_32F, "float, __tova_bfloat16* const, float* const"},
        {true, false, R_32F, R_16BF, R_32F, "float, __tova_bfloat16, float"},
        {true, true, R_16F, R_16F, R_16F, "__half, __half* const, __half* const"},
        {true, false, R_16F, R_16F, R_16F, "__half, __half, __half"},
        {true, false, R_32F, R_16F, R_32F, "float, __half, float"},
        {true, true, R_16F, R_16F, R_32F, "__half, __half* const, float* const"},
        {false, false, R_16BF, R_16BF, R_16BF, nullptr},
        {false, false, R_32F, R_16BF, R_16F, nullptr},
        {false, false, R_16F, R_16BF, R_16BF, nullptr},
        {false, false, R_32F, R_32F, R_32F, nullptr},
    };
    Handle h;
    // alpha 0, beta 1: the quick return, nothing is read.
    const float fs[2] = {0.0f, 1.0f};
    const __half hs[2] = {__half{0}, __half{0x3C00}};
    for (const Row& row : kRows) {
        GemvKernelDescParams d(row.transposed ? "b16gemvt_kernel" : "b16gemvn_kernel", row.batched, 256, 64, 1, 1,
                               row.u, row.v, row.w, false);
        GemvLaunchParams p;
        p.alpha = row.u == R_16F ? static_cast<const void*>(&hs[0]) : &fs[0];
        p.beta = row.u == R_16F ? static_cast<const void*>(&hs[1]) : &fs[1];
        zqtest::LaunchTrace trace;
        KernelLaunchManager::launch_cpp_kernel(KernelLaunchManager::cpp_gemv_launch_map, d, dim3(1), dim3(256), 0,
                                               h.ctx()->stream, p);
        h.sync();
        const auto records = trace.records();
        if (row.types == nullptr) {
            EXPECT_TRUE(records.empty()) << row.u << " " << row.v << " " << row.w;
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_NE(records[0].name.find(row.types), std::string::npos) << records[0].name;
    }
}

// The scalars reach the kernel as their bytes: a half bit for bit, a float as
// four bytes at the same place (argument bytes 8 and 80).
TEST(B16gemvLaunchers, ScalarArgumentBytes)
{
    Handle h;
    for (bool half : {false, true}) {
        GemvKernelDescParams d("b16gemvn_kernel", false, 512, 64, 1, 1, half ? R_16F : R_32F, R_16F, R_32F, false);
        const __half hAlpha{0x3C01}, hBeta{0x8001};
        const float fAlpha = 1.0f + 0x1p-20f, fBeta = -0x1p-140f;
        GemvLaunchParams p;
        p.alpha = half ? static_cast<const void*>(&hAlpha) : &fAlpha;
        p.beta = half ? static_cast<const void*>(&hBeta) : &fBeta;
        zqtest::LaunchTrace trace;
        KernelLaunchManager::launch_cpp_kernel(KernelLaunchManager::cpp_gemv_launch_map, d, dim3(1), dim3(512), 0,
                                               h.ctx()->stream, p);
        h.sync();
        const auto records = trace.records();
        ASSERT_EQ(records.size(), 1u);
        const size_t bytes = half ? 2 : 4;
        ASSERT_GE(records[0].args.size(), 84u);
        EXPECT_EQ(std::memcmp(records[0].args.data() + 8, p.alpha, bytes), 0);
        EXPECT_EQ(std::memcmp(records[0].args.data() + 80, p.beta, bytes), 0);
    }
}

TEST(B16gemvLaunchers, RecordsOfAnotherClassThrowBadCast)
{
    zqblas::launch::GemmKernelDescParams gemmDesc("b16gemvn_kernel", false, R_32F, R_32F, ZQBLAS_COMPUTE_32F,
                                                  ZQBLASLT_SPLITK_NONE, ZQBLASLT_EPILOGUE_DEFAULT);
    zqblas::launch::GemmLaunchParams gemmParams;
    GemvKernelDescParams desc("b16gemvn_kernel", false, 512, 64, 1, 1, R_32F, R_16BF, R_32F, false);
    GemvLaunchParams params;
    zqtest::LaunchTrace trace;
    for (const char* k : {"b16gemvn_kernel", "b16gemvt_kernel", "b16gemvt_wave_kernel"}) {
        gemmDesc.KernelName = desc.KernelName = k;
        EXPECT_THROW(KernelLaunchManager::launch_cpp_kernel(KernelLaunchManager::cpp_gemv_launch_map, gemmDesc,
                                                            dim3(1), dim3(256), 0, nullptr, params),
                     std::bad_cast);
        EXPECT_THROW(KernelLaunchManager::launch_cpp_kernel(KernelLaunchManager::cpp_gemv_launch_map, desc, dim3(1),
                                                            dim3(256), 0, nullptr, gemmParams),
                     std::bad_cast);
    }
    EXPECT_TRUE(trace.records().empty());
}

// A refused configuration launches nothing, and alpha and beta are not read:
// here they are null.
TEST(B16gemvLaunchers, RefusedConfigurationReadsNoScalars)
{
    Handle h;
    for (const char* k : {"b16gemvn_kernel", "b16gemvt_kernel", "b16gemvt_wave_kernel"}) {
        GemvKernelDescParams desc(k, false, 256, 64, 1, 1, R_32F, R_16BF, R_16BF, false);
        GemvLaunchParams p;
        zqtest::LaunchTrace trace;
        zqtest::injectFault("__zqPushCallConfiguration", zqErrorInvalidValue);
        KernelLaunchManager::launch_cpp_kernel(KernelLaunchManager::cpp_gemv_launch_map, desc, dim3(1), dim3(256), 0,
                                               h.ctx()->stream, p);
        zqtest::clearFaults();
        EXPECT_TRUE(trace.records().empty()) << k;
    }
}

// Split mode: slice z of the reduced dimension (ceil(len / s) rounded up to a
// multiple of 8) writes its alpha-scaled result to slot b s len + z len + i,
// with no beta and no quick return; 16-bit outputs and pointer arrays have no
// split mode and write nothing.
TEST(B16gemvLaunchers, SplitModeSlices)
{
    const Shape kSplit[] = {{false, 512, 8, 1, 1}, {false, 512, 64, 2, 2}, {true, 64, 8, 4, 4},
                            {true, 256, 64, 1, 1}, {true, 128, 16, 1, 8}, {true, 128, 0, 2, 4}};
    Handle h;
    for (const Shape& s : kSplit)
        for (int splits : {2, 4, 7})
            for (float alpha : {1.25f, 0.0f}) {
                SCOPED_TRACE((name_of<float, bf16, float>(s, false) + " splits " + std::to_string(splits)));
                const int outputs = 24, red = 1024 + 8;
                Operands<bf16, float> o(s.transposed ? red : outputs, s.transposed ? outputs : red, 1, s.transposed,
                                        false, splits);
                DeviceArray<float> partials(size_t(outputs) * splits, -99.0f);
                const float beta = 1.0f;
                GemvKernelDescParams d(s.key(), false, s.blocks, s.tileM, s.aVec, s.xVec, R_32F, R_16BF, R_32F, false);
                GemvLaunchParams p;
                o.fill_params(p, &alpha, &beta);
                p.y = partials.data, p.Shifty = 12345, p.Stridey = 54321, p.SplitkNum = splits;
                launch(d, p, dim3((outputs - 1) / s.perBlock() + 1, 1, splits), s.blocks, h.ctx()->stream);
                h.sync();

                std::vector<float> expected(size_t(outputs) * splits);
                const std::vector<bf16> aHost = o.A->copy(), xHost = o.x->copy();
                const int chunk = 8 * (((red - 1) / splits + 8) / 8);
                const B16Config c{s.transposed ? s.blocks : 512, s.tileM, s.aVec, s.xVec};
                for (int z = 0; z < splits; ++z) {
                    const int r0 = std::min(z * chunk, red);
                    B16View<bf16> v;
                    v.lda = o.lda, v.reduced = std::max(0, std::min(red - r0, chunk));
                    if (alpha != 0.0f) {
                        v.A = aHost.data() + 8 + (s.transposed ? r0 : static_cast<long long>(r0) * o.lda);
                        v.x = xHost.data() + 8 + r0;
                    }
                    const int tile = s.perBlock();
                    for (int bx = 0; bx * tile < outputs; ++bx) {
                        const std::vector<float> r = s.wave() ? b16gemvt_wave_block_model(v, c, outputs, bx, alpha)
                                                     : s.transposed ? b16gemvt_block_model(v, c, outputs, bx, alpha)
                                                                    : b16gemvn_block_model(v, c, outputs, bx, alpha);
                        for (int k = 0; k < tile && bx * tile + k < outputs; ++k)
                            expected[size_t(z) * outputs + bx * tile + k] = r[k];
                    }
                }
                EXPECT_TRUE(same_values(expected, partials.copy()));
                EXPECT_TRUE(same_bits_all(o.yBefore, o.y->copy()));
            }
}

TEST(B16gemvLaunchers, NoSplitModeWritesNothing)
{
    Handle h;
    for (bool transposed : {false, true})
        for (bool batched : {false, true}) {
            SCOPED_TRACE(std::to_string(transposed) + " " + std::to_string(batched));
            Operands<bf16, bf16> o(64, 64, 1, transposed, batched, 3);
            const float alpha = 1.0f, beta = 0.0f;
            GemvKernelDescParams d(transposed ? "b16gemvt_kernel" : "b16gemvn_kernel", batched, 256, 64, 1, 1, R_32F,
                                   R_16BF, R_16BF, false);
            GemvLaunchParams p;
            o.fill_params(p, &alpha, &beta);
            p.SplitkNum = 2;
            launch(d, p, dim3(1, 1, 2), transposed ? 256 : 512, h.ctx()->stream);
            h.sync();
            EXPECT_TRUE(same_bits_all(o.yBefore, o.y->copy()));
            // A pointer array with a float y has no split mode either.
            if (batched) {
                Operands<bf16, float> f(64, 64, 1, transposed, true, 4);
                GemvKernelDescParams df(d.KernelName, true, 256, 64, 1, 1, R_32F, R_16BF, R_32F, false);
                GemvLaunchParams pf;
                f.fill_params(pf, &alpha, &beta);
                pf.SplitkNum = 3;
                launch(df, pf, dim3(1, 1, 3), transposed ? 256 : 512, h.ctx()->stream);
                h.sync();
                EXPECT_TRUE(same_bits_all(f.yBefore, f.y->copy()));
            }
        }
}

// The quick return (alpha zero, beta within the scalars' tolerance of one)
// leaves y unread and unwritten; beta just outside it scales y without
// touching A or x (null here); beta zero ignores a NaN in y. Narrowing: 65519
// to 65504, 65520 to infinity for a half y; bfloat16 ties to even.
TEST(B16gemvLaunchers, QuickReturnAndNarrowingEdges)
{
    Handle h;
    struct HalfBeta {
        uint16_t bits;
        bool passes;
    };
    const HalfBeta kHalf[] = {{0x3BFC, true}, {0x3BFF, true}, {0x3C00, true}, {0x3C02, true},
                              {0x3BFB, false}, {0x3C03, false}};
    for (bool transposed : {false, true})
        for (const HalfBeta& hb : kHalf) {
            DeviceArray<__half> y(8, zq::float_to_half(3.0f));
            const __half alpha{0x8000}, beta{hb.bits};
            GemvKernelDescParams d(transposed ? "b16gemvt_kernel" : "b16gemvn_kernel", true, 64, 8, 1, 1, R_16F,
                                   R_16F, R_16F, false);
            DeviceArray<__half*> ys(1, y.data);
            DeviceArray<const __half*> none(1, nullptr);
            GemvLaunchParams p;
            p.M = 8, p.N = 8, p.Lda = 8, p.A = none.data, p.x = none.data, p.y = ys.data;
            p.alpha = &alpha, p.beta = &beta;
            launch(d, p, dim3(1), transposed ? 64 : 512, h.ctx()->stream);
            h.sync();
            const float expected = hb.passes ? 3.0f : wide(zq::float_to_half(wide(beta) * 3.0f));
            EXPECT_EQ(wide(y[0]), expected) << std::hex << hb.bits;
        }
    const float kFloatBeta[][2] = {{1.0f - 0x1p-24f, 1}, {1.0f, 1}, {1.0f + 0x1p-23f, 0}};
    for (const auto& fb : kFloatBeta) {
        DeviceArray<bf16> y(8, zq::float_to_bf16(3.0f));
        const float alpha = 0.0f, beta = fb[0];
        GemvKernelDescParams d("b16gemvn_kernel", false, 512, 8, 1, 1, R_32F, R_16BF, R_16BF, false);
        GemvLaunchParams p;
        p.M = 8, p.N = 8, p.Lda = 8, p.y = y.data, p.alpha = &alpha, p.beta = &beta;
        launch(d, p, dim3(1), 512, h.ctx()->stream);
        h.sync();
        EXPECT_EQ(wide(y[0]), fb[1] != 0 ? 3.0f : wide(zq::float_to_bf16(beta * 3.0f)));
    }
    // beta 0 over NaN y; half overflow at the store; bfloat16 ties to even.
    struct Store {
        float a, x;
        float expected;  // of the half y (first two) or the bfloat16 y
    };
    const Store kStores[] = {{65519.0f, 1.0f, 65504.0f}, {65520.0f, 1.0f, INFINITY}};
    for (const Store& st : kStores) {
        DeviceArray<__half> A(64, zq::float_to_half(0.0f)), x(8, zq::float_to_half(0.0f));
        DeviceArray<__half> y(8, __half{0x7E00});
        const float alpha = st.a, beta = 0.0f;
        A[0] = zq::float_to_half(1.0f), x[0] = zq::float_to_half(st.x);
        GemvKernelDescParams d("b16gemvn_kernel", false, 512, 8, 1, 1, R_32F, R_16F, R_16F, false);
        GemvLaunchParams p;
        p.M = 8, p.N = 8, p.Lda = 8, p.A = A.data, p.x = x.data, p.y = y.data, p.alpha = &alpha, p.beta = &beta;
        launch(d, p, dim3(1), 512, h.ctx()->stream);
        h.sync();
        EXPECT_EQ(wide(y[0]), st.expected);
        EXPECT_EQ(wide(y[1]), 0.0f);  // the NaN was not read
    }
    // 1 + 2^-8 lies halfway between 1 and 1 + 2^-7: to the even 1; 1 + 3 * 2^-8
    // halfway between 1 + 2^-7 (odd) and 1 + 2^-6: to the latter.
    const float kTies[][2] = {{1.0f + 0x1p-8f, 1.0f}, {1.0f + 3 * 0x1p-8f, 1.0f + 0x1p-6f}};
    for (const auto& tie : kTies) {
        DeviceArray<bf16> A(64, zq::float_to_bf16(0.0f)), x(8, zq::float_to_bf16(0.0f)), y(8);
        A[0] = zq::float_to_bf16(1.0f), x[0] = zq::float_to_bf16(1.0f);
        const float alpha = tie[0], beta = 0.0f;
        GemvKernelDescParams d("b16gemvt_kernel", false, 64, 8, 1, 1, R_32F, R_16BF, R_16BF, false);
        GemvLaunchParams p;
        p.M = 8, p.N = 8, p.Lda = 8, p.A = A.data, p.x = x.data, p.y = y.data, p.alpha = &alpha, p.beta = &beta;
        launch(d, p, dim3(1), 64, h.ctx()->stream);
        h.sync();
        EXPECT_EQ(wide(y[0]), tie[1]);
    }
}

}  // namespace
}  // namespace gemv_test
