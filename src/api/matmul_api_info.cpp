// The replayable line of a matmul call: the strided-batched GEMM (or the
// narrow-precision matmul) that a tool can run to reproduce it.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "api/matmul.h"
#include "common/compute_types.h"
#include "common/log.h"
#include "context/matmul_desc.h"

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Formats in two passes: the first vsnprintf has no buffer and only measures, the second writes
// into a string of exactly that size.
std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The measuring pass consumes args, so the writing pass needs its own copy, taken before args
    // is used.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    // A negative length, which is how vsnprintf reports an error, becomes an empty string instead
    // of a huge size.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The length excludes the terminator, so the buffer size is one more; the extra byte lands on
    // the string's own closing null.
    std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

// How a row prints its scalars.
enum class Scalars { none, half, single, integer, dbl, single_pair, double_pair };

// Chooses how alpha and beta are read from the type triple and the compute type together, because
// the matrix types alone do not settle it. For example, 2, 2, 2 gives half under a half compute
// type but single under a single one. A combination not listed gives none, and the caller then
// prints no line.
Scalars scalars_for(tovaDataType_t a, tovaDataType_t b, tovaDataType_t c, zqblasComputeType_t compute)
{
    const auto types = [&](int ta, int tb, int tc) { return a == ta && b == tb && c == tc; };
    if (types(2, 2, 2) && is_half_compute(compute))
        return Scalars::half;
    if ((types(2, 2, 2) || types(2, 2, 0) || types(3, 3, 0) || types(14, 14, 14) || types(14, 14, 0)) &&
        is_single_compute(compute))
        return Scalars::single;
    // Here the scalars are read as int, not as floating point.
    if (types(3, 3, 10) && is_int_compute(compute))
        return Scalars::integer;
    if (types(0, 0, 0) && is_any_single_compute(compute))
        return Scalars::single;
    if (types(1, 1, 1) && is_double_compute(compute))
        return Scalars::dbl;
    // Complex scalars print as two numbers each, x then y. The 7, 7, 4 triple has the narrower
    // condition: is_single_compute, not is_any_single_compute.
    if ((types(4, 4, 4) && is_any_single_compute(compute)) || (types(7, 7, 4) && is_single_compute(compute)))
        return Scalars::single_pair;
    if (types(5, 5, 5) && is_double_compute(compute))
        return Scalars::double_pair;
    return Scalars::none;
}

// Reads both scalars through the pointer type that kind names, so kind must come from scalars_for
// with the same call's types; a wrong kind would read the wrong width. Neither pointer is tested
// for null.
std::string scalar_text(Scalars kind, const void* alpha, const void* beta)
{
    switch (kind) {
    case Scalars::half:
        return format("%f %f\n", static_cast<double>(static_cast<float>(*static_cast<const __half*>(alpha))),
                      static_cast<double>(static_cast<float>(*static_cast<const __half*>(beta))));
    case Scalars::single:
        return format("%f %f\n", static_cast<double>(*static_cast<const float*>(alpha)),
                      static_cast<double>(*static_cast<const float*>(beta)));
    case Scalars::integer:
        return format("%d %d \n", *static_cast<const int*>(alpha), *static_cast<const int*>(beta));
    case Scalars::dbl:
        return format("%lf %lf\n", *static_cast<const double*>(alpha), *static_cast<const double*>(beta));
    case Scalars::single_pair: {
        const auto* a = static_cast<const float2*>(alpha);
        const auto* b = static_cast<const float2*>(beta);
        return format("%f %f %f %f\n", static_cast<double>(a->x), static_cast<double>(a->y),
                      static_cast<double>(b->x), static_cast<double>(b->y));
    }
    case Scalars::double_pair: {
        const auto* a = static_cast<const double2*>(alpha);
        const auto* b = static_cast<const double2*>(beta);
        return format("%lf %lf %lf %lf\n", a->x, a->y, b->x, b->y);
    }
    case Scalars::none:
        break;
    }
    return {};
}

}  // namespace

// Writes at most one line per call: the narrow form, the GEMM form, or nothing when the scalar
// format is unknown. The matrix pointers are unnamed because no address is printed.
void print_zqblaslt_matmul_api_info(zqblasOperation_t transa, zqblasOperation_t transb, long m, long n, long k,
                                    const void* alpha, const void*, tovaDataType_t Atype, long lda, long strideA,
                                    const void*, tovaDataType_t Btype, long ldb, long strideB, const void* beta,
                                    const void*, tovaDataType_t Ctype, long ldc, long strideC, int batchCount,
                                    zqblasComputeType_t computeType, const _zqblaslt_impl_matmul_desc* desc)
{
    // Leaving first means that alpha, beta and desc are not dereferenced, and no string is built,
    // while level 2 is off.
    if (!zqblaslt::utils::log_enabled(2))
        return;
    // Sizes and leading dimensions go to %d fields and must be passed as int; the strides stay
    // long for %ld.
    const auto i32 = [](long v) { return static_cast<int>(v); };
    // This form is the only one that reads desc: it adds the two scale modes between the strides
    // and the scalars. Its scalars are float, matching the 32F compute type tested here. One
    // R_8F_E4M3 operand, A or B, is enough to select it.
    if ((Atype == R_8F_E4M3 || Btype == R_8F_E4M3) && computeType == ZQBLAS_COMPUTE_32F) {
        ZQBLASLT_LOG(2,
                     "zqblasLtMatmulNarrow %d %d %d %d %d %d %d %d %d %d %d %d %d %ld %ld %ld %d %d %f %f\n",
                     static_cast<int>(Atype), static_cast<int>(Btype), static_cast<int>(Ctype),
                     static_cast<int>(computeType), static_cast<int>(transa), static_cast<int>(transb), i32(m),
                     i32(n), i32(k), i32(lda), i32(ldb), i32(ldc), batchCount, strideA, strideB, strideC,
                     static_cast<int>(desc->A_scale_mode), static_cast<int>(desc->B_scale_mode),
                     static_cast<double>(*static_cast<const float*>(alpha)),
                     static_cast<double>(*static_cast<const float*>(beta)));
        return;
    }
    const Scalars kind = scalars_for(Atype, Btype, Ctype, computeType);
    if (kind == Scalars::none)
        return;
    // A replaying tool depends on this field order: three types, compute type, two operations, m,
    // n, k, three leading dimensions, batch count, three strides. The scalars follow, so the
    // trailing space separates them.
    const std::string head =
        format("zqblasGemmStridedBatchedEx %d %d %d %d %d %d %d %d %d %d %d %d %d %ld %ld %ld ",
               static_cast<int>(Atype), static_cast<int>(Btype), static_cast<int>(Ctype),
               static_cast<int>(computeType), static_cast<int>(transa), static_cast<int>(transb), i32(m), i32(n),
               i32(k), i32(lda), i32(ldb), i32(ldc), batchCount, strideA, strideB, strideC);
    ZQBLASLT_LOG(2, "%s%s", head.c_str(), scalar_text(kind, alpha, beta).c_str());
}
