// zqblasLtMatrixTransform on a stream whose earlier kernel trapped: with and
// without B, its one launch answers the failure (or, when the stream is held
// until it is queued, the next synchronisation does), once, and C keeps its
// bytes.
#include <gtest/gtest.h>
#include <zqblasLt.h>

#include <vector>

#include "support/trapped_stream.h"

namespace {

TEST(TransformTrappedStream, TheFailureIsAnsweredOnceAndCKeepsItsBytes)
{
    const zqtest_support::HandleOnStream on;
    const std::vector<float> values(8 * 6, 1.25f);
    float *A = nullptr, *B = nullptr, *C = nullptr;
    for (float** p : {&A, &B, &C}) {
        ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(p), values.size() * sizeof(float)), zqSuccess);
        ASSERT_EQ(zqMemcpy(*p, values.data(), values.size() * sizeof(float), zqMemcpyHostToDevice), zqSuccess);
    }
    zqblasLtMatrixTransformDesc_t desc = nullptr;
    ASSERT_EQ(zqblasLtMatrixTransformDescCreate(&desc, R_32F), ZQBLAS_STATUS_SUCCESS);
    zqblasLtMatrixLayout_t layout = nullptr;
    ASSERT_EQ(zqblasLtMatrixLayoutCreate(&layout, R_32F, 8, 6, 8), ZQBLAS_STATUS_SUCCESS);
    const float alpha = 2.0f, beta = -1.0f;
    for (const float* b : {static_cast<const float*>(B), static_cast<const float*>(nullptr)}) {
        SCOPED_TRACE(b != nullptr ? "with B" : "without B");
        zqtest_support::expect_failure_answered_once(on.stream, {{C, values.size() * sizeof(float)}}, [&] {
            return zqblasLtMatrixTransform(on.handle, desc, &alpha, A, layout, &beta, b, layout, C, layout,
                                           on.stream);
        });
    }
    EXPECT_EQ(zqblasLtMatrixLayoutDestroy(layout), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(zqblasLtMatrixTransformDescDestroy(desc), ZQBLAS_STATUS_SUCCESS);
    for (float* p : {A, B, C})
        EXPECT_EQ(zqFree(p), zqSuccess);
}

}  // namespace
