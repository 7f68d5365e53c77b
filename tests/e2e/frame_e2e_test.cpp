// A user's view of the library frame: only the public header.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zqblasLt.h>

namespace {

// Objects that later lines depend on are created under ASSERT, which ends the test at once, while
// the other checks use EXPECT so that one failure does not hide the rest. All objects stay alive
// together until the teardown at the end.
TEST(FrameEndToEnd, HandleDescriptorsLayoutsAndStatusNames)
{
    zqblasLtHandle_t handle = nullptr;
    ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
    ASSERT_NE(handle, nullptr);

    zqStream_t stream = nullptr;
    ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    EXPECT_EQ(zqblasLtSetStream(handle, stream), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(zqblasLtSetMathMode(handle, ZQBLAS_TF32_TENSOR_OP_MATH), ZQBLAS_STATUS_SUCCESS);
    // Starts at a value other than the one just set, so the comparison passes only if the getter
    // really wrote the mode. read_transa, read_batch and rows below follow the same pattern.
    zqblasMath_t mode = ZQBLAS_DEFAULT_MATH;
    EXPECT_EQ(zqblasLtGetMathMode(handle, &mode), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(mode, ZQBLAS_TF32_TENSOR_OP_MATH);
    void* workspace = nullptr;
    ASSERT_EQ(zqMalloc(&workspace, 1 << 20), zqSuccess);
    // The size given to the handle equals the allocation, 1 << 20 = 1048576 bytes. The handle does
    // not take over the memory: the test frees it itself.
    EXPECT_EQ(zqblasLtSetWorkspace(handle, workspace, 1 << 20), ZQBLAS_STATUS_SUCCESS);

    zqblasLtMatmulDesc_t desc = nullptr;
    ASSERT_EQ(zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F, R_32F), ZQBLAS_STATUS_SUCCESS);
    const zqblasOperation_t transa = ZQBLAS_OP_T;
    const zqblasLtEpilogue_t epilogue = ZQBLASLT_EPILOGUE_RELU_BIAS;
    EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_TRANSA, &transa, sizeof transa), 0);
    EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_EPILOGUE, &epilogue, sizeof epilogue), 0);
    size_t written = 0;
    zqblasOperation_t read_transa = ZQBLAS_OP_N;
    EXPECT_EQ(zqblasLtMatmulDescGetAttribute(desc, ZQBLASLT_MATMUL_DESC_TRANSA, &read_transa, sizeof read_transa,
                                             &written),
              0);
    EXPECT_EQ(read_transa, ZQBLAS_OP_T);
    EXPECT_EQ(written, sizeof read_transa);
    // A null buffer of size 0 is refused, yet the needed size is still reported through the last
    // argument. A caller can thus ask for the size first and read the attribute in a second call.
    EXPECT_EQ(zqblasLtMatmulDescGetAttribute(desc, ZQBLASLT_MATMUL_DESC_BIAS_POINTER, nullptr, 0, &written),
              ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(written, sizeof(void*));

    zqblasLtMatrixLayout_t a = nullptr;
    ASSERT_EQ(zqblasLtMatrixLayoutCreate(&a, R_32F, 64, 32, 64), ZQBLAS_STATUS_SUCCESS);
    const int32_t batch = 4;
    // 64 rows x 32 columns = 2048 elements, so the four matrices of the batch are packed.
    const int64_t stride = 64 * 32;
    EXPECT_EQ(zqblasLtMatrixLayoutSetAttribute(a, ZQBLASLT_MATRIX_LAYOUT_BATCH_COUNT, &batch, sizeof batch), 0);
    EXPECT_EQ(zqblasLtMatrixLayoutSetAttribute(a, ZQBLASLT_MATRIX_LAYOUT_STRIDED_BATCH_OFFSET, &stride, sizeof stride),
              0);
    int32_t read_batch = 0;
    EXPECT_EQ(zqblasLtMatrixLayoutGetAttribute(a, ZQBLASLT_MATRIX_LAYOUT_BATCH_COUNT, &read_batch, sizeof read_batch,
                                               &written),
              0);
    EXPECT_EQ(read_batch, 4);

    // This layout lives in the test's own storage and is set up by Init instead of Create. The
    // handle type is a pointer to the opaque struct, so b works with the same attribute functions
    // as a, but only while b_storage is in scope.
    zqblasLtMatrixLayoutOpaque_t b_storage;
    zqblasLtMatrixLayout_t b = &b_storage;
    ASSERT_EQ(zqblasLtMatrixLayoutInit(b, R_32F, 32, 16, 32), ZQBLAS_STATUS_SUCCESS);
    uint64_t rows = 0;
    EXPECT_EQ(zqblasLtMatrixLayoutGetAttribute(b, ZQBLASLT_MATRIX_LAYOUT_ROWS, &rows, sizeof rows, &written), 0);
    EXPECT_EQ(rows, 32u);

    zqblasLtMatmulPreference_t pref = nullptr;
    ASSERT_EQ(zqblasLtMatmulPreferenceCreate(&pref), ZQBLAS_STATUS_SUCCESS);
    const uint64_t max_workspace = 1 << 20;
    EXPECT_EQ(zqblasLtMatmulPreferenceSetAttribute(pref, ZQBLASLT_MATMUL_PREF_MAX_WORKSPACE_BYTES, &max_workspace,
                                                   sizeof max_workspace),
              0);
    // Passes the 8-byte workspace limit, 1048576, where a search mode belongs, and the setter must
    // refuse it.
    EXPECT_EQ(zqblasLtMatmulPreferenceSetAttribute(pref, ZQBLASLT_MATMUL_PREF_SEARCH_MODE, &max_workspace,
                                                   sizeof max_workspace),
              ZQBLAS_STATUS_INVALID_VALUE);

    zqblasLtMatrixTransformDesc_t transform = nullptr;
    ASSERT_EQ(zqblasLtMatrixTransformDescCreate(&transform, R_32F), ZQBLAS_STATUS_SUCCESS);

    EXPECT_STREQ(zqblasLtGetStatusName(ZQBLAS_STATUS_NOT_SUPPORTED), "ZQBLAS_STATUS_NOT_SUPPORTED");
    EXPECT_STREQ(zqblasLtGetStatusString(ZQBLAS_STATUS_INVALID_VALUE),
                 "an unsupported value or parameter was passed to the function");
    // A number without a status name yields a fixed text and not a null pointer, so the result can
    // be printed directly.
    EXPECT_STREQ(zqblasLtGetStatusName(zqblasStatus_t(12)), "unknown status");
    EXPECT_EQ(zqblasLtGetVersion(), 100000u);
    char* arch = nullptr;
    // ASSERT keeps strlen below from running on the null pointer if the call fails.
    ASSERT_EQ(zqblasLtGetArchName(&arch), ZQBLAS_STATUS_SUCCESS);
    EXPECT_NE(std::strlen(arch), 0u);
    // The string belongs to the caller, who releases it with the C library's free.
    std::free(arch);

    EXPECT_EQ(zqblasLtMatrixTransformDescDestroy(transform), 0);
    EXPECT_EQ(zqblasLtMatmulPreferenceDestroy(pref), 0);
    // Destroy must also report success for a layout whose storage is a local variable.
    EXPECT_EQ(zqblasLtMatrixLayoutDestroy(b), 0);
    EXPECT_EQ(zqblasLtMatrixLayoutDestroy(a), 0);
    EXPECT_EQ(zqblasLtMatmulDescDestroy(desc), 0);
    // The handle goes before the workspace and the stream it was given, so it never refers to
    // resources already released.
    EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(zqFree(workspace), zqSuccess);
    EXPECT_EQ(zqStreamDestroy(stream), zqSuccess);
}

// Handles from two other creation functions are alive at the same time, and both are released
// through the same destroy call.
TEST(FrameEndToEnd, HandleWithMemoryAndSiblingHandle)
{
    zqblasLtHandle_t with_mem = nullptr, sibling = nullptr;
    ASSERT_EQ(zqblasLtCreateWithMem(&with_mem), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(zqblasCreateWithoutMem(&sibling), ZQBLAS_STATUS_SUCCESS);
    // A value outside the accepted math modes is refused, and the handle must remain usable enough
    // to be destroyed normally.
    EXPECT_EQ(zqblasLtSetMathMode(with_mem, zqblasMath_t(4)), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(zqblasLtDestroy(sibling), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(zqblasLtDestroy(with_mem), ZQBLAS_STATUS_SUCCESS);
    // Destroying a null handle must return an error status, not crash or count as success.
    EXPECT_EQ(zqblasLtDestroy(nullptr), ZQBLAS_STATUS_NOT_INITIALIZED);
}

}  // namespace
