/*
 * Runs one matrix product whose depth k is cut into slices, and joins the partial results on the
 * handle's stream. The control path is CalcWithSplitk, which packs its arguments into a request
 * and lets splitk_launch turn the database hit into slice length, slice count and grid; run_splitk
 * then picks one mode function. The mode functions share a SplitProduct, which holds the caller's
 * operands once and derives a record per launch with the C and D slots redirected. Order matters
 * throughout: an accumulator or D must be prepared before the slices add into it, and a reduction
 * must follow the slices it sums.
 */
#include "gemm/splitk/splitk_executor.h"

#include <cstdint>
#include <type_traits>

#include <zq_runtime.h>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "gemm/core/beta_scaling.h"
#include "gemm/core/operand_record.h"
#include "gemm/core/selector_geometry.h"
#include "gemm/splitk/atomic_prescale.h"
#include "gemm/splitk/splitk_database.h"

namespace zqblaslt {
namespace {

const char* mode_text(zqblasLtSplitkType type)
{
    switch (type) {
        case ZQBLASLT_SPLITK_ATOMIC: return "ATOMIC";
        case ZQBLASLT_SPLITK_REDUCTION: return "REDUCTION";
        case ZQBLASLT_SPLITK_FUSE: return "FUSE";
        default: return "NONSPLITK";
    }
}

// m * n, in 64 bits.
uint64_t elements(int m, int n)
{
    // Both factors are widened before the multiplication: 70000 by 70000 is 4,900,000,000, which
    // does not fit in a 32-bit int.
    return static_cast<uint64_t>(static_cast<int64_t>(m)) * static_cast<uint64_t>(static_cast<int64_t>(n));
}

zqblasStatus_t runtime_status(zqError_t code) { return get_zqblas_status_for_zq_status(code); }

template <class T>
inline constexpr bool sixteen_bit = std::is_same_v<T, __half> || std::is_same_v<T, __tova_bfloat16>;

// Partial results of 16-bit operands are float; the others are of the output type.
template <class Ti, class To>
using Accumulator = std::conditional_t<sixteen_bit<Ti>, float, To>;

// One product and its launch: A and B of Ti, C and D of To, scalars of Tc.
template <class Ti, class To, class Tc>
struct SplitProduct {
    // The request and the launch are held by reference, so both must outlive this object;
    // run_splitk keeps it on its own stack for that reason.
    const GemmRequest<false, Ti, To, Tc>& r;
    zqrec::GemmRecordHead head;  // the caller's operands
    const SplitkLaunch& launch;
    RecordForm form;

    // The launch's kernel by its name, or as found beforehand.
    template <class Kernel>
    zqblasStatus_t run(const Kernel& kernel, const zqrec::GemmRecordHead& record) const
    {
        // Alpha and beta are read through their pointers on the host at this point, so they must
        // be host-readable when the launch is made.
        return launch_record<Tc>(kernel, launch.grid, launch.block, r.handle->call_stream(), form, record,
                                 launch.swizzle, launch.swap, *r.alpha, *r.beta);
    }
    zqblasStatus_t run(const zqrec::GemmRecordHead& record) const { return run(launch.name, record); }

    // The record with its C and D slots set.
    zqrec::GemmRecordHead record(const void* c, void* d, long long offsetc, long long offsetd, long long stridec,
                                 long long strided, int ldC, int ldD) const
    {
        // Works on a copy, so the head keeps the caller's operands whatever a mode puts into the C
        // and D slots.
        zqrec::GemmRecordHead rec = head;
        rec.C = c, rec.D = d;
        rec.offsetC = offsetc, rec.offsetD = offsetd;
        rec.strideC = stridec, rec.strideD = strided;
        rec.ldc = ldC, rec.ldd = ldD;
        rec.kslice = launch.kslice;
        return rec;
    }

    // Both slots on one workspace of leading dimension m.
    zqrec::GemmRecordHead onto(void* workspace, long long stride) const
    {
        // The workspace is packed, with no gap between columns, hence leading dimension m and
        // offset 0. The stride alone separates the modes: 0 puts all slices on the same m by n
        // elements, m * n gives each slice its own.
        return record(workspace, workspace, 0, 0, stride, stride, r.m, r.m);
    }
};

// Every slice adds alpha times its partial product into one cleared float
// accumulator, which the reduction adds to beta * C (16-bit outputs).
template <class Ti, class To, class Tc>
zqblasStatus_t atomic_in_workspace(const SplitProduct<Ti, To, Tc>& p)
{
    // For m = 1000 and n = 500 this is 500,000 floats, or 2,000,000 bytes, whatever the number of
    // slices.
    const uint64_t bytes = elements(p.r.m, p.r.n) * sizeof(float);
    zqblasLtContext::_device_malloc lease(p.r.handle, bytes);
    if (!lease.success)
        return ZQBLAS_STATUS_ALLOC_FAILED;
    float* acc = static_cast<float*>(lease.pointers[0]);
    // The slices only add, so leftover workspace contents would end up in the result. Clearing on
    // the same stream as the kernel puts it ahead of the slices without waiting on the host.
    if (const zqError_t e = zqMemsetAsync(acc, 0, bytes, p.r.handle->call_stream()); e != zqSuccess)
        return runtime_status(e);
    // A failure here returns before the reduction is enqueued, so D has not been written.
    if (const zqblasStatus_t s = p.run(p.onto(acc, 0)); s != ZQBLAS_STATUS_SUCCESS)
        return s;
    const auto& r = p.r;
    // The slices are already summed in acc, so the reduction gets a slice count of 1 and a stride
    // of 0, and what remains is D = acc + beta * C.
    return runtime_status(zqblas::CalcDstReduction<To, float, Tc, 0>(
        r.handle->call_stream(), r.D.data, r.C.data, acc, 1, r.m, r.n, r.D.ld, r.C.ld, r.m, r.D.offset, r.C.offset,
        0, 0, *r.beta, ZQBLAS_FILL_MODE_FULL, false));
}

// D = beta * C first (the kernel found before), then every slice adds alpha
// times its partial product into D.
template <class Ti, class To, class Tc>
zqblasStatus_t atomic_in_place(const SplitProduct<Ti, To, Tc>& p)
{
    const auto& r = p.r;
    zqFunction_t kernel = nullptr;
    // With C and D the same matrix, scaling is not repeatable: at beta = 2, a scale followed by a
    // failed lookup and a second attempt would leave 4 * C in the sum. The lookup therefore has to
    // succeed before D is touched.
    if (const zqblasStatus_t s = find_kernel_then_scale_d(r, r.handle->call_stream(), p.launch.name, kernel);
        s != ZQBLAS_STATUS_SUCCESS)
        return s;
    return p.run(kernel,
                 p.record(r.C.data, r.D.data, r.C.offset, r.D.offset, r.C.stride, r.D.stride, r.C.ld, r.D.ld));
}

// Slice s writes its partial product at workspace element s * m * n; the
// reduction sums the slices in order and adds beta * C.
template <class Ti, class To, class Tc>
zqblasStatus_t reduction(const SplitProduct<Ti, To, Tc>& p)
{
    using TR = Accumulator<Ti, To>;
    const uint64_t sliceElements = elements(p.r.m, p.r.n);
    // The size grows with the slice count: m = 100, n = 200 and 4 slices of float need 20,000 * 4
    // * 4 = 320,000 bytes.
    zqblasLtContext::_device_malloc lease(p.r.handle,
                                          sliceElements * static_cast<uint64_t>(p.launch.slices) * sizeof(TR));
    if (!lease.success)
        return ZQBLAS_STATUS_ALLOC_FAILED;
    TR* partials = static_cast<TR*>(lease.pointers[0]);
    const long long stride = static_cast<long long>(sliceElements);
    // The stride counts elements of TR, not bytes, and must equal the one handed to the reduction
    // below, or the sum would read across slice borders.
    if (const zqblasStatus_t s = p.run(p.onto(partials, stride)); s != ZQBLAS_STATUS_SUCCESS)
        return s;
    const auto& r = p.r;
    return runtime_status(zqblas::CalcDstReduction<To, TR, Tc, 0>(
        r.handle->call_stream(), r.D.data, r.C.data, partials, static_cast<unsigned>(p.launch.slices), r.m, r.n,
        r.D.ld, r.C.ld, r.m, r.D.offset, r.C.offset, 0, stride, *r.beta, ZQBLAS_FILL_MODE_FULL, false));
}

// The kernel combines the slices into D (= C) itself. The batch-stride slots
// carry the combination's state: the signal buffer, the slice count (upper 32
// bits) with the constant 15, and the float workspace.
template <class Ti, class To, class Tc>
zqblasStatus_t fuse(const SplitProduct<Ti, To, Tc>& p)
{
    // Sized by D's leading dimension rather than m, unlike the packed workspaces of the other
    // modes.
    zqblasLtContext::_device_malloc lease(p.r.handle, fuse_workspace_bytes(p.launch.slices, p.r.D.ld, p.r.n));
    if (!lease.success)
        return ZQBLAS_STATUS_ALLOC_FAILED;
    zqrec::GemmRecordHead record = p.record(p.r.D.data, p.r.D.data, 0, 0, 0, 0, p.r.D.ld, p.r.D.ld);
    // These slots are overwritten after record() has filled them; for this mode they hold
    // addresses and packed counts, not distances between matrices.
    record.strideA = static_cast<int64_t>(reinterpret_cast<uintptr_t>(p.r.handle->call_signal_buffer()));
    // The count is widened before the shift, since a 32-bit value cannot be shifted by 32. Four
    // slices give 4 * 2^32 + 15 = 17179869199, and the 15 never reaches the upper half.
    record.strideB = static_cast<int64_t>((static_cast<uint64_t>(p.launch.slices) << 32) + 15u);
    record.strideC = static_cast<int64_t>(reinterpret_cast<uintptr_t>(lease.pointers[0]));
    record.strideD = 0;
    return p.run(record);
}

}  // namespace

template <class Record>
SplitkLaunch splitk_launch(const Record& hit, int m, int n, int k, int granularity)
{
    SplitkLaunch launch;
    launch.name = hit.kernel_name;
    launch.type = static_cast<zqblasLtSplitkType>(hit.splitk_type);
    // The length comes first because the count and the grid follow from it. With k = 300, a split
    // number of 4 and granularity 128, ceil(300 / 4) = 75 rounds up to 128.
    launch.kslice = kslice_length(k, hit.splitk_num, granularity == -1 ? hit.kslice : granularity);
    // Counted again from the rounded length, so it can be below the hit's split number: ceil(300 /
    // 128) = 3 slices instead of 4. Workspace sizes and reductions use this count.
    launch.slices = kslice_count(k, launch.kslice);
    launch.grid = selector_grid(m, n, hit.tile_m, hit.tile_n, hit.swizzle_log_tile, hit.is_swap,
                                static_cast<unsigned>(launch.slices));
    launch.block = hit.block_size;
    launch.swizzle = hit.swizzle_log_tile;
    launch.swap = hit.is_swap;
    return launch;
}

// The template body is in this source file, so a further record type needs its own line here to
// link.
template SplitkLaunch splitk_launch<KernelSplitkInfo>(const KernelSplitkInfo&, int, int, int, int);
template SplitkLaunch splitk_launch<KernelInfo>(const KernelInfo&, int, int, int, int);

template <class Ti, class To, class Tc>
zqblasStatus_t run_splitk(const GemmRequest<false, Ti, To, Tc>& r, const SplitkLaunch& launch, SplitkModes modes)
{
    // The value printed as splitk_num is the recounted number of slices, not the hit's split
    // number.
    ZQBLASLT_LOG(2,
                 "CalcWithSplitk with Kernel name: %s, splitk_mode: %s, splitk_num: %d, kslice: %d, is_swap: %d, "
                 "swizzle_log_tile: %d\n",
                 launch.name.c_str(), mode_text(launch.type), launch.slices, launch.kslice, launch.swap,
                 launch.swizzle);
    const SplitProduct<Ti, To, Tc> product{r, operand_record(r), launch, modes.form};
    switch (launch.type) {
        case ZQBLASLT_SPLITK_ATOMIC:
            // The output type decides here, not the operand type: 16-bit operands with a float
            // output add straight into D.
            if constexpr (sixteen_bit<To>)
                return atomic_in_workspace(product);
            else
                return atomic_in_place(product);
        case ZQBLASLT_SPLITK_REDUCTION: return reduction(product);
        case ZQBLASLT_SPLITK_FUSE:
            // The compile-time test keeps fuse from being instantiated for other operand types;
            // those types and a cleared modes.fuse both fall through to the refusal below.
            if constexpr (sixteen_bit<Ti>) {
                if (modes.fuse)
                    return fuse(product);
            }
            ZQBLASLT_LOG(4, "CalcWithFuseSplitk not support type\n");
            return ZQBLAS_STATUS_NOT_SUPPORTED;
        default: return ZQBLAS_STATUS_SUCCESS;
    }
}

template <class Ti, class To, class Tc>
zqblasStatus_t CalcWithSplitk(zqblasLtContext* handle, int m, int n, int k, const Tc* alpha, const Ti* A,
                              long long offsetA, int lda, long long strideA, const Ti* B, long long offsetB, int ldb,
                              long long strideB, const Tc* beta, To* D, long long offsetD, int ldd,
                              long long strideD, const KernelSplitkInfo& info, int granularity)
{
    const GemmRequest<false, Ti, To, Tc> r{
        .handle = handle, .m = m, .n = n, .k = k, .alpha = alpha, .beta = beta, .A = {A, offsetA, lda, strideA},
        .B = {B, offsetB, ldb, strideB}, .C = {D, offsetD, ldd, strideD}, .D = {D, offsetD, ldd, strideD}};
    // The temporary launch lives until run_splitk returns, which covers the reference kept in
    // SplitProduct.
    return run_splitk(r, splitk_launch(info, m, n, k, granularity), SplitkModes{RecordForm::Plain, sixteen_bit<Ti>});
}

// The empty first argument turns the header's extern declarations into definitions. Both sides
// expand the same type list, so a type added there is instantiated here as well.
#define ZQ_SPLITK_EXECUTOR_INSTANCE(Ti, To, Tc) ZQ_SPLITK_EXECUTOR_DECLARE(, Ti, To, Tc)
#define ZQ_SPLITK_EXECUTOR_INSTANCE_ONE(T) ZQ_SPLITK_EXECUTOR_INSTANCE(T, T, T)
ZQ_SPLITK_EXECUTOR_EACH(ZQ_SPLITK_EXECUTOR_INSTANCE_ONE, ZQ_SPLITK_EXECUTOR_INSTANCE)
#undef ZQ_SPLITK_EXECUTOR_INSTANCE_ONE
#undef ZQ_SPLITK_EXECUTOR_INSTANCE

}  // namespace zqblaslt
