/*
 * Copies environment variables into optionals, where unset is nullopt; a number must take up the
 * whole text.
 */
#include "env_config.h"

#include <cerrno>
#include <cstdlib>

#include "log_service.h"

namespace zqrt {

std::optional<std::string> envString(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::optional<uint64_t> envUnsigned(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(v, &end, 0);
    // strtoull accepts a minus sign and wraps, so "-1" is refused by its first character. Base 0
    // also reads "0x10" as 16.
    if (errno != 0 || *end != '\0' || *v == '-') {
        platformLog(4, "ignoring %s=%s: not a non-negative integer\n", name, v);
        return std::nullopt;
    }
    return value;
}

}  // namespace zqrt
