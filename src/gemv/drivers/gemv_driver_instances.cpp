// The built GEMV drivers (ZQ_GEMV_INSTANCES): the driver template in both
// batch forms, and the service entries that the dispatcher calls.
#include "gemv/gemv_instances.h"
#include "gemv/drivers/gemv_driver.h"

namespace zqblaslt {

template <typename Te, typename Ts, typename Tx, typename Ty>
zqblasStatus_t gemv(zqblasLtContext* handle, zqblasOperation_t trans, int m, int n, const Ts* alpha,
                    long long strideAlpha, const Tx* A, long long offsetA, int lda, long long strideA, const Tx* x,
                    long long offsetx, int incx, long long stridex, const Ts* beta, long long strideBeta, Ty* y,
                    long long offsety, int incy, long long stridey, int batchCount)
{
    return zqblaslt_gemv_template<Te, Ts, Tx, Ty>(handle, trans, m, n, alpha, strideAlpha, A, offsetA, lda, strideA,
                                                  x, offsetx, incx, stridex, beta, strideBeta, y, offsety, incy,
                                                  stridey, batchCount);
}

template <typename Te, typename Ts, typename Tx, typename Ty>
zqblasStatus_t gemv_batched(zqblasLtContext* handle, zqblasOperation_t trans, int m, int n, const Ts* alpha,
                            long long strideAlpha, const Tx* const* A, long long offsetA, int lda, long long strideA,
                            const Tx* const* x, long long offsetx, int incx, long long stridex, const Ts* beta,
                            long long strideBeta, Ty* const* y, long long offsety, int incy, long long stridey,
                            int batchCount)
{
    return zqblaslt_gemv_template<Te, Ts, const Tx*, Ty* const>(handle, trans, m, n, alpha, strideAlpha, A, offsetA,
                                                                lda, strideA, x, offsetx, incx, stridex, beta,
                                                                strideBeta, y, offsety, incy, stridey, batchCount);
}

#define ZQBLASLT_GEMV_DRIVERS(code, Te, Ts, Tx, Ty)                                                                    \
    template zqblasStatus_t zqblaslt_gemv_template<Te, Ts, Tx, Ty>(                                                    \
        zqblasLtContext*, zqblasOperation_t, int, int, const Ts*, long long, const Tx*, long long, int, long long,     \
        const Tx*, long long, int, long long, const Ts*, long long, Ty*, long long, int, long long, int);              \
    template zqblasStatus_t zqblaslt_gemv_template<Te, Ts, const Tx*, Ty* const>(                                      \
        zqblasLtContext*, zqblasOperation_t, int, int, const Ts*, long long, const Tx* const*, long long, int,         \
        long long, const Tx* const*, long long, int, long long, const Ts*, long long, Ty* const*, long long, int,      \
        long long, int);                                                                                               \
    ZQ_GEMV_SERVICE_INSTANCES(code, Te, Ts, Tx, Ty)
ZQ_GEMV_INSTANCES(ZQBLASLT_GEMV_DRIVERS)
#undef ZQBLASLT_GEMV_DRIVERS

}  // namespace zqblaslt
