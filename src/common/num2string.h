// Scalars as text for parameter log lines: "%f" for floating values, "%d" for
// int8 pairs; pairs are separated by one blank.
#pragma once

#include <string>

#include <zq_types.h>

namespace zqblaslt::utils {

std::string num2string(float value);
std::string num2string(double value);
std::string num2string(float2 value);
std::string num2string(double2 value);
std::string num2string(char2 value);
// Exactly widened to float first; every NaN prints as "nan".
std::string num2string(__half value);

}  // namespace zqblaslt::utils
