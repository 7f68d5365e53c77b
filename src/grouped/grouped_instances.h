// The type configurations of the grouped batched GEMM: which rows of the type
// catalogue (ZQ_GEMM_TYPE_CONFIGS, common/type_catalog.h) the grouped driver
// is built for. The entries take each row's types, compute types and sibling
// letters from the catalogue.
#pragma once

// X(TAB, TC, TCompute) = A and B element, C element, scalar type. The 16-bit
// rows also form the module-kernel road and the built-in grouped kernel
// (ZQ_GROUPED_B16_INSTANCES).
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
