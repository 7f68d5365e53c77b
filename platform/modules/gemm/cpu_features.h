// Instruction-set extensions of the processor that the GEMM kernels use where
// present (checked once).
#pragma once

namespace zqgemm {

// AVX with F16C: half <-> float conversions in hardware.
bool cpuHasF16c();
// AVX2: 256-bit integer operations.
bool cpuHasAvx2();
// AVX-512 F with VNNI: int8 dot products into int32.
bool cpuHasAvx512Vnni();

}  // namespace zqgemm
