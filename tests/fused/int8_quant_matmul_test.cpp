// The int8-quantised matmul through zqblasLtMatmul: results against exact
// integer products quantised by the host model, which route serves which
// request, stream order and the freed temporaries, and the refusals.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zqblasLt.h>

#include "fused/flexible_bias_model.h"
#include "fused/quant_test_support.h"
#include "common/status.h"

namespace {

using namespace flex;

struct Shape {
    int m, n, k;
    zqblasOperation_t opA;
    int batches;
};

// One request: int8 A and B with small values, C = D (int32 layout; the
// quantised int8 result is written through it with C's leading dimension).
struct Int8Request {
    explicit Int8Request(const Shape& s, uint32_t epilogue, zqStream_t stream)
        : shape(s), C{s.m, s.n, s.m + 3, long(s.m + 3) * s.n + 7, s.batches}, stream(stream)
    {
        const long lda = s.opA == ZQBLAS_OP_N ? s.m : s.k;
        strideA = lda * (s.opA == ZQBLAS_OP_N ? s.k : s.m) + 3;
        strideB = long(s.k) * s.n + 5;
        a = small_integers(size_t(strideA * s.batches), 3, -128, 127);
        b = small_integers(size_t(strideB * s.batches), 4, -128, 127);
        upload(A, a);
        upload(B, b);
        EXPECT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32I, R_32F), ZQBLAS_STATUS_SUCCESS);
        set(ZQBLASLT_MATMUL_DESC_TRANSA, s.opA);
        set(ZQBLASLT_MATMUL_DESC_EPILOGUE, zqblasLtEpilogue_t(epilogue));
        layout(&Al, R_8I, s.opA == ZQBLAS_OP_N ? s.m : s.k, s.opA == ZQBLAS_OP_N ? s.k : s.m, lda, strideA);
        layout(&Bl, R_8I, s.k, s.n, s.k, strideB);
        layout(&Cl, R_32I, s.m, s.n, C.ld, C.stride);
        layout(&Dl, R_32I, s.m, s.n, C.ld, C.stride);
    }
    ~Int8Request()
    {
        for (auto l : {Al, Bl, Cl, Dl})
            zqblasLtMatrixLayoutDestroy(l);
        zqblasLtMatmulDescDestroy(desc);
        zqblasLtDestroy(handle);
        zqFree(A);
        zqFree(B);
    }
    template <class V>
    void set(zqblasLtMatmulDescAttributes_t attribute, V value)
    {
        EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, attribute, &value, sizeof value), ZQBLAS_STATUS_SUCCESS);
    }
    void layout(zqblasLtMatrixLayout_t* l, tovaDataType_t t, long rows, long cols, long ld, long stride)
    {
        EXPECT_EQ(zqblasLtMatrixLayoutCreate(l, t, rows, cols, ld), ZQBLAS_STATUS_SUCCESS);
        const int32_t count = shape.batches;
        const int64_t offset = stride;
        zqblasLtMatrixLayoutSetAttribute(*l, ZQBLASLT_MATRIX_LAYOUT_BATCH_COUNT, &count, sizeof count);
        zqblasLtMatrixLayoutSetAttribute(*l, ZQBLASLT_MATRIX_LAYOUT_STRIDED_BATCH_OFFSET, &offset, sizeof offset);
    }
    static void upload(void*& ptr, const std::vector<double>& v)
    {
        std::vector<int8_t> bytes(v.begin(), v.end());
        EXPECT_EQ(zqMalloc(&ptr, bytes.size()), zqSuccess);
        EXPECT_EQ(zqMemcpy(ptr, bytes.data(), bytes.size(), 1), zqSuccess);
    }
    zqblasStatus_t run(void* out, const void* alpha, void* d = nullptr)
    {
        return zqblasLtMatmul(handle, desc, alpha, A, Al, B, Bl, &beta, out, Cl, d != nullptr ? d : out, Dl, nullptr,
                              nullptr, 0, stream);
    }
    // The exact product of batch b at (i, j).
    int64_t product(int b, long i, long j) const
    {
        int64_t sum = 0;
        const long lda = shape.opA == ZQBLAS_OP_N ? shape.m : shape.k;
        for (long p = 0; p < shape.k; ++p) {
            const long at = shape.opA == ZQBLAS_OP_N ? p * lda + i : i * lda + p;
            sum += int64_t(a[size_t(b * strideA + at)]) * int64_t(this->b[size_t(b * strideB + j * shape.k + p)]);
        }
        return sum;
    }

    Shape shape;
    Layout C;
    zqStream_t stream;
    long strideA = 0, strideB = 0;
    std::vector<double> a, b;
    void *A = nullptr, *B = nullptr;
    float beta = 0.0f;
    zqblasLtHandle_t handle = nullptr;
    zqblasLtMatmulDesc_t desc = nullptr;
    zqblasLtMatrixLayout_t Al = nullptr, Bl = nullptr, Cl = nullptr, Dl = nullptr;
};

struct Int8QuantMatmulTest : StreamTest {};

// Row biases per batch, an alpha vector per batch, ReLU and an output scale,
// against the exact products.
TEST_F(Int8QuantMatmulTest, ResultsOnEveryRoute)
{
    struct Case {
        Shape s;
        const char* fused;  // the module kernel of the fused route, or null for the default route
        dim3 grid;
    };
    const Case cases[] = {
        {{70, 9, 24, ZQBLAS_OP_N, 2}, nullptr, {}},  // several batches: the GEMM into the temporary
        {{72, 9, 32, ZQBLAS_OP_N, 1}, "zqblas__Zqk_i8gemm_flexible_bias_nn_256x128x128_4m1n8k_256t", {1, 1, 1}},
        {{260, 130, 48, ZQBLAS_OP_T, 1}, "zqblas__Zqk_i8gemm_flexible_bias_tn_128x128x256_4m1n16k_256t", {3, 2, 1}},
        {{70, 9, 12, ZQBLAS_OP_T, 1}, nullptr, {}},  // refused by the fused kernels
    };
    for (const auto& [s, fused, grid] : cases) {
        for (bool vector : {false, true}) {
            SCOPED_TRACE(testing::Message() << s.m << "x" << s.n << "x" << s.k << " opA " << s.opA << " batches "
                                            << s.batches << " vector " << vector);
            Int8Request r(s, ZQBLASLT_EPILOGUE_INT8_QUANT_RELU_FLEXIBLE_BIAS, stream);
            DeviceArray bias(R_32F, size_t(2 * (s.m + 1))), alpha(R_32F, size_t(2 * (s.m + 2)));
            for (size_t k = 0; k < bias.count(); ++k)
                bias.set(k, double(int(k % 17) - 8) * 1.5);
            for (size_t k = 0; k < alpha.count(); ++k)
                alpha.set(k, 0.001 * double(int(k % 13) - 3));
            bias.upload();
            alpha.upload();
            r.set(ZQBLASLT_MATMUL_DESC_BIAS_POINTER, static_cast<const void*>(bias.ptr()));
            r.set(ZQBLASLT_MATMUL_DESC_BIAS_MODE, ZQBLASLT_BIAS_MODE_ROW);
            r.set(ZQBLASLT_MATMUL_DESC_BIAS_BATCH_STRIDE, int64_t{s.m + 1});
            r.set(ZQBLASLT_MATMUL_DESC_OUT_SCALE, 0.5f);
            r.set(ZQBLASLT_MATMUL_DESC_ALPHA_VECTOR_BATCH_STRIDE, int64_t{s.m + 2});
            r.set(ZQBLASLT_MATMUL_DESC_POINTER_MODE, int32_t(vector ? 2 : 0));
            const float scalar = 0.004f;
            Int8Matrix out(r.C);
            zqtest::LaunchTrace trace;
            ASSERT_EQ(r.run(out.ptr(), vector ? alpha.ptr() : static_cast<const void*>(&scalar)),
                      ZQBLAS_STATUS_SUCCESS);
            sync();
            const auto launches = trace.records();
            ASSERT_FALSE(launches.empty());
            if (fused != nullptr) {
                ASSERT_EQ(launches.size(), 1u);
                EXPECT_EQ(launches[0].name, std::string(fused) + "_i8_i32_i32_sb_0_0_0_vector_bias_relu" +
                                                (vector ? "_alpha_vec" : ""));
                EXPECT_EQ(launches[0].grid.x, grid.x);
                EXPECT_EQ(launches[0].grid.y, grid.y);
                EXPECT_EQ(launches[0].block.x, 256u);
                ASSERT_EQ(launches[0].args.size(), 160u);
                int32_t ldd = 0;
                std::memcpy(&ldd, launches[0].args.data() + 120, 4);
                EXPECT_EQ(ldd, s.m + 3);  // C's leading dimension
            } else {
                EXPECT_EQ(launches.back().name, vector ? "add_flexible_bias_act_quant_int8_kernel<true, 2, 1>"
                                                       : "add_flexible_bias_act_quant_int8_kernel<false, 2, 1>");
            }
            out.expect([&](int b, long i, long j) {
                const float a = vector ? float(alpha.value(size_t(b * (s.m + 2) + i))) : scalar;
                const float x = a * float(r.product(b, i, j)) + float(bias.value(size_t(b * (s.m + 1) + i)));
                return quantise((x > 0 ? x : 0.0f) * 0.5f);
            });
        }
    }
}

// A bias matrix whose leading dimension has no signed 32-bit value is beyond
// what the fused kernels address: the default route, which addresses it in 64
// bits, serves the request. With one column only the first is read.
TEST_F(Int8QuantMatmulTest, WideBiasLeadingDimensionTakesTheDefaultRoute)
{
    for (const int64_t ldbias : {int64_t{1} << 31, (int64_t{1} << 32) + 5}) {
        SCOPED_TRACE(ldbias);
        const Shape s{72, 1, 32, ZQBLAS_OP_N, 1};
        Int8Request r(s, ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS, stream);
        DeviceArray bias(R_32F, 72);
        for (size_t k = 0; k < bias.count(); ++k)
            bias.set(k, double(int(k % 7) - 3) * 2.5);
        bias.upload();
        r.set(ZQBLASLT_MATMUL_DESC_BIAS_POINTER, static_cast<const void*>(bias.ptr()));
        r.set(ZQBLASLT_MATMUL_DESC_BIAS_MODE, ZQBLASLT_BIAS_MODE_MATRIX);
        r.set(ZQBLASLT_MATMUL_DESC_BIAS_LD, ldbias);
        const float alpha = 0.002f;
        Int8Matrix out(r.C);
        zqtest::LaunchTrace trace;
        zqtest::LogCapture capture;
        ASSERT_EQ(r.run(out.ptr(), &alpha), ZQBLAS_STATUS_SUCCESS);
        sync();
        EXPECT_TRUE(capture.contains("zqblaslt_matmul_int8_quant_Kelp10() does not support this combination of "
                                     "opA, opB, m and k.\n"));
        const auto launches = trace.records();
        ASSERT_FALSE(launches.empty());
        for (const auto& l : launches)
            EXPECT_EQ(l.name.find("i8gemm_flexible_bias"), std::string::npos) << l.name;
        EXPECT_EQ(launches.back().name, "add_flexible_bias_act_quant_int8_kernel<false, 3, 0>");
        out.expect([&](int b, long i, long j) {
            return quantise(alpha * float(r.product(b, i, j)) + float(bias.value(size_t(i))));
        });
    }
}

// The default route: the allocation, the GEMM, the quantiser and the free go on
// the call's stream in this order, and every temporary is gone afterwards.
TEST_F(Int8QuantMatmulTest, DefaultRouteRunsInStreamOrderAndFreesItsTemporaries)
{
    const Shape s{70, 9, 24, ZQBLAS_OP_N, 3};
    Int8Request r(s, ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS, stream);
    Int8Matrix out(r.C);
    const float alpha = 0.01f;
    sync();
    const size_t before = zqtest::allocStats(0).liveBytes;
    zqtest::LaunchTrace trace;
    zqtest::LogCapture capture;
    ASSERT_EQ(r.run(out.ptr(), &alpha), ZQBLAS_STATUS_SUCCESS);
    sync();
    EXPECT_EQ(zqtest::allocStats(0).liveBytes, before);
    EXPECT_TRUE(capture.contains("zqblaslt_matmul_int8_quant_Kelp10() does not support this combination of opA, "
                                 "opB, m and k.\n"));
    const auto launches = trace.records();
    ASSERT_FALSE(launches.empty());
    for (const auto& l : launches)
        EXPECT_EQ(l.stream, stream) << l.name;
    EXPECT_EQ(launches.back().name, "add_flexible_bias_act_quant_int8_kernel<false, 0, 0>");
    out.expect([&](int b, long i, long j) { return quantise(alpha * float(r.product(b, i, j))); });
}

// Each refusal answers its status and leaves C, the stream and the device
// memory as they were.
TEST_F(Int8QuantMatmulTest, Refusals)
{
    const Shape s{70, 9, 24, ZQBLAS_OP_N, 1};
    const float alpha = 1.0f;
    struct Case {
        const char* what;
        uint32_t epilogue;
        void (*change)(Int8Request&);
        bool apart;  // D another matrix than C
        zqblasStatus_t status;
        const char* logged;
    };
    const Case cases[] = {
        {"plain quantisation has no default-route epilogue", ZQBLASLT_EPILOGUE_INT8_QUANT, nullptr, false,
         ZQBLAS_STATUS_INVALID_VALUE, "Invalid epilogue: 131072\n"},
        {"C and D apart", ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS, nullptr, true, ZQBLAS_STATUS_INVALID_VALUE,
         "out-of-place GEMM is unsupported\n"},
        {"D with another leading dimension than C", ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS,
         [](Int8Request& r) {
             const int64_t ld = r.C.ld + 1;
             zqblasLtMatrixLayoutSetAttribute(r.Dl, ZQBLASLT_MATRIX_LAYOUT_LD, &ld, sizeof ld);
         },
         false, ZQBLAS_STATUS_INVALID_VALUE, "in-place matmul needs the same layout for C and D\n"},
        {"a GEMM that refuses the types", ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS,
         [](Int8Request& r) {
             const tovaDataType_t t = R_8I;
             for (auto l : {r.Cl, r.Dl})
                 zqblasLtMatrixLayoutSetAttribute(l, ZQBLASLT_MATRIX_LAYOUT_TYPE, &t, sizeof t);
         },
         false, ZQBLAS_STATUS_NOT_SUPPORTED, "failed to call zqblasLtGemmStridedBatchedEx()\n"},
        // The first stream-ordered allocation is alpha's, the second the temporary:
        // the runtime's out-of-memory code, mapped.
        {"no memory for the temporary", ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS,
         [](Int8Request&) { zqtest::injectFault("zqMallocAsync", zqErrorMemoryAllocation, 2); }, false,
         ZQBLAS_STATUS_MAPPING_ERROR, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Int8Request r(s, c.epilogue, stream);
        Int8Matrix out(r.C), other(r.C);
        sync();
        const size_t before = zqtest::allocStats(0).liveBytes;
        zqtest::LaunchTrace trace;
        zqtest::LogCapture capture;
        if (c.change != nullptr)
            c.change(r);
        EXPECT_EQ(r.run(out.ptr(), &alpha, c.apart ? other.ptr() : nullptr), c.status);
        zqtest::clearFaults();
        sync();
        if (c.logged != nullptr) {
            EXPECT_TRUE(capture.contains(c.logged));
        }
        // Refused before anything is enqueued, or after the GEMM: no quantiser either way.
        const bool beforeAnything = c.logged != nullptr && (std::string(c.logged).starts_with("out-of-place") ||
                                                            std::string(c.logged).starts_with("in-place"));
        EXPECT_TRUE(!beforeAnything || trace.records().empty());
        for (const auto& l : trace.records())
            EXPECT_EQ(l.name.find("quant_int8"), std::string::npos) << l.name;
        EXPECT_EQ(zqtest::allocStats(0).liveBytes, before);
        out.expect_unchanged();
        other.expect_unchanged();
    }
}

// Requests of several batches on the default route whose alpha vector or
// int32 temporary cannot be addressed are refused before anything is
// allocated or launched; a quantiser or fused kernel the runtime refuses is
// the call's status; an empty product succeeds with nothing written.
TEST_F(Int8QuantMatmulTest, RefusalsRefusedLaunchesAndEmptyProducts)
{
    struct Case {
        const char* what;
        Shape s;
        bool vector;
        int64_t alphaStride;
        int64_t strideC;  // 0: the request's own
        const char* refused;  // the launch function whose last call of the request fails, or null
        zqblasStatus_t status;
    };
    const Case cases[] = {
        {"negative alpha vector batch stride", {70, 9, 24, ZQBLAS_OP_N, 2}, true, -71, 0, nullptr,
         ZQBLAS_STATUS_INVALID_VALUE},
        {"temporary of no 64-bit size", {70, 9, 24, ZQBLAS_OP_N, 3}, false, 0, int64_t{1} << 61, nullptr,
         ZQBLAS_STATUS_INVALID_VALUE},
        // (stride + 11 x 2) elements of 4 bytes: 2^63 bytes.
        {"temporary of exactly 2^63 bytes", {8, 2, 4, ZQBLAS_OP_N, 2}, false, 0, INT64_MAX / 4 - 21, nullptr,
         ZQBLAS_STATUS_INVALID_VALUE},
        {"quantiser refused", {70, 9, 24, ZQBLAS_OP_N, 2}, false, 0, 0, "zqLaunchKernel",
         get_zqblas_status_for_zq_status(zqErrorInvalidConfiguration)},
        {"fused kernel refused", {72, 9, 32, ZQBLAS_OP_N, 1}, false, 0, 0, "zqModuleLaunchKernel",
         get_zqblas_status_for_zq_status(zqErrorInvalidConfiguration)},
        {"n = 0", {72, 0, 32, ZQBLAS_OP_N, 2}, true, 72, 0, nullptr, ZQBLAS_STATUS_SUCCESS},
        {"n = 0 on the fused route", {72, 0, 32, ZQBLAS_OP_N, 1}, false, 0, 0, nullptr, ZQBLAS_STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Int8Request r(c.s, ZQBLASLT_EPILOGUE_INT8_QUANT_RELU_FLEXIBLE_BIAS, stream);
        DeviceArray alpha(R_32F, size_t(c.s.m * 2));
        for (size_t k = 0; k < alpha.count(); ++k)
            alpha.set(k, 0.01);
        alpha.upload();
        r.set(ZQBLASLT_MATMUL_DESC_POINTER_MODE, int32_t(c.vector ? 2 : 0));
        r.set(ZQBLASLT_MATMUL_DESC_ALPHA_VECTOR_BATCH_STRIDE, c.alphaStride);
        if (c.strideC != 0)
            for (auto l : {r.Cl, r.Dl})
                zqblasLtMatrixLayoutSetAttribute(l, ZQBLASLT_MATRIX_LAYOUT_STRIDED_BATCH_OFFSET, &c.strideC,
                                                 sizeof c.strideC);
        const float scalar = 0.01f;
        Int8Matrix out(c.strideC != 0 ? Layout{c.s.m, c.s.n, r.C.ld, r.C.stride, 1} : r.C);
        if (c.refused != nullptr) {
            // The same request once, to count its launches of that kind up to the last one.
            zqtest::LaunchTrace counting;
            ASSERT_EQ(r.run(out.ptr(), &scalar), ZQBLAS_STATUS_SUCCESS);
            sync();
            const auto launches = counting.records();
            ASSERT_FALSE(launches.empty());
            const bool module = std::string(c.refused) == "zqModuleLaunchKernel";
            ASSERT_EQ(launches.back().module, module);
            if (!module) {
                ASSERT_EQ(launches.back().name, "add_flexible_bias_act_quant_int8_kernel<false, 0, 1>");
            }
            const int nth = int(std::count_if(launches.begin(), launches.end(),
                                              [&](const auto& l) { return l.module == module; }));
            zqtest::injectFault(c.refused, zqErrorInvalidConfiguration, nth);
        }
        sync();
        const size_t before = zqtest::allocStats(0).liveBytes;
        zqtest::LaunchTrace trace;
        EXPECT_EQ(r.run(out.ptr(), c.vector ? alpha.ptr() : static_cast<const void*>(&scalar)), c.status);
        zqtest::clearFaults();
        sync();
        EXPECT_EQ(zqtest::allocStats(0).liveBytes, before);
        if (c.refused != nullptr)
            continue;  // the first run wrote C
        if (c.status != ZQBLAS_STATUS_SUCCESS) {
            EXPECT_TRUE(trace.records().empty());
        }
        for (const auto& l : trace.records())
            EXPECT_EQ(l.name.find("quant_int8"), std::string::npos) << l.name;
        out.expect_unchanged();
    }
}

// An empty product on the default route (n = 0; k = 12 keeps it off the
// fused kernels) is success with nothing allocated, launched or written, for
// every epilogue that route serves, as with m = 0.
TEST_F(Int8QuantMatmulTest, EmptyProductOnTheDefaultRouteDoesNothing)
{
    for (uint32_t epilogue :
         {ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS, ZQBLASLT_EPILOGUE_INT8_QUANT_RELU_FLEXIBLE_BIAS,
          ZQBLASLT_EPILOGUE_INT8_QUANT_GELU_FLEXIBLE_BIAS, ZQBLASLT_EPILOGUE_INT8_QUANT_HARDSWISH_FLEXIBLE_BIAS}) {
        for (int batches : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "epilogue " << epilogue << ", " << batches << " batches");
            Int8Request r({72, 0, 12, ZQBLAS_OP_N, batches}, epilogue, stream);
            r.set(ZQBLASLT_MATMUL_DESC_BIAS_MODE, ZQBLASLT_BIAS_MODE_ROW);
            // C inside guard bands; the bias too, should anything read it.
            Int8Matrix guarded(Layout{1024, 1, 1024, 0, 1});
            void* const inside = static_cast<char*>(guarded.ptr()) + 512;
            r.set(ZQBLASLT_MATMUL_DESC_BIAS_POINTER, static_cast<const void*>(inside));
            const float alpha = 0.5f;
            sync();
            const size_t before = zqtest::allocStats(0).liveBytes;
            zqtest::LaunchTrace trace;
            EXPECT_EQ(r.run(inside, &alpha), ZQBLAS_STATUS_SUCCESS);
            sync();
            EXPECT_TRUE(trace.records().empty());
            EXPECT_EQ(zqtest::allocStats(0).liveBytes, before);
            guarded.expect_unchanged();
        }
    }
}

}  // namespace

namespace {

// Run as their own processes on a device of major 15 or 16 (tests/fused/CMakeLists.txt).
struct Int8QuantProfile : StreamTest {
    // Runs the request, checks its result and answers what was logged.
    std::vector<std::string> runAndCheck(const Shape& s)
    {
        Int8Request r(s, ZQBLASLT_EPILOGUE_INT8_QUANT_GELU_FLEXIBLE_BIAS, stream);
        Int8Matrix out(r.C);
        const float alpha = 0.003f;
        zqtest::LogCapture capture;
        EXPECT_EQ(r.run(out.ptr(), &alpha), ZQBLAS_STATUS_SUCCESS);
        sync();
        out.expect([&](int b, long i, long j) { return quantise(gelu(alpha * float(r.product(b, i, j)))); });
        std::vector<std::string> lines;
        for (const auto& rec : capture.records("ZQBLASLT"))
            lines.push_back(rec.text);
        return lines;
    }
    static bool has(const std::vector<std::string>& lines, const std::string& text)
    {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
};

const std::string kKelp15Refusal =
    "zqblaslt_matmul_int8_quant_Kelp15() does not support this combination of opA, opB, m and k.\n";

// The major-15 kernels serve NN shapes with m and k divisible by 4; the rest
// takes the default route.
TEST_F(Int8QuantProfile, DISABLED_Major15)
{
    EXPECT_TRUE(has(runAndCheck({6, 5, 16, ZQBLAS_OP_N, 1}), kKelp15Refusal));
    EXPECT_TRUE(has(runAndCheck({8, 5, 16, ZQBLAS_OP_T, 1}), kKelp15Refusal));
    const auto served = runAndCheck({256, 3, 64, ZQBLAS_OP_N, 1});
    EXPECT_FALSE(has(served, kKelp15Refusal));
    EXPECT_TRUE(has(served, "Kernel name: zqblas__Zqk_i8gemm_nn_128x128x512_8m1n16k_256t_stage4_q200_i8_i32_i32_sb_0_"
                            "0_0_no_bias_gelu, gridx: 2, gridy: 1, gridz: 1\n"));
    EXPECT_TRUE(has(runAndCheck({260, 3, 20, ZQBLAS_OP_N, 1}),
                    "Kernel name: zqblas__Zqk_i8gemm_nn_128x128x512_4m1n4k_256t_stage4_q200_i8_i32_i32_sb_0_0_0_no_"
                    "bias_gelu, gridx: 3, gridy: 1, gridz: 1\n"));
}

// On major 15 the fused kernels serve every int8-quantising epilogue, the
// plain one included (the default route has no plain quantiser): results
// against the exact products, the fused kernel in the launch trace and the
// level-2 lines; where both routes serve a request (the module's kernel kept
// from the fused route, so that the default route runs) they give the same
// bytes.
TEST_F(Int8QuantProfile, DISABLED_Major15FusedKernels)
{
    const std::string k16 = "zqblas__Zqk_i8gemm_nn_128x128x512_8m1n16k_256t_stage4_q200_i8_i32_i32_sb_0_0_0";
    const std::string k4 = "zqblas__Zqk_i8gemm_nn_128x128x512_4m1n4k_256t_stage4_q200_i8_i32_i32_sb_0_0_0";
    struct Case {
        Shape s;
        uint32_t epilogue;
        zqblasLtBiasMode_t mode;
        bool vector;
        std::string name;
        unsigned gridX, gridY;
    };
    const Case cases[] = {
        {{64, 36, 32, ZQBLAS_OP_N, 1}, ZQBLASLT_EPILOGUE_INT8_QUANT, ZQBLASLT_BIAS_MODE_NONE, false,
         k16 + "_no_bias_no_act", 1, 1},
        {{68, 9, 12, ZQBLAS_OP_N, 1}, ZQBLASLT_EPILOGUE_INT8_QUANT, ZQBLASLT_BIAS_MODE_NONE, true,
         k4 + "_no_bias_no_act_alpha_vec", 1, 1},
        {{136, 130, 48, ZQBLAS_OP_N, 1}, ZQBLASLT_EPILOGUE_INT8_QUANT_RELU_FLEXIBLE_BIAS, ZQBLASLT_BIAS_MODE_ROW,
         true, k16 + "_vector_bias_relu_alpha_vec", 2, 2},
        {{68, 9, 20, ZQBLAS_OP_N, 1}, ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS, ZQBLASLT_BIAS_MODE_MATRIX, false,
         k4 + "_matrix_bias_no_act", 1, 1},
        {{64, 9, 32, ZQBLAS_OP_N, 1}, ZQBLASLT_EPILOGUE_INT8_QUANT_HARDSWISH_FLEXIBLE_BIAS,
         ZQBLASLT_BIAS_MODE_SCALAR, false, k16 + "_scale_bias_hardswish", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shape& s = c.s;
        Int8Request r(s, c.epilogue, stream);
        const long ldbias = s.m + 5;
        DeviceArray bias(R_32F, size_t(ldbias * s.n)), alpha(R_32F, size_t(s.m));
        for (size_t k = 0; k < bias.count(); ++k)
            bias.set(k, double(int(k % 19) - 9) * 1.25);
        for (size_t k = 0; k < alpha.count(); ++k)
            alpha.set(k, 0.002 * double(int(k % 11) - 4));
        bias.upload();
        alpha.upload();
        if (c.mode != ZQBLASLT_BIAS_MODE_NONE) {
            r.set(ZQBLASLT_MATMUL_DESC_BIAS_POINTER, static_cast<const void*>(bias.ptr()));
            r.set(ZQBLASLT_MATMUL_DESC_BIAS_MODE, c.mode);
            r.set(ZQBLASLT_MATMUL_DESC_BIAS_LD, int64_t{ldbias});
            r.set(ZQBLASLT_MATMUL_DESC_OUT_SCALE, 0.75f);
        }
        r.set(ZQBLASLT_MATMUL_DESC_POINTER_MODE, int32_t(c.vector ? 2 : 0));
        const float scalar = 0.0035f;
        const void* alphaArg = c.vector ? alpha.ptr() : static_cast<const void*>(&scalar);
        const float outScale = c.mode != ZQBLASLT_BIAS_MODE_NONE ? 0.75f : 1.0f;
        const auto expected = [&](int b, long i, long j) {
            const float a = c.vector ? float(alpha.value(size_t(i))) : scalar;
            float x = a * float(r.product(b, i, j));
            if (c.mode == ZQBLASLT_BIAS_MODE_SCALAR)
                x = x + float(bias.value(0));
            else if (c.mode == ZQBLASLT_BIAS_MODE_ROW)
                x = x + float(bias.value(size_t(i)));
            else if (c.mode == ZQBLASLT_BIAS_MODE_MATRIX)
                x = x + float(bias.value(size_t(j * ldbias + i)));
            if (c.epilogue == ZQBLASLT_EPILOGUE_INT8_QUANT_RELU_FLEXIBLE_BIAS)
                x = x > 0 ? x : 0.0f;
            else if (c.epilogue == ZQBLASLT_EPILOGUE_INT8_QUANT_HARDSWISH_FLEXIBLE_BIAS)
                x = x < -3.0f ? 0.0f : x > 3.0f ? x : x * (x + 3.0f) / 6.0f;
            return quantise(x * outScale);
        };

        Int8Matrix fused(r.C);
        {
            zqtest::LaunchTrace trace;
            zqtest::LogCapture capture(2);
            ASSERT_EQ(r.run(fused.ptr(), alphaArg), ZQBLAS_STATUS_SUCCESS);
            sync();
            const auto launches = trace.records();
            ASSERT_EQ(launches.size(), 1u);
            EXPECT_TRUE(launches[0].module);
            EXPECT_EQ(launches[0].name, c.name);
            EXPECT_EQ((std::vector<unsigned>{launches[0].grid.x, launches[0].grid.y, launches[0].grid.z}),
                      (std::vector<unsigned>{c.gridX, c.gridY, 1}));
            EXPECT_EQ(launches[0].args.size(), 160u);
            EXPECT_TRUE(capture.contains("module get function " + c.name + " successed\n"));
            EXPECT_TRUE(capture.contains("zqModuleLaunchKernel successed, ret = 0\n"));
            EXPECT_TRUE(capture.contains("call zqblaslt_matmul_int8_quant_Kelp15() successfully.\n"));
            EXPECT_FALSE(capture.contains(kKelp15Refusal));
        }
        fused.expect(expected);
        if (c.epilogue == ZQBLASLT_EPILOGUE_INT8_QUANT)
            continue;  // only the fused route serves it
        Int8Matrix byDefault(r.C);
        zqtest::injectFault("zqModuleGetFunction", zqErrorNotFound);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(r.run(byDefault.ptr(), alphaArg), ZQBLAS_STATUS_SUCCESS);
        zqtest::clearFaults();
        sync();
        ASSERT_FALSE(trace.records().empty());
        EXPECT_FALSE(trace.records().back().module);
        byDefault.expect(expected);
        fused.download();
        byDefault.download();
        EXPECT_TRUE(fused.bytes() == byDefault.bytes());
    }
}

// Other majors take the default route at once.
TEST_F(Int8QuantProfile, DISABLED_OtherMajors)
{
    // A shape both fused routes would serve: no refusal, and no fused kernel named.
    for (const auto& line : runAndCheck({72, 9, 32, ZQBLAS_OP_N, 1})) {
        EXPECT_EQ(line.find("does not support"), std::string::npos) << line;
        EXPECT_EQ(line.find("Kernel name: zqblas__Zqk_i8gemm"), std::string::npos) << line;
    }
}

}  // namespace
