// Grouped requests for the tests: per-group parameters, one device matrix per
// product with random values, the device pointer arrays, and the check of
// every product against a double reference.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "gemm/gemm_test_support.h"

namespace grouped_test {

using namespace gemm_test;

// Types of a row: A and B, C, scalars.
template <class TAB, class TC, class TS>
struct Row3 {
    using AB = TAB;
    using C = TC;
    using S = TS;
};

// One group as a test writes it. The scalars are double whatever the request's types are, and
// `Request` converts them. The matrix shapes follow from m, n, k and the operations, so a test
// gives a leading dimension only when it wants padding.
struct Group {
    zqblasOperation_t ta = ZQBLAS_OP_N;
    zqblasOperation_t tb = ZQBLAS_OP_N;
    int m = 0, n = 0, k = 0;
    int lda = 0, ldb = 0, ldc = 0;  // 0: the smallest valid value
    int size = 1;
    double alpha = 1.0, beta = 0.0;
};

// The shape of A as stored, before its operation is applied. OP_T and OP_C both swap it: m 33 and
// k 9 under OP_T give a 9 x 33 matrix, whose smallest lda is 9.
inline int rowsA(const Group& g) { return g.ta == ZQBLAS_OP_N ? g.m : g.k; }
inline int colsA(const Group& g) { return g.ta == ZQBLAS_OP_N ? g.k : g.m; }
// The same for B, where op(B) is k x n: with OP_T and n 3, k 7 it is stored as 3 x 7, and the
// smallest ldb is 3.
inline int rowsB(const Group& g) { return g.tb == ZQBLAS_OP_N ? g.k : g.n; }
inline int colsB(const Group& g) { return g.tb == ZQBLAS_OP_N ? g.n : g.k; }

// The arrays of a request, as the entries take them, with device matrices.
template <class TAB, class TC, class TS>
struct Request {
    // The constructor fills in the leading dimensions here too, so the check reads the layout the
    // matrices were allocated with. A test that edits the arrays below leaves this copy as it was.
    std::vector<Group> groups;
    // These arrays are parallel, with one entry per group. They are public so that a test can
    // spoil a single value after construction.
    std::vector<zqblasOperation_t> transA, transB;
    std::vector<int> m, n, k, lda, ldb, ldc, groupSize;
    std::vector<TS> alpha, beta;
    // One entry per product and not per group, in the order of the groups. Each matrix's `host`
    // keeps the values from before the call, which serve as the reference.
    std::vector<std::unique_ptr<DeviceArray<TAB>>> As, Bs;
    std::vector<std::unique_ptr<DeviceArray<TC>>> Cs;
    std::vector<TC> Cbefore;  // flattened, for the reference
    std::unique_ptr<DeviceArray<const void*>> Aptr, Bptr;
    std::unique_ptr<DeviceArray<void*>> Cptr;

    // The seed advances with every matrix, so no two are filled from the same seed and a swapped
    // pointer shows up in the results, while each run repeats the same values.
    explicit Request(std::vector<Group> gs, unsigned seed = 1) : groups(std::move(gs))
    {
        std::vector<const void*> a, b;
        std::vector<void*> c;
        // Taken by reference so that the leading dimensions worked out here are stored in `groups`
        // for `expectComputed`.
        for (Group& g : groups) {
            // A matrix with no rows still gets leading dimension 1, the smallest valid value. A
            // nonzero value is taken as given and also sets the size of the allocation.
            g.lda = g.lda ? g.lda : std::max(1, rowsA(g));
            g.ldb = g.ldb ? g.ldb : std::max(1, rowsB(g));
            g.ldc = g.ldc ? g.ldc : std::max(1, g.m);
            transA.push_back(g.ta);
            transB.push_back(g.tb);
            m.push_back(g.m), n.push_back(g.n), k.push_back(g.k);
            lda.push_back(g.lda), ldb.push_back(g.ldb), ldc.push_back(g.ldc);
            groupSize.push_back(g.size);
            alpha.push_back(from_double<TS>(g.alpha));
            beta.push_back(from_double<TS>(g.beta));
            for (int p = 0; p < g.size; ++p) {
                // At least one column is allocated, so a group with m or k 0 still has a real
                // device matrix behind its pointer. A group of size 0 adds no matrix and no
                // pointer entry.
                As.push_back(std::make_unique<DeviceArray<TAB>>(
                    random_values<TAB>(size_t(g.lda) * std::max(1, colsA(g)), seed++)));
                Bs.push_back(std::make_unique<DeviceArray<TAB>>(
                    random_values<TAB>(size_t(g.ldb) * std::max(1, colsB(g)), seed++)));
                Cs.push_back(std::make_unique<DeviceArray<TC>>(
                    random_values<TC>(size_t(g.ldc) * std::max(1, g.n), seed++)));
                a.push_back(As.back()->get());
                b.push_back(Bs.back()->get());
                c.push_back(Cs.back()->get());
            }
        }
        // Never empty, so that a request of no products still has arrays.
        a.push_back(nullptr), b.push_back(nullptr), c.push_back(nullptr);
        Aptr = std::make_unique<DeviceArray<const void*>>(a);
        Bptr = std::make_unique<DeviceArray<const void*>>(b);
        Cptr = std::make_unique<DeviceArray<void*>>(c);
    }
    int count() const { return int(groups.size()); }

    zqblasStatus_t ex(zqblasLtHandle_t h, tovaDataType_t Atype, tovaDataType_t Ctype, zqblasComputeType_t compute)
    {
        // `Atype` is passed for both A and B, so requests where the two differ have to call the
        // entry themselves.
        return zqblasLtGemmGroupedBatchedEx(h, transA.data(), transB.data(), m.data(), n.data(), k.data(),
                                            alpha.data(), Aptr->get(), Atype, lda.data(), Bptr->get(), Atype,
                                            ldb.data(), beta.data(), Cptr->get(), Ctype, ldc.data(), count(),
                                            groupSize.data(), compute);
    }

    // zqblasLtSgemmGroupedBatched or zqblasLtDgemmGroupedBatched (float or double requests).
    zqblasStatus_t typed(zqblasLtHandle_t h, int groupCount)
    {
        using T = TAB;
        // Writes the long argument list once for both entries. The casts change only the type of
        // the pointers, from the untyped arrays on the device to the typed ones these entries
        // take.
        const auto args = [&](auto entry) {
            return entry(h, transA.data(), transB.data(), m.data(), n.data(), k.data(), alpha.data(),
                         reinterpret_cast<const T* const*>(Aptr->get()), lda.data(),
                         reinterpret_cast<const T* const*>(Bptr->get()), ldb.data(), beta.data(),
                         reinterpret_cast<T* const*>(Cptr->get()), ldc.data(), groupCount, groupSize.data());
        };
        // The branch not taken is discarded at compile time, because its argument types would not
        // match the entry. Any type but float goes to the double entry; requests of other types
        // still compile as long as they never call this method.
        if constexpr (std::is_same_v<T, float>)
            return args(zqblasLtSgemmGroupedBatched);
        else
            return args(zqblasLtDgemmGroupedBatched);
    }

    // `scalars` replaces the host alpha and beta arrays (device copies of them).
    zqblasStatus_t sibling(zqblasLtHandle_t h, zqblasComputeType_t compute, const char* chars,
                           std::pair<const TS*, const TS*> scalars = {})
    {
        // Each of the two is replaced independently, and the default pair holds nulls, which
        // selects the host arrays. `chars` must hold at least three characters.
        const TS* a = scalars.first ? scalars.first : alpha.data();
        const TS* b = scalars.second ? scalars.second : beta.data();
        return zqblaslt_for_zqblas_gemm_grouped_batched(h, transA.data(), transB.data(), m.data(), n.data(),
                                                        k.data(), a, Aptr->get(), lda.data(),
                                                        Bptr->get(), ldb.data(), b, Cptr->get(),
                                                        ldc.data(), count(), groupSize.data(), compute, chars[0],
                                                        chars[1], chars[2]);
    }

    // Every product of every group against alpha op(A) op(B) + beta C in
    // double: |got - want| <= (k + 2) sum (|alpha| sum |a b| + |beta c|) +
    // out |want| + half the spacing of C's subnormals.
    void expectComputed(ProductRounding rounding)
    {
        // Half's smallest subnormal is 2^-24 and bfloat16's is 2^-133; rounding to the nearest is
        // off by at most half of that. Near zero this absolute error exceeds what the relative
        // terms allow.
        const double subnormal = std::is_same_v<TC, __half> ? 0x1p-25 : std::is_same_v<TC, __tova_bfloat16> ? 0x1p-134 : 0.0;
        // Counts products across all groups, in the order the constructor added them, and so
        // matches the device pointer entries.
        size_t p = 0;
        for (size_t gi = 0; gi < groups.size(); ++gi) {
            const Group& g = groups[gi];
            // Read from the converted arrays and not from the group's doubles, so that a scalar
            // the type cannot hold exactly is used as the call saw it.
            const double a = widen(alpha[gi]).real(), b = widen(beta[gi]).real();
            for (int s = 0; s < g.size; ++s, ++p) {
                const std::vector<TC> D = Cs[p]->download();
                int failures = 0;
                for (int j = 0; j < g.n; ++j)
                    for (int i = 0; i < g.m; ++i) {
                        // `magnitude` adds absolute values, so the tolerance stays meaningful when
                        // the terms of the sum cancel and the result itself is close to zero.
                        double sum = 0, magnitude = 0;
                        for (int q = 0; q < g.k; ++q) {
                            const double x = op_element(As[p]->host, Layout{g.lda}, g.ta, 0, i, q).real();
                            const double y = op_element(Bs[p]->host, Layout{g.ldb}, g.tb, 0, q, j).real();
                            sum += x * y;
                            magnitude += std::abs(x * y);
                        }
                        double want = a * sum;
                        magnitude *= std::abs(a);
                        // With beta 0 the old C takes no part, as BLAS defines it, so neither the
                        // expected value nor the tolerance may depend on it.
                        if (b != 0) {
                            const double c = widen(Cs[p]->host[i + size_t(j) * g.ldc]).real();
                            want += b * c;
                            magnitude += std::abs(b * c);
                        }
                        const double got = widen(D[i + size_t(j) * g.ldc]).real();
                        // With k 3 the first term allows 5 roundings of the summed magnitude. The
                        // 1e-300 keeps the tolerance above zero when all the terms vanish.
                        const double tolerance =
                            (g.k + 2) * rounding.sum * magnitude + rounding.out * std::abs(want) + subnormal + 1e-300;
                        // The comparison is negated so that a NaN result counts as a failure; `>
                        // tolerance` would let it pass. At most five elements are reported per
                        // product.
                        if (!(std::abs(got - want) <= tolerance) && failures++ < 5)
                            ADD_FAILURE() << "group " << gi << " product " << p << " (" << i << ", " << j
                                          << "): got " << got << ", want " << want << " +- " << tolerance;
                    }
            }
        }
    }

    // Whether every C still holds its values.
    bool untouched() const
    {
        for (const auto& c : Cs) {
            const std::vector<TC> now = c->download();
            // Compares bytes over the whole allocation, so a write into the padding between m and
            // ldc is noticed too, and a NaN counts as equal to itself.
            if (std::memcmp(now.data(), c->host.data(), now.size() * sizeof(TC)) != 0)
                return false;
        }
        return true;
    }
};

template <class TAB, class TC>
ProductRounding rounding()
{
    // When float or double is used throughout, storing the result adds no further rounding, hence
    // the 0 for `out`. Half in and half out goes to the mixed case, because its sums may be formed
    // in a wider type and rounded on storing.
    if constexpr (std::is_same_v<TAB, TC> && (std::is_same_v<TAB, float> || std::is_same_v<TAB, double>))
        return {unit_roundoff<TAB>(), 0.0};
    else
        return mixed_rounding<TAB, TC>();
}

}  // namespace grouped_test
