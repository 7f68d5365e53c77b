// A device array filled from a host vector, freed at scope exit: the operands
// of the benchmarks.
#pragma once

#include <zq_runtime.h>

#include <vector>

template <class T>
class DeviceArray {
public:
    explicit DeviceArray(const std::vector<T>& host)
    {
        zqMalloc(&ptr_, host.size() * sizeof(T));
        zqMemcpy(ptr_, host.data(), host.size() * sizeof(T), zqMemcpyHostToDevice);
    }
    ~DeviceArray() { zqFree(ptr_); }
    DeviceArray(const DeviceArray&) = delete;
    DeviceArray& operator=(const DeviceArray&) = delete;
    T* get() const { return static_cast<T*>(ptr_); }

private:
    void* ptr_ = nullptr;
};
