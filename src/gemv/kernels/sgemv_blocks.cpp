// Per-block work of the tuned single-precision GEMV kernels: the bodies of
// tuned_block_bodies.h on float elements. The engines form every thread's
// running sums of the block at once; the wave exchanges, the cross-wave chains
// and the writes then follow the kernels' fixed order.
#include "gemv/kernels/tuned_block_bodies.h"

// The result helpers run on GCC vectors of several outputs; they are inline,
// so no vector crosses a call boundary whatever the instruction set.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zqblaslt::gemv_impl {

namespace {

struct Single {
    static const void* at(const void* base, long long i, const TunedArgs&) { return static_cast<const float*>(base) + i; }
    static void* atOut(void* base, long long i, const TunedArgs&) { return static_cast<float*>(base) + i; }
    static size_t inBytes(const TunedArgs&) { return sizeof(float); }
    static Source source(const TunedArgs&) { return Source::native; }
    static bool hasSplit(const TunedArgs&) { return true; }
    static bool quickReturn(const TunedArgs& a) { return nothing_to_do(a.alpha, a.beta); }
    // A slot of the split buffer takes r as it is; y takes r + beta * y, not
    // read when beta is zero.
    static void writeRun(const tuned::Member& mb, long long first, int count, const float* r, const TunedArgs& a)
    {
        for (int k = 0; k < count; ++k) {
            float& out = static_cast<float*>(mb.out)[first + k];
            out = mb.split || a.beta == 0.0f ? r[k] : r[k] + a.beta * out;
        }
    }
    static int rowThreads(const TunedShape& sh) { return sh.blocks; }
    static bool tf32(const TunedShape& sh) { return sh.tf32; }
    static constexpr int kLastShift = 2;
    static constexpr bool kFromEnd = false;
    // One chain per lane, or a pair per lane when xVec > 1 (the elements of a
    // vector of four go to it as 0, 1 then 2, 3).
    static int waveRun(int) { return 1; }
    static ChainLayout waveLayout(int V) { return V == 4 ? ChainLayout::pairs : ChainLayout::runs; }
    static bool waveFused(const TunedShape& sh) { return sh.xVec > 1 || sh.aVec > 1; }
};

}  // namespace

void sgemv_tile_block(const dim3& idx, const TunedShape& sh, bool transposed, const TunedArgs& a)
{
    if (!transposed) return tuned::row_tile<Single>(idx, sh, a);
    tuned::column_tile<Single>(idx, sh, a);
}

void sgemvt_wave_block(const dim3& idx, const TunedShape& sh, const TunedArgs& a)
{
    tuned::wave_block<Single>(idx, sh, a);
}

}  // namespace zqblaslt::gemv_impl
