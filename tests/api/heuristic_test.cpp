// The heuristic query: argument checks, and one algorithm reported without
// writing the result records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "matmul_test_support.h"

namespace {

using namespace matmul_test;

// Feeds the query hand-built argument sets and checks four outcomes together: the returned status,
// the count, the log text and the bytes of the result array. The query helper turns flags and an
// index into null arguments, so a table row can break one argument while the fixture keeps the
// others valid. A refused query leaves the count alone, and a successful one sets it to 1. Later
// tests pass the same descriptor and layouts on to zqblasLtMatmul, to show how far the query's
// answer binds the product.
struct HeuristicTest : MatmulFixture {
    zqblasStatus_t query(zqblasLtHandle_t h, bool withDesc, bool withPref, int nullLayout, int requested,
                         int* count)
    {
        // Held in an array so that nullLayout can pick one by index: 0 to 3 stand for A, B, C and
        // D, and -1 leaves all four in place.
        zqblasLtMatrixLayout_t layouts[4] = {reinterpret_cast<zqblasLtMatrixLayout_t>(&Al),
                                             reinterpret_cast<zqblasLtMatrixLayout_t>(&Bl),
                                             reinterpret_cast<zqblasLtMatrixLayout_t>(&Cl),
                                             reinterpret_cast<zqblasLtMatrixLayout_t>(&Dl)};
        if (nullLayout >= 0)
            layouts[nullLayout] = nullptr;
        return zqblasLtMatmulAlgoGetHeuristic(h, withDesc ? reinterpret_cast<zqblasLtMatmulDesc_t>(&desc) : nullptr,
                                              layouts[0], layouts[1], layouts[2], layouts[3],
                                              withPref ? reinterpret_cast<zqblasLtMatmulPreference_t>(&pref) : nullptr,
                                              requested, results, count);
    }
    zqblasLtMatmulPreferenceOpaque_t pref{};
    // Eight records match the largest count requested below, so a query that did fill them would
    // stay inside the array.
    zqblasLtMatmulHeuristicResult_t results[8];
};

TEST_F(HeuristicTest, ChecksArgumentsAndReportsOneAlgorithm)
{
    struct Case {
        const char* name;
        bool nullHandle, withDesc, withPref;
        int nullLayout, requested;
        bool nullCount;
        zqblasStatus_t status;
        std::string message;
    };
    const std::string nullPtr = "invalid pointer: " + ptrText(nullptr) + "\n";
    // Each refused row spoils a single argument, so its status and message can come from that
    // argument alone. The last row asks for 8 and succeeds.
    const Case cases[] = {
        {"null handle", true, true, true, -1, 1, false, ZQBLAS_STATUS_NOT_INITIALIZED,
         "invalid handle: " + ptrText(nullptr) + "\n"},
        {"null descriptor", false, false, true, -1, 1, false, ZQBLAS_STATUS_INVALID_VALUE, nullPtr},
        {"null preference", false, true, false, -1, 1, false, ZQBLAS_STATUS_INVALID_VALUE, nullPtr},
        {"null D layout", false, true, true, 3, 1, false, ZQBLAS_STATUS_INVALID_VALUE, nullPtr},
        {"null count pointer", false, true, true, -1, 1, true, ZQBLAS_STATUS_INVALID_VALUE, nullPtr},
        {"requested 0", false, true, true, -1, 0, false, ZQBLAS_STATUS_INVALID_VALUE, "invalid requested count: 0\n"},
        {"requested -1", false, true, true, -1, -1, false, ZQBLAS_STATUS_INVALID_VALUE,
         "invalid requested count: -1\n"},
        {"requested 8", false, true, true, -1, 8, false, ZQBLAS_STATUS_SUCCESS, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The array is a fixture member shared by the rows, so the pattern is laid down again for
        // each one.
        std::memset(results, 0xAB, sizeof results);
        // A count the query would not report, so an untouched variable can be told from a written
        // one.
        int count = -7;
        zqtest::LogCapture capture;
        EXPECT_EQ(query(c.nullHandle ? nullptr : handle, c.withDesc, c.withPref, c.nullLayout, c.requested,
                        c.nullCount ? nullptr : &count),
                  c.status);
        // Asking for 8 still gives 1: the count is what was found, not what was requested.
        EXPECT_EQ(count, c.status == ZQBLAS_STATUS_SUCCESS ? 1 : -7);
        const auto* raw = reinterpret_cast<const unsigned char*>(results);
        // ASSERT leaves the test at the first changed byte instead of reporting every byte of the
        // array.
        for (size_t i = 0; i < sizeof results; ++i)
            ASSERT_EQ(raw[i], 0xAB) << "result byte " << i << " was written";
        if (!c.message.empty()) {
            EXPECT_TRUE(logged(capture, 4, c.message));
        }
    }
}

TEST_F(HeuristicTest, OffersNoAlgorithmForLayoutsOfAnotherOrder)
{
    // Only B changes, so the log line has to show 1 for matB and 0 for the other three.
    Bl.order = ZQBLASLT_ORDER_ROW;
    int count = -7;
    zqtest::LogCapture capture;
    EXPECT_EQ(query(handle, true, true, -1, 1, &count), ZQBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(count, -7);
    EXPECT_TRUE(logged(capture, 4,
                       "unsupported matrix layout order, matA(0), matB(1), matC(0), matD(0): only column-major "
                       "layouts are supported\n"));
}

// Beyond its pointers, the requested count and the layouts' order, the query
// reads nothing of the request: it offers its algorithm for products that
// zqblasLtMatmul then refuses.
TEST_F(HeuristicTest, OffersItsAlgorithmWithoutCheckingTheProduct)
{
    struct Case {
        const char* name;
        std::function<void(HeuristicTest&)> spoil;
    };
    const Case cases[] = {
        {"A's rows are not m", [](HeuristicTest& t) { t.Al.rows += 1; }},
        {"a leading dimension below the rows", [](HeuristicTest& t) { t.Cl.ld = t.Dl.ld = 1; }},
        {"a type combination without a product", [](HeuristicTest& t) { t.Al.type = t.Bl.type = R_64F; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case before spoiling, so a change made by the previous lambda does
        // not add to this one.
        setShape(R_32F, kM, kN, kK);
        c.spoil(*this);
        std::memset(results, 0xAB, sizeof results);
        int count = 0;
        EXPECT_EQ(query(handle, true, true, -1, 1, &count), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(count, 1);
        const auto* raw = reinterpret_cast<const unsigned char*>(results);
        EXPECT_TRUE(std::all_of(raw, raw + sizeof results, [](unsigned char b) { return b == 0xAB; }));
        // The same spoiled layouts go to the product, which must refuse them and leave D as it
        // was. D also serves as C here.
        EXPECT_NE(run(D.ptr, D.ptr), ZQBLAS_STATUS_SUCCESS);
        EXPECT_TRUE(D.untouched());
    }
}

TEST_F(HeuristicTest, ItsAlgorithmRecordCanBeHandedToTheProduct)
{
    setShape(R_16BF, kM, kN, kK);  // a product whose GemmEx call the recorder answers
    int count = 0;
    ASSERT_EQ(query(handle, true, true, -1, 1, &count), ZQBLAS_STATUS_SUCCESS);
    ServiceRecorder rec;
    rec.answerAll(ZQBLAS_STATUS_SUCCESS);
    // The query reports one algorithm but writes no record, so the product has to accept
    // results[0].algo without relying on anything the query stored there.
    EXPECT_EQ(zqblasLtMatmul(handle, reinterpret_cast<zqblasLtMatmulDesc_t>(&desc), &alpha, A.ptr,
                             reinterpret_cast<zqblasLtMatrixLayout_t>(&Al), B.ptr,
                             reinterpret_cast<zqblasLtMatrixLayout_t>(&Bl), &beta, D.ptr,
                             reinterpret_cast<zqblasLtMatrixLayout_t>(&Cl), D.ptr,
                             reinterpret_cast<zqblasLtMatrixLayout_t>(&Dl), &results[0].algo, nullptr, 0, nullptr),
              ZQBLAS_STATUS_SUCCESS);
}

}  // namespace
