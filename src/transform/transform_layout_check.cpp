#include "transform/transform_layout_check.h"

#include <cstdint>

#include "common/log.h"
#include "common/operand_extent.h"

namespace zqblaslt::transform {

namespace {

using Layout = _zqblaslt_impl_matrix_layout;

constexpr uint64_t kOffsetLimit = uint64_t(1) << 32;

bool fits_32_bits(int64_t v)
{
    return v >= 0 && uint64_t(v) < kOffsetLimit;
}

struct Operand {
    const char* name;
    const void* ptr;
    const Layout* layout;  // null: no such operand
    bool trans;
    bool written;
};

// The matrix as the operand checks see it, column-major: the leading
// dimension of a row-order matrix strides over its rows, so its columns are
// the stored rows.
OperandLayout stored(const Layout& l)
{
    const bool row = l.order == ZQBLASLT_ORDER_ROW;
    return OperandLayout{.rows = int64_t(row ? l.cols : l.rows),
                         .cols = int64_t(row ? l.rows : l.cols),
                         .ld = l.ld,
                         .stride = l.strided_batch_offset,
                         .element_size = element_bytes(l.type)};
}

// The offset of the last element of the last member, in exact arithmetic:
// the kernel's 32-bit offsets reach every element only while it stays below
// 2^32. Sizes, leading dimension and stride are already known to fit 32 bits.
bool addressable(const OperandLayout& s, int64_t batch)
{
    if (s.rows == 0 || s.cols == 0 || batch == 0)
        return true;  // nothing of it is read or written
    const uint64_t last = uint64_t(s.cols - 1) * uint64_t(s.ld) + uint64_t(s.rows - 1);
    return last < kOffsetLimit && last + uint64_t(batch - 1) * uint64_t(s.stride) < kOffsetLimit;
}

const char* layout_fault(const Operand& x, int64_t batch)
{
    const Layout& l = *x.layout;
    if (l.rows >= kOffsetLimit || l.cols >= kOffsetLimit || !fits_32_bits(l.ld) ||
        !fits_32_bits(l.strided_batch_offset))
        return "a size, leading dimension or batch offset that is negative or does not fit 32 bits";
    const OperandLayout s = stored(l);
    switch (check_operand(s, batch, false, x.written)) {
    case LayoutFault::None: break;
    case LayoutFault::LeadingDimension: return "a leading dimension below the extent it strides over";
    case LayoutFault::MembersOverlap: return "batch members that overlap";
    case LayoutFault::Negative:
    case LayoutFault::NoByteValue: return "an extent beyond 32-bit element offsets";
    }
    return addressable(s, batch) ? nullptr : "an extent beyond 32-bit element offsets";
}

}  // namespace

zqblasStatus_t check_transform_request(const _zqblaslt_matrix_transform_desc& desc, const TransformOperands& ops)
{
    // Compared unsigned, so that a negative value written into the field is
    // refused too. The transposes need no range: any value but OP_T reads
    // the matrix as it stands.
    if (uint32_t(desc.pointer_mode) > ZQBLAS_POINTER_MODE_DEVICE) {
        ZQBLASLT_LOG(4, "invalid transform descriptor: pointer mode %d\n", int(desc.pointer_mode));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    const Layout &a = ops.layoutA, &c = ops.layoutC;
    const Layout* b = ops.layoutB;
    if (c.type != a.type || (b && b->type != a.type)) {
        ZQBLASLT_LOG(4, "transform element types disagree: A %d, B %d, C %d\n", int(a.type), b ? int(b->type) : -1,
                     int(c.type));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (a.batch_count < 0 || c.batch_count != a.batch_count || (b && b->batch_count != a.batch_count)) {
        ZQBLASLT_LOG(4, "transform batch counts must agree and not be negative: A %d, B %d, C %d\n",
                     int(a.batch_count), b ? int(b->batch_count) : -1, int(c.batch_count));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }

    // op(X) is X read transposed only for OP_T.
    const bool transA = desc.transa == ZQBLAS_OP_T, transB = desc.transb == ZQBLAS_OP_T;
    const Operand operands[] = {
        {"A", ops.A, &a, transA, false}, {"B", ops.B, b, transB, false}, {"C", ops.C, &c, false, true}};
    for (const Operand& x : operands) {
        if (!x.layout)
            continue;
        const Layout& l = *x.layout;
        if ((x.trans ? l.cols : l.rows) != c.rows || (x.trans ? l.rows : l.cols) != c.cols) {
            ZQBLASLT_LOG(4, "transform shapes disagree: op(%s) is %llu x %llu, C %llu x %llu\n", x.name,
                         (unsigned long long)(x.trans ? l.cols : l.rows),
                         (unsigned long long)(x.trans ? l.rows : l.cols), (unsigned long long)c.rows,
                         (unsigned long long)c.cols);
            return ZQBLAS_STATUS_INVALID_VALUE;
        }
        if (const char* fault = layout_fault(x, a.batch_count)) {
            ZQBLASLT_LOG(4, "invalid layout of %s: %s (rows %llu, cols %llu, ld %lld, batch offset %lld, batch %d)\n",
                         x.name, fault, (unsigned long long)l.rows, (unsigned long long)l.cols, (long long)l.ld,
                         (long long)l.strided_batch_offset, int(a.batch_count));
            return ZQBLAS_STATUS_INVALID_VALUE;
        }
        // Every element of C is then computed only from the elements at its
        // own place; read under another layout, C's elements would be
        // overwritten before other threads read them.
        if (!x.written && x.ptr == ops.C &&
            (l.order != c.order || l.ld != c.ld || l.strided_batch_offset != c.strided_batch_offset || x.trans)) {
            ZQBLASLT_LOG(4, "in-place transform needs %s laid out as C and not transposed\n", x.name);
            return ZQBLAS_STATUS_INVALID_VALUE;
        }
    }
    return ZQBLAS_STATUS_SUCCESS;
}

}  // namespace zqblaslt::transform
