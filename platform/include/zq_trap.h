// How a running kernel fails its launch, as a device does after a fault.
#pragma once

#include "zq_types.h"

extern "C" {
// Called by a running kernel that met what a device would fault on (an index
// outside its buffers): the kernel's launch fails with zqErrorLaunchFailure, and
// its stream runs none of the kernels queued before that failure is answered
// (by the next launch on the stream or a synchronisation that covers it), those
// still waiting when it is answered included, as a device runs nothing more of
// what was queued behind a fault. The kernel returns after the call without
// writing anything more. A launch fails once however many of its blocks trap:
// after its first trap, those of its other blocks (before or after the failure
// was answered) record nothing more. Outside a kernel it does nothing.
ZQ_PLATFORM_API void __zqTrap(void);
}
