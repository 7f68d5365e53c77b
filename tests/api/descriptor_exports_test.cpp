// The exported descriptor functions: their own null checks, pass-through of the
// internal results, exception conversion, and the unsupported functions.
#include <gtest/gtest.h>
#include <zq_runtime.h>
#include <zq_testing.h>

#include <cstdlib>
#include <new>

#include <zqblasLt.h>

// Allocation failure on demand: the next operator new of this thread throws.
namespace {
thread_local bool t_fail_next_new = false;
}

// The replacement pair is malloc/free on both sides; GCC cannot see that
// through its inlining and warns about a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size)
{
    if (t_fail_next_new) {
        t_fail_next_new = false;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

TEST(DescriptorExports, NullFirstArgumentIsInvalidValueWithoutMessage)
{
    zqtest::LogCapture log(1);
    const int32_t value = 0;
    int32_t out = 0;
    size_t written = 0;
    EXPECT_EQ(zqblasLtMatrixLayoutCreate(nullptr, R_32F, 1, 1, 1), 7);
    EXPECT_EQ(zqblasLtMatrixLayoutInit(nullptr, R_32F, 1, 1, 1), 7);
    EXPECT_EQ(zqblasLtMatrixLayoutDestroy(nullptr), 7);
    EXPECT_EQ(zqblasLtMatrixLayoutSetAttribute(nullptr, ZQBLASLT_MATRIX_LAYOUT_TYPE, &value, 4), 7);
    EXPECT_EQ(zqblasLtMatrixLayoutGetAttribute(nullptr, ZQBLASLT_MATRIX_LAYOUT_TYPE, &out, 4, &written), 7);
    EXPECT_EQ(zqblasLtMatmulDescCreate(nullptr, ZQBLAS_COMPUTE_32F, R_32F), 7);
    EXPECT_EQ(zqblasLtMatmulDescInit(nullptr, ZQBLAS_COMPUTE_32F, R_32F), 7);
    EXPECT_EQ(zqblasLtMatmulDescDestroy(nullptr), 7);
    EXPECT_EQ(zqblasLtMatmulDescSetAttribute(nullptr, ZQBLASLT_MATMUL_DESC_TRANSA, &value, 4), 7);
    EXPECT_EQ(zqblasLtMatmulDescGetAttribute(nullptr, ZQBLASLT_MATMUL_DESC_TRANSA, &out, 4, &written), 7);
    EXPECT_EQ(zqblasLtMatmulPreferenceCreate(nullptr), 7);
    EXPECT_EQ(zqblasLtMatmulPreferenceInit(nullptr), 7);
    EXPECT_EQ(zqblasLtMatmulPreferenceDestroy(nullptr), 7);
    EXPECT_EQ(zqblasLtMatmulPreferenceSetAttribute(nullptr, ZQBLASLT_MATMUL_PREF_SEARCH_MODE, &value, 4), 7);
    EXPECT_EQ(zqblasLtMatmulPreferenceGetAttribute(nullptr, ZQBLASLT_MATMUL_PREF_SEARCH_MODE, &out, 4, &written), 7);
    EXPECT_TRUE(log.records("ZQBLASLT").empty());
}

TEST(DescriptorExports, InternalResultsPassThrough)
{
    zqblasLtMatmulDesc_t desc = nullptr;
    ASSERT_EQ(zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F, R_32F), 0);
    const int32_t epilogue = ZQBLASLT_EPILOGUE_GELU;
    EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_EPILOGUE, &epilogue, 4), 0);
    EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, zqblasLtMatmulDescAttributes_t(9), &epilogue, 4), 7);
    int32_t out = 0;
    size_t written = 0;
    EXPECT_EQ(zqblasLtMatmulDescGetAttribute(desc, ZQBLASLT_MATMUL_DESC_EPILOGUE, &out, 4, &written), 0);
    EXPECT_EQ(out, ZQBLASLT_EPILOGUE_GELU);
    EXPECT_EQ(zqblasLtMatmulDescDestroy(desc), 0);

    zqblasLtMatmulDescOpaque_t storage;
    EXPECT_EQ(zqblasLtMatmulDescInit(&storage, zqblasComputeType_t(66), R_32F), 7);
    EXPECT_EQ(zqblasLtMatmulDescInit(&storage, ZQBLAS_COMPUTE_64F, R_64F), 0);
    EXPECT_EQ(zqblasLtMatmulDescDestroy(&storage), 0);

    zqblasLtMatrixLayoutOpaque_t layout_storage;
    EXPECT_EQ(zqblasLtMatrixLayoutInit(&layout_storage, R_32F, 2, 2, 2), 0);
    EXPECT_EQ(zqblasLtMatrixLayoutDestroy(&layout_storage), 0);
    zqblasLtMatmulPreferenceOpaque_t pref_storage;
    EXPECT_EQ(zqblasLtMatmulPreferenceInit(&pref_storage), 0);
    EXPECT_EQ(zqblasLtMatmulPreferenceDestroy(&pref_storage), 0);
}

TEST(DescriptorExports, AllocationFailureOfCreateIsMappingError)
{
    struct Case {
        const char* name;
        zqblasStatus_t (*create)(void** out);
    };
    const Case cases[] = {
        {"layout",
         [](void** out) {
             return zqblasLtMatrixLayoutCreate(reinterpret_cast<zqblasLtMatrixLayout_t*>(out), R_32F, 1, 1, 1);
         }},
        {"matmul desc",
         [](void** out) {
             return zqblasLtMatmulDescCreate(reinterpret_cast<zqblasLtMatmulDesc_t*>(out), ZQBLAS_COMPUTE_32F,
                                             R_32F);
         }},
        {"preference",
         [](void** out) { return zqblasLtMatmulPreferenceCreate(reinterpret_cast<zqblasLtMatmulPreference_t*>(out)); }},
        {"transform desc",
         [](void** out) {
             return zqblasLtMatrixTransformDescCreate(reinterpret_cast<zqblasLtMatrixTransformDesc_t*>(out), R_32F);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* out = nullptr;
        t_fail_next_new = true;
        EXPECT_EQ(c.create(&out), ZQBLAS_STATUS_MAPPING_ERROR);
        t_fail_next_new = false;
        EXPECT_EQ(out, nullptr);
    }
}

TEST(DescriptorExports, UnsupportedFunctionsTouchNothing)
{
    zqblasLtMatmulAlgo_t algo;
    for (auto& word : algo.data)
        word = 0x5555;
    size_t capacity = 9;
    int ids[2] = {3, 3};
    int count = 3;
    zqblasLtMatmulHeuristicResult_t result{};
    EXPECT_EQ(zqblasLtHeuristicsCacheGetCapacity(&capacity), 15);
    EXPECT_EQ(zqblasLtHeuristicsCacheSetCapacity(1), 15);
    EXPECT_EQ(zqblasLtMatmulAlgoGetIds(nullptr, ZQBLAS_COMPUTE_32F, R_32F, R_32F, R_32F, R_32F, R_32F, 2,
                                       ids, &count),
              15);
    EXPECT_EQ(zqblasLtMatmulAlgoInit(nullptr, ZQBLAS_COMPUTE_32F, R_32F, R_32F, R_32F, R_32F, R_32F, 0,
                                     nullptr),
              15);
    EXPECT_EQ(zqblasLtMatmulAlgoInit(nullptr, ZQBLAS_COMPUTE_32F, R_32F, R_32F, R_32F, R_32F, R_32F, 0,
                                     &algo),
              15);
    EXPECT_EQ(zqblasLtMatmulAlgoCheck(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &algo, &result), 15);
    EXPECT_EQ(zqblasLtMatmulAlgoCapGetAttribute(&algo, 0, &count, 4, &capacity), 15);
    EXPECT_EQ(zqblasLtMatmulAlgoConfigSetAttribute(&algo, 0, &count, 4), 15);
    EXPECT_EQ(zqblasLtMatmulAlgoConfigGetAttribute(&algo, 0, &count, 4, &capacity), 15);
    EXPECT_EQ(capacity, 9u);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(ids[0], 3);
    for (auto word : algo.data)
        EXPECT_EQ(word, 0x5555u);
}

// The export hands its eleven arguments over unchanged: a 2 x 3 float matrix in
// column order, scaled, with B added, written in row order on the given stream.
TEST(DescriptorExports, MatrixTransformHandsOverItsArguments)
{
    EXPECT_EQ(zqblasLtMatrixTransform(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr),
              ZQBLAS_STATUS_NOT_INITIALIZED);

    zqblasLtHandle_t handle = nullptr;
    ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
    zqStream_t stream = nullptr;
    ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    zqblasLtMatrixTransformDesc_t desc = nullptr;
    ASSERT_EQ(zqblasLtMatrixTransformDescCreate(&desc, R_32F), ZQBLAS_STATUS_SUCCESS);
    zqblasLtMatrixLayout_t layoutA = nullptr, layoutB = nullptr, layoutC = nullptr;
    ASSERT_EQ(zqblasLtMatrixLayoutCreate(&layoutA, R_32F, 2, 3, 2), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(zqblasLtMatrixLayoutCreate(&layoutB, R_32F, 2, 3, 2), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(zqblasLtMatrixLayoutCreate(&layoutC, R_32F, 2, 3, 3), ZQBLAS_STATUS_SUCCESS);
    const zqblasLtOrder_t row = ZQBLASLT_ORDER_ROW;
    ASSERT_EQ(zqblasLtMatrixLayoutSetAttribute(layoutC, ZQBLASLT_MATRIX_LAYOUT_ORDER, &row, sizeof row),
              ZQBLAS_STATUS_SUCCESS);

    const float a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {10, 20, 30, 40, 50, 60};  // column order: a(i, j) = a[i + 2j]
    float* dev = nullptr;
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&dev), 18 * sizeof(float)), zqSuccess);
    ASSERT_EQ(zqMemcpy(dev, a, sizeof a, zqMemcpyHostToDevice), zqSuccess);
    ASSERT_EQ(zqMemcpy(dev + 6, b, sizeof b, zqMemcpyHostToDevice), zqSuccess);
    const float alpha = 2, beta = 0.5f;
    EXPECT_EQ(zqblasLtMatrixTransform(handle, desc, &alpha, dev, layoutA, &beta, dev + 6, layoutB, dev + 12, layoutC,
                                      stream),
              ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
    float c[6] = {};
    ASSERT_EQ(zqMemcpy(c, dev + 12, sizeof c, zqMemcpyDeviceToHost), zqSuccess);
    const float want[6] = {7, 21, 35, 14, 28, 42};  // row order: c(i, j) = c[3i + j] = 2 a(i, j) + b(i, j) / 2
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(c[k], want[k]) << k;

    EXPECT_EQ(zqFree(dev), zqSuccess);
    EXPECT_EQ(zqblasLtMatrixLayoutDestroy(layoutA), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(zqblasLtMatrixLayoutDestroy(layoutB), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(zqblasLtMatrixLayoutDestroy(layoutC), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(zqblasLtMatrixTransformDescDestroy(desc), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(zqStreamDestroy(stream), zqSuccess);
    EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
}

}  // namespace
