/*
 * Launches full kernels from a prepared record, and runs products whose k is cut into slices that
 * are summed afterwards. In the sliced case each slice writes its own partial result to a device
 * buffer borrowed from the handle, and a reduction then combines the partials with C. Both steps
 * use the handle's call stream, slices first, and a failed allocation or launch returns before the
 * reduction touches C.
 */
#include "gemm/optimised/full_kernel_launch.h"

#include <cstdint>
#include <utility>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "gemm/core/beta_scaling.h"

namespace zqblaslt::optimised {

template <class T>
zqblasStatus_t launch_full_kernel(zqblasLtContext* handle, zqFunction_t kernel, const dim3& grid,
                                  const zqrec::GemmRecordHead& record, T alpha, T beta)
{
    return launch_record<T>(kernel, grid, kBlockSize, handle->call_stream(), RecordForm::Plain, record, 0, 0, alpha, beta);
}

template zqblasStatus_t launch_full_kernel<float>(zqblasLtContext*, zqFunction_t, const dim3&,
                                                  const zqrec::GemmRecordHead&, float, float);
template zqblasStatus_t launch_full_kernel<double2>(zqblasLtContext*, zqFunction_t, const dim3&,
                                                    const zqrec::GemmRecordHead&, double2, double2);

GemmKernelStatus reduction_split_k(const FullKernelProduct<float, const float, float>& p, const std::string& name,
                                   int tileM, int tileN)
{
    // Rounding kslice up keeps the count at 104 or below. For k = 4800, kslice is 47 and splits is
    // 103, the last slice holding 6.
    const int kslice = ceil_div(p.k, 104);
    const int splits = ceil_div(p.k, kslice);
    ZQBLASLT_LOG(2, "splitkNum = %d,  kslice = %d\n", splits, kslice);

    // Partials keep C's leading dimension, so one takes ldc * n elements; 64-bit arithmetic keeps
    // large sizes from overflowing.
    const int64_t sliceElements = static_cast<int64_t>(p.ldc) * p.n;
    zqblasLtContext::_device_malloc lease(
        p.handle, static_cast<uint64_t>(sliceElements) * static_cast<uint64_t>(splits) * sizeof(float));
    if (!lease.success)
        return taken(ZQBLAS_STATUS_ALLOC_FAILED);
    float* partials = static_cast<float*>(lease.pointers[0]);

    unsigned x = static_cast<unsigned>(ceil_div(p.m, tileM)), y = static_cast<unsigned>(ceil_div(p.n, tileN));
    if (p.m > p.n)
        std::swap(x, y);
    zqrec::GemmRecordHead record = p.record(p.m, p.n, p.k, kslice);
    record.C = partials, record.D = partials;
    // The stride that normally separates the products of a batch here separates the partials, one
    // per slice.
    record.strideC = sliceElements, record.strideD = sliceElements;
    if (const zqblasStatus_t s = launch_full_kernel<float>(p.handle, FindModuleKernel(name),
                                                           dim3(x, y, static_cast<unsigned>(splits)), record,
                                                           *p.alpha, *p.beta);
        s != ZQBLAS_STATUS_SUCCESS)
        return taken(s);
    return taken(get_zqblas_status_for_zq_status(zqblas::CalcDstReduction<float, float, float, 0>(
        p.handle->call_stream(), p.C, p.C, partials, static_cast<unsigned>(splits), p.m, p.n, p.ldc, p.ldc, p.ldc,
        p.offsetC, p.offsetC, 0, sliceElements, *p.beta, ZQBLAS_FILL_MODE_FULL, false)));
}

}  // namespace zqblaslt::optimised
