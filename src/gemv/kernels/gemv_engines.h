// The two accumulation patterns behind every GEMV kernel, run for a whole
// block at once on the host. A kernel's threads each keep running sums
// ("chains") over their share of the reduction dimension; the engines compute
// all chains of a block with vector loops, adding to every chain exactly the
// products it receives on the device, in the same order, rounded the same
// way. Products of suppressed (out-of-range) loads are left out: they are
// +0 * +0, and adding +0 never changes a chain (a chain starts at +0, and a
// round-to-nearest sum is -0 only when both terms are).
#pragma once

#include <cstddef>

namespace zqblaslt::gemv_impl {

// Instruction paths: all give the same results bit for bit. avx512 runs the
// column chains of single precision, the wide row panels and the one-step
// trees on 64-byte vectors and everything else as avx2 does.
enum class Isa { base, avx2, avx512 };
// The widest path this processor runs (AVX2 with FMA and F16C where available,
// AVX-512 F, VL and BW besides).
Isa best_isa();

// The elements A and x point at: the accumulation type itself, or (single
// precision only) 16-bit elements widened exactly inside the loads.
enum class Source : unsigned char { native, half, bf16 };

// Rows of a non-transposed tile: for every column j < cols, in increasing j,
// chain g = (j mod S) / X of every row i < rows gets A(i, j) * x[j * incx]:
//   acc[g * stride + i] = acc + A(i, j) * x_j     (fused: one rounding)
// With tf32 both factors are reduced to TF32 first (single-precision elements
// only: tf32 is not read for 16-bit ones). A and x hold elements of `source`;
// lda and incx count elements.
template <class T>
struct RowPanel {
    T* acc; int stride;
    const void* A; long long lda; int rows;  // A at row 0 of the tile, column 0
    const void* x; long long incx; int cols;
    int S, X;
    bool fused, tf32;
    Source source = Source::native;
    bool fresh = false;  // acc holds nothing yet: every chain starts at +0
    int g0 = 0, g1 = 0;  // only the chain groups g0 <= g < g1 (all where g1 is 0)
};

// Instances: float, double.
template <class T>
void accumulate_row_panel(const RowPanel<T>& p, Isa isa = best_isa());

// How the positions p < S of one step of a column feed its chains.
enum class ChainLayout {
    runs,   // chain p / X: X consecutive positions per chain (X = 1, 2 or 4)
    pairs,  // chain 2 (p / V) + p % 2, V = max(X, 4): vectors of V feed two chains, even and odd elements
};

// Columns of a transposed tile: each column c < cols of A (contiguous rows)
// runs its chains over the rows r < rows in steps of S rows, position
// p = r mod S feeding the chain that `layout` names, in increasing p. Steps
// go in increasing order, or (waveOrder) the whole steps in decreasing order
// and then the partial one. x is contiguous; A and x hold elements of
// `source`, lda counts elements:
//   acc[c * chains + chain] = acc + A(r, c) * x[r]   (fused: one rounding)
template <class T>
struct ColumnChains {
    T* acc; int chains;  // chains per column
    const void* A; long long lda; int cols;
    const void* x; int rows;
    int S, X;
    ChainLayout layout;
    bool waveOrder, fused, tf32;
    Source source = Source::native;
};

// Instances: float, double.
template <class T>
void accumulate_column_chains(const ColumnChains<T>& c, Isa isa = best_isa());

// Shared-memory tree of nb threads: for s = nb/2, ..., 1 every thread t < s
// adds the value of thread t + s. Overwrites v; answers thread 0's result.
template <class T>
T tree_sum(T* v, int nb, Isa isa = best_isa());

// Block sum over waves of 64 lanes: each wave halves by lane exchanges
// (d = 32, ..., 1), its lane 0 stores the wave sum, and the first wave halves
// the nb/64 wave sums (d = nb/128, ..., 1). Overwrites v; thread 0's result.
template <class T>
T block_sum(T* v, int nb, Isa isa = best_isa());

// One step of a column's nb chains (rows <= nb, x contiguous): chain t < rows
// holds a[t] * x[t] (one step from +0, fused or not), the others +0; answers
// their tree_sum, or (waves) their block_sum, without storing the chains.
template <class T>
struct StepTree {
    const void* A; const void* x;
    int rows, nb;
    bool waves, fused, tf32;
    Source source = Source::native;
};

// Instances: float, double.
template <class T>
T step_tree_sum(const StepTree<T>& c, Isa isa = best_isa());

// Per-host-thread scratch of `count` values (as left by the last use, or
// zeroed); `slot` tells apart the buffers one block uses at the same time.
template <class T>
T* scratch(int slot, size_t count);
template <class T>
T* zeroed_scratch(int slot, size_t count);

}  // namespace zqblaslt::gemv
