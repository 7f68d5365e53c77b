#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include <zq_testing.h>

#include "launch/library_path.h"

namespace {

TEST(GetPathOfLibrary, DirectoryOfTheMappedFile)
{
    struct Case {
        const char* line;
        const char* lib;
        const char* dir;
    };
    const Case cases[] = {
        {"7f00a000-7f00b000 r-xp 00001000 08:01 1234   /opt/x/lib/libzqblasLt.so", "libzqblasLt.so", "/opt/x/lib"},
        // Matched as a substring: versioned names count.
        {"7f00a000-7f00b000 r-xp 00001000 08:01 1234   /opt/x/lib/libzqblasLt.so.1", "libzqblasLt.so", "/opt/x/lib"},
        // ... even when only a directory carries the name.
        {"7f00a000-7f00b000 r--p 00000000 08:01 99 /data/libzqblasLt.so.d/other.so", "libzqblasLt.so",
         "/data/libzqblasLt.so.d"},
        {"7f00a000-7f00b000 r-xp 00001000 08:01 1234   /opt/x/lib/libzqruntime.so", "libzqblasLt.so", ""},
        // A deleted file's marker is the last field and has no slash.
        {"7f00a000-7f00b000 r-xp 00001000 08:01 1234 /opt/x/lib/libzqblasLt.so (deleted)", "libzqblasLt.so", ""},
        // Mapped directly under the root directory: empty, i.e. not found.
        {"7f00a000-7f00b000 r-xp 00001000 08:01 1234 /libzqblasLt.so", "libzqblasLt.so", ""},
        {"7ffd1000-7ffd2000 rw-p 00000000 00:00 0          [stack]", "", ""},
        {"7f00a000-7f00b000 r-xp 00001000 08:01 1234 /usr/lib/libc.so.6", "", "/usr/lib"},
        {"", "", ""},
        {"   \t  ", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zqblaslt::get_path_of_library(c.line, c.lib), c.dir) << '"' << c.line << "\" / " << c.lib;
}

std::string DirectoryFrom(const std::string& maps_text)
{
    std::istringstream maps(maps_text);
    return zqblaslt::module_directory_from_maps(maps);
}

const char* const kRuntimeLine = "7f01-7f02 r-xp 00000000 08:01 7 /opt/rt/lib/libzqruntime.so\n";
const char* const kLibcLine = "7f03-7f04 r-xp 00000000 08:01 8 /usr/lib/libc.so.6\n";

TEST(ModuleDirectory, OwnLibraryWinsOverAnEarlierRuntimeLine)
{
    zqtest::LogCapture log(1);
    EXPECT_EQ(DirectoryFrom(std::string(kRuntimeLine) + kLibcLine +
                            "7f05-7f06 r-xp 00000000 08:01 9 /opt/blas/lib/libzqblasLt.so\n" + kRuntimeLine),
              "/opt/blas/lib");
    EXPECT_TRUE(log.contains("found zqblaslt lib path: /opt/blas/lib\n"));
    EXPECT_FALSE(log.contains("zqblaslt lib path can not be found\n"));
}

TEST(ModuleDirectory, LibraryLineWithoutDirectoryDoesNotEndTheScan)
{
    EXPECT_EQ(DirectoryFrom("7f05-7f06 r-xp 00000000 08:01 9 /libzqblasLt.so\n"
                            "7f05-7f06 r-xp 00000000 08:01 9 /opt/blas/lib/libzqblasLt.so (deleted)\n"
                            "7f07-7f08 r--p 00000000 08:01 9 /second/libzqblasLt.so\n"),
              "/second");
}

TEST(ModuleDirectory, FallsBackToTheFirstRuntimeDirectory)
{
    zqtest::LogCapture log(1);
    EXPECT_EQ(DirectoryFrom(std::string(kLibcLine) + kRuntimeLine +
                            "7f09-7f0a r-xp 00000000 08:01 7 /other/libzqruntime.so\n"),
              "/opt/rt/lib");
    const auto records = log.records("ZQBLASLT");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, 3);
    EXPECT_EQ(records[0].text, "zqblaslt lib path can not be found\n");
    EXPECT_EQ(records[1].level, 2);
    EXPECT_EQ(records[1].text, "found zqruntime lib path: /opt/rt/lib\n");
}

TEST(ModuleDirectory, FallsBackToTheCurrentDirectory)
{
    const std::string cwd = std::filesystem::current_path().string();
    zqtest::LogCapture log(1);
    EXPECT_EQ(DirectoryFrom(kLibcLine), cwd);
    EXPECT_EQ(DirectoryFrom(""), cwd);  // an unreadable map gives no lines
    EXPECT_TRUE(log.contains("Since the path of the libzqblasLt.so and libzqruntime.so can not be found, use the "
                             "current directory as the module path: " + cwd + "\n"));
}

TEST(ModuleDirectory, UnreadableCurrentDirectoryGivesEmpty)
{
    // Standing in a directory that no longer exists makes getcwd fail.
    const std::filesystem::path home = std::filesystem::current_path();
    const std::filesystem::path gone = std::filesystem::temp_directory_path() /
                                       ("launch_gone_" + std::to_string(getpid()));
    std::filesystem::create_directory(gone);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    std::filesystem::remove(gone);
    struct Return {
        std::filesystem::path to;
        ~Return() { EXPECT_EQ(chdir(to.c_str()), 0); }
    } back{home};

    zqtest::LogCapture log(1);
    EXPECT_EQ(DirectoryFrom(kLibcLine), "");
    const auto records = log.records("ZQBLASLT");
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().level, 4);
    EXPECT_EQ(records.back().text, "The getcwd() failed when looking for the module path");
}

}  // namespace
