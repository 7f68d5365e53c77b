// The argument records of the fused collective GEMM kernels in the module files:
// the GEMM record (float scalars) followed by the collective's fields, packed
// without padding. The library packs one of these as a single value; the module
// kernels memcpy the received bytes into one, so the offsets below are the
// contract between the two sides.
//
//   CommReduceScatterRecord (160 bytes): head.C and head.D both hold the device
//     array of receive-buffer pointers; head.ldc is the receive buffers' leading
//     dimension; is_swap only lays out the grid.
//   CommAllGatherRecord (176 bytes): head.C is the matrix added with beta (the
//     bias vector with head.ldc 0 in the bias variant), head.D the output with
//     head.ldd; `barrier` is this rank's first barrier word of the call.
//
// Below them: the marks of the barrier words and the wait on one word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "zq_device_memory.h"
#include "zq_gemm_record.h"

namespace zqrec {

#pragma pack(push, 1)

struct CommReduceScatterRecord {
    GemmRecord<float> gemm;
    int32_t rankNum = 0;
    int32_t rankIndex = 0;
    int32_t cStep = 0;         // stride between consecutive ranks' entries of the pointer array
    int32_t tilesPerRank = 0;  // column tiles of one rank's block (a hint)
};

struct CommAllGatherRecord {
    GemmRecord<float> gemm;
    int32_t rankNum = 0;
    int32_t rankIndex = 0;
    int32_t chunks = 0;        // copy chunks per rank block
    int32_t tilesPerRank = 0;  // column tiles of one rank's block (a hint)
    const uint64_t* barrier = nullptr;
    uint64_t barrierValue = 0;
};

#pragma pack(pop)

// Marks a rank leaves in the barrier words of a call with barrier value v,
// shared by the library's collective kernels and the fused module kernels:
//   v            arrived (its data is in place, or its reduce-scatter began);
//   doneMark(v)  the reduce-scatter's second round: it has read its receive
//                buffer, so the peers may write into it again;
//   abortMark(v) it failed before arriving: the waiting peers give up.
inline constexpr uint64_t doneMark(uint64_t v) { return ~v; }
inline constexpr uint64_t abortMark(uint64_t v) { return v ^ (uint64_t(1) << 63); }

// Spins (yielding on every failed poll) until the word holds v or, when
// `orDone`, doneMark(v). False when it holds abortMark(v): the writer failed
// and will not come.
inline bool waitArrival(const uint64_t* word, uint64_t v, bool orDone) {
    for (;;) {
        const uint64_t w = zq::flag_load(word);
        if (w == v || (orDone && w == doneMark(v))) return true;
        if (w == abortMark(v)) return false;
        std::this_thread::yield();
    }
}

inline constexpr size_t kCommReduceScatterRecordSize = 160;
inline constexpr size_t kCommAllGatherRecordSize = 176;

static_assert(offsetof(CommReduceScatterRecord, rankNum) == 144 && offsetof(CommReduceScatterRecord, rankIndex) == 148);
static_assert(offsetof(CommReduceScatterRecord, cStep) == 152 &&
              offsetof(CommReduceScatterRecord, tilesPerRank) == 156);
static_assert(sizeof(CommReduceScatterRecord) == kCommReduceScatterRecordSize);
static_assert(offsetof(CommAllGatherRecord, rankNum) == 144 && offsetof(CommAllGatherRecord, rankIndex) == 148);
static_assert(offsetof(CommAllGatherRecord, chunks) == 152 && offsetof(CommAllGatherRecord, tilesPerRank) == 156);
static_assert(offsetof(CommAllGatherRecord, barrier) == 160 && offsetof(CommAllGatherRecord, barrierValue) == 168);
static_assert(sizeof(CommAllGatherRecord) == kCommAllGatherRecordSize);
static_assert(std::is_trivially_copyable_v<CommReduceScatterRecord> &&
              std::is_trivially_copyable_v<CommAllGatherRecord>);

}  // namespace zqrec
