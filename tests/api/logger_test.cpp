// Per-thread logger settings and scalar texts.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include <zqblasLt.h>

#include "api/logger.h"
#include "common/log.h"
#include "common/num2string.h"

namespace {

using zqblaslt::utils::zqblasltLogger;

// Exercises the logger that each thread owns, through the public setters and through its
// Instance() accessor, and then the text form of scalars. The file tests check what reaches the
// disk, using the two helpers here; the process id in the path keeps parallel runs apart. Settings
// made on the main thread outlive a test, so the settings test undoes its own before it ends.
std::string temp_path(const char* name)
{
    return ::testing::TempDir() + name + std::to_string(::getpid());
}

// A file that cannot be opened gives an empty string, so a missing log shows up as a failed
// comparison.
std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Logger, SetFileRejectsNullAndUnseekableStreams)
{
    EXPECT_EQ(zqblasLtLoggerSetFile(nullptr), ZQBLAS_STATUS_INVALID_VALUE);
    // A pipe has no file position, which makes it a valid open stream that cannot be seeked.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FILE* pipe_end = ::fdopen(fds[1], "w");
    ASSERT_NE(pipe_end, nullptr);
    EXPECT_EQ(zqblasLtLoggerSetFile(pipe_end), ZQBLAS_STATUS_INVALID_VALUE);
    // The refused stream must not be kept, since it is closed right after this.
    EXPECT_EQ(zqblasltLogger::Instance().file(), nullptr);
    std::fclose(pipe_end);
    ::close(fds[0]);
}

TEST(Logger, OpenFileFailsForMissingDirectoryAndAppendsOtherwise)
{
    EXPECT_EQ(zqblasLtLoggerOpenFile("/nonexistent-directory/zqblaslt.log"), ZQBLAS_STATUS_INVALID_VALUE);
    const std::string path = temp_path("zqblaslt_logger_");
    std::remove(path.c_str());
    {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the logger opens it.
        std::ofstream(path) << "first\n";
    }
    // The file is owned by the thread's logger and closed when the thread ends.
    std::thread([&] {
        ASSERT_EQ(zqblasLtLoggerOpenFile(path.c_str()), ZQBLAS_STATUS_SUCCESS);
        // This new thread has set no level or mask, yet the text arrives: CallbackUserOps does not
        // filter by them.
        zqblasltLogger::Instance().CallbackUserOps(2, "fn", "second\n");
    }).join();
    EXPECT_EQ(read_file(path), "first\nsecond\n");
    std::remove(path.c_str());
}

TEST(Logger, SettingsArePerThreadAndDoNotChangeLibraryLogging)
{
    // Static because the callback is a plain function pointer and its lambda cannot capture. The
    // reset keeps repeated runs correct.
    static int calls = 0;
    calls = 0;
    ASSERT_EQ(zqblasLtLoggerSetCallback([](int, const char*, const char*) { ++calls; }), 0);
    ASSERT_EQ(zqblasLtLoggerSetLevel(2), 0);
    // 6 is binary 110, which covers the bits of both 2 and 4, so the level setting decides between
    // them below.
    ASSERT_EQ(zqblasLtLoggerSetMask(6), 0);
    EXPECT_TRUE(zqblasltLogger::Instance().CheckValidLogLevel(2));
    EXPECT_FALSE(zqblasltLogger::Instance().CheckValidLogLevel(4));  // shares a mask bit, other level
    std::thread([] {
        EXPECT_EQ(zqblasltLogger::Instance().level(), 0);
        EXPECT_EQ(zqblasltLogger::Instance().mask(), 0);
    }).join();

    {
        zqtest::LogCapture log(1);
        ZQBLASLT_LOG(4, "library message %d\n", 1);
        EXPECT_TRUE(log.contains("library message 1\n"));
    }
    EXPECT_EQ(calls, 0);  // the library's own messages bypass the callback
    zqblasltLogger::Instance().CallbackUserOps(2, "fn", "msg");
    EXPECT_EQ(calls, 1);

    ASSERT_EQ(zqblasLtLoggerForceDisable(), 0);
    EXPECT_EQ(zqblasltLogger::Instance().mask(), 0);
    EXPECT_FALSE(zqblasltLogger::Instance().CheckValidLogLevel(2));
    // With no callback set, the next message must be dropped quietly and leave the counter at 1.
    ASSERT_EQ(zqblasLtLoggerSetCallback(nullptr), 0);
    zqblasltLogger::Instance().CallbackUserOps(2, "fn", "msg");
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(zqblasLtLoggerSetLevel(0), 0);
}

TEST(Num2String, ScalarTexts)
{
    using zqblaslt::utils::num2string;
    EXPECT_EQ(num2string(1.5f), "1.500000");
    EXPECT_EQ(num2string(-0.25), "-0.250000");
    EXPECT_EQ(num2string(1e20), "100000000000000000000.000000");
    EXPECT_EQ(num2string(float2{1.0f, -2.0f}), "1.000000 -2.000000");
    EXPECT_EQ(num2string(double2{0.5, 3.0}), "0.500000 3.000000");
    EXPECT_EQ(num2string(char2{-3, 7}), "-3 7");
    // 0x3E00 has exponent bits 15, which is the bias, and the top mantissa bit set: 1 + 0.5 = 1.5.
    EXPECT_EQ(num2string(__half{0x3E00}), "1.500000");
    EXPECT_EQ(num2string(__half{0x8000}), "-0.000000");
    EXPECT_EQ(num2string(__half{0xFE01}), "nan");  // a negative NaN prints without sign
    EXPECT_EQ(num2string(__half{0xFC00}), "-inf");
    EXPECT_EQ(num2string(__half{0x0001}), "0.000000");  // smallest subnormal, 2^-24
}

}  // namespace
