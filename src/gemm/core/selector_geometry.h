// The arithmetic of the kernel selector: what it reads of a solution, the
// alignment test of the operands, the launch grid with its block swizzle, the
// k slicing of a split-k solution and the workspace each split-k mode leases.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <zqblasLt.h>

#include "kernsel/gemm_records.h"

namespace zqblaslt {

// The fields of a solution the selector uses, copied out of it; the kernel's
// name is shared with the solution's description rather than copied, so that
// choosing a kernel allocates nothing.
struct SelectedKernel {
    std::shared_ptr<const Kernsel::GemmKernelDesc> desc;
    int blockSize = 0;
    int tileM = 1, tileN = 1, tileK = 1;
    int alignM = 1, alignN = 1, alignK = 1;
    zqblasLtSplitkType splitkType = ZQBLASLT_SPLITK_NONE;
    zqblasLtKernelLanguage language = ZQBLASLT_KERNEL_LANGUAGE_MODULE;
    int swizzle = 0;  // log2 of the swizzle group
    int swap = 0;     // grid x runs over the tiles along n when not 0
    int splits = 0;   // split count of a split-k solution

    static SelectedKernel of(const Kernsel::GemmSolution& solution);
    // The kernel's name; empty without a description.
    const std::string& name() const;
};

// One operand's place in memory as the alignment test sees it.
struct OperandLayout {
    int ld;
    long long offset;
    long long stride;
};

// Whether A, B and C suit the kernel's alignments (each capped by the operand's
// cap, elements per four bytes): ld and offset, and the stride only when
// `testStrides`, must be multiples. D is not tested.
bool operands_aligned(const SelectedKernel& kernel, zqblasOperation_t transa, zqblasOperation_t transb,
                      const OperandLayout& a, const OperandLayout& b, const OperandLayout& c, int capAB, int capC,
                      bool testStrides);

// Tiles of m x n, swapped and swizzled; z as given.
dim3 selector_grid(int m, int n, int tileM, int tileN, int swizzle, int swap, unsigned z);

// The k range of one slice: the smallest multiple of `unit` not below
// ceil(k / splits); and the number of slices it gives (at most `splits`).
int kslice_length(int k, int splits, int unit);
int kslice_count(int k, int kslice);

// Bytes the FUSE mode leases: (P / 2) slices of ldd x n floats, P the smallest
// power of two not below the slice count (one slice at least).
uint64_t fuse_workspace_bytes(int slices, int ldd, int n);

}  // namespace zqblaslt
