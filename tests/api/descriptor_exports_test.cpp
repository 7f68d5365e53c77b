// The exported descriptor functions: their own null checks, pass-through of the
// internal results, exception conversion, and the unsupported functions.
#include <gtest/gtest.h>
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

TEST(DescriptorExports, MatrixTransformIsNotSupportedYet)
{
    EXPECT_EQ(zqblasLtMatrixTransform(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr),
              ZQBLAS_STATUS_NOT_SUPPORTED);
}

}  // namespace
