// The epilogue launchers behind zqblasLtMatmul: with alpha zero and beta one
// the product leaves D as it is and launches nothing, so each epilogue's
// kernel is the only launch; it reaches its kernel with the arguments and
// defaults the descriptor gives, and a failed accumulator allocation becomes
// the call's status.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include <cstring>
#include <vector>

#include "api/matmul_test_support.h"

namespace {

using namespace matmul_test;

const std::string kFused = "zqblaslt_matmul_relu_gelu_bias";

template <class V>
V arg(const zqtest::LaunchRecord& r, size_t offset)
{
    V v;
    std::memcpy(&v, r.args.data() + offset, sizeof v);
    return v;
}

struct MatmulEpilogueTest : MatmulFixture {
    void SetUp() override
    {
        MatmulFixture::SetUp();
        desc.bias_pointer = bias.ptr;
        desc.aux_pointer = aux.ptr;
        desc.bias_batch_stride = 5;
        alpha = 0.0f;  // with beta one the product has nothing to do
        beta = 1.0f;   // and the bias epilogue stays off the zero-beta product
        ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    }
    void TearDown() override
    {
        zqblasLtSetStream(handle, nullptr);
        EXPECT_EQ(zqStreamDestroy(stream), zqSuccess);
        MatmulFixture::TearDown();
    }
    // Runs the epilogue on the test's stream, in place unless `c` is given,
    // and answers the launches.
    std::vector<zqtest::LaunchRecord> launches(uint32_t epilogue, zqblasStatus_t expected = ZQBLAS_STATUS_SUCCESS,
                                               const void* c = nullptr)
    {
        desc.epilogue = zqblasLtEpilogue_t(epilogue);
        ServiceRecorder rec;
        rec.answerAll(ZQBLAS_STATUS_SUCCESS, {{kFused, ZQBLAS_STATUS_NOT_SUPPORTED}});
        zqtest::LaunchTrace trace;
        EXPECT_EQ(run(c != nullptr ? c : D.ptr, D.ptr, nullptr, 0, stream), expected);
        if (expected != ZQBLAS_STATUS_SUCCESS) {
            EXPECT_TRUE(rec.calls.empty());
        }
        EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess);
        return trace.records();
    }
    // Runs the epilogue with D and `guarded` set to 0x5A: a refused call
    // launches nothing and writes neither; an accepted one runs its one kernel.
    void expectRefusedUntouched(uint32_t epilogue, zqblasStatus_t expected, const void* c = nullptr)
    {
        std::memset(D.ptr, 0x5A, D.bytes);
        std::memset(guarded.ptr, 0x5A, guarded.bytes);
        const auto records = launches(epilogue, expected, c);
        if (expected != ZQBLAS_STATUS_SUCCESS) {
            EXPECT_TRUE(records.empty());
            EXPECT_TRUE(D.untouched());
            EXPECT_TRUE(guarded.untouched());
        } else {
            EXPECT_EQ(records.size(), 1u);
        }
    }
    zqStream_t stream = nullptr;
    // A bias or auxiliary buffer at `inside`, with guard bands of 2048 bytes before it.
    DeviceBuffer guarded{8192};
    void* const inside = static_cast<char*>(guarded.ptr) + 2048;
};

constexpr int64_t kHuge = int64_t{1} << 62;

TEST_F(MatmulEpilogueTest, EachElementwiseEpilogueReachesItsKernel)
{
    desc.aux_data_type = R_16F;  // the GELU aux type; the others ignore it
    struct Case {
        uint32_t epilogue;
        std::string kernel;
        bool bias, aux;
        int64_t auxLd, auxStride, lde;  // as set in the descriptor, and as the kernel receives it
    };
    const Case cases[] = {
        {4, "add_bias_fwd_kernel<float, float>", true, false, 0, 0, 0},
        {2, "relu_fused_fwd_kernel<false, false, float, float>", false, true, 0, 0, kM},
        {6, "relu_fused_fwd_kernel<false, true, float, float>", true, true, 0, 0, kM},
        {130, "relu_fused_fwd_kernel<true, false, float, float>", false, true, 64, 0, 64},
        {134, "relu_fused_fwd_kernel<true, true, float, float>", true, true, 128, 0, 128},
        {136, "relu_fused_bwd_kernel<false, float>", false, true, 64, 384, 64},
        {152, "relu_fused_bwd_kernel<true, float>", true, true, 64, 0, 64},
        {32, "gelu_fused_fwd_kernel<false, false, float, float, float>", false, true, 0, 0, kM},
        {36, "gelu_fused_fwd_kernel<false, true, float, float, float>", true, true, 0, 0, kM},
        {160, "gelu_fused_fwd_kernel<true, false, float, float, __half>", false, true, 0, 48, kM},
        {164, "gelu_fused_fwd_kernel<true, true, float, float, __half>", true, true, 10, 0, 10},
        {192, "gelu_fused_bwd_kernel<false, float>", false, true, 0, 48, kM},
        {208, "gelu_fused_bwd_kernel<true, float>", true, true, 9, 60, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kernel);
        desc.aux_ld = c.auxLd, desc.aux_batch_stride = c.auxStride;
        const auto records = launches(c.epilogue);
        ASSERT_FALSE(records.empty());
        const zqtest::LaunchRecord& k = records.back();
        EXPECT_EQ(k.name, c.kernel);
        EXPECT_EQ(k.stream, stream);
        EXPECT_EQ(k.grid.x, 1u);
        EXPECT_EQ(k.grid.y, 1u);
        EXPECT_EQ(k.block.x * k.block.y * k.block.z, 512u);
        EXPECT_EQ(arg<void*>(k, 0), D.ptr);
        EXPECT_EQ((std::vector<long>{arg<long>(k, 8), arg<long>(k, 16), arg<long>(k, 24), arg<long>(k, 32)}),
                  (std::vector<long>{kM, kN, kM, 0}));
        EXPECT_EQ(arg<int>(k, 40), 1);
        EXPECT_EQ(arg<void*>(k, 48), c.bias ? bias.ptr : nullptr);
        EXPECT_EQ(arg<long>(k, 56), 5);
        if (c.aux) {
            EXPECT_EQ(arg<void*>(k, 64), aux.ptr);
            EXPECT_EQ(arg<long>(k, 72), c.lde);
            EXPECT_EQ(arg<long>(k, 80), c.auxStride);
        }
        const bool zeroStep = c.epilogue == 152 || c.epilogue == 208;
        EXPECT_EQ(records.size(), zeroStep ? 2u : 1u);
        if (zeroStep) {
            EXPECT_EQ(records[0].name, "zero_bias_grad_kernel<float>");
        }
    }
}

TEST_F(MatmulEpilogueTest, BiasIsAddedToTheProductInD)
{
    float* d = static_cast<float*>(D.ptr);
    float* b = static_cast<float*>(bias.ptr);
    for (int k = 0; k < kM * kN; ++k)
        d[k] = float(k);
    for (int i = 0; i < kM; ++i)
        b[i] = 0.5f * float(i);
    launches(ZQBLASLT_EPILOGUE_BIAS);
    for (int j = 0; j < kN; ++j)
        for (int i = 0; i < kM; ++i)
            EXPECT_EQ(d[j * kM + i], float(j * kM + i) + 0.5f * float(i)) << i << ", " << j;
}

TEST_F(MatmulEpilogueTest, BiasGradientsReadTheOperand)
{
    desc.transa = ZQBLAS_OP_T;
    desc.transb = ZQBLAS_OP_C;
    Al.rows = kK, Al.cols = kM, Al.ld = kK + 1, Al.strided_batch_offset = 0;
    Bl.rows = kN, Bl.cols = kK, Bl.ld = kN + 2;
    desc.bias_data_type = R_16F;
    for (uint32_t e : {256u, 512u}) {
        SCOPED_TRACE(e);
        const auto records = launches(e);
        ASSERT_EQ(records.size(), 2u);
        const zqtest::LaunchRecord& reduce = records[0];
        EXPECT_EQ(reduce.name, e == 256 ? "bgrada_fused_fwd_kernel<true, float, double>"
                                        : "bgradb_fused_fwd_kernel<true, float, double>");
        EXPECT_EQ(arg<const void*>(reduce, 0), e == 256 ? A.ptr : B.ptr);
        // A: m, k, lda; B: k, n, ldb.
        EXPECT_EQ((std::vector<long>{arg<long>(reduce, 8), arg<long>(reduce, 16), arg<long>(reduce, 24)}),
                  (e == 256 ? std::vector<long>{kM, kK, kK + 1} : std::vector<long>{kK, kN, kN + 2}));
        EXPECT_EQ(arg<int>(reduce, 48), 1);
        const zqtest::LaunchRecord& convert = records[1];
        EXPECT_EQ(convert.name, "copy_bias<__half, double>");
        EXPECT_EQ(arg<void*>(convert, 0), bias.ptr);
        EXPECT_EQ(arg<long>(convert, 16), e == 256 ? kM : kN);
        EXPECT_EQ(arg<long>(convert, 24), 5);
        EXPECT_EQ(convert.stream, stream);
    }
}

TEST_F(MatmulEpilogueTest, FailedAccumulatorAllocationIsTheCallsStatus)
{
    for (uint32_t e : {256u, 512u}) {
        SCOPED_TRACE(e);
        zqtest::injectFault("zqMallocAsync", zqErrorMemoryAllocation);
        const auto records = launches(e, ZQBLAS_STATUS_ALLOC_FAILED);
        zqtest::clearFaults();
        EXPECT_TRUE(records.empty());
        EXPECT_TRUE(bias.untouched());
    }
}

// Bias layouts whose elements would lie before the bias or past any 64-bit
// byte offset (where b * stride or j * ldbias wraps) are refused before the
// product: nothing is launched, and neither D nor the bias and its guard bands
// are written. Strides that are never applied (one batch, a scalar bias) and
// bias matrices whose columns share elements stay accepted.
TEST_F(MatmulEpilogueTest, BiasLayoutsOutsideTheBufferAreRefused)
{
    struct Case {
        const char* what;
        uint32_t epilogue;
        zqblasLtBiasMode_t mode;
        int32_t batches;
        int64_t biasBatchStride, ldbias;
        zqblasStatus_t status;
        bool zeroBetaOutOfPlace = false;  // the bias taken as C of the product
    };
    const Case cases[] = {
        {"negative bias matrix ld", ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS, ZQBLASLT_BIAS_MODE_MATRIX, 1, 0, -kM,
         ZQBLAS_STATUS_INVALID_VALUE},
        {"bias matrix ld 2^62", ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS, ZQBLASLT_BIAS_MODE_MATRIX, 1, 0, kHuge,
         ZQBLAS_STATUS_INVALID_VALUE},
        {"bias matrix ld 0", ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS, ZQBLASLT_BIAS_MODE_MATRIX, 2, 0, 0,
         ZQBLAS_STATUS_SUCCESS},
        {"bias matrix ld below m", ZQBLASLT_EPILOGUE_RELU_FLEXIBLE_BIAS, ZQBLASLT_BIAS_MODE_MATRIX, 1, 0, kM - 1,
         ZQBLAS_STATUS_SUCCESS},
        {"bias matrix ld of m", ZQBLASLT_EPILOGUE_RELU_FLEXIBLE_BIAS, ZQBLASLT_BIAS_MODE_MATRIX, 1, 0, kM,
         ZQBLAS_STATUS_SUCCESS},
        {"negative row bias batch stride", ZQBLASLT_EPILOGUE_GELU_FLEXIBLE_BIAS, ZQBLASLT_BIAS_MODE_ROW, 2, -kM, 0,
         ZQBLAS_STATUS_INVALID_VALUE},
        {"negative bias batch stride", ZQBLASLT_EPILOGUE_BIAS, ZQBLASLT_BIAS_MODE_NONE, 2, -1, 0,
         ZQBLAS_STATUS_INVALID_VALUE},
        {"negative row bias batch stride, one batch", ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS, ZQBLASLT_BIAS_MODE_ROW, 1, -kM,
         0, ZQBLAS_STATUS_SUCCESS},
        {"negative scalar bias batch stride", ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS, ZQBLASLT_BIAS_MODE_SCALAR, 2, -kM, 0,
         ZQBLAS_STATUS_SUCCESS},
        {"row bias batch stride INT64_MAX", ZQBLASLT_EPILOGUE_RELU_FLEXIBLE_BIAS, ZQBLASLT_BIAS_MODE_ROW, 2,
         INT64_MAX, 0, ZQBLAS_STATUS_INVALID_VALUE},
        {"ReLU bias batch stride INT64_MAX", ZQBLASLT_EPILOGUE_RELU_BIAS, ZQBLASLT_BIAS_MODE_NONE, 2, INT64_MAX, 0,
         ZQBLAS_STATUS_INVALID_VALUE},
        {"ReLU bias batch stride INT64_MAX, one batch", ZQBLASLT_EPILOGUE_RELU_BIAS, ZQBLASLT_BIAS_MODE_NONE, 1,
         INT64_MAX, 0, ZQBLAS_STATUS_SUCCESS},
        {"bias as C, batch stride INT64_MAX", ZQBLASLT_EPILOGUE_BIAS, ZQBLASLT_BIAS_MODE_NONE, 2, INT64_MAX, 0,
         ZQBLAS_STATUS_INVALID_VALUE, true},
        {"gradient of A, bias batch stride INT64_MAX", ZQBLASLT_EPILOGUE_BGRADA, ZQBLASLT_BIAS_MODE_NONE, 2,
         INT64_MAX, 0, ZQBLAS_STATUS_INVALID_VALUE},
        {"gradient of B, bias batch stride INT64_MAX / 2", ZQBLASLT_EPILOGUE_BGRADB, ZQBLASLT_BIAS_MODE_NONE, 2,
         INT64_MAX / 2, 0, ZQBLAS_STATUS_INVALID_VALUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setBatch(c.batches);
        desc.bias_pointer = inside;
        desc.bias_mode = c.mode;
        desc.bias_ld = c.ldbias;
        desc.bias_batch_stride = c.biasBatchStride;
        beta = c.zeroBetaOutOfPlace ? 0.0f : 1.0f;
        expectRefusedUntouched(c.epilogue, c.status, c.zeroBetaOutOfPlace ? C.ptr : nullptr);
    }
}

// A bias matrix of leading dimension 0, the descriptor's default: every
// column takes bias column 0, in every batch.
TEST_F(MatmulEpilogueTest, BiasMatrixOfLeadingDimensionZeroRepeatsItsFirstColumn)
{
    constexpr int kBatches = 2;
    setBatch(kBatches);
    float* d = static_cast<float*>(D.ptr);
    float* b = static_cast<float*>(bias.ptr);
    std::vector<double> product(size_t(kBatches * kM * kN));
    for (size_t e = 0; e < product.size(); ++e)
        d[e] = float(product[e] = 0.25 * double(e) - 7.0);
    for (int i = 0; i < kM; ++i)
        b[i] = 1.5f * float(i) + 0.125f;  // only column 0 is read; the rest stays 0x5A
    desc.bias_mode = ZQBLASLT_BIAS_MODE_MATRIX;
    desc.bias_ld = 0;
    launches(ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS);
    for (int batch = 0; batch < kBatches; ++batch)
        for (int j = 0; j < kN; ++j)
            for (int i = 0; i < kM; ++i) {
                const size_t e = size_t((batch * kN + j) * kM + i);
                EXPECT_EQ(d[e], float(product[e] + (1.5 * i + 0.125))) << batch << ": " << i << ", " << j;
            }
}

// Auxiliary layouts whose last element (a ReLU mask's last bit) has no 64-bit
// offset, where the column or batch offsets would wrap, are refused before
// the product, forward and backward: nothing is launched, D and the auxiliary
// buffer with its guard bands keep their contents.
TEST_F(MatmulEpilogueTest, AuxLayoutsBeyondAnyByteOffsetAreRefused)
{
    struct Case {
        const char* what;
        uint32_t epilogue;
        tovaDataType_t type;
        int m, n, k, batches;
        int64_t auxLd, auxStride;
        zqblasStatus_t status;
    };
    const Case cases[] = {
        {"GELU aux ld 2^62", ZQBLASLT_EPILOGUE_GELU_AUX, R_16F, 37, 29, 8, 1, kHuge, 37 * 29,
         ZQBLAS_STATUS_INVALID_VALUE},
        {"GELU aux ld of m", ZQBLASLT_EPILOGUE_GELU_AUX, R_16F, 37, 29, 8, 1, 37, 37 * 29, ZQBLAS_STATUS_SUCCESS},
        {"ReLU mask ld 2^62", ZQBLASLT_EPILOGUE_RELU_AUX, R_32F, 64, 16, 4, 1, kHuge, 0, ZQBLAS_STATUS_INVALID_VALUE},
        {"ReLU mask ld of one word", ZQBLASLT_EPILOGUE_RELU_AUX, R_32F, 64, 16, 4, 1, 64, 0, ZQBLAS_STATUS_SUCCESS},
        {"GELU gradient aux batch stride INT64_MAX", ZQBLASLT_EPILOGUE_DGELU, R_32F, 8, 6, 4, 2, 8, INT64_MAX,
         ZQBLAS_STATUS_INVALID_VALUE},
        {"negative GELU aux batch stride", ZQBLASLT_EPILOGUE_GELU_AUX_BIAS, R_32F, 8, 6, 4, 2, 8, -48,
         ZQBLAS_STATUS_INVALID_VALUE},
        {"ReLU gradient mask batch stride INT64_MAX", ZQBLASLT_EPILOGUE_DRELU, R_32F, 8, 6, 4, 2, 64, INT64_MAX,
         ZQBLAS_STATUS_INVALID_VALUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setShape(c.type, c.m, c.n, c.k);
        setBatch(c.batches);
        desc.aux_pointer = inside;
        desc.aux_ld = c.auxLd, desc.aux_batch_stride = c.auxStride;
        expectRefusedUntouched(c.epilogue, c.status);
    }
}

// An empty product is success with nothing written, whichever of m and n is 0.
TEST_F(MatmulEpilogueTest, EmptyFlexibleBiasProductWritesNothing)
{
    desc.bias_mode = ZQBLASLT_BIAS_MODE_ROW;
    for (const auto& [m, n] : {std::pair{0, kN}, std::pair{kM, 0}}) {
        SCOPED_TRACE(testing::Message() << m << " x " << n);
        setShape(R_32F, m, n, kK);
        for (uint32_t e : {ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS, ZQBLASLT_EPILOGUE_HARDSWISH_FLEXIBLE_BIAS}) {
            EXPECT_TRUE(launches(e).empty());
            EXPECT_TRUE(D.untouched());
        }
    }
}

}  // namespace
