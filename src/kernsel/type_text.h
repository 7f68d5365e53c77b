// Conversions between codes and their text tags, shared by the default-kernel
// names, the table loaders and the tuning-file readers. Unknown values throw
// std::runtime_error.
#pragma once

#include <sstream>
#include <string>

#include <zqblasLt.h>

namespace Kernsel {

// Writes its arguments in turn to a string stream.
template <typename... Args>
std::string concatenate(const Args&... args) {
    std::ostringstream out;
    (out << ... << args);
    return out.str();
}

std::string DataType2Str(tovaDataType_t type);
std::string ComputeType2Str(zqblasComputeType_t type);
std::string Operation2Str(zqblasOperation_t op);
zqblasLtSplitkType Int2SplitkType(int value);
zqblasLtKernelLanguage Int2KernelLanguage(int value);

// The words of the user tuning files: element types ("tf32" names
// single-precision data computed as tf32), compute types and the lower-case
// operation letters.
tovaDataType_t Str2DataType(const std::string& word);
zqblasComputeType_t Str2ComputeType(const std::string& word);
zqblasOperation_t Char2Operation(char letter);

}  // namespace Kernsel
