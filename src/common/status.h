// One mapping from foreign failures (runtime error codes, exceptions) to statuses,
// shared by every place that checks a runtime call or guards an exported function.
#pragma once

#include <exception>

#include <zqblasLt.h>

// Runtime error code -> status: 0 -> 0; 2, 701 -> 11; 17, 101, 400 -> 7; else 14.
zqblasStatus_t get_zqblas_status_for_zq_status(_zqError_t status);

// Classifies a caught exception: a thrown status passes through, std::bad_alloc
// gives 11, anything else 14, a null pointer 0. Call it inside a catch-all handler.
zqblasStatus_t exception_to_zqblas_status(std::exception_ptr e = std::current_exception());

namespace zqblaslt {

// The internal answer of an argument check, "valid, go on"; never returned to a
// caller.
inline constexpr zqblasStatus_t kArgumentsValid = static_cast<zqblasStatus_t>(1111);

// Logs a failing runtime call at level 4 as "zqruntime error <code> : <tag>:<line>".
void log_runtime_error(_zqError_t code, const char* tag, int line);

// Runs `body` (returning a status) and turns whatever escapes it into a status:
// the catch-all frame of every guarded exported function.
template <typename Body>
zqblasStatus_t guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return exception_to_zqblas_status();
    }
}

}  // namespace zqblaslt
