// The compute type a kernel-selection problem records for a product.
#pragma once

#include <type_traits>
#include <typeinfo>

#include <zqblasLt.h>

#include "common/type_catalog.h"

namespace zqblaslt {

// For a typed GEMM of element type T under the handle's math mode: single
// precision is recorded as tf32 in math mode 3; single complex never is.
template <class T>
constexpr zqblasComputeType_t kernsel_computetype(zqblasMath_t mode)
{
    if constexpr (std::is_same_v<T, __half>)
        return ZQBLAS_COMPUTE_16F;
    else if constexpr (std::is_same_v<T, float>)
        return mode == ZQBLAS_TF32_TENSOR_OP_MATH ? ZQBLAS_COMPUTE_32F_FAST_TF32 : ZQBLAS_COMPUTE_32F;
    else if constexpr (std::is_same_v<T, float2>)
        return ZQBLAS_COMPUTE_32F;
    else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, double2>)
        return ZQBLAS_COMPUTE_64F;
    else {
        static_assert(std::is_same_v<T, int>, "no selection compute type for this element type");
        return ZQBLAS_COMPUTE_32I;
    }
}

// For a GemmEx request: the requested compute type folded onto the ones the
// selection library knows (pedantic onto plain, the fast 16-bit types onto
// single precision; tf32 stays apart). Anything else throws std::runtime_error
// "Kernsel::can not transport unique ComputeType <code>".
zqblasComputeType_t kernsel_computetype(zqblasComputeType_t computeType);

// The element-type code a selection problem records for T. Complex int8 has
// none: it throws std::runtime_error "Kernsel::can not transport <the type's
// mangled name> data type to tovaDataType".
[[noreturn]] void refuse_kernsel_datatype(const char* mangledName);
template <class T>
tovaDataType_t kernsel_datatype()
{
    if constexpr (std::is_same_v<T, char2>)
        refuse_kernsel_datatype(typeid(T).name());
    else
        return types::code_of<T>;
}

}  // namespace zqblaslt
