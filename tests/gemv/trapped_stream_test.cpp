// The GEMV entries on a stream whose earlier kernel trapped: the built-in
// kernel tree (one kernel, or the small-n pair of partial sums and their
// reduction), the tuned kernels of the selector, the complex drivers and the
// optimised int8 kernels (transposed, and split with its combine). Whichever
// launch meets the failure (or none, when the stream is held until all is
// queued), the failure is answered once and y keeps its bytes.
#include <gtest/gtest.h>
#include <zqblasLt.h>

#include <cstdint>

#include "support/trapped_stream.h"

namespace {

using Device = zqtest_support::DeviceBytes;

TEST(GemvTrappedStream, TheFailureIsAnsweredOnceAndYKeepsItsBytes)
{
    const zqtest_support::HandleOnStream on;
    // Operands of up to 512 x 4096 one-byte elements, x and y long enough for
    // every entry at its increment; their values are the fill bytes.
    const Device A(512 * 4096, 1), x(4096 * 16, 1), y(4096 * 16, 0x3C);
    const float f[2] = {1.0f, 0.5f};
    const double d[2] = {1.0, -1.0};
    const double2 z[2] = {{1.0, 0.0}, {0.5, 0.5}};
    const int32_t i[2] = {1, 2};
    const __half h[2] = {__half{0x3C00}, __half{0x3800}};  // 1 and 0.5
    struct Entry {
        const char* chars;
        zqblasOperation_t op;
        int m, n, inc;  // of x and y
        const void *alpha, *beta;
    };
    const Entry entries[] = {
        {"SSSS", ZQBLAS_OP_N, 40, 24, 2, f, f + 1},     // a built-in kernel (increments other than 1)
        {"SSSS", ZQBLAS_OP_N, 40, 24, 1, f, f + 1},     // a tuned kernel of the selector
        {"DDDD", ZQBLAS_OP_T, 2048, 1, 1, d, d + 1},    // the small-n pair: partial sums, their reduction
        {"HHHH", ZQBLAS_OP_N, 64, 64, 1, h, h + 1},     // a tuned 16-bit kernel of the selector
        {"ZZZZ", ZQBLAS_OP_C, 16, 8, 1, z, z + 1},      // double complex
        {"IIBI", ZQBLAS_OP_T, 256, 256, 1, i, i + 1},   // the int8 wave kernel
        {"SSIS", ZQBLAS_OP_N, 512, 4096, 1, f, f + 1},  // int8 split along n, then its combine
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.chars);
        zqtest_support::expect_failure_answered_once(on.stream, {{y.ptr, y.bytes}}, [&] {
            return zqblaslt_for_zqblas_gemv(on.handle, e.op, e.m, e.n, e.alpha, 0, A.ptr, 0, e.m, 0, x.ptr, 0, e.inc, 0,
                                            e.beta, 0, y.ptr, 0, e.inc, 0, 1, e.chars[0], e.chars[1], e.chars[2],
                                            e.chars[3]);
        });
    }
}

}  // namespace
