// The instance lists of the GEMV service. Each list is read twice: by the
// code that expands it, and by the build (zq_instantiation_units in
// src/CMakeLists.txt), which makes one explicit instantiation unit per group
// of its rows; a row's arguments name what the unit compiles.
#pragma once

// The GEMV driver: X(code, Te, Ts, Tx, Ty) = the sibling library's four type
// characters (execution, scalar, A and x, y) and the types they name; the
// drivers (src/gemv) and the cases of the GEMV entries (api/gemv_entries.cpp)
// come from this one list.
#define ZQ_GEMV_INSTANCES(X)                                     \
    X("SSSS", float, float, float, float)                        \
    X("DDDD", double, double, double, double)                    \
    X("SSTT", float, float, __tova_bfloat16, __tova_bfloat16)    \
    X("SSTS", float, float, __tova_bfloat16, float)              \
    X("CCCC", float2, float2, float2, float2)                    \
    X("ZZZZ", double2, double2, double2, double2)                \
    X("IIBI", int32_t, int32_t, int8_t, int32_t)                 \
    X("SSIS", float, float, int8_t, float)                       \
    X("CCAC", float2, float2, char2, float2)                     \
    X("HHHH", __half, __half, __half, __half)                    \
    X("SHHH", float, __half, __half, __half)                     \
    X("SSHH", float, float, __half, __half)                      \
    X("SSHS", float, float, __half, float)

// The built-in kernel trees of the built GEMV drivers: X(Tex, Ts, Ta, Ty,
// IS_TF32), each entry with both index widths and every kernel the tree
// starts. The bfloat16 trees take single-precision scalars and sums; the
// half trees take float or half scalars (the all-half tree has no TF32 form).
#define ZQ_GEMV_KERNEL_TREES(X)                                            \
    X(float, float, float, float, false)                                   \
    X(float, float, float, float, true)                                    \
    X(float, float, const float*, float* const, false)                     \
    X(float, float, const float*, float* const, true)                      \
    X(double, double, double, double, false)                               \
    X(double, double, const double*, double* const, false)                 \
    X(float, float, __tova_bfloat16, __tova_bfloat16, false)               \
    X(float, float, __tova_bfloat16, __tova_bfloat16, true)                \
    X(float, float, __tova_bfloat16, float, false)                         \
    X(float, float, __tova_bfloat16, float, true)                          \
    X(float, float, const __tova_bfloat16*, __tova_bfloat16* const, false) \
    X(float, float, const __tova_bfloat16*, __tova_bfloat16* const, true)  \
    X(float, float, const __tova_bfloat16*, float* const, false)           \
    X(float, float, const __tova_bfloat16*, float* const, true)            \
    X(float2, float2, float2, float2, false)                               \
    X(float2, float2, const float2*, float2* const, false)                 \
    X(double2, double2, double2, double2, false)                           \
    X(double2, double2, const double2*, double2* const, false)             \
    X(float, float, int8_t, float, false)                                  \
    X(float, float, int8_t, float, true)                                   \
    X(float, float, const int8_t*, float* const, false)                    \
    X(float, float, const int8_t*, float* const, true)                     \
    X(int32_t, int32_t, int8_t, int32_t, false)                            \
    X(int32_t, int32_t, const int8_t*, int32_t* const, false)              \
    X(float2, float2, char2, float2, false)                                \
    X(float2, float2, const char2*, float2* const, false)                  \
    X(float, float, __half, __half, false)                                 \
    X(float, float, __half, __half, true)                                  \
    X(float, float, __half, float, false)                                  \
    X(float, float, __half, float, true)                                   \
    X(float, __half, __half, __half, false)                                \
    X(float, __half, __half, __half, true)                                 \
    X(__half, __half, __half, __half, false)                               \
    X(float, float, const __half*, __half* const, false)                   \
    X(float, float, const __half*, __half* const, true)                    \
    X(float, float, const __half*, float* const, false)                    \
    X(float, float, const __half*, float* const, true)                     \
    X(float, __half, const __half*, __half* const, false)                  \
    X(float, __half, const __half*, __half* const, true)                   \
    X(__half, __half, const __half*, __half* const, false)

// The optimised int8 GEMV dispatch: X(Ts, Ta, Ty), strided and pointer-array,
// float and int32 output; one instantiation unit each with its kernels.
#define ZQ_I8GEMV_OPT_INSTANCES(X)                      \
    X(float, int8_t, float)                             \
    X(int32_t, int8_t, int32_t)                         \
    X(float, const int8_t*, float* const)               \
    X(int32_t, const int8_t*, int32_t* const)

// The levels of the tuned launchers, one launcher level per kernel family,
// scalar and element types, form and block size (GemvLevel of
// gemv/launchers/gemv_level.h). A row X(PRODUCT, kind, ...) is one unit: the
// levels PRODUCT(Y, kind, ...) names. Operand types P(T) are T (strided) or
// per-batch pointers T* const (pointer arrays).
#define ZQ_GEMV_STRIDED(T) T
#define ZQ_GEMV_PER_BATCH(T) T* const

// Single precision: the four forms (TF32 products or not, strided or pointer
// arrays) of one kind and block size. Family n has no 64-thread level; the
// wave family's one level holds its four block sizes (Blocks 0).
#define ZQ_SGEMV_FORMS(Y, K, B)                              \
    Y(SgemvFamily<GemvKind::K, false, false, B>)             \
    Y(SgemvFamily<GemvKind::K, true, false, B>)              \
    Y(SgemvFamily<GemvKind::K, false, true, B>)              \
    Y(SgemvFamily<GemvKind::K, true, true, B>)
#define ZQ_SGEMV_LEVELS(X)           \
    X(ZQ_SGEMV_FORMS, n, 128)        \
    X(ZQ_SGEMV_FORMS, n, 256)        \
    X(ZQ_SGEMV_FORMS, n, 512)        \
    X(ZQ_SGEMV_FORMS, t, 64)         \
    X(ZQ_SGEMV_FORMS, t, 128)        \
    X(ZQ_SGEMV_FORMS, t, 256)        \
    X(ZQ_SGEMV_FORMS, t, 512)        \
    X(ZQ_SGEMV_FORMS, wave, 0)

// 16 bits: the six type combinations (scalars, A and x, y) of one kind, form
// and block size. Families n and rowdb (row double-buffered) run 512 threads,
// family t has one level per block size (64 ... 512), the wave family one
// level with its four block sizes (Blocks 0).
#define ZQ_B16GEMV_TYPES(Y, K, P, B)                                          \
    Y(B16gemvFamily<GemvKind::K, __half, P(__half), P(__half), B>)             \
    Y(B16gemvFamily<GemvKind::K, float, P(__half), P(__half), B>)              \
    Y(B16gemvFamily<GemvKind::K, float, P(__half), P(float), B>)               \
    Y(B16gemvFamily<GemvKind::K, float, P(__tova_bfloat16), P(float), B>)      \
    Y(B16gemvFamily<GemvKind::K, float, P(__tova_bfloat16), P(__tova_bfloat16), B>) \
    Y(B16gemvFamily<GemvKind::K, __half, P(__half), P(float), B>)
#define ZQ_B16GEMV_LEVELS(X)                                \
    X(ZQ_B16GEMV_TYPES, n, ZQ_GEMV_STRIDED, 512)            \
    X(ZQ_B16GEMV_TYPES, n, ZQ_GEMV_PER_BATCH, 512)          \
    X(ZQ_B16GEMV_TYPES, rowdb, ZQ_GEMV_STRIDED, 512)        \
    X(ZQ_B16GEMV_TYPES, rowdb, ZQ_GEMV_PER_BATCH, 512)      \
    X(ZQ_B16GEMV_TYPES, wave, ZQ_GEMV_STRIDED, 0)           \
    X(ZQ_B16GEMV_TYPES, wave, ZQ_GEMV_PER_BATCH, 0)         \
    X(ZQ_B16GEMV_TYPES, t, ZQ_GEMV_STRIDED, 64)             \
    X(ZQ_B16GEMV_TYPES, t, ZQ_GEMV_STRIDED, 128)            \
    X(ZQ_B16GEMV_TYPES, t, ZQ_GEMV_STRIDED, 256)            \
    X(ZQ_B16GEMV_TYPES, t, ZQ_GEMV_STRIDED, 512)            \
    X(ZQ_B16GEMV_TYPES, t, ZQ_GEMV_PER_BATCH, 64)           \
    X(ZQ_B16GEMV_TYPES, t, ZQ_GEMV_PER_BATCH, 128)          \
    X(ZQ_B16GEMV_TYPES, t, ZQ_GEMV_PER_BATCH, 256)          \
    X(ZQ_B16GEMV_TYPES, t, ZQ_GEMV_PER_BATCH, 512)
