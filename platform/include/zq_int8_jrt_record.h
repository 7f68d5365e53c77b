// The argument records of the int8 GEMM kernels of the outside framework's
// entry, shared by the library that packs them and the module that reads them.
// Both are packed without padding; every 8-byte field after B sits 4 bytes past
// a multiple of 8, so the kernels read them with memcpy.
//   Int8JrtTileRecord  the TN kernels ("..._tn_64x64x256_1m1n16k_256t_jrt..."), 92 bytes
//   Int8JrtFullRecord  the full kernels ("..._full_128x128x64_1m1n1k_256t_jrt..."), 116 bytes
// C is int8 with leading dimension ldc; bias is a float matrix laid out like C;
// alpha points to one float, or one per row of C.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zqrec {

#pragma pack(push, 1)

struct Int8JrtTileRecord {
    const signed char* A = nullptr;  // stored k x m
    const signed char* B = nullptr;  // stored k x n
    int32_t m = 0;
    int32_t n = 0;
    int32_t lda = 0;
    int32_t ldb = 0;
    int32_t k = 0;
    int64_t strideA = 0;
    int64_t strideB = 0;
    signed char* C = nullptr;
    int64_t strideC = 0;
    int32_t ldc = 0;
    int32_t reserved = 0;
    const float* bias = nullptr;
    const float* alpha = nullptr;
};

struct Int8JrtFullRecord {
    const signed char* A = nullptr;
    const signed char* B = nullptr;
    int32_t m = 0;
    int32_t n = 0;
    int32_t lda = 0;
    int32_t ldb = 0;
    int32_t k = 0;
    int64_t offsetA = 0;
    int64_t offsetB = 0;
    int64_t strideA = 0;
    int64_t strideB = 0;
    signed char* C = nullptr;
    int64_t offsetC = 0;
    int64_t strideC = 0;
    int32_t ldc = 0;
    int32_t reserved = 0;
    const float* bias = nullptr;
    const float* alpha = nullptr;
};

#pragma pack(pop)

static_assert(offsetof(Int8JrtTileRecord, m) == 16 && offsetof(Int8JrtTileRecord, k) == 32);
static_assert(offsetof(Int8JrtTileRecord, strideA) == 36 && offsetof(Int8JrtTileRecord, strideB) == 44);
static_assert(offsetof(Int8JrtTileRecord, C) == 52 && offsetof(Int8JrtTileRecord, strideC) == 60);
static_assert(offsetof(Int8JrtTileRecord, ldc) == 68 && offsetof(Int8JrtTileRecord, reserved) == 72);
static_assert(offsetof(Int8JrtTileRecord, bias) == 76 && offsetof(Int8JrtTileRecord, alpha) == 84);
static_assert(sizeof(Int8JrtTileRecord) == 92);
static_assert(offsetof(Int8JrtFullRecord, offsetA) == 36 && offsetof(Int8JrtFullRecord, offsetB) == 44);
static_assert(offsetof(Int8JrtFullRecord, strideA) == 52 && offsetof(Int8JrtFullRecord, strideB) == 60);
static_assert(offsetof(Int8JrtFullRecord, C) == 68 && offsetof(Int8JrtFullRecord, offsetC) == 76);
static_assert(offsetof(Int8JrtFullRecord, strideC) == 84 && offsetof(Int8JrtFullRecord, ldc) == 92);
static_assert(offsetof(Int8JrtFullRecord, reserved) == 96 && offsetof(Int8JrtFullRecord, bias) == 100);
static_assert(offsetof(Int8JrtFullRecord, alpha) == 108 && sizeof(Int8JrtFullRecord) == 116);

}  // namespace zqrec
