// The memory that the operands of a product span, computed once per call in
// 64-bit arithmetic with every step checked: an entry refuses a layout whose
// elements would lie before the caller's pointer, beyond any 64-bit byte
// offset, or on top of another batch member that the call writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zqblasLt.h>

namespace zqblaslt {

// Bytes of one element of a type code (the 8-bit, fp8 and 4-bit codes: 1).
size_t element_bytes(tovaDataType_t type);

// One operand as the caller lays it out: `rows` x `cols` column-major with
// leading dimension `ld`; member b of a batch starts `offset` + b * `stride`
// elements after the pointer. A vector of n elements inc apart is 1 x n with
// ld |inc|.
struct OperandLayout {
    int64_t rows = 0, cols = 0, ld = 0;
    int64_t offset = 0, stride = 0;
    size_t element_size = 1;
};

inline OperandLayout operand_layout(int64_t ld, int64_t offset, int64_t stride, size_t elementSize)
{
    return OperandLayout{.ld = ld, .offset = offset, .stride = stride, .element_size = elementSize};
}

enum class LayoutFault {
    None,
    Negative,          // a negative offset or stride
    LeadingDimension,  // ld below the rows of a non-empty member
    NoByteValue,       // offset + (batch - 1) x stride + the member's extent, in bytes, leaves 64 bits
    MembersOverlap,    // two members of a written operand share elements
};

// Checks `op` over `batch` members (strides unused for arrays of pointers,
// where each member has its own pointer). `written` asks for the overlap test.
// An empty member (no rows or columns) spans nothing; only its offset and
// stride signs are checked.
LayoutFault check_operand(const OperandLayout& op, int64_t batch, bool pointerArrays, bool written);

// check_operand, with a fault logged at level 4 naming `name` and answered
// ZQBLAS_STATUS_INVALID_VALUE; success otherwise.
zqblasStatus_t check_named_operand(const char* name, const OperandLayout& op, int64_t batch, bool pointerArrays,
                                   bool written);

// The operands of D = op(A) op(B) (+ C). The shapes follow from m, n, k and
// the operations; the caller fills ld, offset, stride and element size. An in
// place product passes C's layout as D.
struct ProductOperands {
    zqblasOperation_t transa = ZQBLAS_OP_N, transb = ZQBLAS_OP_N;
    int64_t m = 0, n = 0, k = 0, batch = 1;
    bool pointer_arrays = false;
    OperandLayout A, B, C, D;
};

// ZQBLAS_STATUS_INVALID_VALUE (logged, naming the operand) when an operand
// has a layout fault, else ZQBLAS_STATUS_SUCCESS. Constant time.
zqblasStatus_t check_product_operands(ProductOperands operands);

}  // namespace zqblaslt
