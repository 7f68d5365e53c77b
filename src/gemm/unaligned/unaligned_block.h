// One block of a built-in unaligned GEMM kernel, shared by every instance: the
// instance's compile-time configuration and its argument record arrive as plain
// values, so the work is compiled once, not once per instance.
#pragma once

#include <cstdint>

#include <zqblasLt.h>
#include <zq_device_block.h>

namespace zqblas::unaligned {

// What an instance's template arguments fix.
struct InstanceTraits {
    tovaDataType_t a;       // element of A and B
    tovaDataType_t c;       // element of C and D
    tovaDataType_t scalar;  // type of alpha and beta in the record
    bool batched;           // A, B, C and D are arrays of matrix pointers
    zqblasOperation_t opA, opB;
    int ktile;              // k values per K tile
    int vm;                 // width along m: D is written in groups of min(vm, 4) rows
    int scale_mode_a = 0;   // block-scaled kernels: the scale modes of A and B
    int scale_mode_b = 0;
};

// The argument record with untyped pointers and the scalars widened: alpha and
// beta as float for floating-point scalars, as int32 for integer ones.
struct RecordView {
    const void* A;
    const void* B;
    const void* C;
    void* D;
    int m, n, k, lda, ldb, ldc, ldd;
    long long offset[4];  // A, B, C, D
    long long stride[4];
    int compute_type, splitk_type, kslice, swizzle_log_tile, swap_bidxy;
    float alpha, beta;
    int32_t alpha_i, beta_i;
    bool beta_zero;  // tested in the record's own scalar type
    const float* scale_a;  // block-scaled kernels only
    const float* scale_b;
};

// Maps the block to its tile, selects its batch entry or k slice and computes
// the tile into D; `record` is the instance's argument record.
void run_block(zq::Block& block, const InstanceTraits& traits, const void* record);

}  // namespace zqblas::unaligned
