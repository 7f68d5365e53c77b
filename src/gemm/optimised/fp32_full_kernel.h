// The launch plans of the optimised single-precision full-kernel path that
// depend only on the shape, apart from the launches.
#pragma once

#include <vector>

#include <zqblasLt.h>

#include "gemm/optimised/full_kernel_launch.h"

namespace zqblaslt {

// The tiles along n of the even shapes that run unsplit: 60 of 128 columns.
inline constexpr int kWideTiles = 60;

// One launch of the odd-size decomposition: the even part of m, n and k on the
// 2m2n2k kernel (64 x tileN tiles), the odd last row and column on the 1m1n1k
// 64 x 32 kernel (`tail`), and for an odd k the last column of op(A) times the
// last row of op(B) added to all of C with beta 1 (`betaOne`). The operands'
// offsets move by the elements given.
struct OddSizePart {
    const char* line;  // logged before the launch
    bool tail, betaOne;
    dim3 grid;
    int m, n, k;
    long long moveA, moveB, moveC;
};

std::vector<OddSizePart> odd_size_parts(zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,
                                        int lda, int ldb, int ldc, int tileN);

// Runs the parts of odd_size_parts in order, each after its log line (the
// dispatcher reaches it only for its three tall shapes; any single strided
// product of other sizes is computed the same way). Answers (true, 15) when a
// kernel of the plan has no name or the module lacks one (nothing is launched
// then), else (true, status of the launches).
GemmKernelStatus odd_size_decomposition(const optimised::FullKernelProduct<float, const float, float>& product,
                                        bool zeroBeta, int tileN);

// How an even shape runs on the 2m2n2k kernels with 32 tile rows: with an
// atomic split when k >= 512, a single product and at most 52 tiles, the
// number of slices being the first of k / 32, k / 64, ... (each only while bits
// 5 up of k are clear) that keeps tiles x slices within 104, and the slice made
// even; otherwise unsplit over 60 tile columns for n = 7680 with B transposed
// and m < 32 or (m = 2048 with A transposed); otherwise not at all.
struct EvenPlan {
    bool runs = false;
    int tileN = 64;
    int tilesM = 0, tilesN = 0;
    zqblasLtSplitkType kind = ZQBLASLT_SPLITK_NONE;
    int kslice = 0, splits = 0;
};

EvenPlan even_plan(int m, int n, int k, int batchCount, zqblasOperation_t transa, zqblasOperation_t transb);

}  // namespace zqblaslt
