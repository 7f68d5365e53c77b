// From an epilogue value to its launcher: what the matmul's generic path runs
// on D after the product.
#pragma once

#include <zqblasLt.h>

namespace zqblaslt {

// One epilogue run, sizes in elements (the ReLU mask's in bits, see launchers.h).
struct EpilogueRequest {
    zqblasLtEpilogue_t epilogue;
    void* C;  // updated in place
    long m, n, k;
    tovaDataType_t Ctype;
    long ldc, strideC;
    int batchCount;
    void* bias;  // the gradient epilogues write it
    tovaDataType_t biasType;
    long biasBatchStride;
    void* aux;  // mask or pre-activation values
    tovaDataType_t auxType;
    long auxLd, auxBatchStride;
    // The bias gradients read op(A) (m x k) or op(B) (k x n).
    const void* A;
    zqblasOperation_t transa;
    tovaDataType_t Atype;
    long lda, strideA;
    const void* B;
    zqblasOperation_t transb;
    tovaDataType_t Btype;
    long ldb, strideB;
    // The flexible-bias epilogues (fused/bias_act/flexible_bias.h).
    long ldbias;
    unsigned biasMode;
    void* coef;
    tovaDataType_t coefType;
    zqStream_t stream;
};

// Whether run_epilogue has a launcher for `epilogue`: the bias, ReLU and GELU
// epilogues forward and backward, and the bias gradients.
bool epilogue_has_launcher(zqblasLtEpilogue_t epilogue);

// Runs the epilogue's launcher on the request's stream. The status is that of
// a launch the runtime refused, or the bias gradients' failed allocation;
// 7 for an epilogue without a launcher.
zqblasStatus_t run_epilogue(const EpilogueRequest& request);

}  // namespace zqblaslt
