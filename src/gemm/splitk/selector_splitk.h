// The split-k modes of a solution the kernel selector chose (strided form,
// one matrix), included only by the selector's instantiation units:
//   ATOMIC     every slice adds into one accumulator: a cleared workspace of
//              partials (reduced into D with beta * C) where the instance
//              accumulates in a workspace, else D itself after D = beta * C
//              (the kernel found first, so that a missing one leaves D);
//   REDUCTION  every slice writes its partial product into its own slice of a
//              workspace, which a reduction kernel sums into D with beta * C;
//              a built-in solution runs its built-in kernel (with float
//              scalars for float partials) unless the family takes the module
//              kernel of that name;
//   FUSE       the module kernel combines the slices itself, with a workspace
//              and the handle's signal buffer (instances without the mode
//              answer 15 with a level-4 line).
// Traits: the instance's SelectorTraits (Partial, atomic_in_workspace, fuse,
// float_partials, q200_builtin_reduction). Every workspace is leased from the
// handle for the call (3 when it cannot be); all work goes on its stream.
#pragma once

#include <cstdint>

#include <zq_runtime.h>

#include "common/log.h"
#include "common/status.h"
#include "common/type_catalog.h"
#include "context/handle.h"
#include "gemm/core/beta_scaling.h"
#include "gemm/core/builtin_launch.h"
#include "gemm/core/gemm_record.h"
#include "gemm/core/gemm_request.h"
#include "gemm/core/selector_geometry.h"
#include "gemm/splitk/atomic_prescale.h"

namespace zqblaslt {

// A selected split-k solution as it launches: the grid (z the slice count),
// the slice length and count, the record form of its module launches but
// FUSE's, and the caller's operands as the record carries them.
struct SelectedSplit {
    const SelectedKernel& kernel;
    dim3 grid;
    int kslice = 0, slices = 0;
    bool q200 = false;
    RecordForm form = RecordForm::Plain;
    zqrec::GemmRecordHead call;
};

template <class Traits, class Ti, class To, class Tc>
zqblasStatus_t run_selected_splitk(const GemmRequest<false, Ti, To, Tc>& r, const SelectedSplit& s)
{
    using Partial = typename Traits::Partial;
    zqblasLtContext* const handle = r.handle;
    ZQstream_st* const stream = handle->call_stream();
    const SelectedKernel& kernel = s.kernel;
    const auto status_of = [](zqError_t code) { return get_zqblas_status_for_zq_status(code); };
    // The module kernel by its name, or as found beforehand.
    const auto launch_module = [&](const auto& module, const zqrec::GemmRecordHead& head, RecordForm recordForm) {
        return launch_record<Tc>(module, s.grid, kernel.blockSize, stream, recordForm, head, kernel.swizzle,
                                 kernel.swap, *r.alpha, *r.beta);
    };
    const int m = r.m, n = r.n;
    const uint64_t mn = static_cast<uint64_t>(static_cast<int64_t>(m)) * static_cast<uint64_t>(static_cast<int64_t>(n));
    const long long sliceStride = static_cast<long long>(mn);

    switch (kernel.splitkType) {
    case ZQBLASLT_SPLITK_ATOMIC: {
        if constexpr (Traits::atomic_in_workspace) {
            const uint64_t bytes = mn * sizeof(Partial);
            zqblasLtContext::_device_malloc lease(handle, bytes);
            if (!lease.success)
                return ZQBLAS_STATUS_ALLOC_FAILED;
            Partial* acc = static_cast<Partial*>(lease.pointers[0]);
            if (const zqError_t e = zqMemsetAsync(acc, 0, bytes, stream); e != zqSuccess)
                return status_of(e);
            zqrec::GemmRecordHead head = s.call;
            head.C = acc, head.D = acc;
            head.offsetC = 0, head.offsetD = 0, head.strideC = 0, head.strideD = 0;
            head.ldc = m, head.ldd = m, head.kslice = s.kslice;
            if (const zqblasStatus_t st = launch_module(kernel.name(), head, s.form); st != ZQBLAS_STATUS_SUCCESS)
                return st;
            return status_of(zqblas::CalcDstReduction<To, Partial, Tc, 0>(
                stream, r.D.data, r.C.data, acc, 1, m, n, r.D.ld, r.C.ld, m, r.D.offset, r.C.offset, 0, 0, *r.beta,
                ZQBLAS_FILL_MODE_FULL, false));
        } else {
            zqFunction_t found = nullptr;
            if (const zqblasStatus_t st = find_kernel_then_scale_d(r, stream, kernel.name(), found);
                st != ZQBLAS_STATUS_SUCCESS)
                return st;
            zqrec::GemmRecordHead head = s.call;
            head.C = r.D.data, head.offsetC = r.D.offset, head.strideC = r.D.stride, head.ldc = r.D.ld;
            head.kslice = s.kslice;
            return launch_module(found, head, s.form);
        }
    }
    case ZQBLASLT_SPLITK_REDUCTION: {
        const uint64_t bytes = static_cast<uint64_t>(s.slices) * mn * sizeof(Partial);
        zqblasLtContext::_device_malloc lease(handle, bytes);
        if (!lease.success)
            return ZQBLAS_STATUS_ALLOC_FAILED;
        Partial* partials = static_cast<Partial*>(lease.pointers[0]);
        zqrec::GemmRecordHead head = s.call;
        head.C = partials, head.D = partials;
        head.offsetC = 0, head.offsetD = 0, head.strideC = sliceStride, head.strideD = sliceStride;
        head.ldc = m, head.ldd = m, head.kslice = s.kslice;
        const bool builtin = kernel.language == ZQBLASLT_KERNEL_LANGUAGE_BUILTIN;
        zqblasStatus_t launched;
        if (builtin && (!s.q200 || Traits::q200_builtin_reduction)) {
            // Half partials are float: that kernel takes float scalars and computes in float
            // (other partials take the call's own scalars).
            auto partial = [](const auto& v) {
                if constexpr (Traits::float_partials) return static_cast<Partial>(v);
                else return v;
            };
            const auto partialAlpha = partial(*r.alpha);
            const auto partialBeta = partial(*r.beta);
            zqblas::launch::GemmLaunchParams params =
                builtin_params(head, kernel.swizzle, kernel.swap,
                               Traits::float_partials ? static_cast<const void*>(&partialAlpha) : r.alpha,
                               Traits::float_partials ? static_cast<const void*>(&partialBeta) : r.beta);
            const zqblasComputeType_t partialCompute = Traits::float_partials ? ZQBLAS_COMPUTE_32F : r.compute;
            launched = launch_builtin(s.q200, kernel, false, types::code_of<Ti>, types::code_of<Partial>,
                                      partialCompute, s.grid, stream, params);
        } else {
            launched = launch_module(kernel.name(), head, s.form);
        }
        if (launched != ZQBLAS_STATUS_SUCCESS)
            return launched;
        return status_of(zqblas::CalcDstReduction<To, Partial, Tc, 0>(
            stream, r.D.data, r.C.data, partials, static_cast<unsigned>(s.slices), m, n, r.D.ld, r.C.ld, m,
            r.D.offset, r.C.offset, 0, sliceStride, *r.beta, ZQBLAS_FILL_MODE_FULL, false));
    }
    case ZQBLASLT_SPLITK_FUSE: {
        if constexpr (!Traits::fuse) {
            ZQBLASLT_LOG(4, "kernsel fuseSplitk not support type error\n");
            return ZQBLAS_STATUS_NOT_SUPPORTED;
        } else {
            zqblasLtContext::_device_malloc lease(handle, fuse_workspace_bytes(s.slices, r.D.ld, n));
            if (!lease.success)
                return ZQBLAS_STATUS_ALLOC_FAILED;
            // The slots of the batch strides carry the combination's state.
            zqrec::GemmRecordHead head = s.call;
            head.strideA = static_cast<int64_t>(reinterpret_cast<uintptr_t>(handle->call_signal_buffer()));
            head.strideB = static_cast<int64_t>((static_cast<uint64_t>(s.slices) << 32) | 15u);
            head.strideC = static_cast<int64_t>(reinterpret_cast<uintptr_t>(lease.pointers[0]));
            head.strideD = 0;
            head.kslice = s.kslice;
            return launch_module(kernel.name(), head, RecordForm::Plain);
        }
    }
    default:
        ZQBLASLT_LOG(4, "kernsel kernel splitk type error\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
}

}  // namespace zqblaslt
