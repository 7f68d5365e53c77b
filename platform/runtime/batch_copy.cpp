// Batched peer copies that publish a flag word after each record's bytes.
//
// Record layout (176 bytes): 0 destination, 8 source, 16 copy kind (any value
// accepted), 24 byte count, 96 wait address (must be 0: nothing waits here),
// 104 flag address, 112 flag value, 168 whether to write the flag (1) or not (0).
#include <atomic>
#include <cstring>
#include <vector>

#include "fault_injection.h"
#include "memory_table.h"
#include "stream.h"

using namespace zqrt;

namespace {

constexpr size_t kRecordBytes = 176;

struct CopyRecord {
    std::byte* dst;
    const std::byte* src;
    uint64_t bytes;
    uint64_t* flag;
    uint64_t flagValue;
    bool writeFlag;
};

template <class T>
T field(const std::byte* record, size_t offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

bool parseRecord(const std::byte* raw, CopyRecord* out) {
    const uint64_t waitAddress = field<uint64_t>(raw, 96);
    const uint64_t writeFlag = field<uint64_t>(raw, 168);
    CopyRecord r{reinterpret_cast<std::byte*>(field<uintptr_t>(raw, 0)),
                 reinterpret_cast<const std::byte*>(field<uintptr_t>(raw, 8)), field<uint64_t>(raw, 24),
                 reinterpret_cast<uint64_t*>(field<uintptr_t>(raw, 104)), field<uint64_t>(raw, 112), writeFlag == 1};
    if (waitAddress != 0 || writeFlag > 1) return false;
    if (r.bytes != 0 && (r.dst == nullptr || r.src == nullptr || !rangeFits(r.dst, r.bytes) ||
                         !rangeFits(r.src, r.bytes)))
        return false;
    if (r.writeFlag && (r.flag == nullptr || reinterpret_cast<uintptr_t>(r.flag) % alignof(uint64_t) != 0 ||
                        !rangeFits(r.flag, sizeof(uint64_t))))
        return false;
    *out = r;
    return true;
}

}  // namespace

extern "C" zqError_t zqExtBatchCopyFlagAndWait(void* records, int64_t count, unsigned int flags,
                                               int64_t waitCount, zqStream_t stream) {
    ZQ_FAULT_POINT();
    if (count < 0 || flags != 0 || waitCount != 0 || (count > 0 && records == nullptr)) return zqErrorInvalidValue;
    StreamRef s;
    if (zqError_t e = resolveStream(stream, &s)) return e;
    if (count == 0) return zqSuccess;
    // The caller frees the record array when this returns: take everything now.
    std::vector<CopyRecord> batch(static_cast<size_t>(count));
    const auto* raw = static_cast<const std::byte*>(records);
    for (size_t i = 0; i < batch.size(); ++i)
        if (!parseRecord(raw + i * kRecordBytes, &batch[i])) return zqErrorInvalidValue;

    // The stream's own thread copies, so no worker of the shared pool is needed
    // while kernels elsewhere spin on these flags.
    return s->enqueue(Task([batch = std::move(batch)] {
        for (const CopyRecord& r : batch) {
            if (r.bytes != 0) std::memmove(r.dst, r.src, r.bytes);
            // Release: a peer that sees the flag sees the bytes.
            if (r.writeFlag) std::atomic_ref<uint64_t>(*r.flag).store(r.flagValue, std::memory_order_release);
        }
    }));
}
