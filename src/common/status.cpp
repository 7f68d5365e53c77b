/*
 * Turns runtime error codes and exceptions into library statuses, logs failing runtime calls and
 * reads environment variables. Codes and exceptions without a case of their own become an internal
 * error.
 */
#include "common/status.h"

#include <cstdlib>
#include <new>

#include "common/log.h"

zqblasStatus_t get_zqblas_status_for_zq_status(_zqError_t status)
{
    switch (static_cast<int>(status)) {
    case 0:
        return ZQBLAS_STATUS_SUCCESS;
    case 2:
    case 701:
        return ZQBLAS_STATUS_MAPPING_ERROR;
    case 17:
    case 101:
    case 400:
        return ZQBLAS_STATUS_INVALID_VALUE;
    default:
        return ZQBLAS_STATUS_INTERNAL_ERROR;
    }
}

zqblasStatus_t exception_to_zqblas_status(std::exception_ptr e)
{
    if (!e)
        return ZQBLAS_STATUS_SUCCESS;
    try {
        // Rethrowing lets the handlers below sort the exception by its type; the last one takes
        // whatever is left, so nothing escapes to the caller.
        std::rethrow_exception(e);
    } catch (const zqblasStatus_t& status) {
        return status;
    } catch (const std::bad_alloc&) {
        // Allocation failures are reported as a mapping error, as callers of the
        // wider BLAS family expect.
        return ZQBLAS_STATUS_MAPPING_ERROR;
    } catch (...) {
        return ZQBLAS_STATUS_INTERNAL_ERROR;
    }
}

const char* read_env(const char* name)
{
    // std::getenv must not be given a null name, so null reads like an unset variable.
    return name != nullptr ? std::getenv(name) : nullptr;
}

namespace zqblaslt {

void log_runtime_error(_zqError_t code, const char* tag, int line)
{
    ZQBLASLT_LOG(4, "zqruntime error %d : %s:%d\n", static_cast<int>(code), tag, line);
}

}  // namespace zqblaslt
