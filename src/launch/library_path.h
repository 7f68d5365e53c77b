// Finding the directory of a mapped shared library from the process's memory map.
#pragma once

#include <istream>
#include <string>

namespace zqblaslt {

// The directory of the file named by the last field of `line` (a line of
// /proc/self/maps), when `lib_name` occurs in the line; otherwise "".
// An empty `lib_name` matches every line.
std::string get_path_of_library(const std::string& line, const std::string& lib_name);

// The module directory from a memory map's lines: the directory of
// libzqblasLt.so, else of the first libzqruntime.so line before it, else the
// current working directory ("" if that cannot be read). Logs what it chose.
std::string module_directory_from_maps(std::istream& maps);

}  // namespace zqblaslt
