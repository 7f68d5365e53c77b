// Information about the library and the device that needs no handle. Nothing
// here logs.
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include <zqblasLt.h>

#include "common/status.h"
#include "context/arch_name.h"

namespace {

// One version for the header, the package and the soname (the build reads it from the header).
constexpr size_t kLibraryVersion = ZQBLASLT_VERSION;
constexpr std::array<int, 3> kVersionTriple = {ZQBLASLT_VER_MAJOR, ZQBLASLT_VER_MINOR, ZQBLASLT_VER_PATCH};

struct StatusText {
    const char* name;
    const char* description;
};

// Indexed by the status code; null where no status exists.
constexpr std::array<StatusText, 16> kStatusTexts = {{
    {"ZQBLAS_STATUS_SUCCESS", "success"},
    {"ZQBLAS_STATUS_NOT_INITIALIZED", "the library was not initialized"},
    {nullptr, nullptr},
    {"ZQBLAS_STATUS_ALLOC_FAILED", "the resource allocation failed"},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {"ZQBLAS_STATUS_INVALID_VALUE", "an unsupported value or parameter was passed to the function"},
    {"ZQBLAS_STATUS_ARCH_MISMATCH", "the function requires an architectural feature absent from the device"},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {"ZQBLAS_STATUS_MAPPING_ERROR", "an access to GPU memory space failed"},
    {nullptr, nullptr},
    {"ZQBLAS_STATUS_EXECUTION_FAILED", "the function failed to launch on the GPU"},
    {"ZQBLAS_STATUS_INTERNAL_ERROR", "an internal operation failed"},
    {"ZQBLAS_STATUS_NOT_SUPPORTED", "the requested functionality is not supported"},
}};

constexpr const char* kUnknownStatus = "unknown status";

const StatusText* status_text(zqblasStatus_t status)
{
    const auto code = static_cast<long long>(status);
    if (code < 0 || code >= static_cast<long long>(kStatusTexts.size()) || kStatusTexts[code].name == nullptr)
        return nullptr;
    return &kStatusTexts[code];
}

}  // namespace

extern "C" {

ZQBLASLT_EXPORT size_t zqblasLtGetVersion(void)
{
    return kLibraryVersion;
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtGetProperty(zqblasLtPropertyType_t type, int* value)
{
    const auto index = static_cast<uint32_t>(type);  // a negative type counts as large
    if (index >= kVersionTriple.size() || value == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    *value = kVersionTriple[index];
    return ZQBLAS_STATUS_SUCCESS;
}

ZQBLASLT_EXPORT int64_t zqblasLtGetTovartVersion(void)
{
    int version = 0;
    return zqRuntimeGetVersion(&version) == zqSuccess ? version : 0;
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtGetArchName(char** archName)
{
    if (archName == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    *archName = nullptr;
    try {
        const std::string name = zqblaslt_internal_get_arch_name();
        auto* block = static_cast<char*>(std::malloc(name.size() + 1));
        if (block == nullptr)
            throw std::bad_alloc();  // reported like every other allocation failure
        std::memcpy(block, name.c_str(), name.size() + 1);
        *archName = block;
        return ZQBLAS_STATUS_SUCCESS;
    } catch (...) {
        std::free(*archName);
        *archName = nullptr;
        return exception_to_zqblas_status();
    }
}

ZQBLASLT_EXPORT const char* zqblasLtGetStatusName(zqblasStatus_t status)
{
    const auto* text = status_text(status);
    return text != nullptr ? text->name : kUnknownStatus;
}

ZQBLASLT_EXPORT const char* zqblasLtGetStatusString(zqblasStatus_t status)
{
    const auto* text = status_text(status);
    return text != nullptr ? text->description : kUnknownStatus;
}

ZQBLASLT_EXPORT unsigned zqblasLtDisableCpuInstructionsSetMask(unsigned)
{
    return 0;
}

}  // extern "C"
