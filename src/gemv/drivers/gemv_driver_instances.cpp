// The built GEMV drivers (ZQ_GEMV_INSTANCES): the driver template in both
// batch forms, the strided one and the one over arrays of pointers.
#include "gemv/gemv_instances.h"
#include "gemv/drivers/gemv_driver.h"

namespace zqblaslt {

#define ZQBLASLT_GEMV_DRIVERS(code, Te, Ts, Tx, Ty)                                                                    \
    template zqblasStatus_t zqblaslt_gemv_template<Te, Ts, Tx, Ty>(                                                    \
        zqblasLtContext*, zqblasOperation_t, int, int, const Ts*, long long, const Tx*, long long, int, long long,     \
        const Tx*, long long, int, long long, const Ts*, long long, Ty*, long long, int, long long, int);              \
    template zqblasStatus_t zqblaslt_gemv_template<Te, Ts, const Tx*, Ty* const>(                                      \
        zqblasLtContext*, zqblasOperation_t, int, int, const Ts*, long long, const Tx* const*, long long, int,         \
        long long, const Tx* const*, long long, int, long long, const Ts*, long long, Ty* const*, long long, int,      \
        long long, int);
ZQ_GEMV_INSTANCES(ZQBLASLT_GEMV_DRIVERS)
#undef ZQBLASLT_GEMV_DRIVERS

}  // namespace zqblaslt
