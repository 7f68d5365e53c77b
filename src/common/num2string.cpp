/*
 * Formats scalars for log text: floating values, and each part of a floating pair, go through one
 * "%f" helper with six decimals, int8 pairs through std::to_string.
 */
#include "common/num2string.h"

#include <cstdio>

namespace zqblaslt::utils {

namespace {

std::string fixed(double value)
{
    // "%f" of the largest double has 309 digits before the point.
    char buf[400];
    // The longest result, the most negative double, takes 1 + 309 + 1 + 6 = 317 characters, so n
    // stays below the buffer size; a negative n, a formatting failure, gives an empty string.
    const int n = std::snprintf(buf, sizeof buf, "%f", value);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace

std::string num2string(float value) { return fixed(value); }
std::string num2string(double value) { return fixed(value); }
std::string num2string(float2 value) { return fixed(value.x) + " " + fixed(value.y); }
std::string num2string(double2 value) { return fixed(value.x) + " " + fixed(value.y); }
std::string num2string(char2 value) { return std::to_string(value.x) + " " + std::to_string(value.y); }
std::string num2string(__half value) { return fixed(zq::half_to_float(value)); }

}  // namespace zqblaslt::utils
