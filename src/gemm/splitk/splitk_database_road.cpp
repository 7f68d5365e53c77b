// The dispatcher's split-k database step: a strided single product with zero
// offsets that the split-k database knows runs on the hit's kernel, split
// along k, when the handle's workspace can hold what the hit needs.
#include "common/type_catalog.h"
#include "context/handle.h"
#include "gemm/core/compute_type_mapping.h"
#include "gemm/core/roads.h"
#include "gemm/core/splitk_workspace.h"
#include "gemm/splitk/splitk_database.h"
#include "gemm/splitk/splitk_executor.h"

namespace zqblaslt {

template <class T>
GemmKernelStatus SplitkDatabaseRoad(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb,
                                    int m, int n, int k, const T* alpha, const T* A, long long offsetA, int lda,
                                    long long strideA, const T* B, long long offsetB, int ldb, long long strideB,
                                    const T* beta, T* C, long long offsetC, int ldc, long long strideC,
                                    bool betaIsZero)
{
    constexpr tovaDataType_t type = types::code_of<T>;
    KernelSplitkInfo info;
    KernelSplitkDBManage::search(info, transa, transb, m, n, k, type, type, kernsel_computetype<T>(handle->call_math_mode()),
                                 handle->call_math_mode(), false, betaIsZero);
    if (info.splitk_type == ZQBLASLT_SPLITK_NONE)
        return {};
    const auto splitk = static_cast<zqblasLtSplitkType>(info.splitk_type);
    if (!splitk_workspace_fits(*handle, splitk_database_workspace<T>(splitk, info.splitk_num, m, n, ldc)))
        return {};
    return {true, CalcWithSplitk<T, T, T>(handle, m, n, k, alpha, A, offsetA, lda, strideA, B, offsetB, ldb, strideB, beta,
                                    C, offsetC, ldc, strideC, info, -1)};
}

#define ZQ_SPLITK_DATABASE_ROAD(T)                                                                   \
    template GemmKernelStatus SplitkDatabaseRoad<T>(zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int,  \
                                                    int, int, const T*, const T*, long long, int, long long,      \
                                                    const T*, long long, int, long long, const T*, T*, long long, \
                                                    int, long long, bool);
ZQ_GEMM_FRONT_TYPES(ZQ_SPLITK_DATABASE_ROAD)
#undef ZQ_SPLITK_DATABASE_ROAD

}  // namespace zqblaslt
