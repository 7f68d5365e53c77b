// The argument record of every GEMM kernel in the module files: one packed,
// unpadded byte layout shared by the side that packs it (the library's launch
// sites) and the side that reads it (the module kernels), so that the two can
// never disagree on an order or an offset.
//
// Three forms share one field order:
//   GemmRecord<S>       plain form, 24 fields (136 + 2 * sizeof(S) bytes)
//   GemmBiasRecord<S>   `bias` and `strideBias` after `kslice` (152 + 2 * sizeof(S))
//   GemmFp8Record       bias form with float scalars, then `scaleA`, `scaleB` (176)
// S is the scalar type of alpha and beta (__half, float, int32_t, double, float2,
// double2), copied by value. Pointer fields are device addresses; in a
// pointer-array launch A, B, C and D address device arrays of per-batch pointers.
// The record carries no operation, type or batch count: those are in the kernel's
// name and the launch's grid z.
//
// The structs are byte images: build one by field name and hand it to the launch
// as one value, or memcpy a received buffer into one and read its fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "zq_types.h"

namespace zqrec {

// A scalar held as its bytes, so that over-aligned scalar types (float2,
// double2) can sit at any offset of a packed record; reads and writes by value.
template <class S>
struct Scalar {
    unsigned char bytes[sizeof(S)] = {};
    Scalar& operator=(const S& value) {
        std::memcpy(bytes, &value, sizeof(S));
        return *this;
    }
    operator S() const {
        S value;
        std::memcpy(&value, bytes, sizeof(S));
        return value;
    }
};

#pragma pack(push, 1)

// Fields 1-20, common to every form.
struct GemmRecordHead {
    const void* A = nullptr;
    const void* B = nullptr;
    int32_t m = 0;
    int32_t n = 0;
    int32_t lda = 0;
    int32_t ldb = 0;
    int32_t k = 0;
    int64_t offsetA = 0;
    int64_t offsetB = 0;
    int64_t strideA = 0;
    int64_t strideB = 0;
    const void* C = nullptr;
    void* D = nullptr;
    int64_t offsetC = 0;
    int64_t offsetD = 0;
    int64_t strideC = 0;
    int64_t strideD = 0;
    int32_t ldc = 0;
    int32_t ldd = 0;
    int32_t kslice = 0;  // length of one k-slice of a split launch; 0 when not split
};

template <class S>
struct GemmRecord {
    GemmRecordHead head;
    int32_t swizzle_log_tile = 0;
    int32_t is_swap = 0;
    Scalar<S> alpha;
    Scalar<S> beta;
};

template <class S>
struct GemmBiasRecord {
    GemmRecordHead head;
    const void* bias = nullptr;
    int64_t strideBias = 0;
    int32_t swizzle_log_tile = 0;
    int32_t is_swap = 0;
    Scalar<S> alpha;
    Scalar<S> beta;
};

struct GemmFp8Record {
    GemmBiasRecord<float> body;
    const float* scaleA = nullptr;
    const float* scaleB = nullptr;
};

#pragma pack(pop)

// Byte counts of the forms for a scalar of `scalarBytes` bytes.
constexpr size_t gemmRecordSize(size_t scalarBytes) { return 136 + 2 * scalarBytes; }
constexpr size_t gemmBiasRecordSize(size_t scalarBytes) { return 152 + 2 * scalarBytes; }
inline constexpr size_t kGemmFp8RecordSize = 176;

// The offsets are the contract with the module files: pin every one.
static_assert(offsetof(GemmRecordHead, A) == 0 && offsetof(GemmRecordHead, B) == 8);
static_assert(offsetof(GemmRecordHead, m) == 16 && offsetof(GemmRecordHead, n) == 20);
static_assert(offsetof(GemmRecordHead, lda) == 24 && offsetof(GemmRecordHead, ldb) == 28);
static_assert(offsetof(GemmRecordHead, k) == 32 && offsetof(GemmRecordHead, offsetA) == 36);
static_assert(offsetof(GemmRecordHead, offsetB) == 44 && offsetof(GemmRecordHead, strideA) == 52);
static_assert(offsetof(GemmRecordHead, strideB) == 60 && offsetof(GemmRecordHead, C) == 68);
static_assert(offsetof(GemmRecordHead, D) == 76 && offsetof(GemmRecordHead, offsetC) == 84);
static_assert(offsetof(GemmRecordHead, offsetD) == 92 && offsetof(GemmRecordHead, strideC) == 100);
static_assert(offsetof(GemmRecordHead, strideD) == 108 && offsetof(GemmRecordHead, ldc) == 116);
static_assert(offsetof(GemmRecordHead, ldd) == 120 && offsetof(GemmRecordHead, kslice) == 124);
static_assert(sizeof(GemmRecordHead) == 128);
static_assert(offsetof(GemmRecord<float>, swizzle_log_tile) == 128 && offsetof(GemmRecord<float>, is_swap) == 132);
static_assert(offsetof(GemmRecord<float>, alpha) == 136 && offsetof(GemmRecord<float>, beta) == 140);
static_assert(offsetof(GemmBiasRecord<float>, bias) == 128 && offsetof(GemmBiasRecord<float>, strideBias) == 136);
static_assert(offsetof(GemmBiasRecord<float>, swizzle_log_tile) == 144);
static_assert(offsetof(GemmBiasRecord<float>, is_swap) == 148 && offsetof(GemmBiasRecord<float>, alpha) == 152);
static_assert(offsetof(GemmFp8Record, scaleA) == 160 && offsetof(GemmFp8Record, scaleB) == 168);
static_assert(sizeof(GemmRecord<__half>) == gemmRecordSize(2) && sizeof(GemmRecord<float>) == gemmRecordSize(4));
static_assert(sizeof(GemmRecord<double>) == gemmRecordSize(8) && sizeof(GemmRecord<float2>) == gemmRecordSize(8));
static_assert(sizeof(GemmRecord<double2>) == gemmRecordSize(16));
static_assert(sizeof(GemmBiasRecord<__half>) == gemmBiasRecordSize(2));
static_assert(sizeof(GemmBiasRecord<double2>) == gemmBiasRecordSize(16));
static_assert(sizeof(GemmFp8Record) == kGemmFp8RecordSize);
static_assert(std::is_trivially_copyable_v<GemmRecord<double2>> && std::is_trivially_copyable_v<GemmFp8Record>);

// Reads a record of type R out of `bytes` (which may sit at any alignment).
template <class R>
R readRecord(const void* bytes) {
    static_assert(std::is_trivially_copyable_v<R>);
    R record;
    std::memcpy(&record, bytes, sizeof record);
    return record;
}

}  // namespace zqrec
