/*
 * Folds requested compute types onto the smaller set used for kernel selection, and builds the
 * exceptions for types that have no counterpart there. The two refuse functions do nothing but
 * throw, so control never comes back to their callers.
 */
#include "gemm/core/compute_type_mapping.h"

#include <stdexcept>

#include "kernsel/type_text.h"

namespace zqblaslt {

zqblasComputeType_t kernsel_computetype(zqblasComputeType_t computeType)
{
    switch (computeType) {
    case ZQBLAS_COMPUTE_16F:
    case ZQBLAS_COMPUTE_16F_PEDANTIC:
        return ZQBLAS_COMPUTE_16F;
    case ZQBLAS_COMPUTE_32F:
    case ZQBLAS_COMPUTE_32F_PEDANTIC:
    case ZQBLAS_COMPUTE_32F_FAST_16F:
    case ZQBLAS_COMPUTE_32F_FAST_16BF:
        return ZQBLAS_COMPUTE_32F;
    case ZQBLAS_COMPUTE_32F_FAST_TF32:
        return ZQBLAS_COMPUTE_32F_FAST_TF32;
    case ZQBLAS_COMPUTE_64F:
    case ZQBLAS_COMPUTE_64F_PEDANTIC:
        return ZQBLAS_COMPUTE_64F;
    case ZQBLAS_COMPUTE_32I:
    case ZQBLAS_COMPUTE_32I_PEDANTIC:
        return ZQBLAS_COMPUTE_32I;
    }
    // The switch has no default label, so a value without a case, even one cast from an integer,
    // falls through to this throw, which reports its numeric code.
    throw std::runtime_error(
        Kernsel::concatenate("Kernsel::can not transport unique ComputeType ", static_cast<int>(computeType)));
}

void refuse_kernsel_datatype(const char* mangledName)
{
    throw std::runtime_error(
        Kernsel::concatenate("Kernsel::can not transport ", mangledName, " data type to tovaDataType"));
}

namespace gemmex_detail {

void refuse_database_type(tovaDataType_t type)
{
    // The type is reported as its integer code, not by name.
    throw std::runtime_error(Kernsel::concatenate("Can't convert tovaDataType_t ", static_cast<int>(type),
                                                  " to string."));
}

}  // namespace gemmex_detail

}  // namespace zqblaslt
