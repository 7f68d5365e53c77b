// Reading the platform's environment variables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zqrt {

std::optional<std::string> envString(const char* name);
// A non-negative integer, or nothing when unset or malformed (malformed is logged).
std::optional<uint64_t> envUnsigned(const char* name);

}  // namespace zqrt
