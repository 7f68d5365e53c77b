// A move-only unit of work queued on a stream.
#pragma once

#include <memory>
#include <utility>

namespace zqrt {

class Task {
public:
    Task() = default;
    template <class F>
    explicit Task(F f) : impl_(std::make_unique<Impl<F>>(std::move(f))) {}
    void operator()() { impl_->run(); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void run() = 0;
    };
    template <class F>
    struct Impl final : Base {
        explicit Impl(F f) : fn(std::move(f)) {}
        void run() override { fn(); }
        F fn;
    };
    std::unique_ptr<Base> impl_;
};

}  // namespace zqrt
