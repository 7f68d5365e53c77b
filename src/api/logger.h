// The per-thread logger settings behind the exported zqblasLtLogger* functions.
// The library keeps them for its callers; its own messages go to the logging
// service (api/log.h) and never pass through this object.
#pragma once

#include <cstdio>
#include <functional>

namespace zqblaslt::utils {

class zqblasltLogger {
public:
    using Callback = std::function<void(int, const char*, const char*)>;

    // The calling thread's object, built on first use, destroyed when the thread exits.
    static zqblasltLogger& Instance();

    ~zqblasltLogger();
    zqblasltLogger(const zqblasltLogger&) = delete;
    zqblasltLogger& operator=(const zqblasltLogger&) = delete;

    void SetLoggerCallBack(void (*callback)(int, const char*, const char*));
    void SetLoggerLevel(int level) { level_ = level; }
    void SetLoggerMask(int mask) { mask_ = mask; }
    void ForceLoggerDisable() { mask_ = 0; }
    // -1 for a null stream or one without a position (a pipe); 0 when installed.
    int SetLoggerFile(FILE* file);
    // -1 when the path cannot be opened for appending; 0 when installed.
    int OpenLoggerFile(const char* path);
    bool CheckValidLogLevel(int level) const { return (mask_ & level) != 0 && level == level_; }
    void CallbackUserOps(int level, const char* text, const char* message);
    void SetLoggerConfigure(int, int, int, const char*) {}

    int level() const { return level_; }
    int mask() const { return mask_; }
    FILE* file() const { return file_; }

private:
    zqblasltLogger() = default;
    void replace_file(FILE* file, bool owned);

    Callback callback_;
    FILE* file_ = nullptr;
    bool owns_file_ = false;
    int level_ = 0;
    int mask_ = 0;
};

}  // namespace zqblaslt::utils
