// The optimised single-precision full-kernel path: fixed classes of shapes
// (math mode other than tf32) taken from the kernel selector and run on chosen
// module kernels, some with a split of k. First match wins: an atomic special
// shape, an odd-size decomposition, even shapes with an atomic split or with
// n = 7680, small-m shapes with a reduction split; anything else is declined.
#include <algorithm>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "gemm/core/scalar_tests.h"
#include "gemm/names/kernel_names.h"
#include "gemm/optimised/fp32_full_kernel.h"
#include "gemm/optimised/full_kernel_launch.h"
#include "gemm/core/beta_scaling.h"
#include "kernsel/tile_repositories.h"

namespace zqblaslt {
namespace {

using namespace optimised;
using Strided = FullKernelProduct<float, const float, float>;

// The 2m2n2k kernels are given only even m, n and k here, slices of k included. Shapes and
// leftover parts with an odd size go to the 1m1n1k kernels.
const std::string kFull1m1n1k = "Zqk_sgemm_full_1m1n1k_xt";
const std::string kFull2m2n2k = "Zqk_sgemm_full_2m2n2k_xt";

// For real data the conjugate transpose equals the transpose. The mapping has to come before the
// per-transpose name lookup, which picks its tile set by 2 * transA + transB and has sets for N
// and T only.
zqblasOperation_t real_op(zqblasOperation_t op) { return op == ZQBLAS_OP_C ? ZQBLAS_OP_T : op; }

// D = beta * C before k slices add into C.
template <class TA, class TD>
zqblasStatus_t prescale(const FullKernelProduct<float, TA, TD>& p)
{
    // C is source and destination with the same stride and offset, so the scaling is done in
    // place. It goes to the call stream that the split launches use, ahead of them.
    return get_zqblas_status_for_zq_status(zqblas::CalcBetaMultiDst<float, TD*, TD*, float, 0>(
        p.handle->call_stream(), p.C, p.C, p.m, p.n, p.ldc, p.ldc, p.offsetC, p.offsetC, p.strideC, p.strideC, *p.beta, 1,
        ZQBLAS_FILL_MODE_FULL, false));
}

// m x n = 50 x 50 with k = 49921 (NT): C = beta * C, then 52 slices of 961
// add into C on a 64 x 32 tile kernel.
GemmKernelStatus atomic_special_shape(const Strided& p, bool zeroBeta)
{
    const std::string name = SelectGemmKernelName<float>(kFull1m1n1k, Kernsel::sgemmFullRepoTest, kBlockSize, 64, 32,
                                                         ZQBLAS_OP_N, ZQBLAS_OP_T, zeroBeta, false,
                                                         ZQBLASLT_SPLITK_ATOMIC, false);
    if (name.empty()) {
        ZQBLASLT_LOG(4, "Can't find gemm kernel Zqk_sgemm_full_1m1n1k_xt\n");
        return taken(ZQBLAS_STATUS_NOT_SUPPORTED);
    }
    // 51 slices of 961 cover only 49011 of the 49921, so a 52nd is needed; it holds the remaining
    // 910.
    constexpr int splits = 52, kslice = 961;
    ZQBLASLT_LOG(2, "Kernel name: %s\n", name.c_str());
    ZQBLASLT_LOG(2, "splitkNum = %d,  kslice = %d\n", splits, kslice);
    const zqFunction_t kernel = FindModuleKernel(name);
    // The kernel is looked up before the scaling, so that one the module lacks leaves C as it was.
    if (kernel == nullptr)
        return taken(ZQBLAS_STATUS_NOT_SUPPORTED);
    if (const zqblasStatus_t s = prescale(p); s != ZQBLAS_STATUS_SUCCESS)
        return taken(s);
    // One tile of 64 rows covers m = 50 and two of 32 columns cover n = 50; the third grid
    // dimension counts the slices.
    return taken(launch_full_kernel<float>(p.handle, kernel, dim3(1, 2, splits), p.record(p.m, p.n, p.k, kslice),
                                           *p.alpha, *p.beta));
}

// The three tall shapes whose odd sizes the 2m2n2k kernels cannot cover.
bool odd_size_shape(const Strided& p, int& tileN)
{
    if (p.batchCount != 1 || p.transa != ZQBLAS_OP_N || p.m != 50 || p.n != 49921)
        return false;
    // tileN is written only when the answer is true. OP_C is not matched for B, so the operations
    // can later index the per-transpose tile sets without going through real_op.
    if (p.transb == ZQBLAS_OP_N && p.k == 50)
        tileN = 64;
    else if ((p.transb == ZQBLAS_OP_N || p.transb == ZQBLAS_OP_T) && p.k == 49921)
        tileN = 128;
    else
        return false;
    return true;
}

// An even shape that runs: unsplit over 60 tile columns, or split with C
// prescaled by beta.
template <class TA, class TD>
GemmKernelStatus run_even(const FullKernelProduct<float, TA, TD>& p, const EvenPlan& plan, bool batched,
                          bool zeroBeta, zqblasOperation_t transa, zqblasOperation_t transb)
{
    const std::string name = SelectGemmKernelName<float, 0>(kFull2m2n2k, Kernsel::sgemm2m2nFullRepo.data(),
                                                            kBlockSize, 32, plan.tileN, transa, transb, zeroBeta,
                                                            batched, plan.kind, false);
    if (name.empty()) {
        ZQBLASLT_LOG(4, "Can't find gemm kernel\n");
        return taken(ZQBLAS_STATUS_NOT_SUPPORTED);
    }
    ZQBLASLT_LOG(2, "Kernel name: %s\n", name.c_str());
    const zqFunction_t kernel = FindModuleKernel(name);
    if (kernel == nullptr)
        return taken(ZQBLAS_STATUS_NOT_SUPPORTED);
    // Without a split the third grid dimension is the batch, and beta is left to the kernel, so C
    // is not scaled first. kWideTiles is the value both callers put in plan.tilesN for this case.
    if (plan.kind == ZQBLASLT_SPLITK_NONE)
        return taken(launch_full_kernel<float>(
            p.handle, kernel,
            dim3(static_cast<unsigned>(plan.tilesM), kWideTiles, static_cast<unsigned>(p.batchCount)),
            p.record(p.m, p.n, p.k, 0), *p.alpha, *p.beta));
    // Only even_plan asks for a split, and only for a single product. The third grid dimension is
    // therefore free to count slices, and pointer arrays never get as far as the prescale.
    ZQBLASLT_LOG(2, "splitkNum = %d,  kslice = %d\n", plan.splits, plan.kslice);
    if (const zqblasStatus_t s = prescale(p); s != ZQBLAS_STATUS_SUCCESS)
        return taken(s);
    return taken(launch_full_kernel<float>(
        p.handle, kernel,
        dim3(static_cast<unsigned>(plan.tilesM), static_cast<unsigned>(plan.tilesN),
             static_cast<unsigned>(plan.splits)),
        p.record(p.m, p.n, p.k, plan.kslice), *p.alpha, *p.beta));
}

bool small_m_reduction_shape(const Strided& p)
{
    struct Shape {
        int m, n, k;
    };
    // Each m is odd, so none of these can pass the all_even test, and each m x n fits a single 64
    // x 64 tile. The parallel work comes from the slices of k.
    static constexpr Shape shapes[] = {{3, 64, 16000}, {3, 64, 4800}, {5, 64, 168960}, {7, 64, 64000}};
    if (p.transa != ZQBLAS_OP_N || p.transb == ZQBLAS_OP_N || p.batchCount != 1)
        return false;
    for (const Shape& s : shapes)
        if (p.m == s.m && p.n == s.n && p.k == s.k)
            return true;
    return false;
}

// The OR of the sizes has its low bit set as soon as one of them is odd.
bool all_even(int m, int n, int k) { return ((m | n | k) & 1) == 0; }

}  // namespace

// The parts over the even k cover C without overlap, so each element meets the caller's beta once.
// The part for an odd k covers all of C again, so it must come last and use beta 1. Example: m =
// 50, n = 49921, k = 50, B not transposed, tileN = 64. The first part is 50 x 49920 on 1 x 780
// tiles; the second is 50 x 1, starting 49920 * ldb into B and 49920 * ldc into C. m and k are
// even, so there are no others.
std::vector<OddSizePart> odd_size_parts(zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,
                                        int lda, int ldb, int ldc, int tileN)
{
    using optimised::ceil_div;
    // Clearing the low bit gives the even size, which is also the zero-based index of the odd last
    // row, column or k step: 49921 gives 49920.
    const int mEven = m & ~1, nEven = n & ~1, kEven = k & ~1;
    // Element steps of the operands along m, n and k.
    const long long aAlongM = transa == ZQBLAS_OP_N ? 1 : lda;
    const long long aAlongK = transa == ZQBLAS_OP_N ? lda : 1;
    // The steps are 64-bit because the moves can exceed int: with B transposed ldb is at least n,
    // and 49920 * 49921 = 2492056320 is above 2^31 - 1.
    const long long bAlongK = transb == ZQBLAS_OP_N ? 1 : ldb;
    const long long bAlongN = transb == ZQBLAS_OP_N ? ldb : 1;
    const long long ldC = ldc;
    std::vector<OddSizePart> parts;
    parts.push_back({"RUN m1 x n1 ====================\n", false, false,
                     dim3(ceil_div(mEven, 64), ceil_div(nEven, tileN), 1), mEven, nEven, kEven, 0, 0, 0});
    if ((m & 1) && (n & 1))
        parts.push_back({"RUN m2 x n2 ====================\n", true, false, dim3(1, 1, 1), 1, 1, kEven,
                         mEven * aAlongM, nEven * bAlongN, mEven + ldC * nEven});
    if (m & 1)
        parts.push_back({"RUN m2 x n1 ====================\n", true, false, dim3(1, ceil_div(nEven, 32), 1), 1, nEven,
                         kEven, mEven * aAlongM, 0, mEven});
    if (n & 1)
        parts.push_back({"RUN m1 x n2 ====================\n", true, false, dim3(ceil_div(mEven, 64), 1, 1), mEven, 1,
                         kEven, 0, nEven * bAlongN, ldC * nEven});
    // This launch spans the full m and n, odd row and column included: n = 49921 takes 1561 tiles
    // of 32 columns, where the even 49920 would take 1560.
    if (k & 1)
        parts.push_back({"RUN m x k2 x n =================\n", true, true, dim3(ceil_div(m, 64), ceil_div(n, 32), 1),
                         m, n, 1, kEven * aAlongK, kEven * bAlongK, 0});
    return parts;
}

// The even part of m, n and k on the 2m2n2k kernel (tile 64 x tileN), the odd
// last row and column on the 1m1n1k 64 x 32 kernel, and for an odd k the last
// column of op(A) times the last row of op(B) added with beta 1 to all of C.
GemmKernelStatus odd_size_decomposition(const optimised::FullKernelProduct<float, const float, float>& p,
                                        bool zeroBeta, int tileN)
{
    using optimised::kBlockSize;
    using optimised::taken;
    const std::string main = SelectGemmKernelName<float, 0>(kFull2m2n2k, Kernsel::sgemm2m2nFullRepo.data(),
                                                            kBlockSize, 64, tileN, p.transa, p.transb, zeroBeta,
                                                            false, ZQBLASLT_SPLITK_NONE, false);
    const std::string tail = SelectGemmKernelName<float>(kFull1m1n1k, Kernsel::sgemmFullRepoTest, kBlockSize, 64, 32,
                                                         p.transa, p.transb, zeroBeta, false, ZQBLASLT_SPLITK_NONE,
                                                         false);
    if (main.empty()) {
        ZQBLASLT_LOG(4, "Can't find Zqk_sgemm_full_2m2n2k_xt kernel\n");
        return taken(ZQBLAS_STATUS_NOT_SUPPORTED);
    }
    if (tail.empty()) {
        ZQBLASLT_LOG(4, "Can't find Zqk_sgemm_full_1m1n1k_xt kernel\n");
        return taken(ZQBLAS_STATUS_NOT_SUPPORTED);
    }
    ZQBLASLT_LOG(2, "Kernel name: %s\n", main.c_str());
    ZQBLASLT_LOG(2, "Kernel name: %s\n", tail.c_str());

    // Every part but the first writes C after another part has: all their
    // kernels are found first, so that a kernel the module lacks leaves C.
    const std::vector<OddSizePart> parts =
        odd_size_parts(p.transa, p.transb, p.m, p.n, p.k, p.lda, p.ldb, p.ldc, tileN);
    // The accumulating kernel is looked up only if a part needs it, so its absence cannot turn
    // away a product with even k.
    const bool rankOne = std::any_of(parts.begin(), parts.end(), [](const OddSizePart& part) { return part.betaOne; });
    const zqFunction_t mainKernel = FindModuleKernel(main), tailKernel = FindModuleKernel(tail);
    // The odd k's rank-one update is named without the zero-beta mark: it adds to C.
    const zqFunction_t accumulateKernel =
        rankOne ? FindModuleKernel(SelectGemmKernelName<float>(kFull1m1n1k, Kernsel::sgemmFullRepoTest, kBlockSize,
                                                               64, 32, p.transa, p.transb, false, false,
                                                               ZQBLASLT_SPLITK_NONE, false))
                : nullptr;
    if (mainKernel == nullptr || tailKernel == nullptr || (rankOne && accumulateKernel == nullptr))
        return taken(ZQBLAS_STATUS_NOT_SUPPORTED);

    for (const OddSizePart& part : parts) {
        ZQBLASLT_LOG(2, "%s", part.line);
        zqrec::GemmRecordHead record = p.record(part.m, part.n, part.k, 0);
        // The record holds the part's sizes but the whole operands' pointers, so the offsets alone
        // select the block. C and D move by the same amount because the result goes back over the
        // block it was read from.
        record.offsetA += part.moveA, record.offsetB += part.moveB;
        record.offsetC += part.moveC, record.offsetD += part.moveC;
        // betaOne has to be tested before tail, because the part for the odd k sets both. In the
        // other order it would get tailKernel, which may be the zero-beta kernel and is not meant
        // for adding to C.
        const zqFunction_t kernel = part.betaOne ? accumulateKernel : part.tail ? tailKernel : mainKernel;
        if (const zqblasStatus_t s = optimised::launch_full_kernel<float>(p.handle, kernel, part.grid, record,
                                                                          *p.alpha, part.betaOne ? 1.0f : *p.beta);
            s != ZQBLAS_STATUS_SUCCESS)
            return taken(s);
    }
    return taken(ZQBLAS_STATUS_SUCCESS);
}

// Expects operations already mapped by real_op, since OP_C would get the tile width of OP_N.
// Example: m = 64, n = 128, k = 4096, both N, gives 2 x 2 = 4 tiles and c = 128. Slice counts 128,
// 64 and 32 make 512, 256 and 128, all above 104; 16 makes 64 and is taken, with kslice = 256.
EvenPlan even_plan(int m, int n, int k, int batchCount, zqblasOperation_t transa, zqblasOperation_t transb)
{
    using optimised::ceil_div;
    EvenPlan plan;
    plan.tileN = transb == ZQBLAS_OP_T ? 128 : 64;
    plan.tilesM = ceil_div(m, 32);
    plan.tilesN = ceil_div(n, plan.tileN);
    const long long tiles = static_cast<long long>(plan.tilesM) * plan.tilesN;
    if (k >= 512 && batchCount == 1 && tiles <= 52) {
        const int c = k >> 5;
        for (int halvings = 0; halvings <= 5; ++halvings) {
            // c >> h needs bits 5 .. 5 + h - 1 of k clear.
            if (halvings > 0 && ((k >> 5) & ((1 << halvings) - 1)) != 0)
                break;
            // s is at least 1, so the division below is defined: c is at least 16 for k >= 512,
            // and only zero bits are shifted out.
            const int s = c >> halvings;
            if (tiles * s <= 104) {
                int kslice = ceil_div(k, s);
                // The 2m2n2k kernels need an even slice. With k = 514 and s = 16, 33 becomes 34,
                // and 16 slices still cover k, the last holding 4. Rounding up can only lower the
                // slice count, so the limit of 104 holds.
                kslice += kslice & 1;
                plan.runs = true;
                plan.kind = ZQBLASLT_SPLITK_ATOMIC;
                plan.kslice = kslice;
                plan.splits = ceil_div(k, kslice);
                return plan;
            }
        }
    }
    // With B transposed, n = 7680 alone makes 7680 / 128 = 60 tiles, over the limit of 52, so a
    // shape that matches here was not given a split above.
    if (n == 7680 && transb == ZQBLAS_OP_T && (m < 32 || (m == 2048 && transa == ZQBLAS_OP_T))) {
        plan.runs = true;
        plan.tileN = 128;
        plan.tilesN = kWideTiles;
    }
    return plan;
}

// The strided classes do not overlap. The first two differ in n and both contain an odd size,
// which all_even rejects, and the small-m shapes have an odd m. An even shape without a plan falls
// through and is declined.
template <bool Batched, class T, class TA, class TD>
GemmKernelStatus DealWithFP32FullKernelOpt(zqblasLtContext* handle, zqblasOperation_t transa,
                                           zqblasOperation_t transb, int m, int n, int k, const T* alpha, TA* A,
                                           int lda, long long strideA, long long offsetA, TA* B, int ldb,
                                           long long strideB, long long offsetB, const T* beta, TD* C, int ldc,
                                           long long strideC, long long offsetC, int batchCount)
{
    const FullKernelProduct<float, TA, TD> p{handle, transa, transb, m, n, k, alpha, A, lda, strideA, offsetA, B,
                                             ldb, strideB, offsetB, beta, C, ldc, strideC, offsetC, batchCount};
    const bool zeroBeta = is_zero(*beta);
    if constexpr (!Batched) {
        if (batchCount == 1 && transa == ZQBLAS_OP_N && transb == ZQBLAS_OP_T && m == 50 && n == 50 && k == 49921)
            return atomic_special_shape(p, zeroBeta);
        if (int tileN = 0; odd_size_shape(p, tileN))
            return odd_size_decomposition(p, zeroBeta, tileN);
        if (all_even(m, n, k)) {
            const zqblasOperation_t ta = real_op(transa), tb = real_op(transb);
            if (const EvenPlan plan = even_plan(m, n, k, batchCount, ta, tb); plan.runs)
                return run_even(p, plan, false, zeroBeta, ta, tb);
        }
        if (small_m_reduction_shape(p)) {
            const std::string name = SelectGemmKernelName<float>(kFull1m1n1k, Kernsel::sgemmFullRepoTest, kBlockSize,
                                                                 64, 64, ZQBLAS_OP_N, transb, zeroBeta, false,
                                                                 ZQBLASLT_SPLITK_REDUCTION, false);
            // A missing name declines the shape here, where the other paths answer NOT_SUPPORTED
            // as taken.
            if (name.empty())
                return {};
            ZQBLASLT_LOG(2, "fp32 use full kernel with splitk and Kernel name: %s\n", name.c_str());
            return reduction_split_k(p, name, 64, 64);
        }
        return {};
    } else {
        // Pointer arrays: only the unsplit n = 7680 shapes.
        const zqblasOperation_t ta = real_op(transa), tb = real_op(transb);
        // The same condition as the unsplit case of even_plan, and the two must stay in step. The
        // batch count is not restricted, since it becomes the third grid dimension.
        if (!all_even(m, n, k) || n != 7680 || tb != ZQBLAS_OP_T || !(m < 32 || (m == 2048 && ta == ZQBLAS_OP_T)))
            return {};
        // kind keeps its default of no split, which sends run_even down its unsplit branch.
        EvenPlan plan;
        plan.runs = true;
        plan.tileN = 128;
        plan.tilesM = optimised::ceil_div(m, 32);
        plan.tilesN = kWideTiles;
        return run_even(p, plan, true, zeroBeta, ta, tb);
    }
}

// The template is defined in this source file, so other files can link only to these two forms:
// strided float arrays and arrays of float pointers.
template GemmKernelStatus DealWithFP32FullKernelOpt<false, float, const float, float>(
    zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, int, const float*, const float*, int, long long,
    long long, const float*, int, long long, long long, const float*, float*, int, long long, long long, int);
template GemmKernelStatus DealWithFP32FullKernelOpt<true, float, const float* const, float* const>(
    zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, int, const float*, const float* const*, int,
    long long, long long, const float* const*, int, long long, long long, const float*, float* const*, int,
    long long, long long, int);

}  // namespace zqblaslt
