// The argument record of the fused bias/activation GEMM kernels of devices of
// major 10: the GEMM head, the bias vector and its batch stride, then alpha and
// beta (148 bytes with __half scalars, 152 with float ones). Packed like the
// GEMM records (zq_gemm_record.h), shared by the packing and the reading side.
// The kernels of major 15 take zqrec::GemmBiasRecord<S>.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zq_gemm_record.h"

namespace zqrec {

#pragma pack(push, 1)

template <class S>
struct GemmBiasActRecord {
    GemmRecordHead head;
    const void* bias = nullptr;  // one value of D's type per row of D and batch entry
    int64_t strideBias = 0;
    Scalar<S> alpha;
    Scalar<S> beta;
};

#pragma pack(pop)

constexpr size_t gemmBiasActRecordSize(size_t scalarBytes) { return 144 + 2 * scalarBytes; }

static_assert(offsetof(GemmBiasActRecord<float>, bias) == 128);
static_assert(offsetof(GemmBiasActRecord<float>, strideBias) == 136);
static_assert(offsetof(GemmBiasActRecord<float>, alpha) == 144 && offsetof(GemmBiasActRecord<float>, beta) == 148);
static_assert(offsetof(GemmBiasActRecord<__half>, beta) == 146);
static_assert(sizeof(GemmBiasActRecord<__half>) == gemmBiasActRecordSize(2));
static_assert(sizeof(GemmBiasActRecord<float>) == gemmBiasActRecordSize(4));

}  // namespace zqrec
