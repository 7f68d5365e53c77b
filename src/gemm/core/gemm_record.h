// Building the argument record of a module GEMM kernel by field name, and the
// launch of a record. Every launch site fills a zqrec::GemmRecordHead with
// designated initialisers (or copies one and assigns fields by name), then one
// of the two builders adds the tail of its form, so that no site can misorder
// or drop a field.
#pragma once

#include <string>

#include <zq_gemm_record.h>

#include <zqblasLt.h>

#include "launch/gemm_launch_params.h"
#include "launch/module_kernel_launch.h"

namespace zqblaslt {

// The two forms of the record a level-3 GEMM site packs.
enum class RecordForm {
    Plain,  // 24 fields
    Bias,   // 26 fields: a null bias and a zero bias stride after kslice
};

// A device address of any operand form (element pointer or pointer array).
template <class P>
const void* device_address(P* p)
{
    return static_cast<const void*>(p);
}
template <class P>
void* writable_address(P* p)
{
    return const_cast<void*>(static_cast<const void*>(p));
}

// The record R (zqrec::GemmRecord<S> or zqrec::GemmBiasRecord<S>) of a head,
// its block swizzle and the scalars; the bias form's bias is null.
template <class R, class S>
R gemm_record(const zqrec::GemmRecordHead& head, int swizzle_log_tile, int is_swap, S alpha, S beta)
{
    R record;
    record.head = head;
    record.swizzle_log_tile = swizzle_log_tile;
    record.is_swap = is_swap;
    record.alpha = alpha;
    record.beta = beta;
    return record;
}

template <class S>
zqrec::GemmRecord<S> plain_record(const zqrec::GemmRecordHead& head, int swizzle_log_tile, int is_swap, S alpha,
                                  S beta)
{
    return gemm_record<zqrec::GemmRecord<S>>(head, swizzle_log_tile, is_swap, alpha, beta);
}

template <class S>
zqrec::GemmBiasRecord<S> bias_record(const zqrec::GemmRecordHead& head, int swizzle_log_tile, int is_swap, S alpha,
                                     S beta)
{
    return gemm_record<zqrec::GemmBiasRecord<S>>(head, swizzle_log_tile, is_swap, alpha, beta);
}

// Launches the module kernel `kernel` (its name, or the kernel found beforehand
// by FindModuleKernel) with the record of `form` on the stream, block
// (blockSize, 1, 1) and no dynamic shared memory. The status is
// LaunchModuleKernel's.
template <class S, class Kernel>
ZQ_CHECKED zqblasStatus_t launch_record(const Kernel& kernel, const dim3& grid, int blockSize, ZQstream_st* stream,
                                        RecordForm form, const zqrec::GemmRecordHead& head, int swizzle_log_tile,
                                        int is_swap, S alpha, S beta)
{
    const dim3 block(static_cast<unsigned>(blockSize), 1, 1);
    if (form == RecordForm::Bias)
        return LaunchModuleKernel(kernel, grid, block, 0, stream, bias_record(head, swizzle_log_tile, is_swap, alpha, beta));
    return LaunchModuleKernel(kernel, grid, block, 0, stream, plain_record(head, swizzle_log_tile, is_swap, alpha, beta));
}

// The launch parameters of a built-in GEMM kernel: the same fields as the
// record, with the scalars by pointer.
inline zqblas::launch::GemmLaunchParams builtin_params(const zqrec::GemmRecordHead& head, int swizzle_log_tile,
                                                       int is_swap, const void* alpha, const void* beta)
{
    zqblas::launch::GemmLaunchParams p;
    p.A = head.A, p.B = head.B, p.M = head.m, p.N = head.n, p.Lda = head.lda, p.Ldb = head.ldb, p.K = head.k;
    p.OffsetA = head.offsetA, p.OffsetB = head.offsetB, p.StrideA = head.strideA, p.StrideB = head.strideB;
    p.C = head.C, p.D = head.D, p.OffsetC = head.offsetC, p.OffsetD = head.offsetD;
    p.StrideC = head.strideC, p.StrideD = head.strideD, p.Ldc = head.ldc, p.Ldd = head.ldd, p.Kslice = head.kslice;
    p.SwizzleLogTile = swizzle_log_tile, p.SwapBidxy = is_swap;
    p.Alpha = alpha, p.Beta = beta;
    return p;
}

}  // namespace zqblaslt
