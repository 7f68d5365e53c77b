// The offsets that delimit the sequences of a packed batch, checked on the host
// before any work that reads them is enqueued.
#pragma once

#include <cstdint>

#include <zqblasLt.h>

namespace zqblaslt {

// Reads the `batch` + 1 offsets at `offsets` (device memory) in stream order on
// `stream` and checks that they describe sequences inside `total` packed rows:
// the first is 0, none is smaller than the one before, the last is at most
// `total`. ZQBLAS_STATUS_INVALID_VALUE when they do not; the mapped runtime
// status when they cannot be read; else ZQBLAS_STATUS_SUCCESS. Host memory
// stays bounded whatever `batch` says.
zqblasStatus_t check_packed_offsets(ZQstream_st* stream, const int* offsets, int64_t batch, int64_t total);

}  // namespace zqblaslt
