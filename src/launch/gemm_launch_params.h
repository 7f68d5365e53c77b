// Descriptor and launch parameters of a built-in GEMM kernel, filled by the GEMM
// selector paths and the unaligned-kernel choosers, read by the GEMM launchers.
#pragma once

#include <cstdint>
#include <string>

#include <zqblasLt.h>

#include "launch/launch_params.h"

namespace zqblas::launch {

class GemmKernelDescParams : public KernelDescParams {
public:
    GemmKernelDescParams(std::string name, bool batched, tovaDataType_t ab_type, tovaDataType_t c_type,
                         zqblasComputeType_t compute_type, zqblasLtSplitkType splitk_type,
                         zqblasLtEpilogue_t epilogue);

    // Writes the descriptor to standard output (a developer diagnostic).
    void display() override;

    bool Batched;
    tovaDataType_t ABType;
    tovaDataType_t CType;
    zqblasComputeType_t ComputeType;
    zqblasLtSplitkType SplitkType;
    zqblasLtEpilogue_t Epilogue;
};

// A plain record: the builder sets every field it uses; the rest start zero or null.
// With Batched descriptors A, B, C and D hold arrays of per-batch matrix pointers.
class GemmLaunchParams : public KerenlLaunchParams {
public:
    // GEMM kernels handle any alignment themselves.
    int checkAlign(int, int, int) override { return 0; }
    // Writes the sizes, offsets and strides to standard output (a developer diagnostic).
    void display() override;

    const void* A{};
    const void* B{};
    int32_t M{};
    int32_t N{};
    int32_t Lda{};
    int32_t Ldb{};
    int32_t K{};
    int64_t OffsetA{};
    int64_t OffsetB{};
    int64_t StrideA{};
    int64_t StrideB{};
    const void* C{};
    void* D{};
    int64_t OffsetC{};
    int64_t OffsetD{};
    int64_t StrideC{};
    int64_t StrideD{};
    int32_t Ldc{};
    int32_t Ldd{};
    int32_t Kslice{};  // K extent of one slice when K is split over grid z; 0 otherwise
    int64_t Reserved0{};
    int64_t Reserved1{};
    int32_t SwizzleLogTile{};
    int32_t SwapBidxy{};
    const void* Alpha{};  // host scalars in the kernel instance's scalar type
    const void* Beta{};
    const void* ScaleA{};  // fp8 scaled kernels only
    const void* ScaleB{};
};

}  // namespace zqblas::launch
