// GEMM with a reduce-scatter or an all-gather, on one rank, on a stream whose
// earlier kernel trapped (the normal roads: the products, the local reduce,
// the copies and the barrier wait on the call's stream). Whichever launch
// meets the failure (or none, when the stream is held until all is queued;
// the reduce-scatter, which reads its receive list on the host first, always
// meets it at its first launch), the failure is answered once and D and the
// receive buffer keep their bytes; the barrier words may take the abort mark
// that releases the peers.
#include <gtest/gtest.h>
#include <zqblasLt.h>

#include <cstdint>
#include <cstdlib>
#include <functional>

#include "support/trapped_stream.h"

namespace {

constexpr int kM = 64, kN = 256, kK = 64;

using Device = zqtest_support::DeviceBytes;

// The normal roads, asked for by the environment while the test runs.
struct NormalRoads {
    NormalRoads()
    {
        setenv("ENABLE_BLASLT_RS_NORMAL", "1", 1);
        setenv("ENABLE_BLASLT_AG_NORMAL", "1", 1);
    }
    ~NormalRoads()
    {
        unsetenv("ENABLE_BLASLT_RS_NORMAL");
        unsetenv("ENABLE_BLASLT_AG_NORMAL");
    }
};

TEST(CommTrappedStream, OneRankAnswersTheFailureOnceAndWritesNothing)
{
    const NormalRoads roads;
    const zqtest_support::HandleOnStream on;
    // bf16 operands of small values (0x3F80 is 1.0), D and the receive buffer
    // of another pattern; zeroed barrier words.
    const Device A(size_t(kM) * kK * 2, 0x3F), B(size_t(kK) * kN * 2, 0x3F), D(size_t(kM) * kN * 2, 0x11),
        recv(size_t(kM) * kN * 2, 0x22), words(64 * 8, 0), receiveList(sizeof(void*), 0), wordList(sizeof(void*), 0);
    ASSERT_EQ(zqMemcpy(receiveList.ptr, &recv.ptr, sizeof(void*), zqMemcpyHostToDevice), zqSuccess);
    ASSERT_EQ(zqMemcpy(wordList.ptr, &words.ptr, sizeof(void*), zqMemcpyHostToDevice), zqSuccess);
    void* bList[1] = {B.ptr};
    void* hostWordList[1] = {words.ptr};
    const float alpha = 0.5f, beta = 0.0f;
    int64_t barrier = 0;  // a fresh value for every call on the same words

    for (const bool reduceScatter : {true, false}) {
        SCOPED_TRACE(reduceScatter ? "reduce-scatter" : "all-gather");
        zqblasLtMatmulDesc_t desc = nullptr;
        ASSERT_EQ(zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F, R_32F), ZQBLAS_STATUS_SUCCESS);
        const auto set = [&](zqblasLtMatmulDescAttributes_t attribute, const auto& value) {
            EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, attribute, &value, sizeof value), ZQBLAS_STATUS_SUCCESS);
        };
        const zqblasOperation_t opA = reduceScatter ? ZQBLAS_OP_T : ZQBLAS_OP_N;
        set(ZQBLASLT_MATMUL_DESC_TRANSA, opA);
        set(ZQBLASLT_MATMUL_DESC_COMM_TYPE, int32_t(reduceScatter ? 1 : 2));
        if (reduceScatter) {
            set(ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_NUM, int32_t(1));
            set(ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_INDEX, int32_t(0));
            set(ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_ARRAY_C, receiveList.ptr);
            set(ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_ARRAY_BARRIER, wordList.ptr);
        } else {
            set(ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_NUM, int32_t(1));
            set(ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_INDEX, int32_t(0));
            set(ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_B, static_cast<void*>(bList));
            set(ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_BARRIER, static_cast<void*>(hostWordList));
            set(ZQBLASLT_MATMUL_DESC_COMM_AG_COPY_STREAM, on.stream);
        }
        zqblasLtMatrixLayout_t la = nullptr, lb = nullptr, ld = nullptr;
        // m = k: A's one layout serves both operations.
        ASSERT_EQ(zqblasLtMatrixLayoutCreate(&la, R_16BF, kK, kM, kK), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(zqblasLtMatrixLayoutCreate(&lb, R_16BF, kK, kN, kK), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(zqblasLtMatrixLayoutCreate(&ld, R_16BF, kM, kN, kM), ZQBLAS_STATUS_SUCCESS);
        // The reduce-scatter reads its receive list on the host first: its
        // first launch meets the trap, whatever the stream holds.
        zqtest_support::expect_failure_answered_once(
            on.stream, {{D.ptr, D.bytes}, {recv.ptr, recv.bytes}},
            [&] {
                set(reduceScatter ? ZQBLASLT_MATMUL_DESC_COMM_RS_BARRIER_VALUE
                                  : ZQBLASLT_MATMUL_DESC_COMM_AG_BARRIER_VALUE,
                    ++barrier);
                return zqblasLtMatmul(on.handle, desc, &alpha, A.ptr, la, B.ptr, lb, &beta, D.ptr, ld, D.ptr, ld,
                                      nullptr, nullptr, 0, on.stream);
            },
            reduceScatter);
        for (zqblasLtMatrixLayout_t l : {la, lb, ld})
            EXPECT_EQ(zqblasLtMatrixLayoutDestroy(l), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(zqblasLtMatmulDescDestroy(desc), ZQBLAS_STATUS_SUCCESS);
    }
}

}  // namespace
