// Whether a GEMM kernel, as a tuning entry names it, can compute the products
// of the entry's problem type. The selector launches the kernel with the
// caller's operands in the problem's element types, alpha and beta in its
// compute type's scalar, and the operations as the problem gives them; the
// kernel reads all of that as its name says. A kernel that does not fit reads
// the operands as other types (past their ends when its types are wider),
// reads arrays of pointers where there are matrices, or leaves part of D
// unwritten, while the call reports success.
#pragma once

#include <optional>
#include <string>

#include "kernsel/gemm_records.h"

namespace Kernsel {

// Why `kernel` cannot run the products of `type` with its split-k type; empty
// when it can. The name must be of a module GEMM kernel form
// (zq_gemm_kernel_name.h) or of a built-in unaligned GEMM kernel
// ("b16_nt_64x64x128_256t_2m4n1k_unalign_gemm"); the first is read for its
// element and compute types, operations, storage form and split-k type, the
// second for the types its family serves, its operations, and the tile and
// vector widths that the entry's geometry must suit (no larger a tile; the K
// tile of a split launch; alignments that are multiples of the widths and
// test the operands as they do). Whether the module file or the launch map holds a kernel of a
// fitting name shows at its launch, which then answers
// ZQBLAS_STATUS_NOT_SUPPORTED before anything is written.
std::optional<std::string> gemmKernelMisfit(const GemmKernelDesc& kernel, const GemmProblem::ProbType& type);

}  // namespace Kernsel
