// What a service that is not built yet reports of its call: the arguments it
// received. The library answers every such call with 15; the test suites link
// a hook instead (tests/support/seam_hook.h) that observes the call and
// chooses its status.
#pragma once

#include <cstdint>
#include <string>

#include <zqblasLt.h>

namespace zqblaslt {

// The arguments of one path call; a path fills what its interface takes.
struct SeamCall {
    std::string seam;  // the service with its instance, e.g. "zqblaslt_gemmex_template<__half, __half, float>"
    zqblasLtContext* handle = nullptr;
    int math_mode = -1;  // the handle's math mode during the call
    zqStream_t stream = nullptr;
    int opA = 0, opB = 0;
    int64_t m = 0, n = 0, k = 0;
    const void* alpha = nullptr;
    const void* beta = nullptr;
    const void* A = nullptr;
    const void* B = nullptr;  // x of a GEMV
    const void* C = nullptr;
    void* D = nullptr;  // y of a GEMV
    int64_t lda = 0, ldb = 0, ldc = 0, ldd = 0;  // ldb: incx, ldd: incy of a GEMV
    int64_t strideA = 0, strideB = 0, strideC = 0, strideD = 0;
    int64_t offsetA = 0, offsetB = 0, offsetC = 0, offsetD = 0;
    int64_t strideAlpha = 0, strideBeta = 0;
    int64_t batchCount = 0;
    int64_t splitkNum = 0, kslice = 0;  // k slices of a split product and their length
    int Atype = -1, Btype = -1, Ctype = -1;  // Ctype: the output type code passed
    int compute = -1;
    const void* desc = nullptr;
    int epilogue = 0;
    bool betaIsZero = false;
    const void* bias = nullptr;
    int biasType = -1;
    int64_t biasBatchStride = 0, ldbias = 0;
    int biasMode = 0;
    const void* aux = nullptr;
    int auxType = -1;
    int64_t auxLd = 0, auxBatchStride = 0;
    const void* coef = nullptr;
    int coefType = -1;
    bool isAlphaVector = false;
    int64_t alphaVectorBatchStride = 0;
    float outScale = 0.0f;
};

// What a service that is not built answers: 15 in the library.
zqblasStatus_t report_unbuilt(SeamCall&& call);

// Whether the calls of built services that their callers' unit tests observe
// (the GemmEx template's) are reported as unbuilt ones: never in the library.
bool observe_built_services();

}  // namespace zqblaslt
