// zqblasLt: GPU matrix multiplication for kelp devices.
// Public interface: types, enumerations and exported functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zq_runtime.h>
#include <zq_types.h>

#if defined(__GNUC__)
#define ZQBLASLT_EXPORT __attribute__((visibility("default")))
#else
#define ZQBLASLT_EXPORT
#endif

// ---------------------------------------------------------------- statuses
typedef enum {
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
typedef enum {
    ZQBLAS_OP_N = 0,
    ZQBLAS_OP_T = 1,
    ZQBLAS_OP_C = 2,
} zqblasOperation_t;

typedef enum {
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

typedef enum {
    ZQBLAS_DEFAULT_MATH = 0,
    ZQBLAS_TENSOR_OP_MATH = 1,
    ZQBLAS_PEDANTIC_MATH = 2,
    ZQBLAS_TF32_TENSOR_OP_MATH = 3,
    ZQBLAS_MATH_DISALLOW_REDUCED_PRECISION_REDUCTION = 16,
} zqblasMath_t;

typedef enum {
    ZQBLAS_POINTER_MODE_HOST = 0,
    ZQBLAS_POINTER_MODE_DEVICE = 1,
} zqblasPointerMode_t;

typedef enum {
    ZQBLAS_FILL_MODE_LOWER = 0,
    ZQBLAS_FILL_MODE_UPPER = 1,
    ZQBLAS_FILL_MODE_FULL = 2,
} zqblasFillMode_t;

typedef enum {
    ZQBLAS_GEMM_DEFAULT = -1,
} zqblasGemmAlgo_t;

typedef enum {
    ZQBLASLT_ORDER_COL = 0,
    ZQBLASLT_ORDER_ROW = 1,
} zqblasLtOrder_t;

typedef enum {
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

typedef enum {
    ZQBLASLT_BIAS_MODE_NONE = 0,
    ZQBLASLT_BIAS_MODE_SCALAR = 1,
    ZQBLASLT_BIAS_MODE_ROW = 2,
    ZQBLASLT_BIAS_MODE_MATRIX = 3,
} zqblasLtBiasMode_t;

typedef enum {
    ZQBLASLT_ACT_NONE = 0,
    ZQBLASLT_ACT_RELU = 1,
    ZQBLASLT_ACT_GELU = 2,
    ZQBLASLT_ACT_HARDSWISH = 3,
} zqblasLtActType_t;

typedef enum {
    ZQBLASLT_SPLITK_NONE = 0,
    ZQBLASLT_SPLITK_ATOMIC = 1,
    ZQBLASLT_SPLITK_REDUCTION = 2,
    ZQBLASLT_SPLITK_FUSE = 3,
} zqblasLtSplitkType;

typedef enum {
    ZQBLASLT_KERNEL_LANGUAGE_MODULE = 0,
    ZQBLASLT_KERNEL_LANGUAGE_BUILTIN = 1,
} zqblasLtKernelLanguage;

// ---------------------------------------------------------------- opaque handles
struct zqblasLtContext;
typedef zqblasLtContext* zqblasLtHandle_t;

