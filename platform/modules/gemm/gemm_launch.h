// One GEMM launch: the record read, the grid z and split rules applied, the
// products computed.
#pragma once

#include <cstddef>

#include "gemm_desc.h"

namespace zqgemm {

// Computes the launch of kernel `name` (described by `desc`) with the packed
// record `args` of `bytes` bytes (one of the two sizes of desc's scalar type)
// and a grid of `gridZ` batch entries or k slices.
void runGemmLaunch(const GemmDesc& desc, const char* name, const void* args, size_t bytes, unsigned gridZ);

}  // namespace zqgemm
