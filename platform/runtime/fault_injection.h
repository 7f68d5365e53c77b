// Test-armed failures of named runtime functions.
#pragma once

#include <optional>

#include "zq_runtime.h"

namespace zqrt {

// The code an armed fault makes `function` return on this call, if any. Cheap
// when nothing is armed.
std::optional<zqError_t> injectedFault(const char* function);

}  // namespace zqrt

// First statement of a runtime entry point that tests may make fail.
#define ZQ_FAULT_POINT()                                            \
    do {                                                            \
        if (auto zq_fault_ = ::zqrt::injectedFault(__func__)) return *zq_fault_; \
    } while (0)
