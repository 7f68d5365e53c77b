// The element types of the epilogue kernels.
#pragma once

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
