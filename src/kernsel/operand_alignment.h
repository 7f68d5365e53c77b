// The alignments the GEMM selector tests a chosen kernel's operands against
// before it launches the kernel rather than the default one: the kernel's
// alignments along m, n and k, each capped at the elements an operand has in
// four bytes. A is tested against alignM (alignK when A is transposed), B
// against alignN when B is transposed (else alignK), C against alignM; D is
// not tested.
#pragma once

#include <algorithm>
#include <cstddef>

#include <zqblasLt.h>

namespace Kernsel {

// Elements of `elementBytes` bytes in four bytes, at least one.
constexpr int alignmentCap(size_t elementBytes) { return elementBytes >= 4 ? 1 : static_cast<int>(4 / elementBytes); }

struct OperandAlignments {
    int a, b, c;
    friend bool operator==(const OperandAlignments&, const OperandAlignments&) = default;
};

constexpr OperandAlignments operandAlignments(int alignM, int alignN, int alignK, zqblasOperation_t transA,
                                              zqblasOperation_t transB, int capAB, int capC) {
    return {std::min(transA == ZQBLAS_OP_N ? alignM : alignK, capAB),
            std::min(transB != ZQBLAS_OP_N ? alignN : alignK, capAB), std::min(alignM, capC)};
}

}  // namespace Kernsel
