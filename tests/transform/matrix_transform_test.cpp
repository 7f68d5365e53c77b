// The transform entry: pointer checks and their texts, keys without a kernel,
// what the key and the launch take from which layout, the special values the
// arithmetic must keep, device-resident scalars, what the request reads and
// what it refuses (writes twice or outside C, fields out of range, offsets
// beyond 32 bits), in-place requests and refused launches.
#include <zq_testing.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include "transform/transform_test_support.h"

namespace {

using namespace tf;

std::string format(const char* fmt, auto... values)
{
    char text[512];
    std::snprintf(text, sizeof text, fmt, values...);
    return text;
}

struct MatrixTransformTest : TransformTest {
    // Runs `r` as given, expects `status`, and that C kept its contents and
    // nothing was launched.
    void expect_refused(Request& r, zqblasStatus_t status)
    {
        zqtest::LaunchTrace trace;
        EXPECT_EQ(r.run(handle, stream), status);
        sync();
        EXPECT_TRUE(trace.records().empty());
        EXPECT_EQ(r.c.download(), r.cBefore);
    }
    void expect_model(Request& r)
    {
        ASSERT_EQ(r.run(handle, stream), ZQBLAS_STATUS_SUCCESS);
        sync();
        EXPECT_EQ(r.c.download(), r.expected());
    }
};

Problem float_problem()
{
    Problem p;
    p.types = kTypePairs[0];
    return p;
}

TEST_F(MatrixTransformTest, NullPointersAreRefusedWithTheirTexts)
{
    struct Args {
        zqblasLtContext* handle;
        _zqblaslt_matrix_transform_desc* desc;
        const void *alpha, *A;
        _zqblaslt_impl_matrix_layout* layoutA;
        const void *beta, *B;
        _zqblaslt_impl_matrix_layout* layoutB;
        void* C;
        _zqblaslt_impl_matrix_layout* layoutC;
    };
    const char* pointers = "invalid scalar or matrix input pointer, alpha(%p), beta(%p), A(%p), C(%p), \n";
    const char* layouts = "invalid transform_descr or matrix_layout pointer, desc(%p), layoutA(%p), layoutB(%p), "
                          "layoutC(%p)\n";
    struct Case {
        const char* name;
        std::function<void(Args&)> change;
        zqblasStatus_t status;
        const char* text;  // formatted with the four pointers of its kind
    };
    const Case cases[] = {
        {"null handle", [](Args& a) { a.handle = nullptr; }, ZQBLAS_STATUS_NOT_INITIALIZED, nullptr},
        {"null alpha", [](Args& a) { a.alpha = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE, pointers},
        {"null beta", [](Args& a) { a.beta = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE, pointers},
        {"null A", [](Args& a) { a.A = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE, pointers},
        {"null C", [](Args& a) { a.C = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE, pointers},
        {"null descriptor", [](Args& a) { a.desc = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE, layouts},
        {"null layout A", [](Args& a) { a.layoutA = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE, layouts},
        {"null layout C", [](Args& a) { a.layoutC = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE, layouts},
        {"B without layout B", [](Args& a) { a.layoutB = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE, layouts},
        // The handle is checked first, before any other pointer.
        {"null handle and alpha", [](Args& a) { a.handle = nullptr, a.alpha = nullptr; },
         ZQBLAS_STATUS_NOT_INITIALIZED, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request r(float_problem());
        Args a{handle,  &r.desc, &r.alpha, r.a.ptr(), &r.layoutA,
               &r.beta, r.b.ptr(), &r.layoutB, r.cPtr(), &r.layoutC};
        c.change(a);
        zqtest::LogCapture log;
        zqtest::LaunchTrace trace;
        EXPECT_EQ(zqblaslt_matrix_transform(a.handle, a.desc, a.alpha, a.A, a.layoutA, a.beta, a.B, a.layoutB, a.C,
                                            a.layoutC, stream),
                  c.status);
        EXPECT_EQ(zqblas_matrix_transform_argCheck(a.handle, a.desc, a.alpha, a.A, a.layoutA, a.beta, a.B,
                                                   a.layoutB, a.C, a.layoutC),
                  c.status);
        const std::string text = !c.text             ? std::string("invalid handle pointer\n")
                                 : c.text == pointers ? format(pointers, a.alpha, a.beta, a.A, a.C)
                                                      : format(layouts, static_cast<void*>(a.desc),
                                                               static_cast<void*>(a.layoutA),
                                                               static_cast<void*>(a.layoutB),
                                                               static_cast<void*>(a.layoutC));
        const auto records = log.records("ZQBLASLT");
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.front().level, 4);
        EXPECT_EQ(records.front().text, text);
        sync();
        EXPECT_TRUE(trace.records().empty());
        EXPECT_EQ(r.c.download(), r.cBefore);
    }
}

TEST_F(MatrixTransformTest, ValidPointersPassTheCheck)
{
    Request r(float_problem());
    EXPECT_EQ(int(zqblas_matrix_transform_argCheck(handle, &r.desc, &r.alpha, r.a.ptr(), &r.layoutA, &r.beta,
                                                   nullptr, nullptr, r.cPtr(), &r.layoutC)),
              1111);
}

TEST_F(MatrixTransformTest, KeysWithoutAKernelAreAnInternalErrorWithTheKey)
{
    struct Case {
        const char* name;
        tovaDataType_t type, scale;
        int orderA, orderB, orderC;
        bool withB, layoutB;
        int loggedB;  // the fourth value of the message
    };
    const Case cases[] = {
        {"double", R_64F, R_64F, 0, 0, 0, true, true, 0},
        {"bf16 with half scale", R_16BF, R_16F, 0, 1, 0, true, true, 1},
        {"int32 with int32 scale", R_32I, R_32I, 1, 0, 1, true, true, 0},
        {"int8 with int32 scale", R_8I, R_32I, 0, 0, 0, true, true, 0},
        {"order 2 of A", R_32F, R_32F, 2, 0, 0, true, true, 0},
        {"order 2 of B", R_32F, R_32F, 0, 2, 0, true, true, 2},
        {"order 2 of C", R_16F, R_16F, 1, 1, 2, true, true, 1},
        // Without B its layout's order is logged but not looked up.
        {"no B, layout B given", R_64F, R_32F, 1, 0, 0, false, true, 0},
        {"no B, no layout B", R_64F, R_32F, 1, 0, 0, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Problem p = float_problem();
        p.withB = c.withB;
        Request r(p);
        r.layoutA.type = c.type;
        r.desc.scale_type = c.scale;
        r.layoutA.order = zqblasLtOrder_t(c.orderA);
        r.layoutB.order = zqblasLtOrder_t(c.orderB);
        r.layoutC.order = zqblasLtOrder_t(c.orderC);
        zqtest::LogCapture log;
        zqtest::LaunchTrace trace;
        EXPECT_EQ(r.run(handle, stream, c.layoutB), ZQBLAS_STATUS_INTERNAL_ERROR);
        sync();
        EXPECT_TRUE(log.contains(format("Unsupported transform. layoutA->type: %d, desc->scaleType: %d, "
                                        "layoutA->order: %d, layoutB->order: %d, layoutC->order: %d\n",
                                        int(c.type), int(c.scale), c.orderA, c.loggedB, c.orderC)));
        EXPECT_TRUE(trace.records().empty());
        EXPECT_EQ(r.c.download(), r.cBefore);
    }
}

// What the entry does not read: each change leaves the result of the model.
TEST_F(MatrixTransformTest, OnlyTheNamedFieldsSteerTheTransform)
{
    struct Case {
        const char* name;
        bool withB;
        std::function<void(Request&)> change;
    };
    const Case cases[] = {
        {"conjugate transpose means no transpose", true,
         [](Request& r) { r.desc.transa = r.desc.transb = ZQBLAS_OP_C; }},
        {"any value but OP_T means no transpose", true,
         [](Request& r) { r.desc.transa = zqblasOperation_t(5), r.desc.transb = zqblasOperation_t(-1); }},
        {"plane offsets", true, [](Request& r) { r.layoutA.plane_offset = r.layoutC.plane_offset = 100; }},
        {"a layout B that disagrees in everything, without B", false,
         [](Request& r) {
             r.layoutB.order = zqblasLtOrder_t(2), r.layoutB.ld = -1, r.layoutB.type = R_64F;
             r.layoutB.rows = 1, r.layoutB.batch_count = 9, r.layoutB.strided_batch_offset = -1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Problem p = float_problem();
        p.rowA = true;
        p.withB = c.withB;
        Request r(p);
        c.change(r);
        expect_model(r);
    }
}

// Nothing to do is a success without a launch (an empty grid is no launch),
// whatever the other fields hold: A's batch count is the launch's, C's rows
// and columns its grid.
TEST_F(MatrixTransformTest, AnEmptyBatchOrMatrixWritesNothing)
{
    struct Case {
        const char* name;
        std::function<void(Request&)> change;
    };
    const Case cases[] = {
        {"every batch count 0",
         [](Request& r) { r.layoutA.batch_count = r.layoutB.batch_count = r.layoutC.batch_count = 0; }},
        {"A's batch count 0", [](Request& r) { r.layoutA.batch_count = 0; }},
        {"A's batch count 0, B and C out of range",
         [](Request& r) {
             r.layoutA.batch_count = 0;
             r.layoutB.type = R_64F, r.layoutB.ld = -1, r.layoutB.batch_count = 7;
             r.layoutC.rows = 3, r.layoutC.ld = 1, r.layoutC.strided_batch_offset = 0;
         }},
        {"rows 0", [](Request& r) { r.layoutA.rows = r.layoutB.rows = r.layoutC.rows = 0; }},
        {"cols 0", [](Request& r) { r.layoutA.cols = r.layoutB.cols = r.layoutC.cols = 0; }},
        {"rows 0, C's ld -1", [](Request& r) { r.layoutC.rows = 0, r.layoutC.ld = -1; }},
        {"rows 0, A's ld -1", [](Request& r) { r.layoutC.rows = 0, r.layoutA.ld = -1; }},
        {"rows 0, C of another type", [](Request& r) { r.layoutC.rows = 0, r.layoutC.type = R_32I; }},
        {"cols 0, a negative batch count", [](Request& r) { r.layoutC.cols = 0, r.layoutA.batch_count = -1; }},
        {"cols 0, pointer mode 7 and A's offset -1",
         [](Request& r) { r.layoutC.cols = 0, r.desc.pointer_mode = 7, r.layoutA.strided_batch_offset = -1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request r(float_problem());
        c.change(r);
        zqtest::LaunchTrace trace;
        EXPECT_EQ(r.run(handle, stream), ZQBLAS_STATUS_SUCCESS);
        sync();
        EXPECT_TRUE(trace.records().empty());
        EXPECT_EQ(r.c.download(), r.cBefore);
    }
}

TEST_F(MatrixTransformTest, TheWholeBatchIsOneLaunchTiledAlongCsOrder)
{
    struct Case {
        bool rowC;
        unsigned gridX;  // column order: ceil(70 / 64) * ceil(200 / 16); row order: ceil(70 / 16) * ceil(200 / 64)
        const char* name;
    };
    for (const Case c : {Case{false, 2 * 13, "tova_detail::transform<float, float, true, false, false, 16, 16, 4>"},
                         Case{true, 5 * 4, "tova_detail::transform<float, float, true, false, true, 16, 16, 4>"}}) {
        Problem p = float_problem();
        p.cols = 200;
        p.batches = 3;
        p.rowA = true;
        p.rowC = c.rowC;
        Request r(p);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(r.run(handle, stream), ZQBLAS_STATUS_SUCCESS);
        sync();
        const auto launches = trace.records();
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].name, c.name);
        EXPECT_EQ(launches[0].grid.x, c.gridX);
        EXPECT_EQ(launches[0].grid.y, 1u);
        EXPECT_EQ(launches[0].grid.z, 3u);
        EXPECT_EQ(launches[0].block.x * launches[0].block.y * launches[0].block.z, 256u);
        EXPECT_EQ(launches[0].stream, stream);
        EXPECT_EQ(r.c.download(), r.expected());
    }
}

// One element of C from one element of A and one of B (or none), as bits.
struct Special {
    const char* name;
    TypePair types;
    double alpha, beta;
    uint32_t a;
    std::optional<uint32_t> b;
    std::function<bool(uint32_t)> holds;
};

TEST_F(MatrixTransformTest, SpecialValuesAndIntegerResults)
{
    const uint32_t floatNaN = 0x7FC00000u, one = 0x3F800000u, halfNaN = 0x7E00u, halfOne = 0x3C00u;
    auto isFloatNaN = [](uint32_t v) { return std::isnan(std::bit_cast<float>(v)); };
    auto isHalfNaN = [](uint32_t v) { return (v & 0x7FFFu) > 0x7C00u; };
    auto is = [](int8_t want) { return [want](uint32_t v) { return int8_t(v) == want; }; };
    auto isInt32 = [](int32_t want) { return [want](uint32_t v) { return int32_t(v) == want; }; };
    const Special cases[] = {
        // Both products are always formed: beta 0 does not hide B.
        {"NaN in B with beta 0", kTypePairs[0], 1.0, 0.0, one, floatNaN, isFloatNaN},
        {"half NaN in B with beta 0", kTypePairs[1], 1.0, 0.0, halfOne, halfNaN, isHalfNaN},
        {"no B with beta NaN", kTypePairs[0], 1.0, NAN, one, std::nullopt, isFloatNaN},
        {"no B with beta infinite", kTypePairs[2], 1.0, INFINITY, halfOne, std::nullopt, isHalfNaN},
        // Integer results truncate toward zero and saturate; NaN gives 0.
        {"int8 127.9", kTypePairs[4], 127.9, 0.0, 1, 0, is(127)},
        {"int8 -3.7", kTypePairs[4], -3.7, 0.0, 1, 0, is(-3)},
        {"int8 300", kTypePairs[4], 300.0, 0.0, 1, 0, is(127)},
        {"int8 -300", kTypePairs[4], -300.0, 0.0, 1, 0, is(-128)},
        {"int8 NaN", kTypePairs[4], NAN, 0.0, 1, 0, is(0)},
        {"int32 3e9", kTypePairs[5], 3e9, 0.0, 1, 0, isInt32(INT32_MAX)},
        {"int32 -3e9", kTypePairs[5], -3e9, 0.0, 1, 0, isInt32(INT32_MIN)},
        {"int32 just below 2^31", kTypePairs[5], 2147483520.0, 0.0, 1, 0, isInt32(2147483520)},
        {"int32 -2^31", kTypePairs[5], -2147483648.0, 0.0, 1, 0, isInt32(INT32_MIN)},
        {"int32 infinite", kTypePairs[5], INFINITY, 0.0, 1, 0, isInt32(INT32_MAX)},
        {"int32 NaN", kTypePairs[5], NAN, 0.0, 1, 0, isInt32(0)},
    };
    for (const Special& c : cases) {
        SCOPED_TRACE(c.name);
        Problem p;
        p.types = c.types;
        p.rows = 5;
        p.cols = 1;
        p.batches = 1;
        p.withB = c.b.has_value();
        p.alpha = c.alpha;
        p.beta = c.beta;
        Request r(p);
        r.a.upload(std::vector<uint32_t>(r.a.count(), c.a));
        if (c.b)
            r.b.upload(std::vector<uint32_t>(r.b.count(), *c.b));
        ASSERT_EQ(r.run(handle, stream), ZQBLAS_STATUS_SUCCESS);
        sync();
        const auto got = r.c.download();
        for (uint32_t i = 0; i < p.rows; ++i)
            EXPECT_TRUE(c.holds(got[kGuard + i])) << "row " << i << ": 0x" << std::hex << got[kGuard + i];
    }
}

// Device-resident alpha and beta are copied to the host on the call's stream
// before the launcher reads them.
TEST_F(MatrixTransformTest, DevicePointerModeReadsTheScalarsThroughACopy)
{
    for (const TypePair& types : {kTypePairs[0], kTypePairs[1]}) {
        SCOPED_TRACE(types.name);
        Problem p;
        p.types = types;
        Request r(p);
        r.desc.pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
        DeviceBuffer scalars(R_32F, 2);
        scalars.upload({r.alpha, r.beta});
        const auto* dev = static_cast<const uint32_t*>(scalars.ptr());
        ASSERT_EQ(zqblaslt_matrix_transform(handle, &r.desc, dev, r.a.ptr(), &r.layoutA, dev + 1, r.b.ptr(),
                                            &r.layoutB, r.cPtr(), &r.layoutC, stream),
                  ZQBLAS_STATUS_SUCCESS);
        sync();
        EXPECT_EQ(r.c.download(), r.expected());
    }
}

TEST_F(MatrixTransformTest, AFailedScalarCopyLaunchesNothing)
{
    Request r(float_problem());
    r.desc.pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
    DeviceBuffer scalars(R_32F, 2);
    scalars.upload({r.alpha, r.beta});
    const auto* dev = static_cast<const uint32_t*>(scalars.ptr());
    for (int nth : {1, 2}) {  // alpha's copy, beta's copy
        zqtest::LaunchTrace trace;
        zqtest::injectFault("zqMemcpyAsync", zqErrorMemoryAllocation, nth);
        EXPECT_EQ(zqblaslt_matrix_transform(handle, &r.desc, dev, r.a.ptr(), &r.layoutA, dev + 1, r.b.ptr(),
                                            &r.layoutB, r.cPtr(), &r.layoutC, stream),
                  ZQBLAS_STATUS_MAPPING_ERROR);  // the runtime's failure, mapped as everywhere
        zqtest::clearFaults();
        sync();
        EXPECT_TRUE(trace.records().empty());
        EXPECT_EQ(r.c.download(), r.cBefore);
    }
}

// Requests whose descriptor or layouts disagree, or whose offsets the kernel's
// 32-bit arithmetic would wrap, are refused before anything is written.
// op(A) and op(B) take C's shape, and A's batch count and batch offset serve
// all three matrices: the sizes of A and B and the batch fields of B and C
// are not read, and A's and B's leading dimensions are taken as given.
TEST_F(MatrixTransformTest, CsShapeAndAsBatchServeAllThree)
{
    // Three 4 x 4 column-order members of 16 elements, two apiece; C sits
    // between guard bands of its buffer.
    constexpr int kMember = 16, kBatch = 2, kCount = kMember * kBatch;
    struct Layouts {
        _zqblaslt_impl_matrix_layout a, b, c;
        bool transA = false;
    };
    struct Case {
        const char* name;
        std::function<void(Layouts&)> change;
    };
    const Case cases[] = {
        {"as laid out", [](Layouts&) {}},
        {"B's batch offset 0", [](Layouts& l) { l.b.strided_batch_offset = 0; }},
        {"A 2 x 2 beside C 4 x 4", [](Layouts& l) { l.a.rows = l.a.cols = 2; }},
        {"B and C with batch 1", [](Layouts& l) { l.b.batch_count = l.c.batch_count = 1; }},
        {"C's batch offset and count otherwise", [](Layouts& l) { l.c.strided_batch_offset = 3, l.c.batch_count = 9; }},
        {"B 9 x 1 with batch -1", [](Layouts& l) { l.b.rows = 9, l.b.cols = 1, l.b.batch_count = -1; }},
        {"A's leading dimension 1, under its rows", [](Layouts& l) { l.a.ld = 1; }},
        {"B's leading dimension 0, A transposed", [](Layouts& l) { l.b.ld = 0, l.transA = true; }},
        {"A's batch offset 0: every member the same", [](Layouts& l) { l.a.strided_batch_offset = 0; }},
    };
    const auto column = [](uint64_t rows, uint64_t cols) {
        _zqblaslt_impl_matrix_layout l;
        l.type = R_32F, l.order = ZQBLASLT_ORDER_COL, l.rows = rows, l.cols = cols, l.ld = 4;
        l.batch_count = kBatch, l.strided_batch_offset = kMember;
        return l;
    };
    std::vector<float> A(kCount), B(kCount), C(kCount + 2 * kGuard, -7.0f);
    for (int k = 0; k < kCount; ++k)
        A[k] = float(k + 1), B[k] = float(100 + 3 * k);
    const float alpha = 2.0f, beta = -1.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layouts l{column(4, 4), column(4, 4), column(4, 4)};
        c.change(l);
        _zqblaslt_matrix_transform_desc desc;
        desc.scale_type = R_32F;
        desc.transa = l.transA ? ZQBLAS_OP_T : ZQBLAS_OP_N;
        // The reading in double: C's rows and cols, A's batch count and offset.
        std::vector<float> want = C;
        const int64_t stride = l.a.strided_batch_offset;
        for (int z = 0; z < l.a.batch_count; ++z)
            for (uint64_t j = 0; j < l.c.cols; ++j)
                for (uint64_t i = 0; i < l.c.rows; ++i) {
                    const uint64_t at = l.transA ? j + i * l.a.ld : i + j * l.a.ld;
                    const double v = double(alpha) * A[z * stride + at] + double(beta) * B[z * stride + i + j * l.b.ld];
                    want[kGuard + z * stride + i + j * l.c.ld] = float(v);
                }
        DeviceBuffer a(R_32F, kCount), b(R_32F, kCount), cBuf(R_32F, C.size());
        const auto bits = [](const std::vector<float>& v) {
            std::vector<uint32_t> out(v.size());
            std::transform(v.begin(), v.end(), out.begin(), [](float x) { return std::bit_cast<uint32_t>(x); });
            return out;
        };
        a.upload(bits(A));
        b.upload(bits(B));
        cBuf.upload(bits(C));
        void* cPtr = static_cast<float*>(cBuf.ptr()) + kGuard;
        ASSERT_EQ(zqblaslt_matrix_transform(handle, &desc, &alpha, a.ptr(), &l.a, &beta, b.ptr(), &l.b, cPtr, &l.c,
                                            stream),
                  ZQBLAS_STATUS_SUCCESS);
        sync();
        EXPECT_EQ(cBuf.download(), bits(want));
    }
}

// What could write outside C, write one element of C from two values, or
// read at another width is refused, with nothing written.
TEST_F(MatrixTransformTest, RequestsThatWouldWriteAmissAreInvalid)
{
    constexpr int64_t k2to32 = int64_t(1) << 32;
    struct Case {
        const char* name;
        std::function<void(Request&)> change;
    };
    // A, B and C are 70 x 65 in column order, leading dimension 73, two apiece.
    const Case cases[] = {
        {"pointer mode 2", [](Request& r) { r.desc.pointer_mode = 2; }},
        {"B of another type", [](Request& r) { r.layoutB.type = R_16F; }},
        {"C of another type", [](Request& r) { r.layoutC.type = R_32I; }},
        {"negative batch count of A", [](Request& r) { r.layoutA.batch_count = -1; }},
        {"ld of C below its rows", [](Request& r) { r.layoutC.ld = 69; }},
        {"ld of row-order C below its cols", [](Request& r) { r.layoutC.order = ZQBLASLT_ORDER_ROW, r.layoutC.ld = 64; }},
        {"negative ld of A", [](Request& r) { r.layoutA.ld = -1; }},
        {"negative ld of B", [](Request& r) { r.layoutB.ld = -70; }},
        {"negative batch offset of A", [](Request& r) { r.layoutA.strided_batch_offset = -1; }},
        // The members of C would share elements, written from different ones of A and B.
        {"members of C overlap under A's offset", [](Request& r) { r.layoutA.strided_batch_offset = 73 * 64; }},
        // 2 x 2 with ld 4 at offset 2: the members' elements interleave
        // (0, 1, 4, 5 and 2, 3, 6, 7) within extents that overlap.
        {"members of C interleave under A's offset",
         [](Request& r) {
             r.layoutC.rows = 2, r.layoutC.cols = 2, r.layoutC.ld = 4;
             r.layoutA.strided_batch_offset = 2;
         }},
        {"rows beyond 32 bits", [](Request& r) { r.layoutC.rows += k2to32; }},
        {"cols beyond 32 bits", [](Request& r) { r.layoutC.cols += k2to32; }},
        {"ld of C beyond 32 bits", [](Request& r) { r.layoutC.ld += k2to32; }},
        {"ld of A beyond 32 bits", [](Request& r) { r.layoutA.ld += k2to32; }},
        {"batch offset of A beyond 32 bits", [](Request& r) { r.layoutA.strided_batch_offset += k2to32; }},
        // 64 columns of 2^26 elements: the last element sits at 2^32 + 69.
        {"last offset of C at 2^32", [](Request& r) { r.layoutC.ld = int64_t(1) << 26; }},
        {"last offset of B at 2^32", [](Request& r) { r.layoutB.ld = int64_t(1) << 26; }},
        {"last offset of A at 2^32", [](Request& r) { r.layoutA.ld = int64_t(1) << 26; }},
        {"last member at 2^32", [](Request& r) { r.layoutA.strided_batch_offset = k2to32 - 70; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request r(float_problem());
        c.change(r);
        zqtest::LogCapture log;
        expect_refused(r, ZQBLAS_STATUS_INVALID_VALUE);
        const auto records = log.records("ZQBLASLT");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, 4);
    }
}

// A equal to C: with C's own layout every element is computed from its own
// place and the call runs; under another layout, or with every member of C at
// one place, it is refused.
TEST_F(MatrixTransformTest, InPlaceNeedsAReadAsCIsLaidOut)
{
    Problem p = float_problem();
    p.rowC = true;
    struct Case {
        const char* name;
        std::function<void(Request&, _zqblaslt_impl_matrix_layout&)> change;
        bool runs;
    };
    const Case cases[] = {
        {"C's layout", [](Request&, auto&) {}, true},
        {"another leading dimension", [](Request&, auto& l) { l.ld += 1; }, false},
        // 70 x 65 in column order with ld 70: inside C's buffer, but not C.
        {"another order", [](Request&, auto& l) { l.order = ZQBLASLT_ORDER_COL, l.ld = 70; }, false},
        {"transposed", [](Request& r, auto&) { r.desc.transa = ZQBLAS_OP_T; }, false},
        {"every member at one place", [](Request&, auto& l) { l.strided_batch_offset = 0; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request r(p);
        r.c.upload(sample_bits(R_32F, r.c.count(), 13));
        const std::vector<uint32_t> before = r.c.download();
        _zqblaslt_impl_matrix_layout layoutA = r.layoutC;
        c.change(r, layoutA);
        zqtest::LaunchTrace trace;
        const zqblasStatus_t status = zqblaslt_matrix_transform(handle, &r.desc, &r.alpha, r.cPtr(), &layoutA,
                                                                &r.beta, r.b.ptr(), &r.layoutB, r.cPtr(),
                                                                &r.layoutC, stream);
        sync();
        if (!c.runs) {
            EXPECT_EQ(status, ZQBLAS_STATUS_INVALID_VALUE);
            EXPECT_TRUE(trace.records().empty());
            EXPECT_EQ(r.c.download(), before);
            continue;
        }
        ASSERT_EQ(status, ZQBLAS_STATUS_SUCCESS);
        std::vector<uint32_t> want = before;
        const double al = std::bit_cast<float>(r.alpha), be = std::bit_cast<float>(r.beta);
        for (int z = 0; z < p.batches; ++z)
            for (uint32_t i = 0; i < p.rows; ++i)
                for (uint32_t j = 0; j < p.cols; ++j) {
                    const uint64_t at = kGuard + z * p.stride() + Problem::at(true, false, p.ldC(), i, j);
                    const double vb =
                        scalar_of(R_32F, r.bBits[z * p.stride() + Problem::at(false, false, p.ldB(), i, j)]);
                    want[at] = element_bits(R_32F, combine(R_32F, al, value_of(R_32F, before[at]), be, vb));
                }
        EXPECT_EQ(r.c.download(), want);
    }
}

// A launch the runtime refuses is the call's failure, with nothing written;
// so is a failure of earlier work on the stream that the launch answers,
// which no later synchronisation reports any more.
TEST_F(MatrixTransformTest, ARefusedLaunchIsTheCallsFailure)
{
    struct Case {
        const char* function;
        zqError_t code;
        zqblasStatus_t status;
        bool earlierWork;  // the fault fails the run of an earlier transform on the stream
    };
    const Case cases[] = {
        {"__zqPushCallConfiguration", zqErrorInvalidConfiguration, ZQBLAS_STATUS_INTERNAL_ERROR, false},
        {"zqLaunchKernel", zqErrorLaunchOutOfResources, ZQBLAS_STATUS_MAPPING_ERROR, false},
        {"zqLaunchKernel", zqErrorInvalidResourceHandle, ZQBLAS_STATUS_INVALID_VALUE, false},
        {"zqKernelRun", zqErrorLaunchFailure, ZQBLAS_STATUS_INTERNAL_ERROR, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function + std::string(c.earlierWork ? " of earlier work" : ""));
        Request r(float_problem());
        zqtest::injectFault(c.function, c.code);
        if (c.earlierWork) {
            Request earlier(float_problem());
            ASSERT_EQ(earlier.run(handle, stream), ZQBLAS_STATUS_SUCCESS);
            while (zqStreamQuery(stream) == zqErrorNotReady)  // done, its failure not yet answered
                std::this_thread::yield();
        }
        zqtest::LogCapture log;
        zqtest::LaunchTrace trace;
        EXPECT_EQ(r.run(handle, stream), c.status);
        zqtest::clearFaults();
        EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess);
        EXPECT_TRUE(trace.records().empty());
        EXPECT_EQ(r.c.download(), r.cBefore);
        EXPECT_FALSE(log.records("ZQBLASLT").empty());
    }
}

}  // namespace
