// Complex chains of the drivers' GEMV kernels run on vectors: real and
// imaginary parts interleaved in the lanes, complex int8 elements widened
// inside the loads. Every chain receives its products one by one in the
// kernel's order, each product formed as (ar xr - ai xi, ai xr + ar xi) with
// the same roundings as the scalar rules below; the widest instruction set
// the processor has is chosen at run time (AVX-512, AVX2 or the portable
// 16-byte path), all giving the same bits.
#pragma once

#include <atomic>
#include <cstddef>

#include <zq_types.h>

namespace zqblaslt::gemv_impl {

// The vector widths of the loops: 16 bytes, AVX2, AVX-512.
enum class ComplexPath { portable, avx2, avx512 };
// The widest path this processor runs.
ComplexPath widest_complex_path();
// The widest path the chains use, in every thread: the processor's widest
// unless lowered (the tests run each path the processor has against the same
// models).
extern std::atomic<ComplexPath> complex_path_cap;

// The scalar rules: an element widened to the sums' type, its imaginary part
// negated after the widening when conjugated (so that -128 becomes +128);
// complex products and sums.
inline float2 widen(char2 v, bool conj)
{
    const float im = static_cast<float>(v.y);
    return float2{static_cast<float>(v.x), conj ? -im : im};
}
inline float2 widen(float2 v, bool conj)
{
    return float2{v.x, conj ? -v.y : v.y};
}
inline double2 widen(double2 v, bool conj)
{
    return double2{v.x, conj ? -v.y : v.y};
}
template <class C>
C cmul(C a, C b)
{
    return C{a.x * b.x - a.y * b.y, a.y * b.x + a.x * b.y};
}
template <class C>
C cadd(C a, C b)
{
    return C{a.x + b.x, a.y + b.y};
}

// One run of complex chains: chain[f] = chain[f] + widen(a[f]) * x_f for
// f < count, x_f the element f * incx of x (incx 0: x[0] for every f), the
// imaginary parts of a negated after widening when conj.
void complex_run(float2* chain, const float2* a, const float2* x, long long incx, int count, bool conj);
void complex_run(float2* chain, const char2* a, const char2* x, long long incx, int count, bool conj);
void complex_run(double2* chain, const double2* a, const double2* x, long long incx, int count, bool conj);

// Rows of a non-transposed tile: chain g of row i < rows is set to the sum,
// from +0 and over the columns j < cols in increasing order whose group of
// four j / 4 lies in g modulo `groups`, of widen(A(i, j)) * x_j, x_j the
// element j * incx of x:
//   acc[g * stride + i]   (A(i, j) at A[i + j * lda])
// Only the chains g0 <= g < g1 are set.
template <class Acc, class E>
struct ComplexPanel {
    Acc* acc; int stride;
    const E* A; long long lda; int rows;
    const E* x; long long incx; int cols;
    int groups, g0, g1;
};
void complex_panel(const ComplexPanel<float2, float2>& p);
void complex_panel(const ComplexPanel<float2, char2>& p);
void complex_panel(const ComplexPanel<double2, double2>& p);

// The chains of one column striding over its rows: chain c < chains is set to
// the sum, from +0 and over the rows r < rows with r mod chains == c in
// increasing order, of widen(a[r], conj) * x_r (x_r the element r * incx).
void complex_strided_chains(float2* out, int chains, const float2* a, int rows, const float2* x, long long incx,
                            bool conj);
void complex_strided_chains(float2* out, int chains, const char2* a, int rows, const char2* x, long long incx,
                            bool conj);
void complex_strided_chains(double2* out, int chains, const double2* a, int rows, const double2* x,
                            long long incx, bool conj);

// The sums of the transposed kernels' columns: column c < cols lies at
// A + c * lda; its nb chains are those of complex_strided_chains, reduced as
// complex_reduce does, into sums[c].
void complex_column_sums(float2* sums, int cols, const float2* A, long long lda, int rows, const float2* x,
                         long long incx, bool conj, int nb, bool waves);
void complex_column_sums(float2* sums, int cols, const char2* A, long long lda, int rows, const char2* x,
                         long long incx, bool conj, int nb, bool waves);
void complex_column_sums(double2* sums, int cols, const double2* A, long long lda, int rows, const double2* x,
                         long long incx, bool conj, int nb, bool waves);

// The block reductions of nb (a power of two) complex thread values, part by
// part: the shared-memory tree (for s = nb/2, ..., 1 thread t < s adds the
// value of thread t + s), or (waves) that tree over each wave of 64 and then
// over the wave sums. Overwrites v; answers thread 0's result.
float2 complex_reduce(float2* v, int nb, bool waves);
double2 complex_reduce(double2* v, int nb, bool waves);

// Per-host-thread scratch of at least `count` values (not cleared).
template <class Acc>
Acc* complex_scratch(size_t count);

}  // namespace zqblaslt::gemv_impl
