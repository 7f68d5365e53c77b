// Support of the GEMM front's tests: handles and device arrays, host values of
// every scalar type, and an independent reference product in double.
#pragma once

#include <gtest/gtest.h>
#include <zq_runtime.h>
#include <zq_testing.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <zqblasLt.h>

#include "context/handle.h"
#include "support/gemm_reference.h"

namespace gemm_test {

using namespace gemm_reference;

struct HandleDeleter {
    void operator()(zqblasLtContext* h) const { zqblasLtDestroy(h); }
};
using Handle = std::unique_ptr<zqblasLtContext, HandleDeleter>;

inline Handle make_handle()
{
    zqblasLtHandle_t h = nullptr;
    EXPECT_EQ(zqblasLtCreate(&h), ZQBLAS_STATUS_SUCCESS);
    return Handle(h);
}

// Sets an environment variable for a scope (null unsets it).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            saved_ = old, had_ = true;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { had_ ? ::setenv(name_, saved_.c_str(), 1) : ::unsetenv(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::string saved_;
    bool had_ = false;
};

// A host vector mirrored in device memory.
template <class T>
class DeviceArray {
public:
    explicit DeviceArray(size_t count, T fill = T{}) : host(count, fill)
    {
        EXPECT_EQ(zqMalloc(&ptr_, std::max<size_t>(count, 1) * sizeof(T)), zqSuccess);
        upload();
    }
    explicit DeviceArray(std::vector<T> values) : host(std::move(values))
    {
        EXPECT_EQ(zqMalloc(&ptr_, std::max<size_t>(host.size(), 1) * sizeof(T)), zqSuccess);
        upload();
    }
    ~DeviceArray() { zqFree(ptr_); }
    DeviceArray(const DeviceArray&) = delete;
    DeviceArray& operator=(const DeviceArray&) = delete;

    T* get() const { return static_cast<T*>(ptr_); }
    void upload() { EXPECT_EQ(zqMemcpy(ptr_, host.data(), host.size() * sizeof(T), zqMemcpyHostToDevice), zqSuccess); }
    // The device contents (after the work queued on the null and other streams).
    std::vector<T> download() const
    {
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        std::vector<T> out(host.size());
        EXPECT_EQ(zqMemcpy(out.data(), ptr_, out.size() * sizeof(T), zqMemcpyDeviceToHost), zqSuccess);
        return out;
    }

    std::vector<T> host;

private:
    void* ptr_ = nullptr;
};

// The captured lines of the library at `level`, in order.
inline std::vector<std::string> lines(const zqtest::LogCapture& capture, int level)
{
    std::vector<std::string> out;
    for (const auto& r : capture.records("ZQBLASLT"))
        if (r.level == level)
            out.push_back(r.text);
    return out;
}

inline bool logged(const zqtest::LogCapture& capture, int level, const std::string& text)
{
    for (const auto& r : capture.records("ZQBLASLT"))
        if (r.level == level && r.text == text)
            return true;
    return false;
}

// Whether two arrays hold the same bytes.
template <class Tv>
bool same_bytes(const std::vector<Tv>& a, const std::vector<Tv>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Tv)) == 0;
}

}  // namespace gemm_test
