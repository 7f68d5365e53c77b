// GCC vector types of W int8 lanes and of their widened forms, for the int8
// loops written once for several vector widths.
#pragma once

#include <cstdint>
#include <cstring>

// The vector forms are only ever inlined into functions compiled for one
// instruction set, so their argument passing never crosses an ABI boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zqblaslt {

template <int W>
struct Int8Lanes {
    typedef int8_t B __attribute__((vector_size(W)));
    typedef int16_t H __attribute__((vector_size(2 * W)));
    typedef int32_t I __attribute__((vector_size(4 * W)));
    typedef uint32_t U __attribute__((vector_size(4 * W)));
    typedef float F __attribute__((vector_size(4 * W)));
};

// W int8 values from p, converted lane by lane to the vector type V.
template <int W, class V>
[[gnu::always_inline]] inline V widened(const int8_t* p)
{
    typename Int8Lanes<W>::B b;
    std::memcpy(&b, p, sizeof b);
    return __builtin_convertvector(b, V);
}

}  // namespace zqblaslt
