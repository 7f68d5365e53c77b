// Installing a stream in a handle: what zqblasLtSetStream does, for the
// services that run a request on the stream they were given.
#pragma once

#include <zqblasLt.h>

namespace zqblaslt {

// A capturing stream is taken as it is (a null one is refused with 1); a
// stream the runtime does not know is refused with 1; otherwise the stream is
// installed. 1 also for a null handle.
zqblasStatus_t set_handle_stream(zqblasLtContext* handle, zqStream_t stream);

}  // namespace zqblaslt
