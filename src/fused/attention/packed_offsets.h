// The built-in kernel that checks the query offsets of a packed batch against
// the rows the caller gave, on the device and in stream order: the host never
// reads them, so a call only enqueues.
#pragma once

#include <zq_launch.h>
#include <zq_trap.h>
#include <zq_written_span.h>

namespace zqblaslt {

// One thread: the `batch` + 1 offsets must index forward from row 0 and end at
// most at row `total`. Otherwise the kernel traps, so that the kernels queued
// behind it on the stream do not run and the next synchronisation reports the
// failure.
inline void ZqkCheckPackedRows(zq::Block& blk, const int* offsets, int batch, int total)
{
    (void)blk;
    if (!zqspan::offsetsInside(offsets, batch, total))
        __zqTrap();
}

}  // namespace zqblaslt
