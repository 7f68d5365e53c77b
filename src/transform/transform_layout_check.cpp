#include "transform/transform_layout_check.h"

#include <algorithm>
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

// X as the operand checks see it, column-major. op(X) has C's shape, so X
// itself is C's shape, transposed when it is read transposed; the leading
// dimension of a row-order matrix strides over its rows, so its columns are
// the stored rows. Every matrix advances by A's batch offset.
OperandLayout stored(const Layout& x, const Layout& c, bool trans, int64_t stride)
{
    const int64_t rows = int64_t(trans ? c.cols : c.rows), cols = int64_t(trans ? c.rows : c.cols);
    const bool row = x.order == ZQBLASLT_ORDER_ROW;
    return OperandLayout{.rows = row ? cols : rows,
                         .cols = row ? rows : cols,
                         .ld = x.ld,
                         .stride = stride,
                         .element_size = element_bytes(x.type)};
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

// What would make the kernel write one element of C twice: columns that
// meet (a single column has no leading dimension to speak of) or members that
// meet. Members at one place receive the same values unless C is also read,
// since A and B then advance together with C.
LayoutFault written_fault(OperandLayout c, int64_t batch, bool inPlace)
{
    if (c.cols == 1)
        c.ld = std::max(c.ld, c.rows);
    if (c.stride == 0 && !inPlace)
        batch = std::min<int64_t>(batch, 1);
    return check_operand(c, batch, false, true);
}

zqblasStatus_t refuse(const char* name, const char* fault, const Layout& l, int64_t stride, int32_t batch)
{
    ZQBLASLT_LOG(4, "invalid layout of %s: %s (rows %llu, cols %llu, ld %lld, batch offset %lld, batch %d)\n", name,
                 fault, (unsigned long long)l.rows, (unsigned long long)l.cols, (long long)l.ld, (long long)stride,
                 int(batch));
    return ZQBLAS_STATUS_INVALID_VALUE;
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
    // The kernel reads B and writes C at A's element width.
    if (c.type != a.type || (b && b->type != a.type)) {
        ZQBLASLT_LOG(4, "transform element types disagree: A %d, B %d, C %d\n", int(a.type), b ? int(b->type) : -1,
                     int(c.type));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    const int32_t batch = a.batch_count;
    if (batch < 0) {
        ZQBLASLT_LOG(4, "transform batch count of A is negative: %d\n", int(batch));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    const int64_t stride = a.strided_batch_offset;
    if (!fits_32_bits(stride))
        return refuse("A", "a batch offset that is negative or does not fit 32 bits", a, stride, batch);
    if (c.rows >= kOffsetLimit || c.cols >= kOffsetLimit)
        return refuse("C", "a size that does not fit 32 bits", c, stride, batch);

    // op(X) is X read transposed only for OP_T.
    const bool transA = desc.transa == ZQBLAS_OP_T, transB = desc.transb == ZQBLAS_OP_T;
    const Operand operands[] = {
        {"A", ops.A, &a, transA, false}, {"B", ops.B, b, transB, false}, {"C", ops.C, &c, false, true}};
    bool inPlace = false;
    for (const Operand& x : operands) {
        if (!x.layout)
            continue;
        const Layout& l = *x.layout;
        if (!fits_32_bits(l.ld))
            return refuse(x.name, "a leading dimension that is negative or does not fit 32 bits", l, stride, batch);
        if (!addressable(stored(l, c, x.trans, stride), batch))
            return refuse(x.name, "an extent beyond 32-bit element offsets", l, stride, batch);
        if (x.written || x.ptr != ops.C)
            continue;
        // Every element of C is then computed only from the elements at its
        // own place; read under another layout, C's elements would be
        // overwritten before other threads read them.
        if (l.order != c.order || l.ld != c.ld || x.trans) {
            ZQBLASLT_LOG(4, "in-place transform needs %s laid out as C and not transposed\n", x.name);
            return ZQBLAS_STATUS_INVALID_VALUE;
        }
        inPlace = true;
    }
    switch (written_fault(stored(c, c, false, stride), batch, inPlace)) {
    case LayoutFault::None: break;
    case LayoutFault::LeadingDimension:
        return refuse("C", "a leading dimension below the extent it strides over", c, stride, batch);
    case LayoutFault::MembersOverlap: return refuse("C", "batch members that overlap", c, stride, batch);
    case LayoutFault::Negative:
    case LayoutFault::NoByteValue: return refuse("C", "an extent beyond 32-bit element offsets", c, stride, batch);
    }
    return ZQBLAS_STATUS_SUCCESS;
}

}  // namespace zqblaslt::transform
