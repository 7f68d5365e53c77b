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
GemmKernelStatus SplitkDatabaseRoad(const GemmRequest<false, T, T, T>& r)
{
    constexpr tovaDataType_t type = types::code_of<T>;
    zqblasLtContext* const handle = r.handle;
    KernelSplitkInfo info;
    KernelSplitkDBManage::search(info, r.transa, r.transb, r.m, r.n, r.k, type, type,
                                 kernsel_computetype<T>(handle->call_math_mode()), handle->call_math_mode(), false,
                                 r.betaIsZero);
    if (info.splitk_type == ZQBLASLT_SPLITK_NONE)
        return {};
    const auto splitk = static_cast<zqblasLtSplitkType>(info.splitk_type);
    if (!splitk_workspace_fits(*handle, splitk_database_workspace<T>(splitk, info.splitk_num, r.m, r.n, r.D.ld)))
        return {};
    return {true, CalcWithSplitk<T, T, T>(handle, r.m, r.n, r.k, r.alpha, r.A.data, r.A.offset, r.A.ld, r.A.stride,
                                          r.B.data, r.B.offset, r.B.ld, r.B.stride, r.beta, r.D.data, r.D.offset,
                                          r.D.ld, r.D.stride, info, -1)};
}

#define ZQ_SPLITK_DATABASE_ROAD(T) \
    template GemmKernelStatus SplitkDatabaseRoad<T>(const GemmRequest<false, T, T, T>&);
ZQ_GEMM_FRONT_TYPES(ZQ_SPLITK_DATABASE_ROAD)
#undef ZQ_SPLITK_DATABASE_ROAD

}  // namespace zqblaslt
