/*
 * Checks the layouts of a product's matrices by arithmetic alone, without reading matrix memory.
 * check_product_operands derives the shapes and hands each operand to check_named_operand, which
 * logs a fault found by check_operand and turns it into a status.
 */
#include "common/operand_extent.h"

#include "common/log.h"

namespace zqblaslt {

size_t element_bytes(tovaDataType_t type)
{
    switch (type) {
    case R_64F: case C_32F: case C_32I: case C_32U: case R_64I: case R_64U: return 8;
    case C_64F: case C_64I: case C_64U: return 16;
    case R_16F: case C_8I: case C_8U: case R_16BF: case R_16I: case R_16U: return 2;
    case R_32F: case C_16F: case R_32I: case R_32U: case C_16BF: case C_16I: case C_16U: return 4;
    // Also the answer for a code outside the enumeration, and for C_4I and C_4U, whose two 4-bit
    // parts share one byte.
    default: return 1;
    }
}

namespace {

// Elements from a member's first element to one past its last.
bool member_elements(const OperandLayout& op, int64_t& elements)
{
    // Needs cols of at least 1. The last column counts its rows, not a full ld: 3 x 4 with ld 5
    // gives 3 * 5 + 3 = 18.
    int64_t span = 0;
    return !__builtin_mul_overflow(op.cols - 1, op.ld, &span) && !__builtin_add_overflow(span, op.rows, &elements);
}

const char* fault_text(LayoutFault fault)
{
    switch (fault) {
    case LayoutFault::Negative: return "a negative offset or batch stride";
    case LayoutFault::LeadingDimension: return "a leading dimension below its rows";
    case LayoutFault::NoByteValue: return "an extent with no 64-bit byte value";
    case LayoutFault::MembersOverlap: return "batch members that overlap";
    case LayoutFault::None: break;
    }
    return "no fault";
}

}  // namespace

LayoutFault check_operand(const OperandLayout& op, int64_t batch, bool pointerArrays, bool written)
{
    if (op.offset < 0 || (!pointerArrays && op.stride < 0))
        return LayoutFault::Negative;
    // Must precede the ld test, so that an empty member passes with ld 0; past this point rows,
    // cols and batch are at least 1.
    if (op.rows <= 0 || op.cols <= 0 || batch <= 0)
        return LayoutFault::None;
    if (op.ld < op.rows)
        return LayoutFault::LeadingDimension;
    int64_t member = 0;
    if (!member_elements(op, member))
        return LayoutFault::NoByteValue;
    // A single member makes the stride term 0, so a stride left in a pointer-array call cannot
    // cause a fault.
    const int64_t members = pointerArrays ? 1 : batch;
    int64_t last = 0, end = 0, bytes = 0;
    // Offset 2, stride 20 and 3 members of 18 four-byte elements give last = 40, end = 42 and then
    // 60, bytes = 240.
    if (__builtin_mul_overflow(members - 1, op.stride, &last) || __builtin_add_overflow(last, op.offset, &end) ||
        __builtin_add_overflow(end, member, &end) ||
        __builtin_mul_overflow(end, static_cast<int64_t>(op.element_size), &bytes))
        return LayoutFault::NoByteValue;
    // Members closer than one member's extent share elements; a written one
    // would be raced on by the members' threads.
    if (written && members > 1 && op.stride < member)
        return LayoutFault::MembersOverlap;
    // Operands that are only read may overlap, so stride 0 can repeat one matrix over the batch; a
    // written one needs a stride of at least member.
    return LayoutFault::None;
}

zqblasStatus_t check_named_operand(const char* name, const OperandLayout& op, int64_t batch, bool pointerArrays,
                                   bool written)
{
    const LayoutFault fault = check_operand(op, batch, pointerArrays, written);
    if (fault == LayoutFault::None)
        return ZQBLAS_STATUS_SUCCESS;
    ZQBLASLT_LOG(4, "invalid layout of %s: %s (rows %lld, cols %lld, ld %lld, offset %lld, stride %lld, batch %lld)\n",
                 name, fault_text(fault), static_cast<long long>(op.rows), static_cast<long long>(op.cols),
                 static_cast<long long>(op.ld), static_cast<long long>(op.offset), static_cast<long long>(op.stride),
                 static_cast<long long>(batch));
    return ZQBLAS_STATUS_INVALID_VALUE;
}

zqblasStatus_t check_product_operands(ProductOperands p)
{
    const bool aN = p.transa == ZQBLAS_OP_N, bN = p.transb == ZQBLAS_OP_N;
    // With m = 2, n = 3, k = 4, A is stored 2 x 4 for OP_N and 4 x 2 for any other operation. p is
    // a copy, so the caller's layouts are not changed.
    p.A.rows = aN ? p.m : p.k, p.A.cols = aN ? p.k : p.m;
    p.B.rows = bN ? p.k : p.n, p.B.cols = bN ? p.n : p.k;
    p.C.rows = p.D.rows = p.m;
    p.C.cols = p.D.cols = p.n;
    const struct {
        const char* name;
        const OperandLayout& layout;
        bool written;
    } operands[] = {{"A", p.A, false}, {"B", p.B, false}, {"C", p.C, false}, {"D", p.D, true}};
    for (const auto& o : operands)
        if (const zqblasStatus_t status = check_named_operand(o.name, o.layout, p.batch, p.pointer_arrays, o.written);
            status != ZQBLAS_STATUS_SUCCESS)
            return status;
    return ZQBLAS_STATUS_SUCCESS;
}

}  // namespace zqblaslt
