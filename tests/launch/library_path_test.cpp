#include <gtest/gtest.h>

#include <string>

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

}  // namespace
