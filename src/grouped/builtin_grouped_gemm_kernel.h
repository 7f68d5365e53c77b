// The built-in grouped GEMM: its kernel and launcher templates, instantiated
// by builtin_grouped_gemm_instance.inc.
//
// Each tile's products are summed as the GPU kernel sums them, so that results
// do not depend on the machine:
// - fast path (vector-aligned sizes and leading dimensions): K is consumed in
//   slabs of 128; each of the four warps sums its own quarter of every slab in
//   16-deep multiply-accumulate steps (one rounding per product, ascending k);
//   the partial tiles are combined as (S0 + S2) + (S1 + S3). Under (N, T) warp
//   w owns k 4w .. 4w + 3 of every 16; under the other pairs k 16w .. 16w + 15
//   and 64 + 16w .. 79 + 16w of every slab. Result = alpha * sum (+ beta * c).
// - generic path: one float sum per element in ascending k, acc = acc + a * b.
// Neither path fuses a multiply with an add outside the multiply-accumulate
// steps: the epilogue and the generic sum round every operation.
// How a GPU stages the slabs in shared memory is its own mechanics; here the
// warps read the operands directly.
#pragma once

#include <zq_device.h>
#include <zq_launch.h>
#include <zq_runtime.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "common/status.h"
#include "context/handle.h"
#include "grouped/builtin_grouped_gemm.h"
#include "grouped/grouped_request.h"

namespace zqblas::gemmGrouped {
namespace builtin {

inline float widen(float v) { return v; }
inline float widen(__half v) { return zq::half_to_float(v); }
inline float widen(__tova_bfloat16 v) { return zq::bf16_to_float(v); }

template <class TC>
TC narrow(float v)
{
    if constexpr (std::is_same_v<TC, __half>)
        return zq::float_to_half(v);
    else if constexpr (std::is_same_v<TC, __tova_bfloat16>)
        return zq::float_to_bf16(v);
    else
        return v;
}

inline bool betaIsZero(float beta) { return beta == 0.0f; }
inline bool betaIsZero(__half beta) { return (beta.bits & 0x7FFFu) == 0; }

template <class T>
T readAt(const std::byte* base, size_t offset)
{
    T v;
    std::memcpy(&v, base + offset, sizeof v);
    return v;
}

// Whether the operands meet the fast path's vector alignments.
inline bool fastPath(int ta, int tb, int m, int n, int k, int lda, int ldb, int ldc)
{
    const bool common = ldc % 4 == 0;
    if (ta == ZQBLAS_OP_N && tb == ZQBLAS_OP_N)
        return common && m % 8 == 0 && k % 4 == 0 && lda % 8 == 0 && ldb % 4 == 0;
    if (ta == ZQBLAS_OP_N && tb == ZQBLAS_OP_T)
        return common && m % 8 == 0 && n % 8 == 0 && lda % 8 == 0 && ldb % 8 == 0;
    if (ta == ZQBLAS_OP_T && tb == ZQBLAS_OP_N)
        return common && m % 4 == 0 && k % 8 == 0 && lda % 8 == 0 && ldb % 8 == 0;
    if (ta == ZQBLAS_OP_T && tb == ZQBLAS_OP_T)
        return common && m % 4 == 0 && n % 8 == 0 && k % 4 == 0 && lda % 4 == 0 && ldb % 8 == 0;
    return false;
}

// The k values warp w sums, in its order.
inline void warpKs(bool ntSplit, int w, int k, std::vector<int>& ks)
{
    ks.clear();
    for (int slab = 0; slab < k; slab += 128) {
        if (ntSplit) {
            for (int block = 0; block < 128; block += 16)
                for (int q = 0; q < 4; ++q) ks.push_back(slab + block + 4 * w + q);
        } else {
            for (int q = 0; q < 16; ++q) ks.push_back(slab + 16 * w + q);
            for (int q = 0; q < 16; ++q) ks.push_back(slab + 64 + 16 * w + q);
        }
    }
    // k values beyond k add nothing.
    ks.erase(std::remove_if(ks.begin(), ks.end(), [k](int x) { return x >= k; }), ks.end());
}

}  // namespace builtin

template <class TAB, class TC, class TCompute>
void gemmGroupedBatchedExKernel(zq::Block& blk, const void* const* Aarray, const void* const* Barray,
                                void* const* Carray, int groupNum, int64_t globalGemmNum, int64_t globalTileNum,
                                const void* workspaceDevice)
{
    using namespace builtin;
    const auto* ws = static_cast<const std::byte*>(workspaceDevice);
    const size_t problems = size_t(groupNum) * sizeof(GroupParam<TCompute>);
    const size_t tiles = problems + size_t(globalGemmNum) * sizeof(GemmParam);
    std::vector<int> ks;
    std::vector<float> partial(4 * kTile * kTile), aCol(kTile), bRow(kTile);

    for (int64_t x = blk.blockIdx.x; x < globalTileNum; x += blk.gridDim.x) {
        const int p = readAt<TileParam>(ws, tiles + size_t(x) * sizeof(TileParam)).problem;
        const GemmParam pp = readAt<GemmParam>(ws, problems + size_t(p) * sizeof(GemmParam));
        const auto g = readAt<GroupParam<TCompute>>(ws, size_t(pp.group) * sizeof(GroupParam<TCompute>));
        const TAB* A = static_cast<const TAB*>(Aarray[p]);
        const TAB* B = static_cast<const TAB*>(Barray[p]);
        TC* C = static_cast<TC*>(Carray[p]);

        const bool bothT = g.transA != ZQBLAS_OP_N && g.transB != ZQBLAS_OP_N;
        const int rowsT = bothT ? g.n : g.m;
        // Within one product both tile coordinates fit an int.
        const int64_t P = (int64_t(rowsT) + kTile - 1) / kTile;
        const int64_t L = x - pp.firstTile;
        const int ti = int(L % P), tj = int(L / P);
        const int row0 = bothT ? kTile * tj : kTile * ti;
        const int col0 = bothT ? kTile * ti : kTile * tj;
        const int rows = std::min(kTile, g.m - row0), cols = std::min(kTile, g.n - col0);

        const bool zeroBeta = betaIsZero(g.beta);  // C is then never read
        const float alpha = widen(g.alpha), beta = widen(g.beta);
        const auto opA = [&](int r, int kk) {
            return widen(g.transA == ZQBLAS_OP_N ? A[r + size_t(kk) * g.lda] : A[kk + size_t(r) * g.lda]);
        };
        const auto opB = [&](int kk, int c) {
            return widen(g.transB == ZQBLAS_OP_N ? B[kk + size_t(c) * g.ldb] : B[c + size_t(kk) * g.ldb]);
        };

        if (fastPath(g.transA, g.transB, g.m, g.n, g.k, g.lda, g.ldb, g.ldc)) {
            const bool ntSplit = g.transA == ZQBLAS_OP_N && g.transB == ZQBLAS_OP_T;
            std::fill(partial.begin(), partial.end(), 0.0f);
            for (int w = 0; w < 4; ++w) {
                float* S = partial.data() + size_t(w) * kTile * kTile;
                warpKs(ntSplit, w, g.k, ks);
                for (int kk : ks) {
                    for (int r = 0; r < rows; ++r) aCol[r] = opA(row0 + r, kk);
                    for (int c = 0; c < cols; ++c) bRow[c] = opB(kk, col0 + c);
                    // One multiply-accumulate step: the exact product added and
                    // rounded once.
                    for (int c = 0; c < cols; ++c)
                        for (int r = 0; r < rows; ++r)
                            S[c * kTile + r] = float(double(S[c * kTile + r]) + double(aCol[r]) * double(bRow[c]));
                }
            }
            const float* S0 = partial.data();
            const float* S1 = S0 + kTile * kTile;
            const float* S2 = S1 + kTile * kTile;
            const float* S3 = S2 + kTile * kTile;
            for (int c = 0; c < cols; ++c)
                for (int r = 0; r < rows; ++r) {
                    const int e = c * kTile + r;
                    const float sum = (S0[e] + S2[e]) + (S1[e] + S3[e]);
                    TC& out = C[(row0 + r) + size_t(col0 + c) * g.ldc];
                    const float scaled = alpha * sum;
                    out = narrow<TC>(zeroBeta ? scaled : scaled + beta * widen(out));
                }
        } else {
            for (int c = 0; c < cols; ++c)
                for (int r = 0; r < rows; ++r) {
                    float acc = 0.0f;
                    for (int kk = 0; kk < g.k; ++kk) {
                        const float prod = opA(row0 + r, kk) * opB(kk, col0 + c);
                        acc = acc + prod;
                    }
                    TC& out = C[(row0 + r) + size_t(col0 + c) * g.ldc];
                    const float scaled = alpha * acc;
                    // A zero beta stores alpha * acc + 0, so a negative zero becomes +0.
                    out = narrow<TC>(zeroBeta ? scaled + 0.0f : scaled + beta * widen(out));
                }
        }
    }
}

}  // namespace zqblas::gemmGrouped

namespace zqblas {

template <class TAB, class TC, class TCompute>
zqblasStatus_t run_builtin_grouped(zqblasLtContext* handle, const GroupedRequest& request)
{
    constexpr int kTile = gemmGrouped::kTile;
    const GroupedArguments& given = request.given();
    const std::span<const zqblaslt::GemmProblem> groups = request.groups();
    // The tile count of one product: ceil(rows / 64) * ceil(cols / 64).
    const auto tilesOf = [&](const zqblaslt::GemmProblem& g) {
        return ((g.m + kTile - 1) / kTile) * ((g.n + kTile - 1) / kTile);
    };
    int64_t G = 0, T = 0;
    for (const zqblaslt::GemmProblem& g : groups) {
        G += g.batchCount;
        T += tilesOf(g) * g.batchCount;
    }
    // Problem numbers are 32-bit in the records, as the pointer arrays' offsets are.
    if (G > INT32_MAX)
        return ZQBLAS_STATUS_INVALID_VALUE;
    using namespace gemmGrouped;
    using Group = GroupParam<TCompute>;
    const size_t bytes = groups.size() * sizeof(Group) + size_t(G) * sizeof(GemmParam) + size_t(T) * sizeof(TileParam);
    std::vector<std::byte> host(bytes);
    std::byte* groupsAt = host.data();
    std::byte* problemsAt = groupsAt + groups.size() * sizeof(Group);
    std::byte* tilesAt = problemsAt + size_t(G) * sizeof(GemmParam);
    int32_t problem = 0;
    int64_t nextTile = 0;
    for (int32_t i = 0; i < int32_t(groups.size()); ++i) {
        const zqblaslt::GemmProblem& g = groups[size_t(i)];
        const Group rec{int32_t(g.opA), int32_t(g.opB), int32_t(g.m),    int32_t(g.n),
                        int32_t(g.k),   int32_t(g.A.ld), int32_t(g.B.ld), int32_t(g.C.ld),
                        *static_cast<const TCompute*>(g.alpha), *static_cast<const TCompute*>(g.beta)};
        std::memcpy(groupsAt + size_t(i) * sizeof(Group), &rec, sizeof rec);
        for (int64_t s = 0; s < g.batchCount; ++s, ++problem) {
            const GemmParam pp{i, problem, nextTile};
            std::memcpy(problemsAt + size_t(problem) * sizeof(GemmParam), &pp, sizeof pp);
            const int64_t t = tilesOf(g);
            for (int64_t q = 0; q < t; ++q, ++nextTile) {
                const TileParam tp{problem};
                std::memcpy(tilesAt + size_t(nextTile) * sizeof(TileParam), &tp, sizeof tp);
            }
        }
    }

    zqblasLtContext::_device_malloc lease(handle, bytes);
    if (!lease.success)
        return ZQBLAS_STATUS_ALLOC_FAILED;
    void* device = lease.pointers[0];
    // A refused copy or launch computed nothing, and says so.
    if (bytes > 0) {
        const zqError_t copied = zqMemcpyAsync(device, host.data(), bytes, zqMemcpyHostToDevice, handle->call_stream());
        if (copied != zqSuccess)
            return get_zqblas_status_for_zq_status(copied);
    }
    const int launched = zq::launch<gemmGrouped::gemmGroupedBatchedExKernel<TAB, TC, TCompute>>(
        dim3(kGroupedBlocks), dim3(kGroupedThreads), 0, handle->call_stream(), given.A, given.B, given.C,
        given.groupCount, G, T, static_cast<const void*>(device));
    return get_zqblas_status_for_zq_status(static_cast<_zqError_t>(launched));
}

template <class TAB, class TC, class TCompute>
zqblasStatus_t b16GemmGroupedBatched(zqblasLtContext* handle, const zqblasOperation_t* transA,
                                     const zqblasOperation_t* transB, const int* m, const int* n, const int* k,
                                     const void* alpha, const void* const* A, const int* lda, const void* const* B,
                                     const int* ldb, const void* beta, void* const* C, const int* ldc, int groupCount,
                                     const int* groupSize, zqblasComputeType_t computeType)
{
    return run_builtin_grouped<TAB, TC, TCompute>(
        handle, GroupedRequest::read_unchecked({transA, transB, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc,
                                                groupCount, groupSize, computeType},
                                               grouped_types_of<TAB, TC, TCompute>()));
}

}  // namespace zqblas
