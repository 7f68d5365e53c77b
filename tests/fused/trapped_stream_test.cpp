// The fused matmul paths on a stream whose earlier kernel trapped: the ReLU
// and bias module kernel, the flexible-bias epilogue after its product, and
// the int8-quantising epilogue on its fused kernel and on the default route
// (the product into a temporary, then the quantiser). Whichever launch meets
// the failure (or none, when the stream is held until all is queued), the
// failure is answered once and D and the bias keep their bytes.
#include <gtest/gtest.h>
#include <zqblasLt.h>

#include <cstdint>
#include <vector>

#include "support/trapped_stream.h"

namespace {

using Device = zqtest_support::DeviceBytes;

// One product through zqblasLtMatmul in place (C = D), with a bias of
// `biasBytes` and the descriptor's epilogue.
struct FusedProduct {
    FusedProduct(tovaDataType_t ab, tovaDataType_t cd, zqblasComputeType_t compute, zqblasOperation_t opA, int m,
                 int n, int k, uint32_t epilogue, size_t elementBytes, size_t biasBytes)
        : A(size_t(m) * k * elementBytes, 0x11), B(size_t(k) * n * elementBytes, 0x12),
          D(size_t(m + 3) * n * 4, 0x3C), bias(biasBytes, 0x13)
    {
        EXPECT_EQ(zqblasLtMatmulDescCreate(&desc, compute, compute == ZQBLAS_COMPUTE_16F ? R_16F : R_32F),
                  ZQBLAS_STATUS_SUCCESS);
        set(ZQBLASLT_MATMUL_DESC_TRANSA, opA);
        set(ZQBLASLT_MATMUL_DESC_EPILOGUE, zqblasLtEpilogue_t(epilogue));
        set(ZQBLASLT_MATMUL_DESC_BIAS_POINTER, static_cast<const void*>(bias.ptr));
        const bool plain = opA == ZQBLAS_OP_N;
        EXPECT_EQ(zqblasLtMatrixLayoutCreate(&Al, ab, plain ? m : k, plain ? k : m, plain ? m : k),
                  ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(zqblasLtMatrixLayoutCreate(&Bl, ab, k, n, k), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(zqblasLtMatrixLayoutCreate(&Cl, cd, m, n, m + 3), ZQBLAS_STATUS_SUCCESS);
    }
    ~FusedProduct()
    {
        for (zqblasLtMatrixLayout_t l : {Al, Bl, Cl})
            zqblasLtMatrixLayoutDestroy(l);
        zqblasLtMatmulDescDestroy(desc);
    }
    template <class V>
    void set(zqblasLtMatmulDescAttributes_t attribute, V value)
    {
        EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, attribute, &value, sizeof value), ZQBLAS_STATUS_SUCCESS);
    }
    zqblasStatus_t run(zqblasLtHandle_t handle, zqStream_t stream, const void* alpha, const void* beta)
    {
        return zqblasLtMatmul(handle, desc, alpha, A.ptr, Al, B.ptr, Bl, beta, D.ptr, Cl, D.ptr, Cl, nullptr, nullptr,
                              0, stream);
    }
    std::vector<zqtest_support::Watched> outputs() const { return {{D.ptr, D.bytes}, {bias.ptr, bias.bytes}}; }

    Device A, B, D, bias;
    zqblasLtMatmulDesc_t desc = nullptr;
    zqblasLtMatrixLayout_t Al = nullptr, Bl = nullptr, Cl = nullptr;
};

TEST(FusedTrappedStream, TheFailureIsAnsweredOnceAndNothingIsWritten)
{
    const zqtest_support::HandleOnStream on;
    const float one = 1.0f, half = 0.5f, zero = 0.0f, scale = 0.004f;
    struct Entry {
        const char* what;
        FusedProduct product;
        const float *alpha, *beta;
        zqblasLtBiasMode_t biasMode;  // of the flexible-bias epilogues
    };
    Entry entries[] = {
        {"ReLU and bias on the fused module kernel",
         {R_16F, R_16F, ZQBLAS_COMPUTE_32F, ZQBLAS_OP_N, 8, 8, 8, ZQBLASLT_EPILOGUE_RELU_BIAS, 2, 16},
         &one, &half, ZQBLASLT_BIAS_MODE_NONE},
        {"flexible row bias after the product",
         {R_32F, R_32F, ZQBLAS_COMPUTE_32F, ZQBLAS_OP_N, 8, 6, 4, ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS, 4, 32},
         &one, &half, ZQBLASLT_BIAS_MODE_ROW},
        {"int8 quantisation on its fused kernel",
         {R_8I, R_32I, ZQBLAS_COMPUTE_32I, ZQBLAS_OP_N, 72, 9, 32, ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS, 1,
          72 * 4},
         &scale, &zero, ZQBLASLT_BIAS_MODE_ROW},
        {"int8 quantisation on the default route",
         {R_8I, R_32I, ZQBLAS_COMPUTE_32I, ZQBLAS_OP_T, 70, 9, 12, ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS, 1,
          70 * 4},
         &scale, &zero, ZQBLASLT_BIAS_MODE_ROW},
    };
    for (Entry& e : entries) {
        SCOPED_TRACE(e.what);
        if (e.biasMode != ZQBLASLT_BIAS_MODE_NONE)
            e.product.set(ZQBLASLT_MATMUL_DESC_BIAS_MODE, e.biasMode);
        zqtest_support::expect_failure_answered_once(on.stream, e.product.outputs(), [&] {
            return e.product.run(on.handle, on.stream, e.alpha, e.beta);
        });
    }
}

}  // namespace
