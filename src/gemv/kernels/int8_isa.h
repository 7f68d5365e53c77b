// The instruction paths of the int8 vector work: the kernels' int8 chains and
// the exact totals of the optimised int8 kernels choose among the same paths,
// by one test of the processor.
#pragma once

namespace zqblaslt::i8gemv_impl {

// Instruction paths from the narrowest: the same results on each. portable is
// a plain loop; avx512 asks for AVX-512 BW, avx512vnni for VNNI besides.
enum class Int8Isa { portable, avx2, avx512, avx512vnni };
// The widest path this processor runs.
Int8Isa best_int8_isa();

}  // namespace zqblaslt::i8gemv_impl
