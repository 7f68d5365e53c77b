/*
 * Turns the caller's parallel per-group arrays into a list of GemmProblem, one per group, each
 * pointing at its own stretch of the matrix pointer arrays. Both public readers share read: the
 * checked one stops at the first invalid argument, the unchecked one leaves validity to its
 * caller. Groups hold addresses into the caller's arrays, which must outlive the request.
 */
#include "grouped/grouped_request.h"

#include <algorithm>
#include <cstdint>

namespace zqblas {
namespace {

// The unsigned cast folds negative values into the same test: -1 becomes a huge number and fails.
bool validOp(zqblasOperation_t op) { return static_cast<unsigned>(op) <= 2u; }

// The tests of one group in their fixed order.
bool validGroup(zqblasOperation_t ta, zqblasOperation_t tb, int m, int n, int k, int lda, int ldb, int ldc, int size)
{
    if (m < 0 || n < 0 || k < 0 || size < 0)
        return false;
    if (!validOp(ta) || !validOp(tb))
        return false;
    // Rows of A as stored: transposed with m=4 and k=7 it has 7 rows, so lda must be at least 7. A
    // zero dimension still asks for a leading dimension of 1.
    const int rowsA = ta == ZQBLAS_OP_N ? m : k;
    const int rowsB = tb == ZQBLAS_OP_N ? k : n;
    return lda >= std::max(1, rowsA) && ldb >= std::max(1, rowsB) && ldc >= std::max(1, m);
}

template <class P>
P* at(P* base, int64_t entry)
{
    return base == nullptr ? nullptr : base + entry;
}

// Steps in bytes because the scalar type is known here by its size alone: with 4-byte scalars,
// group 3 lies at offset 12.
const void* scalarAt(const void* values, size_t bytes, int group)
{
    return values == nullptr ? nullptr : static_cast<const std::byte*>(values) + bytes * size_t(group);
}

}  // namespace

zqblasStatus_t GroupedRequest::read_checked(const GroupedArguments& given, GroupedTypes types, GroupedRequest& out)
{
    return read(given, types, true, out);
}

GroupedRequest GroupedRequest::read_unchecked(const GroupedArguments& given, GroupedTypes types)
{
    GroupedRequest r;
    read(given, types, false, r);
    return r;
}

zqblasStatus_t GroupedRequest::read(const GroupedArguments& a, GroupedTypes types, bool checked, GroupedRequest& out)
{
    // Filled before any check, so after a failure out holds the arguments and possibly the groups
    // read so far; use it on success alone.
    out.given_ = a;
    out.groups_.clear();
    if (checked && (a.transA == nullptr || a.transB == nullptr || a.m == nullptr || a.n == nullptr ||
                    a.k == nullptr || a.alpha == nullptr || a.lda == nullptr || a.ldb == nullptr ||
                    a.beta == nullptr || a.ldc == nullptr || a.groupSize == nullptr || a.groupCount < 0 ||
                    a.A == nullptr || a.B == nullptr || a.C == nullptr))
        return ZQBLAS_STATUS_INVALID_VALUE;
    // The clamp keeps a negative count, possible on the unchecked road, from becoming a huge
    // size_t.
    out.groups_.reserve(size_t(std::max(a.groupCount, 0)));
    int64_t first = 0;  // the group's first pointer entry
    for (int i = 0; i < a.groupCount; ++i) {
        if (checked) {
            if (!validGroup(a.transA[i], a.transB[i], a.m[i], a.n[i], a.k[i], a.lda[i], a.ldb[i], a.ldc[i],
                            a.groupSize[i]))
                return ZQBLAS_STATUS_INVALID_VALUE;
            // The pointer arrays are walked with a 32-bit offset.
            if (first + a.groupSize[i] > INT32_MAX)
                return ZQBLAS_STATUS_INVALID_VALUE;
        }
        zqblaslt::GemmProblem g;
        g.opA = a.transA[i], g.opB = a.transB[i];
        g.m = a.m[i], g.n = a.n[i], g.k = a.k[i];
        g.alpha = scalarAt(a.alpha, types.scalarBytes, i);
        g.beta = scalarAt(a.beta, types.scalarBytes, i);
        g.A = {.data = at(a.A, first), .type = types.ab, .ld = a.lda[i]};
        g.B = {.data = at(a.B, first), .type = types.ab, .ld = a.ldb[i]};
        g.C = {.data = at(a.C, first), .type = types.c, .ld = a.ldc[i]};
        g.D = g.C;
        g.batchCount = a.groupSize[i];
        g.compute = a.computeType;
        g.pointerArrays = true;
        out.groups_.push_back(g);
        // Group sizes 3, 2, 4 give first entries 0, 3 and 5; a group of size 0 leaves the offset
        // unchanged.
        first += a.groupSize[i];
    }
    return ZQBLAS_STATUS_SUCCESS;
}

}  // namespace zqblas
