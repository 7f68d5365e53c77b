// Products through the GEMM template for the tests of the roads it dispatches
// to: operands in device memory (strided batches, or arrays of matrix
// pointers), the result compared with the reference in double, and the
// launches of the call read back from the launch trace.
#pragma once

#include <zq_gemm_record.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "gemm/front/gemm_template.h"
#include "gemm/gemm_test_support.h"
#include "gemm/selector/selector_test_support.h"

namespace roads_test {

using namespace gemm_test;
using selector_test::field;
using selector_test::names;
using selector_test::record_of;

constexpr zqblasOperation_t N = ZQBLAS_OP_N, T = ZQBLAS_OP_T, C = ZQBLAS_OP_C;

// expect_product of the reference, for long products: op(A) and op(B) are
// widened once into dense arrays (real types in double, complex ones in complex
// double) so that the inner loop runs over contiguous values.
template <class Tv>
void expect_long_product(const std::vector<Tv>& D, const Layout& dl, zqblasOperation_t opA, zqblasOperation_t opB,
                         int m, int n, int k, int batch, cd alpha, const std::vector<Tv>& A, const Layout& al,
                         const std::vector<Tv>& B, const Layout& bl, cd beta, const std::vector<Tv>& C,
                         const Layout& cl, double extraRelative)
{
    constexpr bool complex = std::is_same_v<Tv, float2> || std::is_same_v<Tv, double2>;
    // Stored exactly in the narrowest type that holds every element; summed in (complex) double.
    using S = std::conditional_t<complex, cd, std::conditional_t<std::is_same_v<Tv, double>, double, float>>;
    using V = std::conditional_t<complex, cd, double>;
    const auto value = [](cd x) {
        if constexpr (complex)
            return x;
        else
            return static_cast<S>(x.real());
    };
    const double u = unit_roundoff<Tv>() * (complex ? 2.0 : 1.0) + extraRelative;
    int failures = 0;
    std::vector<S> a(static_cast<size_t>(m) * k), b(static_cast<size_t>(k) * n);  // op(A) by rows, op(B) by columns
    for (int batchIndex = 0; batchIndex < batch; ++batchIndex) {
        for (int i = 0; i < m; ++i)
            for (int p = 0; p < k; ++p)
                a[static_cast<size_t>(i) * k + p] = value(op_element(A, al, opA, batchIndex, i, p));
        for (int j = 0; j < n; ++j)
            for (int p = 0; p < k; ++p)
                b[static_cast<size_t>(j) * k + p] = value(op_element(B, bl, opB, batchIndex, p, j));
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) {
                const S* x = &a[static_cast<size_t>(i) * k];
                const S* y = &b[static_cast<size_t>(j) * k];
                V sum{};
                double magnitude = 0;
                for (int p = 0; p < k; ++p) {
                    const V product = V(x[p]) * V(y[p]);
                    sum += product;
                    magnitude += std::abs(product);
                }
                cd want = alpha * cd(sum);
                magnitude *= std::abs(alpha);
                if (beta != cd(0)) {
                    const cd c = widen(C[cl.at(batchIndex, i, j)]);
                    want += beta * c;
                    magnitude += std::abs(beta * c);
                }
                const cd got = widen(D[dl.at(batchIndex, i, j)]);
                const double tolerance = (k + 2) * u * magnitude + 1e-300;
                if (!(std::abs(got - want) <= tolerance) && failures++ < 5)
                    ADD_FAILURE() << "member " << batchIndex << " (" << i << ", " << j << "): got " << got
                                  << ", want " << want << " +- " << tolerance;
            }
    }
    EXPECT_EQ(failures, 0);
}

// A handle with the library's own device memory as workspace (grown on demand).
inline Handle make_handle_with_memory()
{
    zqblasLtHandle_t h = nullptr;
    EXPECT_EQ(zqblasLtCreateWithMem(&h), ZQBLAS_STATUS_SUCCESS);
    return Handle(h);
}

// The start of every member of a strided batch, as pointers of type P.
template <class P, class Tv>
std::vector<P> member_pointers(Tv* base, long long stride, int batch)
{
    std::vector<P> out;
    for (int i = 0; i < batch; ++i)
        out.push_back(base + stride * i);
    return out;
}

// One product C = alpha * op(A) * op(B) + beta * C of `batch` members, each
// operand dense after a padded leading dimension, members back to back plus a gap.
template <class Tv>
struct Product {
    Product(zqblasOperation_t opA_, zqblasOperation_t opB_, int m_, int n_, int k_, int batch_ = 1,
            bool pointerArrays_ = false)
        : opA(opA_), opB(opB_), m(m_), n(n_), k(k_), batch(batch_), pointerArrays(pointerArrays_)
    {
    }

    zqblasOperation_t opA, opB;
    int m, n, k;
    int batch;
    bool pointerArrays;
    Tv alpha = from_double<Tv>(cd(1.5, 0.25));
    Tv beta = from_double<Tv>(cd(-0.5, 0.75));
    int pad = 1;
    unsigned seed = 7;
    std::vector<Tv> before, result;  // C before and after the call, every member

    Layout layout(int rows, int cols) const
    {
        const int ld = rows + pad;
        return {ld, static_cast<long long>(ld) * cols + 3, 0};
    }
    Layout al() const { return opA == N ? layout(m, k) : layout(k, m); }
    Layout bl() const { return opB == N ? layout(k, n) : layout(n, k); }
    Layout cl() const { return layout(m, n); }

    // Runs the GEMM template; the reference check allows `extraRelative` (tf32
    // rounding of the operands, for instance).
    zqblasStatus_t run(zqblasLtContext* handle, bool check = true, double extraRelative = 0.0)
    {
        const Layout a = al(), b = bl(), c = cl();
        const auto A = random_values<Tv>(a.stride * batch, seed), B = random_values<Tv>(b.stride * batch, seed + 1);
        const auto C0 = random_values<Tv>(c.stride * batch, seed + 2);
        before = C0;
        DeviceArray<Tv> dA(A), dB(B), dC(C0);
        zqblasStatus_t status;
        if (pointerArrays) {
            DeviceArray<const Tv*> ddA(member_pointers<const Tv*>(dA.get(), a.stride, batch));
            DeviceArray<const Tv*> ddB(member_pointers<const Tv*>(dB.get(), b.stride, batch));
            DeviceArray<Tv*> ddC(member_pointers<Tv*>(dC.get(), c.stride, batch));
            status = zqblaslt::zqblaslt_gemm_template<true, Tv, const Tv* const, Tv* const>(
                handle, opA, opB, m, n, k, &alpha, ddA.get(), 0, a.ld, 0, ddB.get(), 0, b.ld, 0, &beta, ddC.get(), 0,
                c.ld, 0, batch);
            result = dC.download();
        } else {
            status = zqblaslt::zqblaslt_gemm_template<false, Tv, const Tv, Tv>(
                handle, opA, opB, m, n, k, &alpha, dA.get(), 0, a.ld, a.stride, dB.get(), 0, b.ld, b.stride, &beta,
                dC.get(), 0, c.ld, c.stride, batch);
            result = dC.download();
        }
        if (check && status == ZQBLAS_STATUS_SUCCESS)
            expect_long_product(result, c, opA, opB, m, n, k, batch, widen(alpha), A, a, B, b, widen(beta), C0, c,
                                extraRelative);
        return status;
    }
};

// A value of the packed record of a launch at a byte offset.
template <class V>
V field(const zqtest::LaunchRecord& r, size_t offset)
{
    V v{};
    EXPECT_LE(offset + sizeof(V), r.args.size()) << r.name;
    if (offset + sizeof(V) <= r.args.size())
        std::memcpy(&v, r.args.data() + offset, sizeof(V));
    return v;
}

// The module launches of a trace (the beta and reduction kernels are built-in).
inline std::vector<zqtest::LaunchRecord> module_launches(const std::vector<zqtest::LaunchRecord>& records)
{
    std::vector<zqtest::LaunchRecord> out;
    for (const auto& r : records)
        if (r.module)
            out.push_back(r);
    return out;
}

inline void expect_dims(const dim3& g, unsigned x, unsigned y, unsigned z)
{
    EXPECT_EQ(g.x, x);
    EXPECT_EQ(g.y, y);
    EXPECT_EQ(g.z, z);
}

inline void expect_grid(const zqtest::LaunchRecord& r, unsigned x, unsigned y, unsigned z)
{
    SCOPED_TRACE(r.name);
    expect_dims(r.grid, x, y, z);
}

}  // namespace roads_test
