/*
 * Reads the environment anew on each call and accepts only the exact text "1".
 */
#include <cstdlib>
#include <cstring>

#include "gemm/core/call_scope.h"

namespace zqblaslt {

bool deterministic_mode_requested()
{
    const char* value = std::getenv("ENABLE_BLAS_DETERMINISTIC_MODE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace zqblaslt
