// What the optimised full-kernel paths share: the product as the dispatcher
// hands it over, the record of one module launch with its sizes and k-slice
// length, the launch itself (256 threads, the handle's stream), and the
// reduction split of k into at most 104 slices.
#pragma once

#include <string>

#include <zqblasLt.h>
#include <zq_gemm_record.h>
#include <zq_runtime.h>

#include "gemm/core/gemm_record.h"
#include "gemm/core/operand_record.h"
#include "gemm/core/roads.h"

struct zqblasLtContext;

namespace zqblaslt::optimised {

inline constexpr int kBlockSize = 256;

// ceil(a / b) of positive ints.
inline int ceil_div(int a, int b) { return (a - 1) / b + 1; }

// One product C = alpha * op(A) * op(B) + beta * C in place, as the dispatcher
// passes it (each operand: pointer, leading dimension, stride, offset).
template <class T, class TA, class TD>
struct FullKernelProduct {
    zqblasLtContext* handle;
    zqblasOperation_t transa, transb;
    int m, n, k;
    const T* alpha;
    TA* A;
    int lda;
    long long strideA, offsetA;
    TA* B;
    int ldb;
    long long strideB, offsetB;
    const T* beta;
    TD* C;
    int ldc;
    long long strideC, offsetC;
    int batchCount;

    // The record of a launch over m x n x k of the product, C in both slots.
    zqrec::GemmRecordHead record(int rows, int columns, int depth, int kslice) const
    {
        zqrec::GemmRecordHead r = operand_record(rows, columns, depth, A, offsetA, lda, strideA, B, offsetB, ldb,
                                                 strideB, C, offsetC, ldc, strideC, C, offsetC, ldc, strideC);
        r.kslice = kslice;
        return r;
    }
};

// One module launch of a kernel found beforehand by FindModuleKernel (a path
// that writes C before a launch finds every kernel it launches before that
// write, so that a kernel the module lacks leaves C as it was): blocks of 256
// threads, no swizzle, no swap. The status is the launch's (0 when enqueued,
// 15 for a kernel that was not found).
template <class T>
ZQ_CHECKED zqblasStatus_t launch_full_kernel(zqblasLtContext* handle, zqFunction_t kernel, const dim3& grid,
                                             const zqrec::GemmRecordHead& record, T alpha, T beta);

// The taken product's answer for a launch status.
inline GemmKernelStatus taken(zqblasStatus_t status) { return {true, status}; }

// The reduction split of k for a single-precision kernel of tile TM x TN:
// kslice = ceil(k / 104) and ceil(k / kslice) slices, each writing its partial
// product into its own ldc x n slice of a leased workspace (grid x over the
// longer of m and n), then one reduction into C with beta * C. Answers (true,
// 3) when the workspace cannot be leased, else (true, status of the launches).
GemmKernelStatus reduction_split_k(const FullKernelProduct<float, const float, float>& product,
                                   const std::string& name, int tileM, int tileN);

}  // namespace zqblaslt::optimised
