// The sibling library's GEMV calls: four type characters pick one instance of
// the GEMV driver, which does all checking; its status is returned unchanged,
// and an exception escaping it becomes a status at this C boundary.
#include <cstdint>

#include "common/status.h"
#include "context/handle.h"
#include "gemv/gemv.h"
#include "gemv/gemv_instances.h"

namespace {

constexpr uint32_t word(char e, char s, char x, char y)
{
    return uint32_t(uint8_t(e)) << 24 | uint32_t(uint8_t(s)) << 16 | uint32_t(uint8_t(x)) << 8 | uint32_t(uint8_t(y));
}

constexpr uint32_t word(const char (&t)[5])
{
    return word(t[0], t[1], t[2], t[3]);
}

// The untyped arguments of both entries; Vector is the pointer to A, x or y
// (strided) or to the array of per-batch pointers (batched).
template <typename ConstVector, typename Vector>
struct GemvArgs {
    zqblasLtHandle_t handle;
    zqblasOperation_t trans;
    int m, n;
    const void* alpha;
    int64_t strideAlpha;
    ConstVector A;
    int64_t offsetA;
    int lda;
    int64_t strideA;
    ConstVector x;
    int64_t offsetx;
    int incx;
    int64_t stridex;
    const void* beta;
    int64_t strideBeta;
    Vector y;
    int64_t offsety;
    int incy;
    int64_t stridey;
    int batchCount;
};

using StridedArgs = GemvArgs<const void*, void*>;
using BatchedArgs = GemvArgs<const void* const*, void* const*>;

template <typename Te, typename Ts, typename Tx, typename Ty>
zqblasStatus_t forward(const StridedArgs& a)
{
    return zqblaslt::zqblaslt_gemv_template<Te, Ts, Tx, Ty>(
        a.handle, a.trans, a.m, a.n, static_cast<const Ts*>(a.alpha), a.strideAlpha, static_cast<const Tx*>(a.A),
        a.offsetA, a.lda, a.strideA, static_cast<const Tx*>(a.x), a.offsetx, a.incx, a.stridex,
        static_cast<const Ts*>(a.beta), a.strideBeta, static_cast<Ty*>(a.y), a.offsety, a.incy, a.stridey,
        a.batchCount);
}

template <typename Te, typename Ts, typename Tx, typename Ty>
zqblasStatus_t forward(const BatchedArgs& a)
{
    return zqblaslt::zqblaslt_gemv_template<Te, Ts, const Tx*, Ty* const>(
        a.handle, a.trans, a.m, a.n, static_cast<const Ts*>(a.alpha), a.strideAlpha,
        reinterpret_cast<const Tx* const*>(a.A), a.offsetA, a.lda, a.strideA, reinterpret_cast<const Tx* const*>(a.x),
        a.offsetx, a.incx, a.stridex, static_cast<const Ts*>(a.beta), a.strideBeta, reinterpret_cast<Ty* const*>(a.y),
        a.offsety, a.incy, a.stridey, a.batchCount);
}

template <typename Args>
zqblasStatus_t dispatch(const Args& a, char e, char s, char x, char y)
{
    switch (word(e, s, x, y)) {
#define ZQBLASLT_GEMV_CASE(code, Te, Ts, Tx, Ty) \
    case word(code): return forward<Te, Ts, Tx, Ty>(a);
    ZQ_GEMV_INSTANCES(ZQBLASLT_GEMV_CASE)
#undef ZQBLASLT_GEMV_CASE
    default: return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
}

}  // namespace

extern "C" {

ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_for_zqblas_gemv(zqblasLtHandle_t handle, zqblasOperation_t trans, int m,
                                                        int n, const void* alpha, int64_t strideAlpha, const void* A,
                                                        int64_t offsetA, int lda, int64_t strideA, const void* x,
                                                        int64_t offsetx, int incx, int64_t stridex, const void* beta,
                                                        int64_t strideBeta, void* y, int64_t offsety, int incy,
                                                        int64_t stridey, int batchCount, char executionType,
                                                        char scalarType, char matrixType, char yType)
{
    const StridedArgs args{handle, trans,   m,     n,       alpha,  strideAlpha, A,        offsetA, lda,     strideA,
                           x,      offsetx, incx,  stridex, beta,   strideBeta,  y,        offsety, incy,    stridey,
                           batchCount};
    return zqblaslt::guarded([&] {
        const zqblasLtCall call(handle);
        return dispatch(args, executionType, scalarType, matrixType, yType);
    });
}

ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_for_zqblas_gemv_batched(
    zqblasLtHandle_t handle, zqblasOperation_t trans, int m, int n, const void* alpha, int64_t strideAlpha,
    const void* const A[], int64_t offsetA, int lda, int64_t strideA, const void* const x[], int64_t offsetx,
    int incx, int64_t stridex, const void* beta, int64_t strideBeta, void* const y[], int64_t offsety, int incy,
    int64_t stridey, int batchCount, char executionType, char scalarType, char matrixType, char yType)
{
    const BatchedArgs args{handle, trans,   m,     n,       alpha,  strideAlpha, A,        offsetA, lda,     strideA,
                           x,      offsetx, incx,  stridex, beta,   strideBeta,  y,        offsety, incy,    stridey,
                           batchCount};
    return zqblaslt::guarded([&] {
        const zqblasLtCall call(handle);
        return dispatch(args, executionType, scalarType, matrixType, yType);
    });
}

}  // extern "C"
