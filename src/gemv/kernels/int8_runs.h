// Runs of int8 chains for the drivers' GEMV blocks: the float chains of one
// block advance as vector lanes, each by its own products in its own order,
// so that every chain ends bit for bit where the one-by-one loop ends.
#pragma once

#include <cstdint>

#include "gemv/kernels/int8_isa.h"

namespace zqblaslt::gemv_impl {

// chain[f] = chain[f] + float(a[f]) * float(x_f) for f < count, x_f the
// element f * incx of x (incx 0: x[0] for every f). The product of two int8
// values is exact in float; each sum is rounded once, as in the plain loop.
// Every instruction path (avx512vnni runs the avx512 one) gives these bits.
using i8gemv_impl::Int8Isa;
void int8_run(float* chain, const int8_t* a, const int8_t* x, long long incx, int count,
              Int8Isa isa = i8gemv_impl::best_int8_isa());

// Sweeps of `chains` rows over rows [0, rows) of a column: row r feeds chain
// r mod chains, the rows of each chain in increasing order; x as above, from
// the element of row 0.
void int8_sweeps(float* chain, const int8_t* column, const int8_t* x, long long incx, int rows, int chains,
                 Int8Isa isa = i8gemv_impl::best_int8_isa());

// chain[c] = chain[c] + float(T_c) for the chains c of rows [0, rows), T_c
// the exact sum of the products of rows 4 c to 4 c + 3 (x as above). For
// chains that start at zero this is where the one-by-one float sums of those
// products end: every partial sum of at most four int8 products is an integer
// within 2^16, exact in float, and a zero sum is +0 either way.
void int8_quads(float* chain, const int8_t* a, const int8_t* x, long long incx, int rows,
                Int8Isa isa = i8gemv_impl::best_int8_isa());

}  // namespace zqblaslt::gemv_impl
