// A move-only unit of work queued on a stream. Work that fits (a kernel
// launch with its copied arguments does) lives inside the Task itself, so a
// stream's queue slot holds it without an allocation of its own; larger work
// goes to the heap.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace zqrt {

class Task {
public:
    static constexpr size_t kInlineBytes = 448;

    Task() = default;
    template <class F>
    explicit Task(F f) {
        if constexpr (sizeof(F) <= kInlineBytes && alignof(F) <= alignof(std::max_align_t) &&
                      std::is_nothrow_move_constructible_v<F>) {
            ::new (static_cast<void*>(inline_)) F(std::move(f));
            ops_ = &kInlineOps<F>;
        } else {
            heap_ = std::make_unique<Heap<F>>(std::move(f));
            ops_ = &kHeapOps;
        }
    }
    Task(Task&& other) noexcept { take(other); }
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            take(other);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    explicit operator bool() const { return ops_ != nullptr; }
    void operator()() { ops_->run(*this); }

private:
    struct HeapBase {
        virtual ~HeapBase() = default;
        virtual void run() = 0;
    };
    template <class F>
    struct Heap final : HeapBase {
        explicit Heap(F f) : fn(std::move(f)) {}
        void run() override { fn(); }
        F fn;
    };
    struct Ops {
        void (*run)(Task&);
        void (*move)(Task& to, Task& from) noexcept;  // into an empty `to`; leaves `from` destroyed
        void (*destroy)(Task&) noexcept;
    };
    template <class F>
    static F& inlined(Task& t) {
        return *std::launder(reinterpret_cast<F*>(t.inline_));
    }
    template <class F>
    static const Ops kInlineOps;
    static const Ops kHeapOps;

    void take(Task& other) noexcept {
        if (other.ops_ == nullptr) return;
        other.ops_->move(*this, other);
        ops_ = std::exchange(other.ops_, nullptr);
    }
    void reset() noexcept {
        if (ops_ != nullptr) std::exchange(ops_, nullptr)->destroy(*this);
    }

    const Ops* ops_ = nullptr;
    std::unique_ptr<HeapBase> heap_;
    alignas(std::max_align_t) std::byte inline_[kInlineBytes];
};

template <class F>
inline const Task::Ops Task::kInlineOps{
    [](Task& t) { inlined<F>(t)(); },
    [](Task& to, Task& from) noexcept {
        ::new (static_cast<void*>(to.inline_)) F(std::move(inlined<F>(from)));
        inlined<F>(from).~F();
    },
    [](Task& t) noexcept { inlined<F>(t).~F(); },
};
inline const Task::Ops Task::kHeapOps{
    [](Task& t) { t.heap_->run(); },
    [](Task& to, Task& from) noexcept { to.heap_ = std::move(from.heap_); },
    [](Task& t) noexcept { t.heap_.reset(); },
};

}  // namespace zqrt
