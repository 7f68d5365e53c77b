// Handles for tests: created through the exported functions, destroyed on scope exit.
#pragma once

#include <memory>

#include <zqblasLt.h>

#include "context/handle.h"

namespace zqtest_api {

struct HandleDeleter {
    void operator()(zqblasLtContext* handle) const { zqblasLtDestroy(handle); }
};
using Handle = std::unique_ptr<zqblasLtContext, HandleDeleter>;

inline Handle make_handle(bool with_mem)
{
    zqblasLtHandle_t handle = nullptr;
    const auto status = with_mem ? zqblasLtCreateWithMem(&handle) : zqblasLtCreate(&handle);
    return Handle(status == ZQBLAS_STATUS_SUCCESS ? handle : nullptr);
}

// Sets or unsets an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() { ::unsetenv(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
};

}  // namespace zqtest_api
