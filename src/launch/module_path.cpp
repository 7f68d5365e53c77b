#include <unistd.h>

#include <array>
#include <fstream>
#include <istream>
#include <sstream>
#include <string>

#include "common/log.h"
#include "launch/library_path.h"
#include "launch/module_manager.h"

namespace zqblaslt {

std::string get_path_of_library(const std::string& line, const std::string& lib_name)
{
    if (!lib_name.empty() && line.find(lib_name) == std::string::npos)
        return "";
    std::istringstream words(line);
    std::string word;
    std::string last;
    while (words >> word)
        last = word;
    // A line without a path (anonymous mapping, "(deleted)" marker) gives nothing.
    const auto slash = last.rfind('/');
    if (slash == std::string::npos)
        return "";
    return last.substr(0, slash);
}

std::string module_directory_from_maps(std::istream& maps)
{
    std::string lib_dir;
    std::string runtime_dir;
    std::string line;
    while (std::getline(maps, line)) {
        lib_dir = get_path_of_library(line, "libzqblasLt.so");
        if (!lib_dir.empty())
            break;
        if (runtime_dir.empty())
            runtime_dir = get_path_of_library(line, "libzqruntime.so");
    }
    if (!lib_dir.empty()) {
        ZQBLASLT_LOG(2, "found zqblaslt lib path: %s\n", lib_dir.c_str());
        return lib_dir;
    }
    ZQBLASLT_LOG(3, "zqblaslt lib path can not be found\n");
    if (!runtime_dir.empty()) {
        ZQBLASLT_LOG(2, "found zqruntime lib path: %s\n", runtime_dir.c_str());
        return runtime_dir;
    }
    std::array<char, 4096> cwd{};
    if (getcwd(cwd.data(), cwd.size()) != nullptr) {
        ZQBLASLT_LOG(2,
                     "Since the path of the libzqblasLt.so and libzqruntime.so can not be found, use the "
                     "current directory as the module path: %s\n",
                     cwd.data());
    } else {
        ZQBLASLT_LOG(4, "The getcwd() failed when looking for the module path");
        cwd.fill('\0');
    }
    return std::string(cwd.data());
}

std::string ModuleManager::ModulePath() const
{
    ZQBLASLT_LOG(2, "Looking for the module path\n");
    std::ifstream maps("/proc/self/maps");
    return module_directory_from_maps(maps);
}

}  // namespace zqblaslt
