/*
 * Turns product dimensions and the fields of a solution into launch parameters, in integer
 * arithmetic that keeps no state between calls. SelectedKernel::of flattens the solution first;
 * its alignments then decide whether the operands suit it, its tiles and swizzle give the grid,
 * and its split count gives the slice length, from which the slice count follows.
 */
#include "gemm/core/selector_geometry.h"

#include <algorithm>

#include "kernsel/operand_alignment.h"

namespace zqblaslt {

SelectedKernel SelectedKernel::of(const Kernsel::GemmSolution& solution)
{
    // kernelDesc must not be null here; the shared_ptr copied below keeps the description alive
    // after the solution is gone.
    const Kernsel::GemmKernelDesc& d = *solution.kernelDesc;
    return SelectedKernel{.desc = solution.kernelDesc,
                          .blockSize = d.blockSize,
                          .tileM = d.tileM,
                          .tileN = d.tileN,
                          .tileK = d.tileK,
                          .alignM = d.alignM,
                          .alignN = d.alignN,
                          .alignK = d.alignK,
                          .splitkType = d.splitkType,
                          .language = d.kernelLanguage,
                          .swizzle = solution.swizzleParams.swizzle,
                          .swap = solution.swizzleParams.direction,
                          .splits = solution.swizzleParams.splitK};
}

const std::string& SelectedKernel::name() const
{
    // Static, because the caller receives a reference that must outlive the call.
    static const std::string none;
    return desc ? desc->name : none;
}

namespace {

bool aligned(const OperandLayout& x, int align, bool testStride)
{
    return x.ld % align == 0 && x.offset % align == 0 && (!testStride || x.stride % align == 0);
}

}  // namespace

bool operands_aligned(const SelectedKernel& kernel, zqblasOperation_t transa, zqblasOperation_t transb,
                      const OperandLayout& a, const OperandLayout& b, const OperandLayout& c, int capAB, int capC,
                      bool testStrides)
{
    const Kernsel::OperandAlignments tested =
        Kernsel::operandAlignments(kernel.alignM, kernel.alignN, kernel.alignK, transa, transb, capAB, capC);
    return aligned(a, tested.a, testStrides) && aligned(b, tested.b, testStrides) && aligned(c, tested.c, testStrides);
}

dim3 selector_grid(int m, int n, int tileM, int tileN, int swizzle, int swap, unsigned z)
{
    // Rounds up without overflowing near INT_MAX: m 1000 with tileM 256 gives 999 / 256 + 1 = 4.
    const int tilesM = (m - 1) / tileM + 1;
    const int tilesN = (n - 1) / tileN + 1;
    const unsigned first = static_cast<unsigned>(swap == 0 ? tilesM : tilesN);
    const unsigned second = static_cast<unsigned>(swap == 0 ? tilesN : tilesM);
    // A swizzle of 1 turns 4 x 5 tiles into a grid of 8 x 3, so 24 blocks cover 20 tiles.
    return dim3(first << swizzle, (second + (1u << swizzle) - 1u) >> swizzle, z);
}

int kslice_length(int k, int splits, int unit)
{
    const int perSplit = (k + splits - 1) / splits;
    // With k 1000, splits 3 and unit 16, each split needs 334, rounded up to 336.
    return (unit + perSplit - 1) - (unit + perSplit - 1) % unit;
}

int kslice_count(int k, int kslice)
{
    return (k + kslice - 1) / kslice;
}

uint64_t fuse_workspace_bytes(int slices, int ldd, int n)
{
    uint64_t p = 1;
    while (p < static_cast<uint64_t>(slices))
        p <<= 1;
    // Five slices give p 8 and so four leased; one slice gives p / 2 = 0, which max lifts to 1.
    return std::max<uint64_t>(p / 2, 1) * static_cast<uint64_t>(static_cast<int64_t>(ldd)) *
           static_cast<uint64_t>(static_cast<int64_t>(n)) * 4u;
}

}  // namespace zqblaslt
