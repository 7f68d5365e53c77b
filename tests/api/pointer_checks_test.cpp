// Examination of GEMM operand pointers: extents, memory types and the copy
// probe, reported only in the log.
#include <gtest/gtest.h>

#include <vector>

#include "api/pointer_checks.h"
#include "context/matmul_desc.h"
#include "matmul_test_support.h"

namespace {

using namespace matmul_test;
using namespace zqblaslt::debug;

// The expected extent is ld x cols elements for one matrix, with the padding of the last column
// counted, plus (batch - 1) x stride when the last batch reaches past that. For 10 x 3 with ld 16,
// one matrix is 48 elements and its last used element ends at 2 x 16 + 10 = 42. Stride 20 with
// three batches ends at 40 + 42 = 82, past 48, so 40 is added. Stride 4 with two batches ends at
// 46, so the extent stays 48.
TEST(PointerChecks, StridedBatchExtent)
{
    struct Case {
        int rows, cols, ld;
        int64_t stride;
        int batch;
        uint64_t elements;
    };
    // A batch count of 0 expects the same extent as 1: the size never drops below one matrix.
    const Case cases[] = {
        {64, 64, 64, 4096, 4, 4096 + 3 * 4096},  // consecutive matrices
        {64, 64, 64, 0, 4, 4096},                // one matrix shared by every batch
        {64, 64, 64, 4096, 1, 4096},
        {64, 64, 64, 4096, 0, 4096},
        {10, 3, 16, 20, 3, 48 + 40},             // overlapping batches still reach past one matrix
        {10, 3, 16, 4, 2, 48},                   // the second batch ends inside the first's extent
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strided_batched_matrix_size(c.rows, c.cols, c.ld, c.stride, c.batch), c.elements)
            << c.rows << "x" << c.cols << " ld " << c.ld << " stride " << c.stride << " batch " << c.batch;
    }
}

TEST(PointerChecks, MemoryTypeTexts)
{
    // The position in this list is the numeric memory type, so the order matters: index 2 must be
    // the device name.
    const std::vector<std::string> names{"zqMemoryTypeUnregistered", "zqMemoryTypeHost",  "zqMemoryTypeDevice",
                                         "zqMemoryTypeManaged",      "zqMemoryTypeArray", "zqMemoryTypeUnified"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(MemoryType2Str(i), names[i]);
    // 6 is the first value past the list and -1 lies just below it; both must give the fallback
    // text instead of indexing outside the names.
    EXPECT_EQ(MemoryType2Str(6), "unknown memory type");
    EXPECT_EQ(MemoryType2Str(-1), "unknown memory type");
}

TEST(PointerChecks, MemoryTypeAndProbe)
{
    DeviceBuffer device(256);
    // Ordinary heap memory that was never registered with the runtime, hence the Unregistered text
    // expected for B.
    std::vector<char> host(64, 'x');
    // The capture has to exist before the calls below, since their results are visible only as log
    // records.
    zqtest::LogCapture capture;
    PrintMemoryType(device.ptr, "A");
    PrintMemoryType(host.data(), "B");
    // 256 bytes is the whole allocation, so this is the largest probe that may succeed; the next
    // call asks for one byte more and must be reported at level 4.
    ValidateMemoryAccess(device.ptr, 256, "A");
    ValidateMemoryAccess(device.ptr, 257, "C");  // one byte past the allocation
    EXPECT_TRUE(logged(capture, 1, "the memory type of A is zqMemoryTypeDevice\n"));
    EXPECT_TRUE(logged(capture, 1, "the memory type of B is zqMemoryTypeUnregistered\n"));
    EXPECT_TRUE(logged(capture, 1, "the memory size of A (256 bytes) is OK\n"));
    EXPECT_TRUE(logged(capture, 4, "check the memory size of C (257 bytes) failed\n"));
    // The probe works on the caller's operand, so it must leave the buffer's contents as they
    // were, after the failed probe too.
    EXPECT_TRUE(device.untouched());

    // Makes the attribute query fail for a valid pointer, which reaches the error branch; the
    // fault is cleared straight after the call so that it covers nothing else.
    zqtest::injectFault("zqPointerGetAttributes", zqErrorInvalidValue);
    PrintMemoryType(device.ptr, "scaleA");
    zqtest::clearFaults();
    EXPECT_TRUE(logged(capture, 4, "get pointer attributes of scaleA failed\n"));
}

// Holds a descriptor set up by the library's own init, which leaves the scale modes at none and
// the scale pointers null. Tests change single fields after SetUp.
struct GemmPointerCheckTest : ::testing::Test {
    void SetUp() override { ASSERT_EQ(zqblaslt_matmul_desc_init(&desc, ZQBLAS_COMPUTE_32F, R_32F), 0); }
    // Stored A is 8 x 4 and, because B is transposed, stored B is 6 x 4, which is why ldb is 6.
    // The strides 32, 24 and 48 are exactly one matrix each, so two batches lie back to back with
    // 64, 48 and 96 elements.
    void check(const void* A, const void* B, const void* C, zqblasOperation_t ta = ZQBLAS_OP_N,
               zqblasOperation_t tb = ZQBLAS_OP_T)
    {
        // m 8, n 6, k 4; half A and B, float C; two batches.
        CheckInputPointersOfGemmEx(ta, tb, 8, 6, 4, A, R_16F, 8, B, R_16F, 6, C, R_32F, 8, 32, 24, 48, 2,
                                   desc);
    }
    _zqblaslt_impl_matmul_desc desc{};
};

TEST_F(GemmPointerCheckTest, ExaminesEachOperandOverItsExtent)
{
    // A, B and C are allocated at exactly the extent to be probed: 64 x 2 = 128, 48 x 2 = 96 and
    // 96 x 4 = 384 bytes. A size computed too large would run past the buffer and fail the probe.
    DeviceBuffer A(128), B(96), C(384), scaleA(1200), scaleB(1024);
    zqtest::LogCapture capture;
    check(A.ptr, B.ptr, C.ptr);
    // size_A, size_B and size_C in this line count elements, whereas the probe lines below count
    // bytes.
    EXPECT_TRUE(logged(capture, 1,
                       "transa: 0, transb: 1, m: 8, n: 6, k: 4, lda: 8, ldb: 6, ldc: 8, strideA: 32, strideB: 24, "
                       "strideC: 48, batchCount: 2, size_A: 64, size_B: 48, size_C: 96, Atype: 2, Btype: 2, "
                       "Ctype: 0\n"));
    for (const char* line : {"the memory size of A (128 bytes) is OK\n", "the memory size of B (96 bytes) is OK\n",
                             "the memory size of C (384 bytes) is OK\n", "the memory type of C is zqMemoryTypeDevice\n"}) {
        EXPECT_TRUE(logged(capture, 1, line)) << line;
    }
    // Scale mode 6 (none) on both: no scale buffer is examined.
    EXPECT_FALSE(zqtest::logged_prefix(capture, "pointer scale"));
    EXPECT_FALSE(zqtest::logged_prefix(capture, "the memory type of scale"));
}

TEST_F(GemmPointerCheckTest, NullOperandsAreReportedAndTheRestExamined)
{
    DeviceBuffer A(128);
    zqtest::LogCapture capture;
    // A null operand is logged as an error but does not end the examination: A must still be
    // probed in the same call.
    check(A.ptr, nullptr, nullptr);
    EXPECT_TRUE(logged(capture, 4, "pointer B is nullptr\n"));
    EXPECT_TRUE(logged(capture, 4, "pointer C is nullptr\n"));
    EXPECT_TRUE(logged(capture, 1, "the memory size of A (128 bytes) is OK\n"));
    // Drops the first call's records so that the checks below can match only the second call.
    capture.clear();
    // A mode other than none makes the scale buffer subject to examination; scaleA is still null
    // from the init, so it has to be reported like a null operand.
    desc.A_scale_mode = ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F;
    check(nullptr, nullptr, nullptr);
    EXPECT_TRUE(logged(capture, 4, "pointer A is nullptr\n"));
    EXPECT_TRUE(logged(capture, 4, "pointer scaleA is nullptr\n"));
}

TEST(GemmPointerChecks, ProbeCoversTheElementSizeOfEachType)
{
    _zqblaslt_impl_matmul_desc desc{};
    ASSERT_EQ(zqblaslt_matmul_desc_init(&desc, ZQBLAS_COMPUTE_32F, R_32F), 0);
    // 16 bytes is the largest element size in the table, so a correct probe fits for every type. B
    // and C stay at a one-byte type throughout.
    DeviceBuffer A(16), B(16), C(16);
    // A one-element A, so the probed bytes are the element size.
    const std::pair<int, int> sizes[] = {{0, 4},  {1, 8},  {2, 2},  {3, 1},  {4, 8},  {5, 16}, {6, 4},
                                         {7, 2},  {8, 1},  {9, 2},  {10, 4}, {11, 8}, {12, 4}, {13, 8},
                                         {14, 2}, {15, 4}, {16, 1}, {19, 1}, {20, 2}, {21, 4}, {22, 2},
                                         {23, 4}, {24, 8}, {25, 16}, {26, 8}, {27, 16}, {28, 1}, {29, 1},
                                         {99, 1}};
    for (const auto& [type, bytes] : sizes) {
        SCOPED_TRACE(type);
        // A fresh capture per type, since many types share a size and an earlier type's line would
        // otherwise satisfy the check.
        zqtest::LogCapture capture;
        CheckInputPointersOfGemmEx(ZQBLAS_OP_N, ZQBLAS_OP_N, 1, 1, 1, A.ptr, tovaDataType_t(type), 1, B.ptr, R_8I,
                                   1, C.ptr, R_8I, 1, 0, 0, 0, 1, desc);
        EXPECT_TRUE(logged(capture, 1, "the memory size of A (" + std::to_string(bytes) + " bytes) is OK\n"));
    }
}

TEST(GemmPointerChecks, ScaleBufferSizes)
{
    _zqblaslt_impl_matmul_desc desc{};
    ASSERT_EQ(zqblaslt_matmul_desc_init(&desc, ZQBLAS_COMPUTE_32F, R_32F), 0);
    // The scale buffers are larger than needed (2048 against 1200, 4096 against 2400), so the
    // probe succeeds either way and the byte count in the log line is what proves the size.
    DeviceBuffer A(300 * 100), B(300 * 200), C(100 * 200 * 4), scaleA(2048), scaleB(4096);
    desc.scaleA = scaleA.ptr;
    desc.scaleB = scaleB.ptr;
    struct Case {
        int aMode, bMode;
        const char* aLine;  // null: not examined
        const char* bLine;
    };
    // With k = 300 there are ceil(300 / 128) = 3 groups along k. Mode 4 expects one 4-byte scale
    // per group and column: 3 x 100 x 4 = 1200 for A and 3 x 200 x 4 = 2400 for B. Mode 5 groups
    // the columns by 128 as well: 3 x 1 x 4 = 12 and 3 x 2 x 4 = 24.
    const Case cases[] = {
        {4, 4, "the memory size of scaleA (1200 bytes) is OK\n", "the memory size of scaleB (2400 bytes) is OK\n"},
        {5, 5, "the memory size of scaleA (12 bytes) is OK\n", "the memory size of scaleB (24 bytes) is OK\n"},
        {6, 4, nullptr, "the memory size of scaleB (2400 bytes) is OK\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.aMode);
        desc.A_scale_mode = zqblasLtMatmulMatrixScale_t(c.aMode);
        desc.B_scale_mode = zqblasLtMatmulMatrixScale_t(c.bMode);
        zqtest::LogCapture capture;
        // fp8 TN, m 100, n 200, k 300
        CheckInputPointersOfGemmEx(ZQBLAS_OP_T, ZQBLAS_OP_N, 100, 200, 300, A.ptr, R_8F_E4M3, 300, B.ptr,
                                   R_8F_E4M3, 300, C.ptr, R_32F, 100, 0, 0, 0, 1, desc);
        EXPECT_TRUE(logged(capture, 1, "the memory size of A (30000 bytes) is OK\n"));
        // Checks both directions: the line must be present when expected and absent when A's mode
        // is none, even though scaleA still points to a valid buffer.
        EXPECT_EQ(zqtest::logged_prefix(capture, "the memory size of scaleA"), c.aLine != nullptr);
        if (c.aLine != nullptr) {
            EXPECT_TRUE(logged(capture, 1, c.aLine));
        }
        EXPECT_TRUE(logged(capture, 1, c.bLine));
        EXPECT_TRUE(logged(capture, 1, "the memory type of scaleB is zqMemoryTypeDevice\n"));
    }
}

}  // namespace
