// What the two fused drivers share: the kernel record they run with, the test
// that admits a request to the fused road, and the host scalars.
#pragma once

#include <zq_gemm_record.h>

#include "kernsel/fusion_records.h"
#include "common/log.h"

namespace zqblaslt::comm_detail {

// Whether the record's kernel serves this request: the record is usable, m, n
// and k are multiples of its alignments, n of its tile, and every rank gets a
// power-of-two count of column tiles (and, with `chunks` > 0, every copy chunk
// a multiple of the tile). Records with a non-positive tile, alignment or chunk
// count are not served: the test would divide by zero.
inline bool fused_road_fits(const fuse_tune::CommFuseKernelDescSolution& s, int m, int n, int k, int ranks,
                            int chunks)
{
    if (!s.valid || s.kernelName.empty() || s.normalMode)
        return false;
    if (s.tileN <= 0 || s.alignM <= 0 || s.alignN <= 0 || s.alignK <= 0 || s.tileM <= 0 || s.blockSize <= 0 ||
        chunks < 0)
        return false;
    if (m % s.alignM != 0 || n % s.alignN != 0 || k % s.alignK != 0 || n % s.tileN != 0)
        return false;
    const int tiles = n / s.tileN;
    if (tiles % ranks != 0)
        return false;
    const unsigned perRank = static_cast<unsigned>(tiles / ranks);
    if ((perRank & (perRank - 1)) != 0 && perRank != 0)
        return false;
    return chunks == 0 || ((n / ranks) / chunks) % s.tileN == 0;
}

// The record a fused driver runs with: the caller's when valid (logged with
// `givenLine`), else the tuning library's answer (logged with `foundLine` on a
// hit). Both lines take the kernel name and tuneParams[`shownParam`].
template <class Lookup>
fuse_tune::CommFuseKernelDescSolution pick_record(const fuse_tune::CommFuseKernelDescSolution& given,
                                                  const char* givenLine, const char* foundLine, int shownParam,
                                                  Lookup lookup)
{
    fuse_tune::CommFuseKernelDescSolution record;
    const char* line = givenLine;
    if (given.valid) {
        record = given;
    } else {
        record = lookup();
        line = record.valid ? foundLine : nullptr;
    }
    if (line != nullptr)
        ZQBLASLT_LOG(2, line, record.kernelName.c_str(), record.tuneParams[size_t(shownParam)]);
    return record;
}

// The product's operands in the GEMM part of a collective record.
inline void set_operands(zqrec::GemmRecordHead& head, const void* A, const void* B, int m, int n, int k, int lda,
                         int ldb)
{
    head.A = A;
    head.B = B;
    head.m = m;
    head.n = n;
    head.lda = lda;
    head.ldb = ldb;
    head.k = k;
}

inline float host_float(const void* p) { return p != nullptr ? *static_cast<const float*>(p) : 0.0f; }

}  // namespace zqblaslt::comm_detail
