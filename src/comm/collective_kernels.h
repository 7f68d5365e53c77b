// The device kernels of the collectives and their launchers: the reduce-scatter
// barrier with its ordered summation of the received slices, the all-gather's
// wait for its peers' flags, and the all-gather's flagged peer copies.
#pragma once

#include <zqblasLt.h>

namespace zqblaslt::tova_detail {

// Launch geometry of the local reduce; its element loop strides by 104 x 256.
inline constexpr unsigned kLocalReduceBlocks = 104;
inline constexpr unsigned kLocalReduceThreads = 256;

// Barrier across the ranks, then C = the rank-ordered sum of the R slices of
// this rank's receive buffer, rounded to T after every addition. 15 (after a
// level-4 message) for m != ldc, a slice size not a multiple of 8 or a rank
// count other than 1, 2, 4, 8; the mapped runtime status of a refused launch;
// else 0 once the kernel is launched. A complete kernel leaves every rank's
// word of this rank holding the done mark (zq_comm_record.h), and ends only
// when every peer has read its own slots: the next call may write at once.
template <class T>
zqblasStatus_t RS_localReduce(void* C, void** rank_array_C_device, int rank_array_C_step, int m, int n, int ldc,
                              int rank_num, int rank_index, unsigned long** rank_array_barrier_device,
                              int rank_array_barrier_step, int rank_array_barrier_offset, unsigned long barrier_value,
                              zqStream_t stream);

// Copies this rank's block of B (count elements) to every peer's buffer in
// `chunks` pieces, each followed by a flag write of barrier_value into the
// peer's word (offset + rank_index x chunks + c). 14 when the runtime refuses.
template <class T>
zqblasStatus_t AG_copyBySDMA(void** rank_array_B, int B_step, int count, int rank_num, int rank_index, int chunks,
                             unsigned long** rank_array_barrier, int barrier_step, int barrier_offset,
                             unsigned long barrier_value, zqStream_t stream);

// Waits on the stream until every peer's word of this rank holds barrier_value.
// 15 for a rank count other than 1, 2, 4, 8; the mapped runtime status of a
// refused launch.
zqblasStatus_t AG_waitBarrier(int rank_num, int rank_index, unsigned long** rank_array_barrier, int barrier_step,
                              int barrier_offset, unsigned long barrier_value, zqStream_t stream);

// A rank that fails before it has arrived leaves the abort mark in its word of
// every rank (reduce-scatter: word offset + rank_index; all-gather: its chunks'
// words), so that waiting peers end with a failure on their stream instead of
// waiting forever. The marks go on `stream` after what it holds. False (after a
// level-4 message) when the runtime refused a copy.
bool RS_abortPeers(int rank_num, int rank_index, unsigned long** rank_array_barrier_device, int barrier_step,
                   int barrier_offset, unsigned long barrier_value, zqStream_t stream);
bool AG_abortPeers(int rank_num, int rank_index, int chunks, unsigned long** rank_array_barrier, int barrier_step,
                   int barrier_offset, unsigned long barrier_value, zqStream_t stream);

}  // namespace zqblaslt::tova_detail
