// The device kernels of the collectives and their launchers: the reduce-scatter
// barrier with its ordered summation of the received slices, the all-gather's
// wait for its peers' flags, and the all-gather's flagged peer copies.
#pragma once

#include <zqblasLt.h>

#include "comm/rank_group.h"

namespace zqblaslt::tova_detail {

// Launch geometry of the local reduce; its element loop strides by 104 x 256.
inline constexpr unsigned kLocalReduceBlocks = 104;
inline constexpr unsigned kLocalReduceThreads = 256;

// Barrier across the reduce-scatter's group, then C = the rank-ordered sum of
// the R slices of this rank's receive buffer, rounded to T after every
// addition. 15 (after a level-4 message) for m != ldc, a slice size not a
// multiple of 8 or a rank count other than 1, 2, 4, 8; the mapped runtime
// status of a refused launch; else 0 once the kernel is launched. A complete
// kernel leaves every rank's word of this rank holding the done mark
// (zq_comm_record.h), and ends only when every peer has read its own slots:
// the next call may write at once.
template <class T>
ZQ_CHECKED zqblasStatus_t RS_localReduce(void* C, const RankGroup& group, int m, int n, int ldc, zqStream_t stream);

// Copies this rank's block of B (count elements) to every peer's buffer of the
// all-gather's group in `chunks` pieces, each followed by a flag write of the
// barrier value into the peer's word (offset + rank index x chunks + c). 14
// when the runtime refuses.
template <class T>
ZQ_CHECKED zqblasStatus_t AG_copyBySDMA(const RankGroup& group, int count, int chunks, zqStream_t stream);

// Waits on the stream until every peer's word of this rank holds the barrier
// value. 15 for a rank count other than 1, 2, 4, 8; the mapped runtime status
// of a refused launch.
ZQ_CHECKED zqblasStatus_t AG_waitBarrier(const RankGroup& group, zqStream_t stream);

// A rank that fails before it has arrived leaves the abort mark in its word of
// every rank (reduce-scatter: word offset + rank index; all-gather: its chunks'
// words), so that waiting peers end with a failure on their stream instead of
// waiting forever. The marks go on `stream` after what it holds. False (after a
// level-4 message) when the runtime refused a copy.
bool RS_abortPeers(const RankGroup& group, zqStream_t stream);
bool AG_abortPeers(const RankGroup& group, int chunks, zqStream_t stream);

}  // namespace zqblaslt::tova_detail
