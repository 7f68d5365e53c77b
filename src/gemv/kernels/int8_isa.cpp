/*
 * Chooses the int8 instruction path from the processor's features on the first call and keeps that
 * answer for the process.
 */
#include "gemv/kernels/int8_isa.h"

namespace zqblaslt::i8gemv_impl {

Int8Isa best_int8_isa()
{
#if defined(__x86_64__)
    // Widest first: with BW but without VL or VNNI the choice falls to avx512.
    static const Int8Isa isa = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                                       __builtin_cpu_supports("avx512vnni")
                                   ? Int8Isa::avx512vnni
                               : __builtin_cpu_supports("avx512bw") ? Int8Isa::avx512
                               : __builtin_cpu_supports("avx2")    ? Int8Isa::avx2
                                                                   : Int8Isa::portable;
    return isa;
#else
    return Int8Isa::portable;
#endif
}

}  // namespace zqblaslt::i8gemv_impl
