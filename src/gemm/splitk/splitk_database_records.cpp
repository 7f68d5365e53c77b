/*
 * Builds the records that carry a database hit and composes their kernel names. A record must have
 * its configuration text and split-k type in place before GenKernelName runs, because the name is
 * made from them. Naming happens in two steps: a base name from the prefix, type and
 * configuration, then its completion by SelectMixGemmOptKernel. The KernelInfo form can also
 * change the record's split-k type and epilogue on the way.
 */
#include <stdexcept>

#include "gemm/names/kernel_names.h"
#include "gemm/splitk/splitk_database.h"
#include "kernsel/type_text.h"

// The configuration pointer must not be null, since it initialises a std::string.
KernelSplitkInfo::KernelSplitkInfo(const char* cfg_, int splitk_type_, int splitk_num_, int block_size_, int tile_m_,
                                   int tile_n_, int reserved0_, int reserved1_, int kslice_, int is_swap_,
                                   int swizzle_log_tile_)
    : cfg(cfg_),
      splitk_type(splitk_type_),
      splitk_num(splitk_num_),
      block_size(block_size_),
      tile_m(tile_m_),
      tile_n(tile_n_),
      reserved0(reserved0_),
      reserved1(reserved1_),
      kslice(kslice_),
      is_swap(is_swap_),
      swizzle_log_tile(swizzle_log_tile_)
{
    // The unsigned cast covers both ends of the range in one test: -1 becomes 4294967295 and is
    // refused just like 4, while 0 to 3 pass.
    if (static_cast<unsigned>(splitk_type_) >= 4u)
        throw std::runtime_error(Kernsel::concatenate("Can't convert ", splitk_type_, " to zqblasLtSplitkType."));
}

// Writes kernel_name only; the other fields keep their values.
void KernelSplitkInfo::GenKernelName(tovaDataType_t aType, tovaDataType_t cType, bool batched, bool betaIsZero,
                                     zqblasComputeType_t computeType, zqblasMath_t mathMode,
                                     const std::string& prefix, const std::string& middle)
{
    const std::string base = zqblaslt::DatabaseKernelBaseName(prefix, aType, mathMode == ZQBLAS_TF32_TENSOR_OP_MATH,
                                                              middle, cfg);
    kernel_name = zqblaslt::SelectMixGemmOptKernel(base, batched, betaIsZero, aType, cType, computeType,
                                                   static_cast<zqblasLtSplitkType>(splitk_type));
}

// Takes the split-k type as the enum and, unlike the KernelSplitkInfo constructor, does no range
// check.
KernelInfo::KernelInfo(const char* cfg_, zqblasLtSplitkType splitk_type_, zqblasLtEpilogue_t epilogue_,
                       int splitk_num_, int block_size_, int tile_m_, int tile_n_, int tile_k_, int reserved0_,
                       int reserved1_, int kslice_, int is_swap_, int swizzle_log_tile_)
    : cfg(cfg_),
      splitk_type(splitk_type_),
      epilogue(epilogue_),
      splitk_num(splitk_num_),
      block_size(block_size_),
      tile_m(tile_m_),
      tile_n(tile_n_),
      tile_k(tile_k_),
      reserved0(reserved0_),
      reserved1(reserved1_),
      kslice(kslice_),
      is_swap(is_swap_),
      swizzle_log_tile(swizzle_log_tile_)
{
}

void KernelInfo::GenKernelName(tovaDataType_t aType, tovaDataType_t cType, bool batched, bool betaIsZero,
                               zqblasComputeType_t computeType, zqblasLtEpilogue_t /*epilogue: the record's own*/,
                               const std::string& prefix, const std::string& middle)
{
    // The base does not depend on the split-k type or epilogue, so it can be built before the
    // resets below. Those must come before the completion, which reads both fields.
    const std::string base = zqblaslt::DatabaseKernelBaseName(
        prefix, aType, computeType == ZQBLAS_COMPUTE_32F_FAST_TF32, middle, cfg);
    // Pointer arrays run without split-k and without an epilogue.
    if (batched) {
        splitk_type = ZQBLASLT_SPLITK_NONE;
        epilogue = ZQBLASLT_EPILOGUE_DEFAULT;
    }
    // The completion chosen here has no epilogue argument, so the field is reset to keep the
    // record in step with its name.
    if (aType == R_64F) {
        epilogue = ZQBLASLT_EPILOGUE_DEFAULT;
        kernel_name = zqblaslt::SelectMixGemmOptKernel(base, batched, betaIsZero, R_64F, cType, computeType,
                                                       splitk_type);
    } else {
        // This overload takes the epilogue in place of betaIsZero, which therefore has no effect
        // on the name for these types.
        kernel_name =
            zqblaslt::SelectMixGemmOptKernel(base, batched, aType, cType, computeType, splitk_type, epilogue);
    }
}
