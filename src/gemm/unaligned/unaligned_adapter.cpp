/*
 * Turns launch parameters into the argument bytes that an unaligned kernel instance receives. The
 * adapter first narrows its two base-class records with gemm_records, then fill_record selects the
 * scalar type from the instance's traits and fill_fields builds an untyped record and copies it
 * over the typed one. Both layouts must therefore agree byte for byte.
 */
#include "gemm/unaligned/unaligned_adapter.h"

#include <cstring>

#include "gemm/unaligned/unaligned_record.h"

namespace zqblas::unaligned {

namespace {

// Copying bytes puts no alignment or type demand on p, which must only point at sizeof(T) readable
// bytes.
template <class T>
T read_scalar(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class Scalar>
void fill_fields(void* record, const GemmKernelDescParams& d, const GemmLaunchParams& p,
                 zqblasComputeType_t compute) {
    cpp_gemm::unalign_gemm::UntypedRecord<Scalar> a{};
    a.A = p.A, a.B = p.B, a.C = p.C, a.D = p.D;
    a.m = p.M, a.n = p.N, a.k = p.K;
    a.lda = p.Lda, a.ldb = p.Ldb, a.ldc = p.Ldc, a.ldd = p.Ldd;
    a.offsetA = p.OffsetA, a.offsetB = p.OffsetB, a.offsetC = p.OffsetC, a.offsetD = p.OffsetD;
    a.strideA = p.StrideA, a.strideB = p.StrideB, a.strideC = p.StrideC, a.strideD = p.StrideD;
    a.computeType = compute;
    a.splitkType = d.SplitkType;
    a.kslice = p.Kslice, a.swizzleLogTile = p.SwizzleLogTile, a.swapBidxy = p.SwapBidxy;
    a.alpha = read_scalar<Scalar>(p.Alpha);
    // Under split-k the slices are summed afterwards: C is added there.
    if (d.SplitkType != ZQBLASLT_SPLITK_NONE) {
        // p.Beta is not read on this path. With beta = 2 and 3 slices, passing it on could add 2 *
        // C three times, giving 6 * C.
        if constexpr (std::is_same_v<Scalar, __half>)
            a.beta = zq_math_func_host___int2half_rn(0);
        else
            a.beta = Scalar(0);
    } else {
        a.beta = read_scalar<Scalar>(p.Beta);
    }
    // The target must hold sizeof a bytes: 152 for a half scalar, 160 for float or int32_t, as
    // launch_instance asserts.
    std::memcpy(record, &a, sizeof a);
}

}  // namespace

AdapterRecords gemm_records(launch::KernelDescParams& desc, launch::KerenlLaunchParams& params) {
    // The result refers to the caller's objects, so they must outlive it.
    const auto& d = dynamic_cast<const GemmKernelDescParams&>(desc);
    const auto& p = dynamic_cast<const GemmLaunchParams&>(params);
    return {d, p};
}

void fill_record(void* record, const InstanceTraits& t, const GemmKernelDescParams& d, const GemmLaunchParams& p,
                 zqblasComputeType_t compute) {
    switch (t.scalar) {
        case R_16F: fill_fields<__half>(record, d, p, compute); break;
        case R_32I: fill_fields<int32_t>(record, d, p, compute); break;
        default: fill_fields<float>(record, d, p, compute); break;
    }
    if (t.scale_mode_a != 0) {
        // Scaled instances have float scalars, so the two pointers start at byte 160: ScaleA fills
        // 160 to 167 and ScaleB 168 to 175.
        auto* scales = static_cast<std::byte*>(record) + sizeof(cpp_gemm::unalign_gemm::UntypedRecord<float>);
        std::memcpy(scales, &p.ScaleA, sizeof p.ScaleA);
        std::memcpy(scales + sizeof p.ScaleA, &p.ScaleB, sizeof p.ScaleB);
    }
}

}  // namespace zqblas::unaligned
