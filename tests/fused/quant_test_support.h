// An int8 output matrix in device memory for the quantising tests, and the
// quantisation of a single-precision value as the epilogue stores it.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "epilogue/epilogue_test_support.h"

namespace flex {

// Saturated to [-128, 127], truncated toward zero; NaN stores 0.
inline int8_t quantise(float s)
{
    if (std::isnan(s))
        return 0;
    return int8_t(std::trunc(std::fmax(-128.0f, std::fmin(127.0f, s))));
}

// The bytes of an int8 matrix in a layout, 0x5A where nothing was written.
class Int8Matrix {
public:
    explicit Int8Matrix(const ep::Layout& l) : layout_(l), host_(l.count(), 0x5A)
    {
        EXPECT_EQ(zqMalloc(&ptr_, host_.size()), zqSuccess);
        EXPECT_EQ(zqMemcpy(ptr_, host_.data(), host_.size(), 1), zqSuccess);
    }
    ~Int8Matrix() { zqFree(ptr_); }
    Int8Matrix(const Int8Matrix&) = delete;
    Int8Matrix& operator=(const Int8Matrix&) = delete;

    void* ptr() const { return ptr_; }

    void download() { ASSERT_EQ(zqMemcpy(host_.data(), ptr_, host_.size(), 2), zqSuccess); }
    // As last downloaded.
    const std::vector<unsigned char>& bytes() const { return host_; }

    // Every element inside is expected(b, i, j), the rest untouched.
    template <class Expected>
    void expect(Expected&& expected)
    {
        download();
        const std::vector<bool> in = layout_.inside();
        int failures = 0;
        for (int b = 0; b < layout_.batches; ++b)
            for (long j = 0; j < layout_.n; ++j)
                for (long i = 0; i < layout_.m; ++i) {
                    const int want = expected(b, i, j), got = int8_t(host_[layout_.at(b, i, j)]);
                    if (got != want && failures++ < 5)
                        ADD_FAILURE() << "batch " << b << " (" << i << ", " << j << "): " << got << ", expected "
                                      << want;
                }
        for (size_t k = 0; k < in.size(); ++k)
            if (!in[k] && host_[k] != 0x5A && failures++ < 5)
                ADD_FAILURE() << "element " << k << " outside the matrices was written";
    }
    void expect_unchanged()
    {
        download();
        for (unsigned char c : host_)
            ASSERT_EQ(c, 0x5A);
    }

private:
    ep::Layout layout_;
    std::vector<unsigned char> host_;
    void* ptr_ = nullptr;
};

}  // namespace flex
