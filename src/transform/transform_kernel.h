// The matrix layout transform kernel, C = alpha op(A) + beta op(B) element by
// element, and its launcher. Included by the generated instantiation units only
// (transform_instance.inc); the entry sees transform_launch.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include <zq_device.h>
#include <zq_launch.h>
#include <zq_runtime.h>

#include "transform/transform_launch.h"

namespace zqblaslt::transform {

// Element -> scalar type: exact for every element type except int32, which is
// rounded to the nearest float.
template <class Ts, class T>
inline Ts to_scalar(T x)
{
    if constexpr (std::is_same_v<Ts, T>)
        return x;
    else if constexpr (std::is_same_v<T, __half>)
        return zq::half_to_float(x);
    else if constexpr (std::is_same_v<T, __tova_bfloat16>)
        return zq::bf16_to_float(x);
    else
        return static_cast<float>(x);
}

// float -> integer element, truncated toward zero. Out-of-range results
// saturate and NaN gives 0, so that no value wraps into one of the other sign.
template <class I>
inline I saturate(float v)
{
    constexpr float lo = static_cast<float>(std::numeric_limits<I>::min());  // a power of two, exact
    constexpr float hi = -lo;                                                // the first value above the range
    if (!(v == v))
        return 0;
    if (v >= hi)
        return std::numeric_limits<I>::max();
    if (v <= lo)
        return std::numeric_limits<I>::min();
    return static_cast<I>(v);
}

// Scalar -> element type: half rounds to nearest even, bfloat16 by the device's
// conversion (nearest even), integers as saturate() says.
template <class T, class Ts>
inline T to_element(Ts v)
{
    if constexpr (std::is_same_v<Ts, T>)
        return v;
    else if constexpr (std::is_same_v<T, __half>)
        return zq::float_to_half(v);
    else if constexpr (std::is_same_v<T, __tova_bfloat16>)
        return zq::float_to_bf16(v);
    else
        return saturate<T>(v);
}

// Element (i, j) of op(X) lies at i * ld + j when exactly one of rowX and
// transX holds (X is read in its own order, so a transpose swaps which index
// walks the leading dimension), else at i + j * ld. With p the index along C's
// storage direction and q the one across it, that is p * along + q * across.
struct Walk {
    uint32_t along, across;
};
template <bool rowX, bool rowC>
inline Walk walk(uint32_t ld, bool transX)
{
    const bool iWalksLd = rowX != transX;
    const bool pIsI = !rowC;
    return iWalksLd == pIsI ? Walk{ld, 1} : Walk{1, ld};
}

}  // namespace zqblaslt::transform

namespace tova_detail {

// One block: a tile of 64 elements along C's storage direction by 16 across it,
// 256 threads of which thread t (u = t mod 16, w = t div 16) owns a run of
// Run consecutive elements of C: rows 64 rb + 4u .. + 3 of column 16 cb + w
// for column-order C, columns 64 cb + 4w .. + 3 of row 16 rb + u for row-order
// C. Batch z is the grid's third dimension and shifts every access to A, B
// and C by z * batchStride elements. No thread shares anything with another.
template <class T, class Ts, bool rowA, bool rowB, bool rowC, int Tx, int Ty, int Run>
void transform(zq::Block& blk, T* c, const T* a, const T* b, Ts alpha, Ts beta, uint32_t numRows, uint32_t numCols,
               uint32_t ldA, uint32_t ldB, uint32_t ldC, uint32_t batchStride, bool transA, bool transB)
{
    using zqblaslt::transform::to_element;
    using zqblaslt::transform::to_scalar;
    using zqblaslt::transform::walk;
    constexpr uint32_t kAlong = Tx * Run;  // a tile's extent along C's storage direction
    constexpr uint32_t kAcross = Ty;

    // Along: the direction of C's runs, the rows of column-order C.
    const uint32_t along = rowC ? numCols : numRows;
    const uint32_t across = rowC ? numRows : numCols;
    const uint32_t tileRows = rowC ? (numRows / kAcross + (numRows % kAcross != 0))
                                   : (numRows / kAlong + (numRows % kAlong != 0));
    const uint32_t rb = blk.blockIdx.x % tileRows, cb = blk.blockIdx.x / tileRows;
    const uint32_t along0 = (rowC ? cb : rb) * kAlong;
    const uint32_t across0 = (rowC ? rb : cb) * kAcross;
    const uint32_t z = blk.blockIdx.z;
    const uint32_t oz = z * batchStride;

    const Ts zero = to_scalar<Ts>(T{});
    const auto wa = walk<rowA, rowC>(ldA, transA), wb = walk<rowB, rowC>(ldB, transB);
    // All offset arithmetic is 32-bit and wraps, as the entry's range checks assume.
    auto element = [&](uint32_t p, uint32_t q) {  // p along, q across
        const Ts va = a ? to_scalar<Ts>(a[oz + q * wa.across + p * wa.along]) : zero;
        const Ts vb = b ? to_scalar<Ts>(b[oz + q * wb.across + p * wb.along]) : zero;
        // Both products always: a NaN or infinity in B shows even with beta 0.
        return to_element<T>(alpha * va + beta * vb);
    };

    // The threads in the order that walks C's tile contiguously; the thread of
    // (run r, across q) is u = r, w = q for column-order C and u = q, w = r for
    // row-order C.
    for (uint32_t dq = 0; dq < kAcross && across0 + dq < across; ++dq) {
        const uint32_t q = across0 + dq;
        const uint32_t cq = oz + q * ldC;  // C(p, q) lies at cq + p
        for (uint32_t r = 0; r < Tx; ++r) {
            const uint32_t start = along0 + r * Run;
            if (start >= along)
                break;
            if (along - start >= Run) {
                T run[Run];  // the run is held whole, then stored
                for (uint32_t k = 0; k < Run; ++k)
                    run[k] = element(start + k, q);
                for (uint32_t k = 0; k < Run; ++k)
                    c[cq + start + k] = run[k];
            } else {
                // A run across C's edge moves back to end on C's last element;
                // its first elements belong to the neighbouring run, which
                // writes them, so only those from `start` on are computed. On
                // an extent under four that also keeps every read inside A and B.
                for (uint32_t p = start; p < along; ++p)
                    c[cq + p] = element(p, q);
            }
        }
    }
}

}  // namespace tova_detail

namespace zqblaslt::transform {

template <class T, class Ts, bool rowA, bool rowB, bool rowC>
ZQ_CHECKED zqError_t launch_transform(void* C, const void* A, const void* B, const void* alpha, const void* beta,
                                      uint32_t rows, uint32_t cols, uint32_t ldA, uint32_t ldB, uint32_t ldC,
                                      uint32_t batchCount, uint32_t batchStride, bool transA, bool transB,
                                      ZQstream_st* stream)
{
    Ts hostAlpha, hostBeta;
    std::memcpy(&hostAlpha, alpha, sizeof(Ts));
    std::memcpy(&hostBeta, beta, sizeof(Ts));
    // ceil(rows / 64) * ceil(cols / 16) for column-order C, ceil(rows / 16) *
    // ceil(cols / 64) for row-order C, in 32-bit arithmetic.
    const uint32_t rowShift = rowC ? 4 : 6, colShift = rowC ? 6 : 4;
    const uint32_t rowTiles = (rows >> rowShift) + ((rows & ((1u << rowShift) - 1)) != 0);
    const uint32_t colTiles = (cols >> colShift) + ((cols & ((1u << colShift) - 1)) != 0);
    return static_cast<zqError_t>(zq::launch<tova_detail::transform<T, Ts, rowA, rowB, rowC, 16, 16, 4>>(
        dim3(rowTiles * colTiles, 1, batchCount), dim3(256, 1, 1), 0, stream, static_cast<T*>(C),
        static_cast<const T*>(A), static_cast<const T*>(B), hostAlpha, hostBeta, rows, cols, ldA, ldB, ldC, batchStride,
        transA, transB));
}

}  // namespace zqblaslt::transform
