// The library's one list of types: element and compute type codes with their C++
// types and every spelling the library prints or parses, and the instance lists
// of the type-generic services. Adding a type configuration is one line here:
// the dispatch tables, the explicit instantiation units (generated from these
// lists by zq_instantiation_units, cmake/library_areas.cmake) and the typed tests all read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <zqblasLt.h>

// ---------------------------------------------------------------- element types
// X(code, text, tag, tuning): every tovaDataType_t code; `text` is its name in
// log lines, `tag` its spelling in kernel names and selection tables (nullptr
// where none exists), `tuning` whether a tuning file may name it by that tag.
#define ZQ_ELEMENT_TYPE_CODES(X)                 \
    X(R_32F, "R_32F", "fp32", true)              \
    X(R_64F, "R_64F", "fp64", true)              \
    X(R_16F, "R_16F", "fp16", true)              \
    X(R_8I, "R_8I", "i8", true)                  \
    X(C_32F, "C_32F", "fp32c", true)             \
    X(C_64F, "C_64F", "fp64c", true)             \
    X(C_16F, "C_16F", nullptr, false)            \
    X(C_8I, "C_8I", nullptr, false)              \
    X(R_8U, "R_8U", nullptr, false)              \
    X(C_8U, "C_8U", nullptr, false)              \
    X(R_32I, "R_32I", "i32", true)               \
    X(C_32I, "C_32I", nullptr, false)            \
    X(R_32U, "R_32U", nullptr, false)            \
    X(C_32U, "C_32U", nullptr, false)            \
    X(R_16BF, "R_16BF", "bf16", true)            \
    X(C_16BF, "C_16BF", nullptr, false)          \
    X(R_4I, "R_4I", nullptr, false)              \
    X(C_4I, "C_4I", nullptr, false)              \
    X(R_4U, "R_4U", nullptr, false)              \
    X(C_4U, "C_4U", nullptr, false)              \
    X(R_16I, "R_16I", nullptr, false)            \
    X(C_16I, "C_16I", nullptr, false)            \
    X(R_16U, "R_16U", nullptr, false)            \
    X(C_16U, "C_16U", nullptr, false)            \
    X(R_64I, "R_64I", nullptr, false)            \
    X(C_64I, "C_64I", nullptr, false)            \
    X(R_64U, "R_64U", nullptr, false)            \
    X(C_64U, "C_64U", nullptr, false)            \
    X(R_8F_E4M3, "R_8F_E4M3", "fp8", false)      \
    X(R_8F_E5M2, "R_8F_E5M2", "bf8", false)

// X(type, code, name): the element types the library computes with, their code
// and their C++ spelling (instance names in log lines).
#define ZQ_ELEMENT_CXX_TYPES(X)                                 \
    X(float, R_32F, "float")                                    \
    X(double, R_64F, "double")                                  \
    X(__half, R_16F, "__half")                                  \
    X(int8_t, R_8I, "signed char")                              \
    X(float2, C_32F, "float2")                                  \
    X(double2, C_64F, "double2")                                \
    X(char2, C_8I, "char2")                                     \
    X(int32_t, R_32I, "int")                                    \
    X(__tova_bfloat16, R_16BF, "__tova_bfloat16")               \
    X(__tova_fp8_e4m3, R_8F_E4M3, "__tova_fp8_e4m3")

// ---------------------------------------------------------------- compute types
// X(code, text, tag): every zqblasComputeType_t; `tag` its spelling in kernel
// names and tuning files (nullptr where none exists).
#define ZQ_COMPUTE_TYPE_CODES(X)                                       \
    X(ZQBLAS_COMPUTE_16F, "COMPUTE_16F", "fp16")                       \
    X(ZQBLAS_COMPUTE_16F_PEDANTIC, "COMPUTE_16F_PEDANTIC", nullptr)    \
    X(ZQBLAS_COMPUTE_32F, "COMPUTE_32F", "fp32")                       \
    X(ZQBLAS_COMPUTE_32F_PEDANTIC, "COMPUTE_32F_PEDANTIC", nullptr)    \
    X(ZQBLAS_COMPUTE_64F, "COMPUTE_64F", "fp64")                       \
    X(ZQBLAS_COMPUTE_64F_PEDANTIC, "COMPUTE_64F_PEDANTIC", nullptr)    \
    X(ZQBLAS_COMPUTE_32I, "COMPUTE_32I", "i32")                        \
    X(ZQBLAS_COMPUTE_32I_PEDANTIC, "COMPUTE_32I_PEDANTIC", nullptr)    \
    X(ZQBLAS_COMPUTE_32F_FAST_16F, "COMPUTE_32F_FAST_16F", nullptr)    \
    X(ZQBLAS_COMPUTE_32F_FAST_16BF, "COMPUTE_32F_FAST_16BF", nullptr)  \
    X(ZQBLAS_COMPUTE_32F_FAST_TF32, "COMPUTE_32F_FAST_TF32", "tf32")

// ---------------------------------------------------------------- instance lists
// The mixed-precision GEMM template: X(Ti, To, Tc) = A and B element, C and D
// element, scalar and compute type.
#define ZQ_GEMMEX_INSTANCES(X)                          \
    X(__half, __half, __half)                           \
    X(__half, __half, float)                            \
    X(__half, float, float)                             \
    X(int8_t, int32_t, int32_t)                         \
    X(int8_t, float, float)                             \
    X(__tova_bfloat16, __tova_bfloat16, float)          \
    X(__tova_bfloat16, float, float)                    \
    X(float, float, float)                              \
    X(double, double, double)                           \
    X(float2, float2, float2)                           \
    X(char2, float2, float2)                            \
    X(double2, double2, double2)                        \
    X(__tova_fp8_e4m3, float, float)                    \
    X(__tova_fp8_e4m3, __tova_bfloat16, float)

// The grouped batched GEMM: X(TAB, TC, TCompute) = A and B element, C element,
// scalar type. The 16-bit rows also form the module-kernel road and the
// built-in grouped kernel (ZQ_GROUPED_B16_INSTANCES).
#define ZQ_GROUPED_B16_INSTANCES(X)            \
    X(__half, __half, __half)                  \
    X(__half, __half, float)                   \
    X(__half, float, float)                    \
    X(__tova_bfloat16, __tova_bfloat16, float) \
    X(__tova_bfloat16, float, float)
#define ZQ_GROUPED_GEMM_INSTANCES(X) \
    ZQ_GROUPED_B16_INSTANCES(X)      \
    X(float, float, float)           \
    X(double, double, double)

// The GEMM front's element types: X(T) with A, B, C, D and the scalars of type
// T. The GEMM template and its dispatcher exist in both forms (strided, pointer
// arrays) for each.
#define ZQ_GEMM_FRONT_TYPES(X) \
    X(__half)                  \
    X(float)                   \
    X(double)                  \
    X(float2)                  \
    X(double2)

// The typed GEMM entries zqblasLt<P>gemm, <P>gemmBatched, <P>gemmStridedBatched:
// X(T, P) with P the precision letter.
#define ZQ_TYPED_GEMM_TYPES(X) \
    X(float, S)                \
    X(double, D)               \
    X(float2, C)               \
    X(double2, Z)

// The kernel selector: X(Ti, To, Tc) = A and B element, C and D element, scalar
// type; both forms of each.
#define ZQ_KERNEL_SELECTOR_INSTANCES(X) \
    X(__half, __half, __half)           \
    X(float, float, float)              \
    X(double, double, double)           \
    X(float2, float2, float2)           \
    X(double2, double2, double2)

// The rows of the mixed-precision GEMM whose roads are this library's own
// (A and B element, C and D element, scalar type): the kernel selector, the
// Q200 road, the deterministic path, the split-k executors and the built-in
// 1m1n1k launcher have an instance of each, strided and pointer-array forms.
#define ZQ_MIXED_ROAD_INSTANCES(X)              \
    X(__half, __half, float)                    \
    X(__half, float, float)                     \
    X(int8_t, int32_t, int32_t)                 \
    X(int8_t, float, float)                     \
    X(__tova_bfloat16, __tova_bfloat16, float)  \
    X(__tova_bfloat16, float, float)

// The kernel selector's instances beyond the front's and the mixed rows':
// complex int8, which the selection problem cannot describe (both forms).
#define ZQ_SELECTOR_ONLY_INSTANCES(X) \
    X(char2, float2, float2)

// The kernel selector's fp8 instances (strided form only).
#define ZQ_FP8_SELECTOR_INSTANCES(X)                    \
    X(__tova_fp8_e4m3, float, float)                    \
    X(__tova_fp8_e4m3, __tova_bfloat16, float)

// D = beta * C: X(T, TD, TC, TS) = element type, how D and C are given (a
// pointer, a read-only pointer, or an array of matrix pointers), scalar type.
#define ZQ_BETA_SCALING_INSTANCES(X)                          \
    X(__half, __half*, __half*, __half)                       \
    X(float, float*, float*, float)                           \
    X(float, float*, const float*, float)                     \
    X(double, double*, double*, double)                       \
    X(double, double*, const double*, double)                 \
    X(float2, float2*, float2*, float2)                       \
    X(float2, float2*, const float2*, float2)                 \
    X(double2, double2*, double2*, double2)                   \
    X(double2, double2*, const double2*, double2)             \
    X(__half, __half* const*, __half* const*, __half)         \
    X(float, float* const*, float* const*, float)             \
    X(double, double* const*, double* const*, double)         \
    X(float2, float2* const*, float2* const*, float2)         \
    X(double2, double2* const*, double2* const*, double2)             \
    X(__tova_bfloat16, __tova_bfloat16*, __tova_bfloat16*, float)     \
    X(__tova_bfloat16, __tova_bfloat16*, const __tova_bfloat16*, float) \
    X(__tova_bfloat16, __tova_bfloat16* const*, __tova_bfloat16* const*, float) \
    X(__half, __half*, __half*, float)                                \
    X(__half, __half* const*, __half* const*, float)                  \
    X(int32_t, int32_t*, int32_t*, int32_t)                           \
    X(int32_t, int32_t*, const int32_t*, int32_t)                     \
    X(int32_t, int32_t* const*, int32_t* const*, int32_t)

// D = sum of the split-k partial results + beta * C: X(T, TR, TS) = element
// type of C and D, type of the partial results (and of the sum), scalar type.
#define ZQ_SPLITK_REDUCTION_INSTANCES(X) \
    X(__half, float, __half)             \
    X(float, float, float)               \
    X(double, double, double)            \
    X(float2, float2, float2)            \
    X(double2, double2, double2)         \
    X(__tova_bfloat16, float, float)     \
    X(__tova_bfloat16, __tova_bfloat16, float) \
    X(__half, float, float)              \
    X(int32_t, int32_t, int32_t)

// The sibling library's GEMM entries. One type: X(P, T) with P the precision
// character. With separate types: X(code, Ti, To, Tc) = the characters of A and
// B, of C and of the compute type, and the GemmEx template instance they pick.
#define ZQ_SIBLING_GEMM_TYPES(X) \
    X('S', float)                \
    X('D', double)               \
    X('C', float2)               \
    X('Z', double2)              \
    X('H', __half)
#define ZQ_SIBLING_GEMMEX_ROWS(X)                       \
    X("HSS", __half, float, float)                      \
    X("HHS", __half, __half, float)                     \
    X("HHH", __half, __half, __half)                    \
    X("TSS", __tova_bfloat16, float, float)             \
    X("TTS", __tova_bfloat16, __tova_bfloat16, float)   \
    X("BII", int8_t, int32_t, int32_t)                  \
    X("BSS", int8_t, float, float)                      \
    X("SSS", float, float, float)                       \
    X("DDD", double, double, double)                    \
    X("ACC", char2, float2, float2)                     \
    X("CCC", float2, float2, float2)                    \
    X("ZZZ", double2, double2, double2)

// The reference GEMM launcher: X(Tc, X, Y) = compute type, A and B element, C and
// D element.
#define ZQ_REFERENCE_GEMM_CONFIGS(X)              \
    X(float, __tova_bfloat16, float)              \
    X(float, __tova_bfloat16, __tova_bfloat16)    \
    X(float2, char2, float2)                      \
    X(float, __half, float)                       \
    X(float, __half, __half)                      \
    X(__half, __half, __half)                     \
    X(float, int8_t, float)                       \
    X(int32_t, int8_t, int32_t)                   \
    X(double, double, double)                     \
    X(float, float, float)                        \
    X(float2, float2, float2)                     \
    X(double2, double2, double2)

// The element types of the element-wise epilogues (bias, ReLU, GELU and their
// backward forms): X(type), for the output, bias and auxiliary types alike.
#define ZQ_EPILOGUE_ELEMENT_TYPES(X) \
    X(float)                         \
    X(double)                        \
    X(__half)                        \
    X(int32_t)                       \
    X(__tova_bfloat16)

// The bias gradients of A and B: X(type), for the operand and the bias alike.
#define ZQ_BIAS_GRADIENT_TYPES(X) \
    X(float)                      \
    X(double)                     \
    X(__half)                     \
    X(__tova_bfloat16)

// The built-in unaligned GEMM kernels: X(family, pair, Vm, Vn, Vk), one entry per
// kernel name and launch adapter, in the order the launch map receives them.
// `family` is the element width of A and B (b16: half or bf16 elements, 64 x 64 x
// 128 block tiles; b32: single precision, 64 x 64 x 64; b8: int8, 64 x 64 x
// 256), `pair` the operations on A and B (n: not transposed, t: transposed), Vm,
// Vn and Vk the vector widths along m, n and k. The generated units hold one
// pair of one family each.
#define ZQ_UNALIGNED_GEMM_KERNELS(X)    \
    X(b16, nt, 1, 1, 1)                 \
    X(b16, nt, 2, 1, 1)                 \
    X(b16, nt, 4, 1, 1)                 \
    X(b16, nt, 8, 1, 1)                 \
    X(b16, nt, 1, 2, 1)                 \
    X(b16, nt, 2, 2, 1)                 \
    X(b16, nt, 4, 2, 1)                 \
    X(b16, nt, 8, 2, 1)                 \
    X(b16, nt, 1, 4, 1)                 \
    X(b16, nt, 2, 4, 1)                 \
    X(b16, nt, 4, 4, 1)                 \
    X(b16, nt, 8, 4, 1)                 \
    X(b16, nt, 1, 8, 1)                 \
    X(b16, nt, 2, 8, 1)                 \
    X(b16, nt, 4, 8, 1)                 \
    X(b16, nt, 8, 8, 1)                 \
    X(b16, tn, 1, 1, 1)                 \
    X(b16, tn, 1, 1, 2)                 \
    X(b16, tn, 1, 1, 4)                 \
    X(b16, tn, 1, 1, 8)                 \
    X(b16, tn, 2, 1, 1)                 \
    X(b16, tn, 2, 1, 2)                 \
    X(b16, tn, 2, 1, 4)                 \
    X(b16, tn, 2, 1, 8)                 \
    X(b16, tn, 4, 1, 1)                 \
    X(b16, tn, 4, 1, 2)                 \
    X(b16, tn, 4, 1, 4)                 \
    X(b16, tn, 4, 1, 8)                 \
    X(b16, nn, 1, 1, 1)                 \
    X(b16, nn, 2, 1, 1)                 \
    X(b16, nn, 4, 1, 1)                 \
    X(b16, nn, 8, 1, 1)                 \
    X(b16, nn, 1, 1, 2)                 \
    X(b16, nn, 2, 1, 2)                 \
    X(b16, nn, 4, 1, 2)                 \
    X(b16, nn, 8, 1, 2)                 \
    X(b16, nn, 1, 1, 4)                 \
    X(b16, nn, 2, 1, 4)                 \
    X(b16, nn, 4, 1, 4)                 \
    X(b16, nn, 8, 1, 4)                 \
    X(b16, nn, 1, 1, 8)                 \
    X(b16, nn, 2, 1, 8)                 \
    X(b16, nn, 4, 1, 8)                 \
    X(b16, nn, 8, 1, 8)                 \
    X(b16, tt, 1, 1, 1)                 \
    X(b16, tt, 1, 2, 1)                 \
    X(b16, tt, 1, 4, 1)                 \
    X(b16, tt, 1, 8, 1)                 \
    X(b16, tt, 1, 1, 2)                 \
    X(b16, tt, 1, 2, 2)                 \
    X(b16, tt, 1, 4, 2)                 \
    X(b16, tt, 1, 8, 2)                 \
    X(b16, tt, 1, 1, 4)                 \
    X(b16, tt, 1, 2, 4)                 \
    X(b16, tt, 1, 4, 4)                 \
    X(b16, tt, 1, 8, 4)                 \
    X(b16, tt, 1, 1, 8)                 \
    X(b16, tt, 1, 2, 8)                 \
    X(b16, tt, 1, 4, 8)                 \
    X(b16, tt, 1, 8, 8)                 \
    X(b32, nt, 1, 1, 1)                 \
    X(b32, nt, 2, 1, 1)                 \
    X(b32, nt, 4, 1, 1)                 \
    X(b32, nt, 1, 2, 1)                 \
    X(b32, nt, 2, 2, 1)                 \
    X(b32, nt, 4, 2, 1)                 \
    X(b32, nt, 1, 4, 1)                 \
    X(b32, nt, 2, 4, 1)                 \
    X(b32, nt, 4, 4, 1)                 \
    X(b32, tn, 1, 1, 1)                 \
    X(b32, tn, 2, 1, 1)                 \
    X(b32, tn, 4, 1, 1)                 \
    X(b32, tn, 1, 1, 2)                 \
    X(b32, tn, 2, 1, 2)                 \
    X(b32, tn, 4, 1, 2)                 \
    X(b32, tn, 1, 1, 4)                 \
    X(b32, tn, 2, 1, 4)                 \
    X(b32, tn, 4, 1, 4)                 \
    X(b32, nn, 1, 1, 1)                 \
    X(b32, nn, 2, 1, 1)                 \
    X(b32, nn, 4, 1, 1)                 \
    X(b32, nn, 1, 1, 2)                 \
    X(b32, nn, 2, 1, 2)                 \
    X(b32, nn, 4, 1, 2)                 \
    X(b32, nn, 1, 1, 4)                 \
    X(b32, nn, 2, 1, 4)                 \
    X(b32, nn, 4, 1, 4)                 \
    X(b32, tt, 1, 1, 1)                 \
    X(b32, tt, 1, 2, 1)                 \
    X(b32, tt, 1, 4, 1)                 \
    X(b32, tt, 1, 1, 2)                 \
    X(b32, tt, 1, 2, 2)                 \
    X(b32, tt, 1, 4, 2)                 \
    X(b32, tt, 1, 1, 4)                 \
    X(b32, tt, 1, 2, 4)                 \
    X(b32, tt, 1, 4, 4)                 \
    X(b8, nt, 1, 1, 1)                  \
    X(b8, nt, 2, 1, 1)                  \
    X(b8, nt, 4, 1, 1)                  \
    X(b8, nt, 8, 1, 1)                  \
    X(b8, nt, 16, 1, 1)                 \
    X(b8, nt, 1, 2, 1)                  \
    X(b8, nt, 2, 2, 1)                  \
    X(b8, nt, 4, 2, 1)                  \
    X(b8, nt, 8, 2, 1)                  \
    X(b8, nt, 16, 2, 1)                 \
    X(b8, nt, 1, 4, 1)                  \
    X(b8, nt, 2, 4, 1)                  \
    X(b8, nt, 4, 4, 1)                  \
    X(b8, nt, 8, 4, 1)                  \
    X(b8, nt, 16, 4, 1)                 \
    X(b8, nt, 1, 8, 1)                  \
    X(b8, nt, 2, 8, 1)                  \
    X(b8, nt, 4, 8, 1)                  \
    X(b8, nt, 8, 8, 1)                  \
    X(b8, nt, 16, 8, 1)                 \
    X(b8, nt, 1, 16, 1)                 \
    X(b8, nt, 2, 16, 1)                 \
    X(b8, nt, 4, 16, 1)                 \
    X(b8, nt, 8, 16, 1)                 \
    X(b8, nt, 16, 16, 1)                \
    X(b8, tn, 1, 1, 1)                  \
    X(b8, tn, 2, 1, 1)                  \
    X(b8, tn, 4, 1, 1)                  \
    X(b8, tn, 1, 1, 2)                  \
    X(b8, tn, 2, 1, 2)                  \
    X(b8, tn, 4, 1, 2)                  \
    X(b8, tn, 1, 1, 4)                  \
    X(b8, tn, 2, 1, 4)                  \
    X(b8, tn, 4, 1, 4)                  \
    X(b8, tn, 1, 1, 8)                  \
    X(b8, tn, 2, 1, 8)                  \
    X(b8, tn, 4, 1, 8)                  \
    X(b8, tn, 1, 1, 16)                 \
    X(b8, tn, 2, 1, 16)                 \
    X(b8, tn, 4, 1, 16)                 \
    X(b8, nn, 1, 1, 1)                  \
    X(b8, nn, 2, 1, 1)                  \
    X(b8, nn, 4, 1, 1)                  \
    X(b8, nn, 8, 1, 1)                  \
    X(b8, nn, 16, 1, 1)                 \
    X(b8, nn, 1, 1, 2)                  \
    X(b8, nn, 2, 1, 2)                  \
    X(b8, nn, 4, 1, 2)                  \
    X(b8, nn, 8, 1, 2)                  \
    X(b8, nn, 16, 1, 2)                 \
    X(b8, nn, 1, 1, 4)                  \
    X(b8, nn, 2, 1, 4)                  \
    X(b8, nn, 4, 1, 4)                  \
    X(b8, nn, 8, 1, 4)                  \
    X(b8, nn, 16, 1, 4)                 \
    X(b8, nn, 1, 1, 8)                  \
    X(b8, nn, 2, 1, 8)                  \
    X(b8, nn, 4, 1, 8)                  \
    X(b8, nn, 8, 1, 8)                  \
    X(b8, nn, 16, 1, 8)                 \
    X(b8, nn, 1, 1, 16)                 \
    X(b8, nn, 2, 1, 16)                 \
    X(b8, nn, 4, 1, 16)                 \
    X(b8, nn, 8, 1, 16)                 \
    X(b8, nn, 16, 1, 16)                \
    X(b8, tt, 1, 1, 1)                  \
    X(b8, tt, 1, 2, 1)                  \
    X(b8, tt, 1, 4, 1)                  \
    X(b8, tt, 1, 8, 1)                  \
    X(b8, tt, 1, 16, 1)                 \
    X(b8, tt, 1, 1, 2)                  \
    X(b8, tt, 1, 2, 2)                  \
    X(b8, tt, 1, 4, 2)                  \
    X(b8, tt, 1, 8, 2)                  \
    X(b8, tt, 1, 16, 2)                 \
    X(b8, tt, 1, 1, 4)                  \
    X(b8, tt, 1, 2, 4)                  \
    X(b8, tt, 1, 4, 4)                  \
    X(b8, tt, 1, 8, 4)                  \
    X(b8, tt, 1, 16, 4)                 \
    X(b8, tt, 1, 1, 8)                  \
    X(b8, tt, 1, 2, 8)                  \
    X(b8, tt, 1, 4, 8)                  \
    X(b8, tt, 1, 8, 8)                  \
    X(b8, tt, 1, 16, 8)                 \
    X(b8, tt, 1, 1, 16)                 \
    X(b8, tt, 1, 2, 16)                 \
    X(b8, tt, 1, 4, 16)                 \
    X(b8, tt, 1, 8, 16)                 \
    X(b8, tt, 1, 16, 16)

// The type configurations of a family: X(TA, TC, TCompute, ...) = A and B
// element, C and D element, scalar type; every kernel name of the family has an
// instance of each, in the strided and both pointer-array forms. The trailing
// arguments are passed through to X.
#define ZQ_UNALIGNED_TYPES_b16(X, ...)                        \
    X(__half, __half, __half, __VA_ARGS__)                    \
    X(__half, __half, float, __VA_ARGS__)                     \
    X(__half, float, float, __VA_ARGS__)                      \
    X(__tova_bfloat16, __tova_bfloat16, float, __VA_ARGS__)   \
    X(__tova_bfloat16, float, float, __VA_ARGS__)
#define ZQ_UNALIGNED_TYPES_b32(X, ...) X(float, float, float, __VA_ARGS__)
#define ZQ_UNALIGNED_TYPES_b8(X, ...)           \
    X(signed char, int, int, __VA_ARGS__)       \
    X(signed char, float, float, __VA_ARGS__)

// The block-scaled fp8 kernels (A transposed, B not, 64 x 64 x 256 block tiles,
// widths 4 along m and 1 along n): X(tag, scale mode of A, scale mode of B,
// Vk), one entry per kernel name and launch adapter; "1D1D" scales A by rows,
// "2D1D" by 128 x 128 blocks, and B by columns, per 128 values of k.
#define ZQ_UNALIGNED_SCALE_GEMM_KERNELS(X)   \
    X(1D1D, 4, 4, 1)                        \
    X(1D1D, 4, 4, 2)                        \
    X(1D1D, 4, 4, 4)                        \
    X(1D1D, 4, 4, 8)                        \
    X(1D1D, 4, 4, 16)                       \
    X(2D1D, 5, 4, 1)                        \
    X(2D1D, 5, 4, 2)                        \
    X(2D1D, 5, 4, 4)                        \
    X(2D1D, 5, 4, 8)                        \
    X(2D1D, 5, 4, 16)

// Their type configurations: X(TA = TB, TC = TD, ...).
#define ZQ_UNALIGNED_SCALE_TYPES(X, ...)                       \
    X(__tova_fp8_e4m3, __tova_bfloat16, __VA_ARGS__)           \
    X(__tova_fp8_e4m3, float, __VA_ARGS__)

namespace zqblaslt::types {

// ---------------------------------------------------------------- type lists
// Instance lists as types, for the generated instantiation units and typed
// tests: TypeList<TypeList<Ti, To, Tc>, ...>, indexed by at_t.
template <class... T>
struct TypeList {};

template <size_t I, class L>
struct ListAt;
template <class Head, class... Tail>
struct ListAt<0, TypeList<Head, Tail...>> {
    using type = Head;
};
template <size_t I, class Head, class... Tail>
struct ListAt<I, TypeList<Head, Tail...>> : ListAt<I - 1, TypeList<Tail...>> {};
template <size_t I, class L>
using at_t = typename ListAt<I, L>::type;

// ---------------------------------------------------------------- C++ types
template <class T>
struct CxxType;  // defined for the types of ZQ_ELEMENT_CXX_TYPES only
#define ZQ_CATALOG_CXX_TYPE(T, C, N)                   \
    template <>                                        \
    struct CxxType<T> {                                \
        static constexpr tovaDataType_t code = C;      \
        static constexpr const char* name = N;         \
    };
ZQ_ELEMENT_CXX_TYPES(ZQ_CATALOG_CXX_TYPE)
#undef ZQ_CATALOG_CXX_TYPE

// The element-type code of T, and its C++ spelling ("__half", "signed char").
template <class T>
inline constexpr tovaDataType_t code_of = CxxType<T>::code;
template <class T>
inline constexpr const char* cxx_name = CxxType<T>::name;

// ---------------------------------------------------------------- spellings
struct ElementTypeInfo {
    tovaDataType_t code;
    const char* text;
    const char* tag;
    bool tuning;
};

inline constexpr ElementTypeInfo kElementTypes[] = {
#define ZQ_CATALOG_ELEMENT(C, T, G, U) {C, T, G, U},
    ZQ_ELEMENT_TYPE_CODES(ZQ_CATALOG_ELEMENT)
#undef ZQ_CATALOG_ELEMENT
};

struct ComputeTypeInfo {
    zqblasComputeType_t code;
    const char* text;
    const char* tag;
};

inline constexpr ComputeTypeInfo kComputeTypes[] = {
#define ZQ_CATALOG_COMPUTE(C, T, G) {C, T, G},
    ZQ_COMPUTE_TYPE_CODES(ZQ_CATALOG_COMPUTE)
#undef ZQ_CATALOG_COMPUTE
};

// The entry of a code, or nullptr for a value outside the enumeration.
constexpr const ElementTypeInfo* element_type(tovaDataType_t code)
{
    for (const ElementTypeInfo& e : kElementTypes)
        if (e.code == code) return &e;
    return nullptr;
}

constexpr const ComputeTypeInfo* compute_type(zqblasComputeType_t code)
{
    for (const ComputeTypeInfo& c : kComputeTypes)
        if (c.code == code) return &c;
    return nullptr;
}

// Tag of a code in kernel names, nullptr where the code has none.
constexpr const char* element_tag(tovaDataType_t code)
{
    const ElementTypeInfo* e = element_type(code);
    return e != nullptr ? e->tag : nullptr;
}

constexpr const char* compute_tag(zqblasComputeType_t code)
{
    const ComputeTypeInfo* c = compute_type(code);
    return c != nullptr ? c->tag : nullptr;
}

// Codes of tuning-file words: the element types a tuning file may name, and
// the compute types that have a tag.
constexpr std::optional<tovaDataType_t> element_from_tuning_word(std::string_view word)
{
    for (const ElementTypeInfo& e : kElementTypes)
        if (e.tuning && e.tag != nullptr && word == e.tag) return e.code;
    return std::nullopt;
}

constexpr std::optional<zqblasComputeType_t> compute_from_tag(std::string_view tag)
{
    for (const ComputeTypeInfo& c : kComputeTypes)
        if (c.tag != nullptr && tag == c.tag) return c.code;
    return std::nullopt;
}

}  // namespace zqblaslt::types

// The tile products of the reference GEMM launcher: X(Tc, X) = compute type and
// A and B element, one for every pair that ZQ_REFERENCE_GEMM_CONFIGS uses.
#define ZQ_REFERENCE_TILE_TYPES(X) \
    X(float, __tova_bfloat16)      \
    X(float2, char2)               \
    X(float, __half)               \
    X(__half, __half)              \
    X(float, int8_t)               \
    X(int32_t, int8_t)             \
    X(double, double)              \
    X(float, float)                \
    X(float2, float2)              \
    X(double2, double2)

// The matrix layout transform: X(T, Ts, A type code, scale type code) = element
// type of A, B and C, type of alpha, beta and the arithmetic, and the two codes
// that select them; each pair has a kernel for every order of A, B and C.
#define ZQ_TRANSFORM_TYPES(X)                \
    X(float, float, R_32F, R_32F)            \
    X(__half, __half, R_16F, R_16F)          \
    X(__half, float, R_16F, R_32F)           \
    X(__tova_bfloat16, float, R_16BF, R_32F) \
    X(int8_t, float, R_8I, R_32F)            \
    X(int32_t, float, R_32I, R_32F)

// The flexible-bias kernels: X(T, B) = output and bias type, each with every
// coefficient type, bias mode and activation (80 kernel instances per entry).
#define ZQ_FLEXIBLE_BIAS_UNITS(X) \
    X(float, float) \
    X(float, double) \
    X(float, __half) \
    X(float, int32_t) \
    X(float, __tova_bfloat16) \
    X(double, float) \
    X(double, double) \
    X(double, __half) \
    X(double, int32_t) \
    X(double, __tova_bfloat16) \
    X(__half, float) \
    X(__half, double) \
    X(__half, __half) \
    X(__half, int32_t) \
    X(__half, __tova_bfloat16) \
    X(int32_t, float) \
    X(int32_t, double) \
    X(int32_t, __half) \
    X(int32_t, int32_t) \
    X(int32_t, __tova_bfloat16) \
    X(__tova_bfloat16, float) \
    X(__tova_bfloat16, double) \
    X(__tova_bfloat16, __half) \
    X(__tova_bfloat16, int32_t) \
    X(__tova_bfloat16, __tova_bfloat16)
