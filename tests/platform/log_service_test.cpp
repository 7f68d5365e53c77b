/*
 * Checks how log messages are formatted, filtered by level and delivered, either to an in-process
 * capture or to a file. A test registers a tag to get a handle, opens a capture with its own
 * threshold, logs through the handle and then reads the records. The threshold outlives a single
 * call, and a capture replaces it only while it exists, so the order of these steps matters. The
 * environment test is disabled by default because it depends on variables set for its process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "zq_log.h"
#include "zq_testing.h"

namespace {

TEST(LogService, CapturesTextExactlyWithTagAndLevel) {
    const zqLoggerHandle h = registerLogger("ZQBLASLT", 1);
    ASSERT_NE(h, 0u);
    // Registering a tag again must not create a second logger, since the tests here each register
    // the same one.
    EXPECT_EQ(registerLogger("ZQBLASLT", 1), h) << "one tag, one handle";
    zqtest::LogCapture capture(1);
    zqLog(h, 4, "zqruntime error %d : %s:%d\n", 2, "getActiveDevice", 38);
    zqLog(h, 2, "%s data type is not supported", "15__tova_fp8_e4m3");  // no newline: none added
    zqLog(h, 1, "%.2f|%zu|%x|%ld", 1.5, size_t(7), 255u, -3L);
    const auto records = capture.records("ZQBLASLT");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].level, 4);
    EXPECT_EQ(records[0].text, "zqruntime error 2 : getActiveDevice:38\n");
    EXPECT_EQ(records[1].text, "15__tova_fp8_e4m3 data type is not supported");
    EXPECT_EQ(records[2].text, "1.50|7|ff|-3");
    EXPECT_TRUE(capture.contains("1.50|7|ff|-3"));
    // The capture keeps the text as formatted, so a message logged without a newline must not be
    // found with one.
    EXPECT_FALSE(capture.contains("1.50|7|ff|-3\n"));
    capture.clear();
    EXPECT_TRUE(capture.records().empty());
}

TEST(LogService, LongMessagesAreNotTruncated) {
    const zqLoggerHandle h = registerLogger("ZQBLASLT", 1);
    zqtest::LogCapture capture(1);
    const std::string long_text(5000, 'x');
    zqLog(h, 3, "%s\n", long_text.c_str());
    ASSERT_EQ(capture.records().size(), 1u);
    // All 5000 characters and the newline must come back, so formatting cannot rely on a small
    // fixed buffer.
    EXPECT_EQ(capture.records()[0].text, long_text + "\n");
}

TEST(LogService, ThresholdDecidesWhatIsWanted) {
    const zqLoggerHandle h = registerLogger("ZQBLASLT", 1);
    // A message is wanted when its level is at or above the threshold. Zero is the exception: it
    // does not mean "everything" but switches logging off.
    zqtest::setLogLevel(3);
    EXPECT_FALSE(shouldLog(1, h));
    EXPECT_FALSE(shouldLog(2, h));
    EXPECT_TRUE(shouldLog(3, h));
    EXPECT_TRUE(shouldLog(4, h));
    zqtest::setLogLevel(0);
    EXPECT_FALSE(shouldLog(4, h)) << "0 turns logging off";
    {
        // The capture's level applies even though logging is off at this point: level 2 passes,
        // level 1 does not.
        zqtest::LogCapture capture(2);
        EXPECT_FALSE(shouldLog(1, h));
        EXPECT_TRUE(shouldLog(2, h));
        // zqLog filters by itself, so callers that skip shouldLog still get nothing below the
        // threshold.
        zqLog(h, 1, "below the capture level\n");
        EXPECT_TRUE(capture.records().empty());
    }
    EXPECT_FALSE(shouldLog(4, h)) << "the threshold returns after the capture";
    // At this threshold a known handle would pass level 4, so the refusals below can only come
    // from the handle.
    zqtest::setLogLevel(4);
    EXPECT_FALSE(shouldLog(4, 0)) << "unknown handle";
    EXPECT_FALSE(shouldLog(4, 0xFFFFFFFFull));
}

TEST(LogService, ConcurrentMessagesAreAllCapturedWhole) {
    const zqLoggerHandle h = registerLogger("ZQBLASLT", 1);
    zqtest::LogCapture capture(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([h, t] {
            for (int i = 0; i < 200; ++i) zqLog(h, 2, "thread %d message %d\n", t, i);
        });
    for (auto& t : threads) t.join();
    const auto records = capture.records();
    // 4 threads of 200 messages each; a lost message lowers the count.
    ASSERT_EQ(records.size(), 800u);
    // Searching from position 0 only is a prefix test, which fails for a record that starts in the
    // middle of a message.
    for (const auto& r : records) EXPECT_EQ(r.text.rfind("thread ", 0), 0u);
}

// Run in its own process with ZQ_LOG_LEVEL=0 ZQ_LOG_LEVEL_ZQRUNTIME=2 and ZQ_LOG_FILE set.
TEST(LogEnvironment, DISABLED_GlobalAndPerTagThresholdsAndOutputFile) {
    const zqLoggerHandle library = registerLogger("ZQBLASLT", 1);
    EXPECT_FALSE(shouldLog(4, library));
    // The threshold for this tag, 2, takes precedence over the global 0 that silences the library
    // tag above.
    const zqLoggerHandle runtime = registerLogger("ZQRUNTIME", 0);
    EXPECT_FALSE(shouldLog(1, runtime));
    EXPECT_TRUE(shouldLog(2, runtime));

    // The file is appended to: read what this test adds.
    const char* path = std::getenv("ZQ_LOG_FILE");
    ASSERT_NE(path, nullptr);
    // Opening at the end makes the position equal to the current size; a file that does not exist
    // yet counts as empty.
    const std::streamoff start = [&] {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        return in ? std::streamoff(in.tellg()) : std::streamoff(0);
    }();
    zqLog(runtime, 2, "line %d\n", 1);
    zqLog(runtime, 3, "%s", "no newline");
    zqLog(runtime, 1, "below the threshold\n");
    zqLog(library, 4, "library is off\n");
    std::ifstream in(path, std::ios::binary);
    in.seekg(start);
    const std::string added{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Unlike the capture, the file gets a tag and level prefix, and a newline where the message
    // has none.
    EXPECT_EQ(added, "[ZQRUNTIME][2] line 1\n[ZQRUNTIME][3] no newline\n");
}

}  // namespace
