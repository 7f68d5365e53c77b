// zqblasLt: GPU matrix multiplication for kelp devices.
// Public interface: types, enumerations and exported functions.
//
// Language: this header is C++ (C++17 or later; it does not compile as C). The
// handle, descriptor, matmul, typed GEMM, sibling, information and logger
// functions have C linkage (extern "C"); the handle settings, attention and
// mixture-of-experts entries below them are C++ functions.
//
// Logging: the library logs through the platform's logging service, set by the
// environment when the process first logs: ZQ_LOG_LEVEL (0 off, 1 trace,
// 2 information, 3 warning, 4 error; default 4: errors only), or
// ZQ_LOG_LEVEL_ZQBLASLT for this library's lines alone, and ZQ_LOG_FILE (append
// the lines to this file instead of standard error). The zqblasLtLogger*
// functions keep their settings for the caller and do not change what is logged.
//
// Names used below:
// - tovaDataType_t (R_32F, R_16F, C_64F, ...), __half, __tova_bfloat16 and
//   __tova_fp8_e4m3 are the element types and type codes of the GPU stack's
//   runtime (zq_types.h, included here): R_ real, C_ complex; 16F half, 16BF
//   bfloat16, 32F float, 64F double, 8I int8, 32I int32, 8F_E4M3 fp8.
// - "The sibling library" is the stack's classic BLAS library, which reaches
//   this library's kernels through the zqblaslt_for_zqblas_* entries and the
//   zqblasCreateWithoutMem handle; a program may call them directly.
// - Devices are the GPUs (here the emulated kelp profiles, e.g. kelp1000,
//   kelp1500). Selection platforms (tpq100, tpq150, tpy120, tpq200, ...) are the
//   built-in kernel-selection table sets; the first handle of a process picks
//   one from its device's compute capability and memory granularity.
// - Pointer modes: the handle's (zqblasLtSetPointerMode, 0 host or 1 device)
//   serves every entry that takes alpha and beta without a descriptor;
//   zqblasLtMatmul reads its descriptor's MATMUL_DESC_POINTER_MODE instead.
#pragma once

// The library's version: zqblasLtGetVersion() answers ZQBLASLT_VERSION
// (major * 100000 + minor * 100 + patch), zqblasLtGetProperty() the three parts;
// the shared object's soname carries the major (libzqblasLt.so.1).
#define ZQBLASLT_VER_MAJOR 1
#define ZQBLASLT_VER_MINOR 0
#define ZQBLASLT_VER_PATCH 0
#define ZQBLASLT_VERSION (ZQBLASLT_VER_MAJOR * 100000 + ZQBLASLT_VER_MINOR * 100 + ZQBLASLT_VER_PATCH)

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <zq_runtime.h>
#include <zq_types.h>

#if defined(__GNUC__)
#define ZQBLASLT_EXPORT __attribute__((visibility("default")))
#else
#define ZQBLASLT_EXPORT
#endif

// ---------------------------------------------------------------- statuses
typedef enum : int {
    ZQBLAS_STATUS_SUCCESS = 0,
    ZQBLAS_STATUS_NOT_INITIALIZED = 1,
    ZQBLAS_STATUS_ALLOC_FAILED = 3,
    ZQBLAS_STATUS_INVALID_VALUE = 7,
    ZQBLAS_STATUS_ARCH_MISMATCH = 8,
    ZQBLAS_STATUS_MAPPING_ERROR = 11,
    ZQBLAS_STATUS_EXECUTION_FAILED = 13,
    ZQBLAS_STATUS_INTERNAL_ERROR = 14,
    ZQBLAS_STATUS_NOT_SUPPORTED = 15,
} zqblasStatus_t;

// ---------------------------------------------------------------- operations and types
typedef enum : int {
    ZQBLAS_OP_N = 0,
    ZQBLAS_OP_T = 1,
    ZQBLAS_OP_C = 2,
} zqblasOperation_t;

typedef enum : int {
    ZQBLAS_COMPUTE_16F = 64,
    ZQBLAS_COMPUTE_16F_PEDANTIC = 65,
    ZQBLAS_COMPUTE_32F = 68,
    ZQBLAS_COMPUTE_32F_PEDANTIC = 69,
    ZQBLAS_COMPUTE_64F = 70,
    ZQBLAS_COMPUTE_64F_PEDANTIC = 71,
    ZQBLAS_COMPUTE_32I = 72,
    ZQBLAS_COMPUTE_32I_PEDANTIC = 73,
    ZQBLAS_COMPUTE_32F_FAST_16F = 74,
    ZQBLAS_COMPUTE_32F_FAST_16BF = 75,
    ZQBLAS_COMPUTE_32F_FAST_TF32 = 77,
} zqblasComputeType_t;

typedef enum : int {
    ZQBLAS_DEFAULT_MATH = 0,
    ZQBLAS_TENSOR_OP_MATH = 1,
    ZQBLAS_PEDANTIC_MATH = 2,
    ZQBLAS_TF32_TENSOR_OP_MATH = 3,
    ZQBLAS_MATH_DISALLOW_REDUCED_PRECISION_REDUCTION = 16,
} zqblasMath_t;

typedef enum : int {
    ZQBLAS_POINTER_MODE_HOST = 0,
    ZQBLAS_POINTER_MODE_DEVICE = 1,
} zqblasPointerMode_t;

typedef enum : int {
    ZQBLAS_FILL_MODE_LOWER = 0,
    ZQBLAS_FILL_MODE_UPPER = 1,
    ZQBLAS_FILL_MODE_FULL = 2,
} zqblasFillMode_t;

typedef enum : int {
    ZQBLAS_GEMM_DEFAULT = -1,
} zqblasGemmAlgo_t;

typedef enum : int {
    ZQBLASLT_ORDER_COL = 0,
    ZQBLASLT_ORDER_ROW = 1,
} zqblasLtOrder_t;

typedef enum : int {
    ZQBLASLT_EPILOGUE_DEFAULT = 1,
    ZQBLASLT_EPILOGUE_RELU = 2,
    ZQBLASLT_EPILOGUE_BIAS = 4,
    ZQBLASLT_EPILOGUE_RELU_BIAS = 6,
    ZQBLASLT_EPILOGUE_GELU = 32,
    ZQBLASLT_EPILOGUE_GELU_BIAS = 36,
    ZQBLASLT_EPILOGUE_RELU_AUX = 130,
    ZQBLASLT_EPILOGUE_RELU_AUX_BIAS = 134,
    ZQBLASLT_EPILOGUE_DRELU = 136,
    ZQBLASLT_EPILOGUE_DRELU_BGRAD = 152,
    ZQBLASLT_EPILOGUE_GELU_AUX = 160,
    ZQBLASLT_EPILOGUE_GELU_AUX_BIAS = 164,
    ZQBLASLT_EPILOGUE_DGELU = 192,
    ZQBLASLT_EPILOGUE_DGELU_BGRAD = 208,
    ZQBLASLT_EPILOGUE_BGRADA = 256,
    ZQBLASLT_EPILOGUE_BGRADB = 512,
    ZQBLASLT_EPILOGUE_HARDSWISH = 0x10000,
    ZQBLASLT_EPILOGUE_INT8_QUANT = 0x20000,
    ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS = 0x40000,
    ZQBLASLT_EPILOGUE_RELU_FLEXIBLE_BIAS = 0x40002,
    ZQBLASLT_EPILOGUE_GELU_FLEXIBLE_BIAS = 0x40020,
    ZQBLASLT_EPILOGUE_HARDSWISH_FLEXIBLE_BIAS = 0x50000,
    ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS = 0x60000,
    ZQBLASLT_EPILOGUE_INT8_QUANT_RELU_FLEXIBLE_BIAS = 0x60002,
    ZQBLASLT_EPILOGUE_INT8_QUANT_GELU_FLEXIBLE_BIAS = 0x60020,
    ZQBLASLT_EPILOGUE_INT8_QUANT_HARDSWISH_FLEXIBLE_BIAS = 0x70000,
} zqblasLtEpilogue_t;

typedef enum : int {
    ZQBLASLT_BIAS_MODE_NONE = 0,
    ZQBLASLT_BIAS_MODE_SCALAR = 1,
    ZQBLASLT_BIAS_MODE_ROW = 2,
    ZQBLASLT_BIAS_MODE_MATRIX = 3,
} zqblasLtBiasMode_t;

typedef enum : int {
    ZQBLASLT_ACT_NONE = 0,
    ZQBLASLT_ACT_RELU = 1,
    ZQBLASLT_ACT_GELU = 2,
    ZQBLASLT_ACT_HARDSWISH = 3,
} zqblasLtActType_t;

typedef enum : int {
    ZQBLASLT_SPLITK_NONE = 0,
    ZQBLASLT_SPLITK_ATOMIC = 1,
    ZQBLASLT_SPLITK_REDUCTION = 2,
    ZQBLASLT_SPLITK_FUSE = 3,
} zqblasLtSplitkType;

typedef enum : int {
    ZQBLASLT_KERNEL_LANGUAGE_MODULE = 0,
    ZQBLASLT_KERNEL_LANGUAGE_BUILTIN = 1,
} zqblasLtKernelLanguage;

// Block-scaling modes of A, B, C and D in the matmul descriptor. The fp8 product
// takes A in mode 4 ("1D") or 5 ("2D") with B in mode 4.
typedef enum : int {
    ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F = 4,
    ZQBLASLT_MATMUL_MATRIX_SCALE_BLK128x128_32F = 5,
    ZQBLASLT_MATMUL_MATRIX_SCALE_NONE = 6,
} zqblasLtMatmulMatrixScale_t;

// ---------------------------------------------------------------- attribute identifiers
typedef enum : uint32_t {
    ZQBLASLT_MATRIX_LAYOUT_TYPE = 0,                  // tovaDataType_t, 4 bytes
    ZQBLASLT_MATRIX_LAYOUT_ORDER = 1,                 // zqblasLtOrder_t, 4 bytes
    ZQBLASLT_MATRIX_LAYOUT_ROWS = 2,                  // uint64_t
    ZQBLASLT_MATRIX_LAYOUT_COLS = 3,                  // uint64_t
    ZQBLASLT_MATRIX_LAYOUT_LD = 4,                    // int64_t
    ZQBLASLT_MATRIX_LAYOUT_BATCH_COUNT = 5,           // int32_t
    ZQBLASLT_MATRIX_LAYOUT_STRIDED_BATCH_OFFSET = 6,  // int64_t, elements between batches
    ZQBLASLT_MATRIX_LAYOUT_PLANE_OFFSET = 7,          // int64_t
} zqblasLtMatrixLayoutAttribute_t;

typedef enum : uint32_t {
    ZQBLASLT_MATMUL_DESC_COMPUTE_TYPE = 0,                    // zqblasComputeType_t
    ZQBLASLT_MATMUL_DESC_SCALE_TYPE = 1,                      // tovaDataType_t
    // int32_t: 0 host, 1 device; 2 to 4 alpha is a float vector in device memory,
    // one value per row of D (int8-quantising epilogues only). The handle's
    // pointer mode is not read by zqblasLtMatmul.
    ZQBLASLT_MATMUL_DESC_POINTER_MODE = 2,
    ZQBLASLT_MATMUL_DESC_TRANSA = 3,                          // zqblasOperation_t
    ZQBLASLT_MATMUL_DESC_TRANSB = 4,                          // zqblasOperation_t
    ZQBLASLT_MATMUL_DESC_TRANSC = 5,                          // zqblasOperation_t
    ZQBLASLT_MATMUL_DESC_FILL_MODE = 6,                       // zqblasFillMode_t
    ZQBLASLT_MATMUL_DESC_EPILOGUE = 7,                        // zqblasLtEpilogue_t
    ZQBLASLT_MATMUL_DESC_BIAS_POINTER = 8,                    // const void*
    ZQBLASLT_MATMUL_DESC_BIAS_BATCH_STRIDE = 10,              // int64_t
    ZQBLASLT_MATMUL_DESC_EPILOGUE_AUX_POINTER = 11,           // void*
    ZQBLASLT_MATMUL_DESC_EPILOGUE_AUX_LD = 12,                // int64_t
    ZQBLASLT_MATMUL_DESC_EPILOGUE_AUX_BATCH_STRIDE = 13,      // int64_t
    ZQBLASLT_MATMUL_DESC_ALPHA_VECTOR_BATCH_STRIDE = 14,      // int64_t
    ZQBLASLT_MATMUL_DESC_SM_COUNT_TARGET = 15,                // int32_t
    ZQBLASLT_MATMUL_DESC_A_SCALE_POINTER = 17,                // const void*
    ZQBLASLT_MATMUL_DESC_B_SCALE_POINTER = 18,                // const void*
    ZQBLASLT_MATMUL_DESC_C_SCALE_POINTER = 19,                // const void*
    ZQBLASLT_MATMUL_DESC_D_SCALE_POINTER = 20,                // const void*
    ZQBLASLT_MATMUL_DESC_AMAX_D_POINTER = 21,                 // void*
    ZQBLASLT_MATMUL_DESC_EPILOGUE_AUX_DATA_TYPE = 22,         // tovaDataType_t
    ZQBLASLT_MATMUL_DESC_EPILOGUE_AUX_SCALE_POINTER = 23,     // void*
    ZQBLASLT_MATMUL_DESC_EPILOGUE_AUX_AMAX_POINTER = 24,      // void*
    ZQBLASLT_MATMUL_DESC_FAST_ACCUM = 25,                     // int8_t
    ZQBLASLT_MATMUL_DESC_BIAS_DATA_TYPE = 26,                 // tovaDataType_t
    ZQBLASLT_MATMUL_DESC_ATOMIC_SYNC_NUM_CHUNKS_D_ROWS = 27,  // int32_t
    ZQBLASLT_MATMUL_DESC_ATOMIC_SYNC_NUM_CHUNKS_D_COLS = 28,  // int32_t
    ZQBLASLT_MATMUL_DESC_ATOMIC_SYNC_IN_COUNTERS_POINTER = 29,   // int32_t*
    ZQBLASLT_MATMUL_DESC_ATOMIC_SYNC_OUT_COUNTERS_POINTER = 30,  // int32_t*
    ZQBLASLT_MATMUL_DESC_A_SCALE_MODE = 31,                   // zqblasLtMatmulMatrixScale_t
    ZQBLASLT_MATMUL_DESC_B_SCALE_MODE = 32,
    ZQBLASLT_MATMUL_DESC_C_SCALE_MODE = 33,
    ZQBLASLT_MATMUL_DESC_D_SCALE_MODE = 34,
    ZQBLASLT_MATMUL_DESC_BIAS_MODE = 600,                     // zqblasLtBiasMode_t
    ZQBLASLT_MATMUL_DESC_BIAS_LD = 601,                       // int64_t
    ZQBLASLT_MATMUL_DESC_BIAS_COEF_POINTER = 602,             // const void*
    ZQBLASLT_MATMUL_DESC_BIAS_COEF_TYPE = 603,                // tovaDataType_t
    ZQBLASLT_MATMUL_DESC_OUT_SCALE = 604,                     // float
    // GEMM fused with a reduce-scatter (RS) or an all-gather (AG) between the
    // ranks (devices) of one node; one zqblasLtMatmul call is one rank's share,
    // and every rank issues the matching call (from its own thread, with its
    // own device current) with the same barrier value. COMM_TYPE 1 is the
    // reduce-scatter, 2 the all-gather; either takes half or bfloat16 A, B and
    // D, COMPUTE_32F, beta 0 and 1, 2, 4 or 8 ranks with n a multiple of the
    // rank count, and layouts of batch count 1. The ranks need not be devices
    // of the calling process: a peer may be a device of another process, its
    // buffers reached through peer pointers. Refused with
    // ZQBLAS_STATUS_INVALID_VALUE before anything is launched or written: a
    // batch count other than 1, list steps below 1, a negative barrier offset,
    // a barrier value of 0, and two ranks naming one buffer in a list the
    // library reads on the host (the all-gather's B and barrier lists; the
    // reduce-scatter's receive list on its normal road, which copies it).
    //   RS (opA T, opB N): every rank computes its partial m x n product; rank r
    //   ends with the sum over all ranks of the columns [r * n / R, (r + 1) * n / R)
    //   in D (m x n / R, leading dimension ldd).
    //   AG (opA N or T, opB N): B (k x n, ldb) is split by columns, rank s owning
    //   the n / R columns from s * n / R on; every rank's own block must be in
    //   place in its own buffer, which it also passes as B. The blocks are copied
    //   to every peer, and every rank computes all n columns of D.
    // RANK_NUM is the rank count R, RANK_INDEX this rank (0 .. R - 1). The
    // ARRAY_* fields point to arrays of pointers with rank r's entry at index
    // r * STEP (STEP default 1): ARRAY_C every rank's receive buffer of partial
    // results (m x n halves or bf16, a device array), ARRAY_B every rank's k x n
    // gathered-B buffer (a host array of device pointers), ARRAY_BARRIER every
    // rank's barrier area of 64-bit words (RS: a device array; AG: a host array
    // of device pointers). BARRIER_OFFSET is the index of the first word the
    // call uses in each area: word offset + s belongs to rank s (the all-gather's
    // fused road uses R times its copy-chunk count of words). BARRIER_VALUE marks this
    // call's signals (rules below). AG_COPY_STREAM is the stream of
    // the all-gather's peer copies (the fused road; the normal road copies on
    // the call's stream). Worked example, all-gather on two devices, m = 64,
    // n = 128, k = 64, half: each rank r allocates on its device Bbuf_r (64 x 128
    // halves, its columns [64 r, 64 r + 64) filled) and words_r (2 zeroed 64-bit
    // words); host arrays bufs = {Bbuf_0, Bbuf_1} and words = {words_0, words_1};
    // rank r sets COMM_TYPE 2, AG_RANK_NUM 2, AG_RANK_INDEX r, AG_RANK_ARRAY_B
    // bufs, AG_RANK_ARRAY_BARRIER words, AG_RANK_ARRAY_BARRIER_OFFSET 0,
    // AG_BARRIER_VALUE 1 (not 0: the zeroed words hold 0 already, so 0 is
    // refused) and calls zqblasLtMatmul with B = Bbuf_r; both ranks end with the
    // whole 64 x 128 product (examples/allgather_gemm.cpp). The next call on the
    // same words uses AG_BARRIER_VALUE 2.
    // The ranks meet only through the barrier words, with no time-out, so a
    // rank that never calls leaves its peers waiting, as in collective
    // libraries. A rank that fails inside the call before its peers can go on
    // without it (a refused copy or launch) answers the failure and leaves an
    // abort mark in its barrier words; the waiting peers then fail too, at the
    // next synchronisation of their streams.
    // Barrier words: a call with value v leaves them holding v (AG) or ~v (RS),
    // or v with bit 63 flipped after an abort. The next call on the same words
    // needs a value other than v, ~v and those two with bit 63 flipped; the
    // first call on fresh words, which start zeroed, a value other than 0 (0 is
    // refused). Values from 1 to 2^62 - 1 that differ from call to call (a call
    // counter: 1, 2, 3, ...) always qualify. Consecutive RS calls on the same receive buffers and words
    // are safe: a call ends only when every rank has read its receive buffer.
    // Consecutive AG calls on the same B buffers or words are not: every rank
    // must have finished the previous AG (its streams synchronised) before any
    // rank starts the next.
    ZQBLASLT_MATMUL_DESC_COMM_TYPE = 700,                     // int32_t, 0 none
    ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_NUM = 701,              // int32_t
    ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_INDEX = 702,            // int32_t
    ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_ARRAY_C = 703,          // void*
    ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_ARRAY_C_STEP = 704,     // int32_t
    ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_ARRAY_BARRIER = 705,    // void*
    ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_ARRAY_BARRIER_STEP = 706,    // int32_t
    ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_ARRAY_BARRIER_OFFSET = 707,  // int32_t
    ZQBLASLT_MATMUL_DESC_COMM_RS_BARRIER_VALUE = 708,         // int64_t
    ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_NUM = 721,              // int32_t
    ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_INDEX = 722,            // int32_t
    ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_B = 723,          // void*
    ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_B_STEP = 724,     // int32_t
    ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_BARRIER = 725,    // void*
    ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_BARRIER_STEP = 726,    // int32_t
    ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_BARRIER_OFFSET = 727,  // int32_t
    ZQBLASLT_MATMUL_DESC_COMM_AG_BARRIER_VALUE = 728,         // int64_t
    ZQBLASLT_MATMUL_DESC_COMM_AG_COPY_STREAM = 729,           // zqStream_t
} zqblasLtMatmulDescAttributes_t;

// The preference is kept for the caller; the library's own kernel choice does not read it.
// Every attribute must be set and read with exactly its size.
typedef enum : uint32_t {
    ZQBLASLT_MATMUL_PREF_SEARCH_MODE = 0,            // uint32_t, default 0
    ZQBLASLT_MATMUL_PREF_MAX_WORKSPACE_BYTES = 1,    // uint64_t, default 0
    ZQBLASLT_MATMUL_PREF_REDUCTION_SCHEME_MASK = 3,  // uint32_t, default 7
    ZQBLASLT_MATMUL_PREF_MIN_ALIGNMENT_A_BYTES = 5,  // uint32_t, default 256
    ZQBLASLT_MATMUL_PREF_MIN_ALIGNMENT_B_BYTES = 6,  // uint32_t, default 256
    ZQBLASLT_MATMUL_PREF_MIN_ALIGNMENT_C_BYTES = 7,  // uint32_t, default 256
    ZQBLASLT_MATMUL_PREF_MIN_ALIGNMENT_D_BYTES = 8,  // uint32_t, default 256
    ZQBLASLT_MATMUL_PREF_MAX_WAVES_COUNT = 9,        // float, default 0
    ZQBLASLT_MATMUL_PREF_IMPL_MASK = 12,             // uint64_t, default all bits
} zqblasLtMatmulPreferenceAttributes_t;

// Every attribute of the transform descriptor is 4 bytes wide.
typedef enum : uint32_t {
    ZQBLASLT_MATRIX_TRANSFORM_DESC_SCALE_TYPE = 0,    // tovaDataType_t of alpha and beta
    ZQBLASLT_MATRIX_TRANSFORM_DESC_POINTER_MODE = 1,  // int32_t: 0 host, 1 device
    ZQBLASLT_MATRIX_TRANSFORM_DESC_TRANSA = 2,        // zqblasOperation_t
    ZQBLASLT_MATRIX_TRANSFORM_DESC_TRANSB = 3,        // zqblasOperation_t
} zqblasLtMatrixTransformDescAttributes_t;

// Attribute identifiers of algorithm records; no operation on them is supported.
typedef uint32_t zqblasLtMatmulAlgoCapAttributes_t;
typedef uint32_t zqblasLtMatmulAlgoConfigAttributes_t;

// ---------------------------------------------------------------- opaque handles
struct zqblasLtContext;
typedef zqblasLtContext* zqblasLtHandle_t;

// Storage through which a caller can keep a descriptor in its own memory (the
// Init functions); the Create functions allocate one and Destroy frees it.
typedef struct { uint64_t data[8]; } zqblasLtMatrixLayoutOpaque_t;
typedef struct { uint64_t data[64]; } zqblasLtMatmulDescOpaque_t;
typedef struct { uint64_t data[8]; } zqblasLtMatmulPreferenceOpaque_t;
typedef struct { uint64_t data[4]; } zqblasLtMatrixTransformDescOpaque_t;

typedef zqblasLtMatrixLayoutOpaque_t* zqblasLtMatrixLayout_t;
typedef zqblasLtMatmulDescOpaque_t* zqblasLtMatmulDesc_t;
typedef zqblasLtMatmulPreferenceOpaque_t* zqblasLtMatmulPreference_t;
typedef zqblasLtMatrixTransformDescOpaque_t* zqblasLtMatrixTransformDesc_t;

// The algorithm record and the heuristic result: the library neither fills nor
// reads them; zqblasLtMatmul chooses its kernel itself.
typedef struct _zqblaslt_matmul_algo {
    uint64_t data[8];
} zqblasLtMatmulAlgo_t;

typedef struct _zqblaslt_matmul_heuristic_result {
    zqblasLtMatmulAlgo_t algo;
    size_t workspaceSize;
    zqblasStatus_t state;
    float wavesCount;
    int reserved[4];
} zqblasLtMatmulHeuristicResult_t;

// Properties of zqblasLtGetProperty.
typedef enum : int {
    ZQBLASLT_MAJOR_VERSION = 0,
    ZQBLASLT_MINOR_VERSION = 1,
    ZQBLASLT_PATCH_LEVEL = 2,
} zqblasLtPropertyType_t;

typedef void (*zqblasLtLoggerCallback_t)(int logLevel, const char* functionName, const char* message);

// ---------------------------------------------------------------- C functions
extern "C" {

// Handle
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtCreate(zqblasLtHandle_t* handle);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtDestroy(zqblasLtHandle_t handle);
// The handle's pointer mode: where alpha and beta (and the int8 framework
// entry's alpha) live for the entries that take no descriptor: the typed
// entries (zqblasLtSgemm ...), the GemmEx entries, the grouped entries (host
// only: device mode answers ZQBLAS_STATUS_NOT_SUPPORTED), the sibling GEMM and
// GEMV entries, and zqblasGemmEx_internal_int8_JRT (device only).
// ZQBLAS_POINTER_MODE_HOST (the default): the scalars are host values;
// ZQBLAS_POINTER_MODE_DEVICE: they are in device memory (zqMalloc). zqblasLtMatmul
// does not read it: its descriptor's MATMUL_DESC_POINTER_MODE says where its
// scalars are. Like the math mode, it is the default that each call copies
// when it starts. A null handle answers ZQBLAS_STATUS_NOT_INITIALIZED; a mode
// other than these two, or a null out-pointer, ZQBLAS_STATUS_INVALID_VALUE.
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtSetPointerMode(zqblasLtHandle_t handle, zqblasPointerMode_t mode);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtGetPointerMode(zqblasLtHandle_t handle, zqblasPointerMode_t* mode);

// Matrix layout
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixLayoutCreate(zqblasLtMatrixLayout_t* matLayout, tovaDataType_t type,
                                                          uint64_t rows, uint64_t cols, int64_t ld);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixLayoutInit(zqblasLtMatrixLayout_t matLayout, tovaDataType_t type,
                                                        uint64_t rows, uint64_t cols, int64_t ld);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixLayoutDestroy(zqblasLtMatrixLayout_t matLayout);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixLayoutSetAttribute(zqblasLtMatrixLayout_t matLayout,
                                                                zqblasLtMatrixLayoutAttribute_t attr,
                                                                const void* buf, size_t sizeInBytes);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixLayoutGetAttribute(zqblasLtMatrixLayout_t matLayout,
                                                                zqblasLtMatrixLayoutAttribute_t attr, void* buf,
                                                                size_t sizeInBytes, size_t* sizeWritten);

// Matmul descriptor
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulDescCreate(zqblasLtMatmulDesc_t* matmulDesc,
                                                        zqblasComputeType_t computeType, tovaDataType_t scaleType);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulDescInit(zqblasLtMatmulDesc_t matmulDesc,
                                                      zqblasComputeType_t computeType, tovaDataType_t scaleType);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulDescDestroy(zqblasLtMatmulDesc_t matmulDesc);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulDescSetAttribute(zqblasLtMatmulDesc_t matmulDesc,
                                                              zqblasLtMatmulDescAttributes_t attr, const void* buf,
                                                              size_t sizeInBytes);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulDescGetAttribute(zqblasLtMatmulDesc_t matmulDesc,
                                                              zqblasLtMatmulDescAttributes_t attr, void* buf,
                                                              size_t sizeInBytes, size_t* sizeWritten);

// Matmul preference
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulPreferenceCreate(zqblasLtMatmulPreference_t* pref);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulPreferenceInit(zqblasLtMatmulPreference_t pref);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulPreferenceDestroy(zqblasLtMatmulPreference_t pref);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulPreferenceSetAttribute(zqblasLtMatmulPreference_t pref,
                                                                    zqblasLtMatmulPreferenceAttributes_t attr,
                                                                    const void* buf, size_t sizeInBytes);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulPreferenceGetAttribute(zqblasLtMatmulPreference_t pref,
                                                                    zqblasLtMatmulPreferenceAttributes_t attr,
                                                                    void* buf, size_t sizeInBytes,
                                                                    size_t* sizeWritten);

// Matrix layout transform
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixTransformDescCreate(zqblasLtMatrixTransformDesc_t* transformDesc,
                                                                 tovaDataType_t scaleType);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixTransformDescInit(zqblasLtMatrixTransformDesc_t transformDesc,
                                                               tovaDataType_t scaleType);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixTransformDescDestroy(zqblasLtMatrixTransformDesc_t transformDesc);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixTransformDescSetAttribute(
    zqblasLtMatrixTransformDesc_t transformDesc, zqblasLtMatrixTransformDescAttributes_t attr, const void* buf,
    size_t sizeInBytes);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixTransformDescGetAttribute(
    zqblasLtMatrixTransformDesc_t transformDesc, zqblasLtMatrixTransformDescAttributes_t attr, void* buf,
    size_t sizeInBytes, size_t* sizeWritten);
// C = alpha * op(A) + beta * op(B), element by element, for a whole batch in
// one launch on `stream` (the call only enqueues). op(X) is X transposed when
// the descriptor's TRANSA (TRANSB) is ZQBLAS_OP_T, X as stored for any other
// value. B may be null: no B term, and layout B is then not read.
// What is read: C's layout gives the shape (op(A) and op(B) have C's rows and
// columns), C's order and leading dimension; A's layout its element type,
// order, leading dimension, batch count and batch offset, and the last two
// serve all three matrices (matrix b of A, B and C starts b * A's batch offset
// elements after its pointer); B's layout its order and leading dimension.
// A's and B's rows and columns and B's and C's batch counts and offsets are
// not read, and A's and B's leading dimensions are taken as given, even below
// their extent. alpha and beta are one scalar each of the scale type, in host
// memory, or in device memory under pointer mode 1.
// Kernels: A's type with the scale type R_32F/R_32F, R_16F/R_16F, R_16F/R_32F,
// R_16BF/R_32F, R_8I/R_32F or R_32I/R_32F, each order column or row; integer
// results truncate toward zero and saturate. Other combinations answer
// ZQBLAS_STATUS_INTERNAL_ERROR with nothing written.
// A null handle answers ZQBLAS_STATUS_NOT_INITIALIZED, and a null alpha,
// beta, A or C, a null descriptor or layout A or C, or B without layout B
// answer ZQBLAS_STATUS_INVALID_VALUE. Otherwise a batch count of 0 or a C of
// 0 rows or 0 columns is success with nothing written, whatever the other
// fields hold (an unsupported type or order still answers as above).
// ZQBLAS_STATUS_INVALID_VALUE, with nothing written, answers: a pointer mode
// other than 0 or 1; B's or C's element type other than A's; a negative batch
// count; C's rows or columns, a leading dimension or A's batch offset negative
// or 2^32 or more, or an element of A, B or C 2^32 or more elements after its
// pointer; C's leading dimension below the extent it strides over; C's
// matrices whose extents (from a matrix's first element to its last)
// overlap under A's batch offset, even where their elements would interleave
// without meeting (all at one place, offset 0, is allowed unless A or B is
// C); A or B being C under another order or leading dimension, or transposed.
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixTransform(zqblasLtHandle_t handle,
                                                       zqblasLtMatrixTransformDesc_t transformDesc,
                                                       const void* alpha, const void* A,
                                                       zqblasLtMatrixLayout_t Adesc, const void* beta,
                                                       const void* B, zqblasLtMatrixLayout_t Bdesc, void* C,
                                                       zqblasLtMatrixLayout_t Cdesc, zqStream_t stream);

// The product: D = alpha * op(A) * op(B) + beta * C, then the descriptor's epilogue.
// The bias epilogues (EPILOGUE_BIAS, EPILOGUE_RELU_BIAS, EPILOGUE_GELU_BIAS)
// compute D = act(alpha * op(A) * op(B) + beta * C + bias), with bias a vector
// in device memory of m elements (one per row of D, added to every column),
// named by MATMUL_DESC_BIAS_POINTER; its element type is
// MATMUL_DESC_BIAS_DATA_TYPE, by default (-1) D's type; batch b reads it from
// bias + b * MATMUL_DESC_BIAS_BATCH_STRIDE (elements, default 0: one vector for
// every batch). act is ReLU (max(x, 0)), GELU or none. GELU is the tanh form in
// single precision: 0.5 x (1 + tanh(sqrt(2 / pi) (x + 0.044715 x^3))).
// Each matrix layout describes the matrix as stored, not op(X): with TRANSA T,
// A's layout is k x m. alpha and beta are where MATMUL_DESC_POINTER_MODE says.
// D (and C) must not overlap A or B: an overlap is not detected and its result
// is undefined. The epilogues that no fused kernel serves (bias, ReLU, GELU,
// their aux and backward forms, the bias gradients, the flexible-bias forms)
// run on D after the product, in place only: with C != D they answer
// ZQBLAS_STATUS_INVALID_VALUE before any product. The call runs on `stream`
// and leases from `workspace` (else from the handle's workspace); both serve
// this call only, so threads may share the handle, each with its own stream.
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmul(zqblasLtHandle_t handle, zqblasLtMatmulDesc_t computeDesc,
                                              const void* alpha, const void* A, zqblasLtMatrixLayout_t Adesc,
                                              const void* B, zqblasLtMatrixLayout_t Bdesc, const void* beta,
                                              const void* C, zqblasLtMatrixLayout_t Cdesc, void* D,
                                              zqblasLtMatrixLayout_t Ddesc, const zqblasLtMatmulAlgo_t* algo,
                                              void* workspace, size_t workspaceSizeInBytes, zqStream_t stream);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulAlgoGetHeuristic(
    zqblasLtHandle_t handle, zqblasLtMatmulDesc_t operationDesc, zqblasLtMatrixLayout_t Adesc,
    zqblasLtMatrixLayout_t Bdesc, zqblasLtMatrixLayout_t Cdesc, zqblasLtMatrixLayout_t Ddesc,
    zqblasLtMatmulPreference_t preference, int requestedAlgoCount,
    zqblasLtMatmulHeuristicResult_t heuristicResultsArray[], int* returnAlgoCount);

// Typed GEMM: C = alpha * op(A) * op(B) + beta * C in place, for one matrix,
// arrays of batchCount matrix pointers, or batchCount matrices strideX elements
// apart. alpha and beta follow the handle's pointer mode (zqblasLtSetPointerMode:
// host values, or device memory). The call runs on the
// handle's stream as it is when the call starts. A null entry inside a pointer
// array is not detected (undefined, as is C overlapping A or B).
#define ZQBLASLT_TYPED_GEMM_ENTRIES(P, T)                                                                         \
    ZQBLASLT_EXPORT zqblasStatus_t zqblasLt##P##gemm(zqblasLtHandle_t handle, zqblasOperation_t transa,              \
                                                     zqblasOperation_t transb, int m, int n, int k, const T* alpha, \
                                                     const T* A, int lda, const T* B, int ldb, const T* beta, T* C, \
                                                     int ldc);                                                      \
    ZQBLASLT_EXPORT zqblasStatus_t zqblasLt##P##gemmBatched(                                                          \
        zqblasLtHandle_t handle, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,             \
        const T* alpha, const T* const A[], int lda, const T* const B[], int ldb, const T* beta, T* const C[],        \
        int ldc, int batchCount);                                                                                     \
    ZQBLASLT_EXPORT zqblasStatus_t zqblasLt##P##gemmStridedBatched(                                                   \
        zqblasLtHandle_t handle, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,             \
        const T* alpha, const T* A, int lda, long long strideA, const T* B, int ldb, long long strideB,               \
        const T* beta, T* C, int ldc, long long strideC, int batchCount);
ZQBLASLT_TYPED_GEMM_ENTRIES(S, float)
ZQBLASLT_TYPED_GEMM_ENTRIES(D, double)
ZQBLASLT_TYPED_GEMM_ENTRIES(C, float2)
ZQBLASLT_TYPED_GEMM_ENTRIES(Z, double2)
#undef ZQBLASLT_TYPED_GEMM_ENTRIES

// GEMM with run-time types: A and B of type Atype (= Btype), C of type Ctype,
// alpha and beta of the scalar type the combination computes in, where the
// handle's pointer mode says. Combinations:
// half in, half out (compute 64, 65 with half scalars; 68, 69 with float); half
// in, float out (68, 69); int8 in, int32 out (72, 73, int scalars); int8 in,
// float out (68, 69); bfloat16 in, bfloat16 or float out (68, 69); float (68,
// 69, 74, 75, 77 = tf32); double (70, 71); single complex (68, 69, 74, 75, 77);
// complex int8 in, single complex out (68, 69); double complex (70, 71); any
// other answers ZQBLAS_STATUS_NOT_SUPPORTED. `algo` is not read. A null entry
// inside a pointer array of the batched form is not detected (undefined).
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtGemmEx(zqblasLtHandle_t handle, zqblasOperation_t transa,
                                              zqblasOperation_t transb, int m, int n, int k, const void* alpha,
                                              const void* A, tovaDataType_t Atype, int lda, const void* B,
                                              tovaDataType_t Btype, int ldb, const void* beta, void* C,
                                              tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
                                              zqblasGemmAlgo_t algo);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtGemmBatchedEx(zqblasLtHandle_t handle, zqblasOperation_t transa,
                                                     zqblasOperation_t transb, int m, int n, int k,
                                                     const void* alpha, const void* const A[], tovaDataType_t Atype,
                                                     int lda, const void* const B[], tovaDataType_t Btype, int ldb,
                                                     const void* beta, void* const C[], tovaDataType_t Ctype,
                                                     int ldc, int batchCount, zqblasComputeType_t computeType,
                                                     zqblasGemmAlgo_t algo);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtGemmStridedBatchedEx(
    zqblasLtHandle_t handle, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,
    const void* alpha, const void* A, tovaDataType_t Atype, int lda, long long strideA, const void* B,
    tovaDataType_t Btype, int ldb, long long strideB, const void* beta, void* C, tovaDataType_t Ctype, int ldc,
    long long strideC, int batchCount, zqblasComputeType_t computeType, zqblasGemmAlgo_t algo);

// Grouped batched GEMM: groupCount groups, group g holding groupSize[g]
// products C = alpha[g] * op(A) * op(B) + beta[g] * C that share the group's
// operations, sizes and leading dimensions (all arrays per group, in host
// memory). A, B and C are pointer arrays in device memory (zqMalloc; the GPU
// reads them, the host never does), holding one matrix pointer per product,
// group after group: group g's products use the entries from
// groupSize[0] + ... + groupSize[g - 1] on. Scalars in host memory only: device pointer mode answers
// ZQBLAS_STATUS_NOT_SUPPORTED. The Ex form serves half in and half out
// (compute 64, 65 with half scalars; 68, 69 with float), half in and float
// out, bfloat16 in and bfloat16 or float out (68, 69), float (68, 69; 77 runs
// under math mode 3) and double (70, 71); any other combination answers
// ZQBLAS_STATUS_NOT_SUPPORTED. A null handle answers
// ZQBLAS_STATUS_NOT_INITIALIZED. Every group's arguments are checked before
// any group runs: a null array, a negative groupCount, a negative size or
// group size, an operation other than N, T or C, a leading dimension below
// the rows it strides over (and below 1), or group sizes adding up beyond
// INT32_MAX answer ZQBLAS_STATUS_INVALID_VALUE with no group run. The groups
// then run in order; a group whose product its arguments refuse is not
// computed and later groups still run, a group that the runtime fails (or
// whose launch answers an earlier failure of the stream) ends the call with
// no group launched after it, and the first failure is the call's status.
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtSgemmGroupedBatched(
    zqblasLtHandle_t handle, const zqblasOperation_t transa[], const zqblasOperation_t transb[], const int m[],
    const int n[], const int k[], const float alpha[], const float* const A[], const int lda[],
    const float* const B[], const int ldb[], const float beta[], float* const C[], const int ldc[], int groupCount,
    const int groupSize[]);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtDgemmGroupedBatched(
    zqblasLtHandle_t handle, const zqblasOperation_t transa[], const zqblasOperation_t transb[], const int m[],
    const int n[], const int k[], const double alpha[], const double* const A[], const int lda[],
    const double* const B[], const int ldb[], const double beta[], double* const C[], const int ldc[],
    int groupCount, const int groupSize[]);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtGemmGroupedBatchedEx(
    zqblasLtHandle_t handle, const zqblasOperation_t transa[], const zqblasOperation_t transb[], const int m[],
    const int n[], const int k[], const void* alpha, const void* const A[], tovaDataType_t Atype, const int lda[],
    const void* const B[], tovaDataType_t Btype, const int ldb[], const void* beta, void* const C[],
    tovaDataType_t Ctype, const int ldc[], int groupCount, const int groupSize[], zqblasComputeType_t computeType);

// Present for the public interface; each answers ZQBLAS_STATUS_NOT_SUPPORTED.
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtHeuristicsCacheGetCapacity(size_t* capacity);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtHeuristicsCacheSetCapacity(size_t capacity);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulAlgoGetIds(zqblasLtHandle_t handle, zqblasComputeType_t computeType,
                                                        tovaDataType_t scaleType, tovaDataType_t Atype,
                                                        tovaDataType_t Btype, tovaDataType_t Ctype,
                                                        tovaDataType_t Dtype, int requestedAlgoCount,
                                                        int algoIdsArray[], int* returnAlgoCount);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulAlgoInit(zqblasLtHandle_t handle, zqblasComputeType_t computeType,
                                                      tovaDataType_t scaleType, tovaDataType_t Atype,
                                                      tovaDataType_t Btype, tovaDataType_t Ctype,
                                                      tovaDataType_t Dtype, int algoId, zqblasLtMatmulAlgo_t* algo);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulAlgoCheck(zqblasLtHandle_t handle, zqblasLtMatmulDesc_t operationDesc,
                                                       zqblasLtMatrixLayout_t Adesc, zqblasLtMatrixLayout_t Bdesc,
                                                       zqblasLtMatrixLayout_t Cdesc, zqblasLtMatrixLayout_t Ddesc,
                                                       const zqblasLtMatmulAlgo_t* algo,
                                                       zqblasLtMatmulHeuristicResult_t* result);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulAlgoCapGetAttribute(const zqblasLtMatmulAlgo_t* algo,
                                                                 zqblasLtMatmulAlgoCapAttributes_t attr, void* buf,
                                                                 size_t sizeInBytes, size_t* sizeWritten);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulAlgoConfigSetAttribute(zqblasLtMatmulAlgo_t* algo,
                                                                    zqblasLtMatmulAlgoConfigAttributes_t attr,
                                                                    const void* buf, size_t sizeInBytes);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulAlgoConfigGetAttribute(const zqblasLtMatmulAlgo_t* algo,
                                                                    zqblasLtMatmulAlgoConfigAttributes_t attr,
                                                                    void* buf, size_t sizeInBytes,
                                                                    size_t* sizeWritten);

// Information; none of these logs.
ZQBLASLT_EXPORT size_t zqblasLtGetVersion(void);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtGetProperty(zqblasLtPropertyType_t type, int* value);
ZQBLASLT_EXPORT int64_t zqblasLtGetTovartVersion(void);
// *archName receives a block of the C allocator that the caller releases with free().
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtGetArchName(char** archName);
ZQBLASLT_EXPORT const char* zqblasLtGetStatusName(zqblasStatus_t status);
ZQBLASLT_EXPORT const char* zqblasLtGetStatusString(zqblasStatus_t status);
ZQBLASLT_EXPORT unsigned zqblasLtDisableCpuInstructionsSetMask(unsigned mask);

// Logger settings of the calling thread. They are kept for the caller; the
// library's own messages go to the GPU stack's logging service regardless.
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtLoggerSetCallback(zqblasLtLoggerCallback_t callback);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtLoggerSetFile(FILE* file);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtLoggerOpenFile(const char* logFile);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtLoggerSetLevel(int level);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtLoggerSetMask(int mask);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtLoggerForceDisable(void);

}  // extern "C"

// ---------------------------------------------------------------- C++ functions
// Handles for the sibling library and further handle settings.
ZQBLASLT_EXPORT zqblasStatus_t zqblasCreateWithoutMem(zqblasLtHandle_t* handle);
// A handle with library-owned workspace: ZQBLAS_DEVICE_MEMORY_SIZE bytes when that
// variable is set, else the thread's default size (once), else 32 MiB.
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtCreateWithMem(zqblasLtHandle_t* handle);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtGetMathMode(zqblasLtHandle_t handle, zqblasMath_t* mode);
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtSetMathMode(zqblasLtHandle_t handle, zqblasMath_t mode);
// The stream, math mode and pointer mode set on a handle are the defaults that
// each call copies when it starts: a change made while another thread calls
// applies from that thread's next call.
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtSetStream(zqblasLtHandle_t handle, zqStream_t stream);
// Installs caller-owned workspace; the library never frees it.
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtSetWorkspace(zqblasLtHandle_t handle, void* workspace,
                                                    size_t workspaceSizeInBytes);
// Workspace size of the next handle with memory that the calling thread creates.
ZQBLASLT_EXPORT void zqblaslt_device_malloc_set_default_memory_size(size_t size);

// The value of an environment variable, or null when it is not set.
ZQBLASLT_EXPORT const char* read_env(const char* name);


// ---------------------------------------------------------------- attention and mixture of experts
// These four entries take device pointers and only enqueue work: each returns
// once its kernels are queued, and the caller orders later reads after the
// stream. Strides count elements. Half and bfloat16 inputs are widened exactly,
// products and the softmax are computed in float (the row maximum subtracted
// before exponentiation), and every 16-bit output is rounded to nearest even
// once. A kernel that could not be started is logged and its status answered.

// Tensor layout tag of flashattention: accepted and not read (no value is defined).
enum zqblasLayOut_t : int {};

// Fixed-length attention, head dimension 64, on the handle's stream. For every
// b < batch, h < heads and query row i < seq_q:
//   s_j = 0.125 * (q_i . k_j) for every key j < seq_k (no mask),
//   o_i = sum_j softmax(s)_j v_j,
// with element (b, h, r, d) of X at X + b * x_batch_stride + h * x_head_stride
// + r * x_row_stride + d (strides of either sign). Answers
// ZQBLAS_STATUS_INVALID_VALUE for a negative size or head dimension,
// head_dim_k != head_dim_q, seq_v != seq_k, seq_o != seq_q or a head dimension
// other than 64; ZQBLAS_STATUS_NOT_INITIALIZED for a null handle; success
// without work when batch, heads, seq_q or seq_k is 0; and
// ZQBLAS_STATUS_INVALID_VALUE for a null Q, K, V or O of a non-empty problem,
// or for strides of O that reach an element twice (taken by magnitude, each
// of the rows', heads' and batch members' strides must step over the span of
// the dimensions with smaller strides, 64 contiguous elements innermost).
ZQBLASLT_EXPORT zqblasStatus_t flashattention(zqblasLtHandle_t handle, __half* Q, __half* K, __half* V, int batch,
                                              int heads, int seq_q, int head_dim_q, int q_batch_stride,
                                              int q_head_stride, int q_row_stride, int seq_k, int head_dim_k,
                                              int k_batch_stride, int k_head_stride, int k_row_stride, int seq_v,
                                              int head_dim_v, int v_batch_stride, int v_head_stride,
                                              int v_row_stride, __half* O, int seq_o, int head_dim_o,
                                              int o_batch_stride, int o_head_stride, int o_row_stride,
                                              zqblasLayOut_t layout);

// Attention forward over a packed batch of sequences, head dimension 128,
// elements __half (is_bf16 false) or __tova_bfloat16 (true), on `stream`.
// seqlens_q and seqlens_k are cumulative offsets (batch + 1 ints from 0):
// sequence b owns packed rows [cu[b], cu[b + 1]), Lq_b query and Lk_b key rows.
// Element (r, h, d) of X is at X + r * x_row_stride + h * x_head_stride + d.
// For rows i < min(Lq_b, max_seqlen_q) and keys j < min(Lk_b, max_seqlen_k):
//   s_ij = scale * (q_i . k_j) - slope_h * |i + Lk_b - Lq_b - j| (ALiBi only),
// where the causal mask admits j <= i + Lk_b - Lq_b; with p = 2^floor(log2 heads),
// slope_h = 2^(-8 (h + 1) / p) for h < p, then 2^(-4 (2 j' + 1) / p) for the
// heads h = p + j'. out_i = sum_j softmax(s_i)_j v_j, and aux_out (float) gets
// the log-sum-exp of row i at [(b * heads + h) * max_seqlen_q + i]. A row with
// no admissible key gets out 0 and log-sum-exp +infinity.
// ZQBLAS_STATUS_NOT_SUPPORTED, with nothing done, for a null pointer, flag_a or
// flag_b set, head_dim != 128, a size or stride <= 0, or when the heads of an
// output row overlap (o_head_stride < 128). The call reads nothing back: the kernel
// writes nothing and fails its launch (zqErrorLaunchFailure at the next
// synchronisation) for offsets below 0 or decreasing, or when the output rows
// the offsets reach and the heads overlap (as in flashattention, 128
// contiguous elements innermost).
ZQBLASLT_EXPORT zqblasStatus_t zqBlasMhaFwdPackedVarlen(
    ZQstream_st* stream, int const* seqlens_q, int const* seqlens_k, void const* q, void const* k, void const* v,
    void* out, void* aux_out, int max_seqlen_q, int max_seqlen_k, int batch, int heads, int head_dim,
    int q_row_stride, int k_row_stride, int v_row_stride, int o_row_stride, int q_head_stride, int k_head_stride,
    int v_head_stride, int o_head_stride, float scale, bool is_bf16, bool flag_a, bool is_causal, bool flag_b,
    bool is_alibi);

// Attention backward over a packed batch, bfloat16, head dimension 128, on
// `stream`, with the forward's sequences, mask and ALiBi. in_0 Q, in_1 K, in_2 V,
// in_3 dO (row and head strides row_stride_0, head_stride_0), in_5 the forward's
// log-sum-exp (its layout); in_4 must be non-null and is not read. Rows and keys
// are limited by max_seqlen_q. With P_ij = exp(s_ij - LSE_i), dP_ij = dO_i . v_j,
// D_i = sum_j P_ij dP_ij and dS_ij = P_ij (dP_ij - D_i):
//   out_2 dK_j = scale * sum_i dS_ij q_i,   out_3 dV_j = sum_i P_ij dO_i
// (bfloat16, the strides of Q), out_4 D_i (float, the log-sum-exp layout), and
// accum_out row r = bfloat16(scale * sum_j dS_rj k_j), summed in `accum`
// (total_rows x heads x 128 elements, dense, cleared first: double by default,
// float when MHA_BWD_NO_ATOMIC_F64 or MHA_FIXED_ORDER is set; the latter adds the
// key tiles of 128 in order, one launch each). The product is rounded to odd into
// float, then to nearest even into bfloat16; NaN becomes 0x7FFF. accum_out needs
// 8-byte alignment and row_stride_0 a multiple of 4. MHA_PRINT prints the
// arguments and the kernel name to standard output. ZQBLAS_STATUS_NOT_SUPPORTED,
// with nothing enqueued, for a null pointer, max_seqlen_k != max_seqlen_q,
// head_dim != 128, pair_1 != pair_0, unequal row or head strides, is_bf16 false,
// flag_a set, a negative total_rows, heads, batch or max_seqlen_q, or
// total_rows * heads * 128 >= 2^31, or when rows of accum_out (heads x 128
// elements each) or the heads of a row of out_2 and out_3 overlap; flag_b and
// pair_0 are not read. The call reads nothing back: for query offsets below 0, decreasing
// or past total_rows, key offsets below 0 or decreasing, or key rows reached
// by the offsets that overlap with the heads of out_2 or out_3, nothing but
// the clearing of accum is done and the failure is answered once: by the next
// synchronisation (zqErrorLaunchFailure) or, when the device has met it before
// the call's next launch, by the call (ZQBLAS_STATUS_INTERNAL_ERROR). A
// refused launch, or one that answers an earlier failure of the stream, ends
// the call: nothing is launched after it.
ZQBLASLT_EXPORT zqblasStatus_t zqBlasMhaBwdPackedVarlen(
    ZQstream_st* stream, int const* seqlens_q, int const* seqlens_k, void const* in_0, void const* in_1,
    void const* in_2, void const* in_3, void const* in_4, void const* in_5, void* accum, void* accum_out,
    void* out_2, void* out_3, void* out_4, int total_rows, int max_seqlen_q, int max_seqlen_k, int batch, int heads,
    int head_dim, int pair_0, int pair_1, int row_stride_0, int row_stride_1, int row_stride_2, int head_stride_0,
    int head_stride_1, int head_stride_2, float scale, bool is_bf16, bool flag_a, bool is_causal, bool flag_b,
    bool is_alibi);

// Mixture-of-experts product on `stream`, elements dtype (R_16F or R_16BF),
// tiles T of 64 (tile_config 1) or 128 sorted positions. top_k = int_11 (1 or 2);
// routing_0[p] is the slot of sorted position p, routing_1[p / T] the expert of
// that tile (negative: skipped), routing_2[0] the number of valid positions, and
// a slot >= int_2 is padding. Row t of A is at A + t * int_4, B_e[nn][kk] at
// B + e * int_6 + nn * int_8 + kk, output row s at C + s * int_9. For every
// p < min(ceil(m / T) * T, routing_2[0]) with s = routing_0[p] < int_2 and
// e = routing_1[p / T] >= 0, and every nn < n:
//   C[s][nn] = f_s * sum_{kk < k} A[s / top_k][kk] * B_e[nn][kk],
// f_s = factors[s] when use_factors, else 1; nothing else is written.
// ZQBLAS_STATUS_INVALID_VALUE for a null pointer (factors when use_factors);
// ZQBLAS_STATUS_NOT_SUPPORTED for int_11 not 1 or 2, int_5, int_7 or int_10 not 1,
// another dtype, k not a multiple of 8, n not a multiple of 4, or a negative
// m, n or k; success without work when m or n is 0.
ZQBLASLT_EXPORT zqblasStatus_t zqblasFusedMoe(ZQstream_st* stream, void const* A, void const* B, void* C,
                                              int const* routing_0, int const* routing_1, int const* routing_2, int n,
                                              int k, int int_2, int m, int int_4, int int_5, int int_6, int int_7,
                                              int int_8, int int_9, int int_10, int int_11, bool use_factors,
                                              float const* factors, tovaDataType_t dtype, int tile_config);

// ---------------------------------------------------------------- GEMM for the sibling library
// C = alpha * op(A) * op(B) + beta * C for batchCount members, element offsets
// and strides for every matrix (the batched forms take arrays of batchCount
// matrix pointers, to which the offsets are added). Type characters: H half,
// T bfloat16, B int8, I int32, S float, D double, A complex int8, C single
// complex, Z double complex (upper case).
// One element type: precision S, D, C, Z or H (scalars and matrices of it);
// invalid sizes, operations or leading dimensions answer
// ZQBLAS_STATUS_INVALID_VALUE with nothing enqueued.
// Separate types: the characters of A and B, of C and of the compute type (the
// scalars' type), one of HSS HHS HHH TSS TTS BII BSS SSS DDD ACC CCC ZZZ; Ctype
// and computeType are used as given.
// Other characters answer ZQBLAS_STATUS_NOT_SUPPORTED. A null entry inside a
// pointer array of the batched forms is not detected (undefined).
extern "C" {
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_for_zqblas_gemm(zqblasLtHandle_t handle, zqblasOperation_t transa,
                                                        zqblasOperation_t transb, int m, int n, int k,
                                                        const void* alpha, const void* A, long long offsetA, int lda,
                                                        long long strideA, const void* B, long long offsetB, int ldb,
                                                        long long strideB, const void* beta, void* C,
                                                        long long offsetC, int ldc, long long strideC, int batchCount,
                                                        char precision);
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_for_zqblas_gemm_batched(
    zqblasLtHandle_t handle, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,
    const void* alpha, const void* const A[], long long offsetA, int lda, long long strideA, const void* const B[],
    long long offsetB, int ldb, long long strideB, const void* beta, void* const C[], long long offsetC, int ldc,
    long long strideC, int batchCount, char precision);
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_for_zqblas_gemmex(
    zqblasLtHandle_t handle, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,
    const void* alpha, const void* A, long long offsetA, int lda, long long strideA, const void* B, long long offsetB,
    int ldb, long long strideB, const void* beta, void* C, long long offsetC, int ldc, long long strideC,
    int batchCount, tovaDataType_t Ctype, zqblasComputeType_t computeType, char typeAB, char typeC,
    char typeCompute);
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_for_zqblas_gemmex_batched(
    zqblasLtHandle_t handle, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,
    const void* alpha, const void* const A[], long long offsetA, int lda, long long strideA, const void* const B[],
    long long offsetB, int ldb, long long strideB, const void* beta, void* const C[], long long offsetC, int ldc,
    long long strideC, int batchCount, tovaDataType_t Ctype, zqblasComputeType_t computeType, char typeAB,
    char typeC, char typeCompute);
// Grouped batched GEMM (as zqblasLtGemmGroupedBatchedEx) with the types given
// as characters, one of HHH HHS HSS TTS TSS SSS DDD; computeType is handed on
// as given. Other characters answer ZQBLAS_STATUS_NOT_SUPPORTED.
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_for_zqblas_gemm_grouped_batched(
    zqblasLtHandle_t handle, const zqblasOperation_t transa[], const zqblasOperation_t transb[], const int m[],
    const int n[], const int k[], const void* alpha, const void* const A[], const int lda[], const void* const B[],
    const int ldb[], const void* beta, void* const C[], const int ldc[], int groupCount, const int groupSize[],
    zqblasComputeType_t computeType, char typeAB, char typeC, char typeCompute);
}  // extern "C"

// ---------------------------------------------------------------- GEMV for the sibling library
// y = alpha * op(A) * x + beta * y for batchCount batches. The four characters
// name (1) the execution type, (2) the scalar type, (3) the element type of A
// and x, (4) that of y: H half, S float, D double, C single complex, Z double
// complex, T bfloat16, I int32, B int8, A complex int8. Combinations:
// HHHH SSSS DDDD CCCC ZZZZ IIBI SHHH SSHH SSHS SSTT SSTS SSIS CCAC; any other
// answers ZQBLAS_STATUS_NOT_SUPPORTED. In SSIS the I names int8 A and x (with
// float scalars and y), not int32. Offsets count elements. strideAlpha and
// strideBeta are read only in device pointer mode: host scalars serve every
// batch. A null entry inside the pointer arrays of the batched form is not
// detected (undefined).
extern "C" {
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_for_zqblas_gemv(zqblasLtHandle_t handle, zqblasOperation_t trans, int m,
                                                        int n, const void* alpha, int64_t strideAlpha, const void* A,
                                                        int64_t offsetA, int lda, int64_t strideA, const void* x,
                                                        int64_t offsetx, int incx, int64_t stridex, const void* beta,
                                                        int64_t strideBeta, void* y, int64_t offsety, int incy,
                                                        int64_t stridey, int batchCount, char executionType,
                                                        char scalarType, char matrixType, char yType);
// The same with A, x and y given as arrays of batchCount pointers.
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_for_zqblas_gemv_batched(
    zqblasLtHandle_t handle, zqblasOperation_t trans, int m, int n, const void* alpha, int64_t strideAlpha,
    const void* const A[], int64_t offsetA, int lda, int64_t strideA, const void* const x[], int64_t offsetx,
    int incx, int64_t stridex, const void* beta, int64_t strideBeta, void* const y[], int64_t offsety, int incy,
    int64_t stridey, int batchCount, char executionType, char scalarType, char matrixType, char yType);
}  // extern "C"

// ---------------------------------------------------------------- int8 GEMM of an outside framework
// C = saturate(alpha * op(A) * op(B) + bias) in int8, with int8 A and B, a float
// alpha (one value, or one per row of C for a non-zero variant) and a float
// bias matrix laid out like C (leading dimension ldc), all in device memory:
// the handle must be in ZQBLAS_POINTER_MODE_DEVICE, else
// ZQBLAS_STATUS_NOT_SUPPORTED. Invalid operations, sizes or leading dimensions
// answer ZQBLAS_STATUS_INVALID_VALUE; k = 0 stores bias saturated to int8.
// `unused` is kept for the framework's calling convention and never read; it is
// declared int.
ZQBLASLT_EXPORT zqblasStatus_t zqblasGemmEx_internal_int8_JRT(zqblasLtHandle_t handle, zqblasOperation_t transa,
                                                              zqblasOperation_t transb, int m, int n, int k,
                                                              const float* alpha, const signed char* A, int lda,
                                                              const signed char* B, int ldb, signed char* C, int ldc,
                                                              int unused, int variant, const float* bias);
