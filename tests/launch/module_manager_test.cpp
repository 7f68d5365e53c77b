#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zq_runtime.h>
#include <zq_testing.h>

#include "launch/module_manager.h"
#include "support/damaged_module.h"

namespace {

using zqblaslt::ModuleManager;

std::string RuntimeDirectory()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&zqModuleLoad), &info) == 0 || info.dli_fname == nullptr)
        return "";
    return std::filesystem::path(info.dli_fname).parent_path().string();
}

int CountText(const zqtest::LogCapture& log, const std::string& text)
{
    int n = 0;
    for (const auto& r : log.records("ZQBLASLT")) n += r.text == text;
    return n;
}

bool HasRecord(const zqtest::LogCapture& log, int level, const std::string& text)
{
    for (const auto& r : log.records("ZQBLASLT"))
        if (r.level == level && r.text == text) return true;
    return false;
}

// Test binaries link the library's objects, not libzqblasLt.so, so the module
// directory is the runtime's: that is where the module files are placed.
TEST(ModulePath, FallsBackToTheRuntimeDirectory)
{
    const std::string runtime_dir = RuntimeDirectory();
    ASSERT_FALSE(runtime_dir.empty());

    zqtest::LogCapture log(1);
    const ModuleManager& manager = ModuleManager::GetModule("zqblas_kelp1000.zqfb");
    EXPECT_EQ(manager.ModulePath(), runtime_dir);
    EXPECT_TRUE(HasRecord(log, 2, "Looking for the module path\n"));
    EXPECT_TRUE(HasRecord(log, 3, "zqblaslt lib path can not be found\n"));
    EXPECT_TRUE(HasRecord(log, 2, "found zqruntime lib path: " + runtime_dir + "\n"));
    EXPECT_TRUE(std::filesystem::exists(runtime_dir + "/zqblas_kelp1000.zqfb"));
}

TEST(ModuleManager, PresentFileLoadsAndLooksKernelsUpEveryTime)
{
    zqtest::LogCapture log(1);
    ModuleManager manager("zqblas_kelp1500.zqfb");
    EXPECT_TRUE(HasRecord(log, 2, "load module zqblas_kelp1500.zqfb successed\n"));

    // No cache: each lookup asks the runtime and logs.
    log.clear();
    EXPECT_EQ(manager.GetFunction("no_such_kernel"), nullptr);
    EXPECT_EQ(manager.GetFunction("no_such_kernel"), nullptr);
    EXPECT_EQ(CountText(log, "module get function no_such_kernel failed\n"), 2);
    EXPECT_TRUE(HasRecord(log, 4, "module get function no_such_kernel failed\n"));
}

TEST(ModuleManager, MissingFileLeavesAnInvalidModule)
{
    zqtest::LogCapture log(1);
    ModuleManager manager("zqblas_launch_missing.zqfb");
    // The bare file name, not the path.
    EXPECT_TRUE(HasRecord(log, 4, "load module zqblas_launch_missing.zqfb failed\n"));

    log.clear();
    EXPECT_EQ(manager.GetFunction("anything"), nullptr);
    EXPECT_EQ(manager.GetFunction("anything"), nullptr);
    EXPECT_EQ(CountText(log, "module is invalid\n"), 2);
    EXPECT_TRUE(HasRecord(log, 4, "module is invalid\n"));
}

// Damaged files, module files among them whose segments the loader would map
// past the file's end or over each other and ones whose loaded content is not
// what the build wrote, leave an invalid module and no crash.
TEST(ModuleManager, InvalidFileFailsToLoad)
{
    const std::string name = "zqblas_launch_invalid_" + std::to_string(getpid()) + ".zqfb";
    const std::filesystem::path file = RuntimeDirectory() + "/" + name;
    struct Remove {
        std::filesystem::path p;
        ~Remove() { std::filesystem::remove(p); }
    } remove{file};
    std::string module;
    {
        std::ifstream in(RuntimeDirectory() + "/zqblas_kelp1000.zqfb", std::ios::binary);
        module.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(zqtest::loadable_end(module), 8192u);
    ASSERT_TRUE(zqtest::module_has_every_region(module));

    std::vector<std::string> contents = zqtest::damaged_copies(module);
    contents.push_back("this is not a module\n");
    contents.push_back(module.substr(0, 4096));
    for (const std::string& content : contents) {
        std::ofstream(file, std::ios::binary) << content;
        zqtest::LogCapture log(1);
        ModuleManager manager(name.c_str());
        EXPECT_TRUE(HasRecord(log, 4, "load module " + name + " failed\n")) << content.size() << " bytes";
        EXPECT_EQ(manager.GetFunction("anything"), nullptr);
        EXPECT_TRUE(HasRecord(log, 4, "module is invalid\n"));
    }
}

TEST(ModuleManager, NullNameLoadsNothing)
{
    zqtest::LogCapture log(1);
    ModuleManager manager(nullptr);
    EXPECT_TRUE(HasRecord(log, 4, "load module  failed\n"));
    EXPECT_EQ(manager.GetFunction("anything"), nullptr);
    EXPECT_TRUE(HasRecord(log, 4, "module is invalid\n"));
}

// Whether the destructor called zqModuleUnload shows in which call a fault
// armed beforehand fires: the destructor's, or the probe call after it.
TEST(ModuleManager, DestructorUnloadsOnlyALoadedModule)
{
    struct Clear {
        ~Clear() { zqtest::clearFaults(); }
    } clear;
    zqtest::clearFaults();

    zqtest::injectFault("zqModuleUnload", zqErrorNotReady, 1);
    { ModuleManager failed("zqblas_launch_missing.zqfb"); }
    EXPECT_EQ(zqModuleUnload(nullptr), zqErrorNotReady) << "a failed load must unload nothing";

    zqtest::injectFault("zqModuleUnload", zqErrorNotReady, 2);
    { ModuleManager loaded("zqblas_kelp1500.zqfb"); }
    EXPECT_EQ(zqModuleUnload(nullptr), zqErrorNotReady) << "a loaded module must be unloaded once";
}

}  // namespace
