#include "epilogue/bias_layout.h"

#include "common/operand_extent.h"

namespace zqblaslt::epilogue {

namespace {

// `count` vectors of `length` elements, `distance` elements apart. With one
// vector the distance is never applied, so any value of it stays accepted.
bool vectors_addressable(const char* name, int64_t length, int64_t count, int64_t distance, size_t elementSize)
{
    const OperandLayout vectors{
        .rows = length, .cols = 1, .ld = length, .stride = count > 1 ? distance : 0, .element_size = elementSize};
    return check_named_operand(name, vectors, count, false, false) == ZQBLAS_STATUS_SUCCESS;
}

}  // namespace

bool bias_layout_addressable(const BiasLayout& l)
{
    const bool flexible = (static_cast<uint32_t>(l.epilogue) & ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS) != 0;
    const size_t biasBytes = element_bytes(l.biasType);
    if (l.hasBias && flexible && l.biasMode == ZQBLASLT_BIAS_MODE_MATRIX) {
        // Column j starts ldbias elements after column j - 1, for every batch
        // alike. Columns may share elements (ldbias 0 gives every column the
        // first one): they are only read.
        if (!vectors_addressable("bias matrix", l.m, l.n, l.ldbias, biasBytes))
            return false;
    } else if (l.hasBias && (!flexible || l.biasMode == ZQBLASLT_BIAS_MODE_ROW)) {
        // The classic bias epilogues take one value per row and batch, as the
        // row mode does; the gradient of B has one per column of D.
        const int64_t length = l.epilogue == ZQBLASLT_EPILOGUE_BGRADB ? l.n : l.m;
        if (!vectors_addressable("bias", length, l.batches, l.biasBatchStride, biasBytes))
            return false;
    }
    return !l.alphaVector || vectors_addressable("alpha vector", l.m, l.batches, l.alphaBatchStride, sizeof(float));
}

}  // namespace zqblaslt::epilogue
