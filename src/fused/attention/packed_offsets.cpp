#include "fused/attention/packed_offsets.h"

#include <algorithm>
#include <array>

#include <zq_runtime.h>

#include "common/status.h"

namespace zqblaslt {

zqblasStatus_t check_packed_offsets(ZQstream_st* stream, const int* offsets, int64_t batch, int64_t total)
{
    if (batch < 0)
        return ZQBLAS_STATUS_INVALID_VALUE;
    // Read a chunk at a time: the count comes from the caller, the buffer's
    // size does not, and a copy past the array is refused by the runtime.
    std::array<int, 1024> chunk{};
    int64_t previous = 0;
    for (int64_t first = 0; first <= batch;) {
        const int64_t count = std::min<int64_t>(int64_t(chunk.size()), batch + 1 - first);
        // A device-to-host copy into pageable memory is complete when it returns.
        const zqError_t err = zqMemcpyAsync(chunk.data(), offsets + first, size_t(count) * sizeof(int),
                                            zqMemcpyDeviceToHost, stream);
        if (err != zqSuccess) {
            log_runtime_error(err, "check_packed_offsets", __LINE__);
            return get_zqblas_status_for_zq_status(err);
        }
        for (int64_t i = 0; i < count; ++i) {
            const int64_t offset = chunk[size_t(i)];
            if ((first + i == 0 && offset != 0) || offset < previous)
                return ZQBLAS_STATUS_INVALID_VALUE;
            previous = offset;
        }
        first += count;
    }
    return previous <= total ? ZQBLAS_STATUS_SUCCESS : ZQBLAS_STATUS_INVALID_VALUE;
}

}  // namespace zqblaslt
