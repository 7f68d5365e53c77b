// Finding the directory of a mapped shared library from the process's memory map.
#pragma once

#include <string>

namespace zqblaslt {

// The directory of the file named by the last field of `line` (a line of
// /proc/self/maps), when `lib_name` occurs in the line; otherwise "".
// An empty `lib_name` matches every line.
std::string get_path_of_library(const std::string& line, const std::string& lib_name);

}  // namespace zqblaslt
