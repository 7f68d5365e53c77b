#include "comm/collective_kernels.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include <zq_device.h>
#include <zq_launch.h>
#include <zq_runtime.h>

#include <zq_comm_record.h>

#include "common/log.h"
#include "common/status.h"

namespace zqblaslt::tova_detail {

namespace {

inline __half add_rounded(__half a, __half b) { return a + b; }
inline __tova_bfloat16 add_rounded(__tova_bfloat16 a, __tova_bfloat16 b)
{
    return zq::bf16_rule(zq::bf16_to_float(a) + zq::bf16_to_float(b));
}

template <class T>
T zero_of()
{
    return T{uint16_t(0)};
}

inline uint64_t* word(unsigned long* base, int64_t index) { return reinterpret_cast<uint64_t*>(base) + index; }

// A peer left the abort mark: it failed before its data was in place. The
// thrown failure stays with this rank's stream, whose next synchronisation
// answers it; nothing of this call is written.
[[noreturn]] void peer_gave_up() { throw std::runtime_error("a peer of the collective failed before it arrived"); }

}  // namespace

// Block 0 signals every rank's word of this rank; every block then waits for
// all R words of this rank before it sums. The blocks run in ascending order on
// the stream's own thread (the kernel waits on peers), so block 0 has signalled
// before any block waits, and the last block runs after every other block has
// read its slices: it leaves the done mark in every rank's word and waits for
// all peers' done marks, so that a next call's products, queued behind this
// kernel, never overwrite a slot a slow peer is still summing.
template <class T, int R>
void RS_localReduceKernel(zq::Block& block, void* C, void** rank_array_C_device, int rank_array_C_step,
                          int size_per_rank, int rank_index, unsigned long** rank_array_barrier_device,
                          int rank_array_barrier_step, int rank_array_barrier_offset, unsigned long barrier_value)
{
    const unsigned b = block.blockIdx.x;
    const int64_t mine = int64_t(rank_array_barrier_offset) + rank_index;
    const auto signal = [&](uint64_t mark) {
        block.for_each_thread([&](const zq::ThreadIndex& t) {
            if (t.x < unsigned(R))
                zq::flag_store(word(rank_array_barrier_device[int(t.x) * rank_array_barrier_step], mine), mark);
        });
    };
    unsigned long* Q = rank_array_barrier_device[rank_array_barrier_step * rank_index];
    if (block.blockIdx.x == 0 && block.blockIdx.y == 0)
        signal(barrier_value);
    // A peer that already finished this call has replaced its arrival by its done mark.
    bool aborted = false;
    block.for_each_thread([&](const zq::ThreadIndex& t) {
        if (t.x < unsigned(R) && !aborted)
            aborted = !zqrec::waitArrival(word(Q, int64_t(rank_array_barrier_offset) + t.x), barrier_value, true);
    });
    if (aborted)
        peer_gave_up();
    block.barrier();

    const T* S = static_cast<const T*>(rank_array_C_device[rank_index * rank_array_C_step]);
    T* out = static_cast<T*>(C);
    const int V = size_per_rank / 8;
    constexpr int kStride = int(kLocalReduceBlocks * kLocalReduceThreads);
    block.for_each_thread([&](const zq::ThreadIndex& t) {
        for (int i = int(b * kLocalReduceThreads + t.x); i < V; i += kStride) {
            std::array<T, 8> acc;
            acc.fill(zero_of<T>());
            for (int r = 0; r < R; ++r) {
                T x[8];
                std::memcpy(x, S + 8 * (int64_t(r) * V + i), sizeof x);
                for (int l = 0; l < 8; ++l)
                    acc[size_t(l)] = add_rounded(acc[size_t(l)], x[l]);
            }
            std::memcpy(out + 8 * int64_t(i), acc.data(), sizeof acc);
        }
    });

    if (b + 1 != block.gridDim.x || block.blockIdx.y + 1 != block.gridDim.y)
        return;
    signal(zqrec::doneMark(barrier_value));
    // Having seen its arrival, any other value means the peer is done with this call.
    block.for_each_thread([&](const zq::ThreadIndex& t) {
        if (t.x < unsigned(R)) {
            const uint64_t* w = word(Q, int64_t(rank_array_barrier_offset) + t.x);
            while (zq::flag_load(w) == barrier_value)
                std::this_thread::yield();
        }
    });
    block.barrier();
}

template <int R>
void AG_waitBarrierKernel(zq::Block& block, int rank_index, unsigned long volatile* rank_array_barrier_local,
                          unsigned long barrier_value)
{
    bool aborted = false;
    block.for_each_thread([&](const zq::ThreadIndex& t) {
        if (t.x < unsigned(R) && int(t.x) != rank_index && !aborted)
            aborted = !zqrec::waitArrival(word(const_cast<unsigned long*>(rank_array_barrier_local), int64_t(t.x)),
                                          barrier_value, false);
    });
    if (aborted)
        peer_gave_up();
    block.barrier();
}

namespace {

// A refused launch enqueued nothing: its mapped status, after a level-4 message.
ZQ_CHECKED zqblasStatus_t launched(int code, int line)
{
    if (code == 0)
        return ZQBLAS_STATUS_SUCCESS;
    log_runtime_error(zqError_t(code), "collective_kernels", line);
    return get_zqblas_status_for_zq_status(zqError_t(code));
}

// The kernel takes the group's fields as its own arguments, in their order.
template <class T, int R>
ZQ_CHECKED zqblasStatus_t launch_local_reduce(void* C, const RankGroup& g, int size, zqStream_t stream)
{
    return launched(zq::launch<RS_localReduceKernel<T, R>, zq::kWaitsOnPeers>(
                        dim3(kLocalReduceBlocks), dim3(kLocalReduceThreads), 0, stream, C, g.list, g.listStep, size,
                        g.index, g.barriers, g.barrierStep, g.barrierOffset, g.barrierValue),
                    __LINE__);
}

template <int R>
ZQ_CHECKED zqblasStatus_t launch_wait(int rank_index, unsigned long volatile* local, unsigned long value,
                                      zqStream_t stream)
{
    return launched(zq::launch<AG_waitBarrierKernel<R>, zq::kWaitsOnPeers>(dim3(1), dim3(64), 0, stream, rank_index,
                                                                           local, value),
                    __LINE__);
}

constexpr size_t kCopyRecordBytes = 176;

// One record of a batched peer copy (the rest of the record zero): `bytes` from
// `source` to `destination`, then `value` published in `flag`, which peers'
// kernels poll.
void put_copy_record(std::byte* record, void* destination, const void* source, uint64_t bytes, unsigned long* flag,
                     uint64_t value)
{
    const auto put = [record](size_t offset, auto field) { std::memcpy(record + offset, &field, sizeof field); };
    put(0, reinterpret_cast<uint64_t>(destination));
    put(8, reinterpret_cast<uint64_t>(source));
    put(16, uint32_t{5});
    put(24, bytes);
    put(96, uint64_t{0});
    put(104, reinterpret_cast<uint64_t>(flag));
    put(112, value);
    put(168, uint64_t{1});
}

// Writes `words` abort marks from `word` on, in stream order after what this
// rank has queued. They go as flags of empty batched copies: peers' kernels
// poll these words while the marks land, so each is published as one word.
bool put_abort_marks(unsigned long* word, int words, unsigned long barrier_value, zqStream_t stream)
{
    std::vector<std::byte> batch(size_t(words) * kCopyRecordBytes);
    for (int i = 0; i < words; ++i)
        put_copy_record(batch.data() + size_t(i) * kCopyRecordBytes, nullptr, nullptr, 0, word + i,
                        zqrec::abortMark(barrier_value));
    return zqExtBatchCopyFlagAndWait(batch.data(), words, 0, 0, stream) == zqSuccess;
}

}  // namespace

template <class T>
zqblasStatus_t RS_localReduce(void* C, const RankGroup& group, int m, int n, int ldc, zqStream_t stream)
{
    const int rank_num = group.count;
    if (m != ldc) {
        ZQBLASLT_LOG(4, "not support m != ldc.\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
    // The product stays below 2^31: the door refuses larger requests.
    const int size_per_rank = rank_num != 0 ? (m * n) / rank_num : 0;
    if (size_per_rank % 8 != 0) {
        ZQBLASLT_LOG(4, "not support (size_per_rank %% 8) != 0.\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
    const auto go = [&](auto launch) { return launch(C, group, size_per_rank, stream); };
    switch (rank_num) {
    case 1: return go(&launch_local_reduce<T, 1>);
    case 2: return go(&launch_local_reduce<T, 2>);
    case 4: return go(&launch_local_reduce<T, 4>);
    case 8: return go(&launch_local_reduce<T, 8>);
    default: ZQBLASLT_LOG(4, "rank_num is not supported.\n"); return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
}

template <class T>
zqblasStatus_t AG_copyBySDMA(const RankGroup& group, int count, int chunks, zqStream_t stream)
{
    void* const* rank_array_B = group.list;
    const int B_step = group.listStep, rank_num = group.count, rank_index = group.index;
    const int64_t own = int64_t(rank_index) * count;
    const T* source = static_cast<const T*>(rank_array_B[rank_index * B_step]) + own;
    const int chunk = count / chunks;
    const size_t records = rank_num > 1 ? size_t(rank_num - 1) * size_t(chunks) : 0;
    std::vector<std::byte> batch(records * kCopyRecordBytes);
    size_t next = 0;
    for (int c = 0; c < chunks && records != 0; ++c) {
        for (int j = rank_num - 1; j >= 1; --j) {
            const int peer = (rank_index + j) % rank_num;
            T* destination = static_cast<T*>(rank_array_B[peer * B_step]) + own + int64_t(c) * chunk;
            unsigned long* flag = group.barriers[peer * group.barrierStep] +
                                  (int64_t(group.barrierOffset) + int64_t(rank_index) * chunks + c);
            // The last chunk also carries what the even split leaves over.
            const int64_t length = c + 1 < chunks ? chunk : count - int64_t(c) * chunk;
            put_copy_record(batch.data() + next++ * kCopyRecordBytes, destination, source + int64_t(c) * chunk,
                            uint64_t(length) * 2, flag, uint64_t(group.barrierValue));
        }
    }
    if (zqExtBatchCopyFlagAndWait(batch.data(), int64_t(records), 0, 0, stream) != zqSuccess) {
        ZQBLASLT_LOG(4, "fail to call zqExtBatchCopyFlagAndWait.\n");
        return ZQBLAS_STATUS_INTERNAL_ERROR;
    }
    return ZQBLAS_STATUS_SUCCESS;
}

zqblasStatus_t AG_waitBarrier(const RankGroup& group, zqStream_t stream)
{
    const auto go = [&](auto launch) { return launch(group.index, group.local_words(), group.barrierValue, stream); };
    switch (group.count) {
    case 1: return go(&launch_wait<1>);
    case 2: return go(&launch_wait<2>);
    case 4: return go(&launch_wait<4>);
    case 8: return go(&launch_wait<8>);
    default: ZQBLASLT_LOG(4, "rank_num is not supported.\n"); return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
}

bool RS_abortPeers(const RankGroup& group, zqStream_t stream)
{
    // The list is device memory: read it through the runtime (into pageable
    // memory the copy is complete when the call returns).
    const size_t step = size_t(group.barrierStep);
    std::vector<unsigned long*> list(size_t(group.count - 1) * step + 1, nullptr);
    bool released = zqMemcpyAsync(list.data(), group.barriers, list.size() * sizeof(void*), zqMemcpyDeviceToHost,
                                  stream) == zqSuccess;
    for (int r = 0; released && r < group.count; ++r)
        released = put_abort_marks(list[size_t(r) * step] + (int64_t(group.barrierOffset) + group.index), 1,
                                   group.barrierValue, stream);
    if (!released)
        ZQBLASLT_LOG(4, "failed to release the peers of the reduce scatter.\n");
    return released;
}

bool AG_abortPeers(const RankGroup& group, int chunks, zqStream_t stream)
{
    bool released = true;
    for (int peer = 0; released && peer < group.count; ++peer)
        if (peer != group.index)
            released = put_abort_marks(group.barriers[peer * group.barrierStep] +
                                           (int64_t(group.barrierOffset) + int64_t(group.index) * chunks),
                                       chunks, group.barrierValue, stream);
    if (!released)
        ZQBLASLT_LOG(4, "failed to release the peers of the all gather.\n");
    return released;
}

template zqblasStatus_t RS_localReduce<__half>(void*, const RankGroup&, int, int, int, zqStream_t);
template zqblasStatus_t RS_localReduce<__tova_bfloat16>(void*, const RankGroup&, int, int, int, zqStream_t);
template zqblasStatus_t AG_copyBySDMA<__half>(const RankGroup&, int, int, zqStream_t);
template zqblasStatus_t AG_copyBySDMA<__tova_bfloat16>(const RankGroup&, int, int, zqStream_t);

}  // namespace zqblaslt::tova_detail
