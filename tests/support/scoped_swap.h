// Puts a value into a slot for its lifetime and the previous value back
// afterwards: how tests swap an entry of a service table.
#pragma once

#include <utility>

namespace zqtest_support {

template <class T>
class ScopedSwap {
public:
    ScopedSwap(T& slot, T value) : slot_(slot), previous_(std::exchange(slot, std::move(value))) {}
    ~ScopedSwap() { slot_ = std::move(previous_); }
    ScopedSwap(const ScopedSwap&) = delete;
    ScopedSwap& operator=(const ScopedSwap&) = delete;

private:
    T& slot_;
    T previous_;
};

}  // namespace zqtest_support
