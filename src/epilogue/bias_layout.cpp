#include "epilogue/bias_layout.h"

#include "common/log.h"

namespace zqblaslt::epilogue {

bool bias_layout_addressable(const BiasLayout& l)
{
    const bool flexible = (static_cast<uint32_t>(l.epilogue) & ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS) != 0;
    const bool matrix = flexible && l.biasMode == ZQBLASLT_BIAS_MODE_MATRIX;
    // The classic bias epilogues take one value per row and batch, as the row mode does.
    const bool perRow = l.hasBias && (!flexible || l.biasMode == ZQBLASLT_BIAS_MODE_ROW);
    if (matrix && l.ldbias < l.m) {
        ZQBLASLT_LOG(4, "invalid bias leading dimension: %lld, m: %lld\n", static_cast<long long>(l.ldbias),
                     static_cast<long long>(l.m));
        return false;
    }
    // With one batch the strides are never applied.
    if (l.batches > 1 && perRow && l.biasBatchStride < 0) {
        ZQBLASLT_LOG(4, "invalid bias batch stride: %lld\n", static_cast<long long>(l.biasBatchStride));
        return false;
    }
    if (l.batches > 1 && l.alphaVector && l.alphaBatchStride < 0) {
        ZQBLASLT_LOG(4, "invalid alpha vector batch stride: %lld\n", static_cast<long long>(l.alphaBatchStride));
        return false;
    }
    return true;
}

}  // namespace zqblaslt::epilogue
