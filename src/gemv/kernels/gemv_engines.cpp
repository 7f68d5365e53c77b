// What the GEMV engines share at run time: the processor's widest path, the
// NaN test of the platform's rule, the split of a block into pieces and the
// per-thread scratch buffers.
#include "gemv/kernels/gemv_engines.h"

#include <algorithm>
#include <vector>

#include <zq_cpu_features.h>
#include <zq_device_split.h>
#include <zq_types.h>

#include "gemv/kernels/engine_paths.h"
#include "gemv/kernels/engine_vectors.h"

namespace zqblaslt::gemv_impl {

// The features are tested once, on the first call, and kept for the process. AVX2, FMA and F16C
// must all be present, or even an AVX-512 processor gets base.
Isa best_isa()
{
#if defined(__x86_64__)
    static const Isa isa = [] {
        const zq::CpuFeatures& cpu = zq::cpuFeatures();
        return !(cpu.avx2 && cpu.fma && cpu.f16c)              ? Isa::base
               : cpu.avx512f && cpu.avx512vl && cpu.avx512bw ? Isa::avx512
                                                             : Isa::avx2;
    }();
    return isa;
#else
    return Isa::base;
#endif
}

namespace engine {

#if defined(__x86_64__)
// A NaN survives every addition, so the runs are simply summed and one test of the total covers
// all chains.
[[gnu::target("avx2")]] bool any_nan(const float* acc, const ChainRuns& runs)
{
    using V = Simd<float, 32>::V;
    constexpr int W = Simd<float, 32>::W, kSums = 4;
    V sums[kSums] = {};
    float tail = 0.0f;
    for (long long k = 0; k < runs.count; ++k) {
        const float* const run = acc + k * runs.stride;
        long long i = 0;
        // Four independent sums take 32 floats a round; a run of 70 gives two rounds and leaves
        // six to the scalar loop.
        for (; i + kSums * W <= runs.length; i += kSums * W)
#pragma GCC unroll 4
            for (int j = 0; j < kSums; ++j) {
                V v;
                vload(v, run + i + j * W);
                sums[j] += v;
            }
        for (; i < runs.length; ++i) tail += run[i];
    }
    const V all = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    for (int l = 0; l < W; ++l) tail += all[l];
    return tail != tail;
}
#endif

namespace {

// Blocks of less work than this many elements stay whole.
constexpr long long kSplitElements = 1 << 16;

}  // namespace

// Sets per, the units of one piece, to a multiple of align unless the block stays whole, and
// returns the piece count. With 100 units, width 8 and align 16, 13 rounds up to 16: seven pieces,
// the last of 4 units.
int split_pieces(int units, long long perUnit, int align, int& per)
{
    const int width = static_cast<long long>(units) * perUnit < kSplitElements ? 1 : zqBlockSplitWidth();
    per = units;
    if (width <= 1) return 1;
    per = ((units + width - 1) / width + align - 1) / align * align;
    return (units + per - 1) / per;
}

}  // namespace engine

// Each thread has four buffers per element type, so slot must be 0 to 3. A larger request for the
// same slot may move the buffer and leave earlier pointers dangling.
template <class T>
T* scratch(int slot, size_t count)
{
    thread_local std::vector<T> buffers[4];
    std::vector<T>& buffer = buffers[slot];
    if (buffer.size() < count) buffer.resize(count);
    return buffer.data();
}

// Clears only the first count values; anything beyond keeps its old contents.
template <class T>
T* zeroed_scratch(int slot, size_t count)
{
    T* const buffer = scratch<T>(slot, count);
    std::fill_n(buffer, count, T{});
    return buffer;
}

// The templates are defined here, so other files can link only the types instantiated below.
template float* scratch<float>(int, size_t);
template double* scratch<double>(int, size_t);
template __half* scratch<__half>(int, size_t);
template __tova_bfloat16* scratch<__tova_bfloat16>(int, size_t);
template float* zeroed_scratch<float>(int, size_t);
template double* zeroed_scratch<double>(int, size_t);
template __half* zeroed_scratch<__half>(int, size_t);

}  // namespace zqblaslt::gemv_impl
