// What the attention and mixture-of-experts tests share: device arrays mirrored
// on the host, 16-bit encodings written independently of the library, an
// environment-variable guard and the launch trace helpers.
#pragma once

#include <gtest/gtest.h>
#include <zq_runtime.h>
#include <zq_testing.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace fusedtest {

// Device memory of n elements of T, filled from and read back to `host`.
template <class T>
class DeviceArray {
public:
    explicit DeviceArray(std::vector<T> init) : host(std::move(init))
    {
        EXPECT_EQ(zqMalloc(&ptr_, bytes()), zqSuccess);
        upload();
    }
    DeviceArray(size_t n, T fill) : DeviceArray(std::vector<T>(n, fill)) {}
    ~DeviceArray() { zqFree(ptr_); }
    DeviceArray(const DeviceArray&) = delete;
    DeviceArray& operator=(const DeviceArray&) = delete;

    void upload() { ASSERT_EQ(zqMemcpy(ptr_, host.data(), bytes(), zqMemcpyHostToDevice), zqSuccess); }
    const std::vector<T>& download()
    {
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        EXPECT_EQ(zqMemcpy(host.data(), ptr_, bytes(), zqMemcpyDeviceToHost), zqSuccess);
        return host;
    }
    T* get() const { return static_cast<T*>(ptr_); }
    size_t bytes() const { return std::max<size_t>(1, host.size()) * sizeof(T); }

    std::vector<T> host;

private:
    void* ptr_ = nullptr;
};

// ---- 16-bit encodings of exactly representable values and exact decodings.
inline uint16_t bf16_of(double x)  // x must be a bfloat16 value
{
    return uint16_t(std::bit_cast<uint32_t>(float(x)) >> 16);
}
inline double from_bf16(uint16_t b) { return double(std::bit_cast<float>(uint32_t(b) << 16)); }

inline uint16_t half_of(double x)  // x must be a normal half value or zero
{
    if (x == 0)
        return std::signbit(x) ? 0x8000 : 0;
    const uint32_t w = std::bit_cast<uint32_t>(float(x));
    const uint32_t exponent = ((w >> 23) & 0xFF) - 127 + 15;
    return uint16_t(((w >> 16) & 0x8000) | (exponent << 10) | ((w >> 13) & 0x3FF));
}
inline double from_half(uint16_t h)
{
    const int exponent = (h >> 10) & 0x1F;
    const double m = h & 0x3FF;
    const double magnitude = exponent == 0 ? std::ldexp(m, -24) : std::ldexp(1024 + m, exponent - 25);
    return (h & 0x8000) ? -magnitude : magnitude;
}

// Deterministic values i / 256 with |i| <= 255: exact in half and bfloat16.
class Values {
public:
    explicit Values(uint32_t seed) : state_(seed) {}
    double next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return double(int((state_ >> 8) % 511) - 255) / 256.0;
    }

private:
    uint32_t state_;
};

// Sets (or removes, for nullopt) an environment variable for a scope.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvVar()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The value of type T at byte `offset` of a launch's argument bytes.
template <class T>
T arg_at(const zqtest::LaunchRecord& r, size_t offset)
{
    T v{};
    EXPECT_LE(offset + sizeof(T), r.args.size());
    if (offset + sizeof(T) <= r.args.size())
        std::memcpy(&v, r.args.data() + offset, sizeof(T));
    return v;
}

inline std::vector<zqtest::LaunchRecord> module_launches(const zqtest::LaunchTrace& trace)
{
    std::vector<zqtest::LaunchRecord> out;
    for (auto& r : trace.records())
        if (r.module)
            out.push_back(r);
    return out;
}

inline void expect_dim(const dim3& d, unsigned x, unsigned y, unsigned z, const std::string& what)
{
    EXPECT_EQ(d.x, x) << what;
    EXPECT_EQ(d.y, y) << what;
    EXPECT_EQ(d.z, z) << what;
}

}  // namespace fusedtest
