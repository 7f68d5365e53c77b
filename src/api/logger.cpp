/*
 * Keeps a callback, a log file, a level and a mask for the calling thread, and exports C functions
 * that set them. These go through Instance(), so a setting made on one thread does not reach
 * another. Both file setters and the destructor end in replace_file, which keeps the stream and
 * its ownership flag in step.
 */
#include "api/logger.h"

#include <zqblasLt.h>

namespace zqblaslt::utils {

zqblasltLogger& zqblasltLogger::Instance()
{
    thread_local zqblasltLogger logger;
    return logger;
}

// A null replacement flushes the last file and closes it only if OpenLoggerFile opened it; a
// stream lent by the caller stays open.
zqblasltLogger::~zqblasltLogger()
{
    replace_file(nullptr, false);
}

void zqblasltLogger::SetLoggerCallBack(void (*callback)(int, const char*, const char*))
{
    callback_ = callback != nullptr ? Callback(callback) : Callback();
}

int zqblasltLogger::SetLoggerFile(FILE* file)
{
    // Refusal comes before replace_file, so the stream already installed stays in use.
    if (file == nullptr || std::ftell(file) == -1)
        return -1;
    replace_file(file, false);
    return 0;
}

int zqblasltLogger::OpenLoggerFile(const char* path)
{
    FILE* file = path != nullptr ? std::fopen(path, "a+") : nullptr;
    if (file == nullptr)
        return -1;
    replace_file(file, true);
    return 0;
}

// Neither level_ nor mask_ is tested here. The callback gets all three arguments, the file only
// message.
void zqblasltLogger::CallbackUserOps(int level, const char* text, const char* message)
{
    if (callback_)
        callback_(level, text, message);
    if (file_ != nullptr)
        std::fputs(message, file_);
}

// Flushes the current file, closes it when it is ours, and installs the new one;
// a file opened earlier is never leaked when another replaces it.
void zqblasltLogger::replace_file(FILE* file, bool owned)
{
    if (file_ != nullptr) {
        std::fflush(file_);
        if (owns_file_)
            std::fclose(file_);
    }
    file_ = file;
    owns_file_ = owned;
}

}  // namespace zqblaslt::utils

using zqblaslt::utils::zqblasltLogger;

extern "C" {

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtLoggerSetCallback(zqblasLtLoggerCallback_t callback)
{
    zqblasltLogger::Instance().SetLoggerCallBack(callback);
    return ZQBLAS_STATUS_SUCCESS;
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtLoggerSetFile(FILE* file)
{
    return zqblasltLogger::Instance().SetLoggerFile(file) != 0 ? ZQBLAS_STATUS_INVALID_VALUE : ZQBLAS_STATUS_SUCCESS;
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtLoggerOpenFile(const char* logFile)
{
    return zqblasltLogger::Instance().OpenLoggerFile(logFile) != 0 ? ZQBLAS_STATUS_INVALID_VALUE
                                                                    : ZQBLAS_STATUS_SUCCESS;
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtLoggerSetLevel(int level)
{
    zqblasltLogger::Instance().SetLoggerLevel(level);
    return ZQBLAS_STATUS_SUCCESS;
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtLoggerSetMask(int mask)
{
    zqblasltLogger::Instance().SetLoggerMask(mask);
    return ZQBLAS_STATUS_SUCCESS;
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtLoggerForceDisable(void)
{
    // Clears the mask but keeps the level: 0 & level is 0, so CheckValidLogLevel is false until a
    // new mask is set.
    zqblasltLogger::Instance().ForceLoggerDisable();
    return ZQBLAS_STATUS_SUCCESS;
}

}  // extern "C"
