// Temporary memory of the GEMM kernels (converted operand panels, float sums),
// kept between launches: a fresh large block costs a page fault per page on
// every launch, which shows next to the product itself.
#pragma once

#include <cstddef>
#include <memory>

namespace zqgemm {

// A block of at least `bytes` bytes, taken from the blocks kept for reuse or
// newly allocated; given back for reuse when it goes out of scope.
class ScratchBlock {
public:
    explicit ScratchBlock(size_t bytes);
    ~ScratchBlock();
    ScratchBlock(ScratchBlock&&) = default;
    ScratchBlock& operator=(ScratchBlock&&) = default;

    template <class T>
    T* as() const {
        return reinterpret_cast<T*>(block_.get());
    }

private:
    std::unique_ptr<std::byte[]> block_;
    size_t capacity_ = 0;
};

}  // namespace zqgemm
