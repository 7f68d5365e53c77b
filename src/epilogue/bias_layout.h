// Whether the epilogue's bias and alpha vector can be addressed as laid out:
// the launchers read (the bias gradients write) bias[b * bias_batch_stride + i]
// per row, read bias[j * ldbias + i] for a bias matrix and alpha[b *
// alpha_batch_stride + i] for an alpha vector. Each must lie after its pointer
// with a 64-bit byte offset for its last element, the rule of the product's
// operands (common/operand_extent.h): a negative distance, or one whose
// offsets wrap, reaches memory outside the buffers the caller gave.
#pragma once

#include <cstdint>

#include <zqblasLt.h>

namespace zqblaslt::epilogue {

struct BiasLayout {
    zqblasLtEpilogue_t epilogue;
    bool hasBias;                 // the epilogue reads (or writes) a bias
    zqblasLtBiasMode_t biasMode;  // of the flexible-bias epilogues
    int64_t m, n;
    int32_t batches;
    tovaDataType_t biasType;
    int64_t biasBatchStride;
    int64_t ldbias;  // of a bias matrix
    bool alphaVector;
    int64_t alphaBatchStride;
};

// Logs the first fault at level 4 and answers false; true when every access
// stays inside.
bool bias_layout_addressable(const BiasLayout& layout);

}  // namespace zqblaslt::epilogue
