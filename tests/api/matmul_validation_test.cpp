// Checks of a matmul request before any path: statuses, messages, and that a
// refused request reaches no path and leaves the handle and D as they were.
#include <gtest/gtest.h>

#include "api/matmul_validation.h"
#include "matmul_test_support.h"

namespace {

using namespace matmul_test;
using zqblaslt::kArgumentsValid;

// Exercises the checks that precede a multiplication at two depths. Tests on this fixture send a
// whole request through the exported zqblasLtMatmul; the later ones call the argument validators
// directly and read what they extract. A refusal is recognised by its status and usually by the
// exact log text, so a LogCapture has to be alive before the call is made. For entry tests the
// helper below adds the side effects, which makes it necessary to construct the ServiceRecorder
// before the call as well and to leave D and the handle as SetUp made them.
struct MatmulEntryTest : MatmulFixture {
    // A refused request: no path reached, D untouched, stream and workspace unchanged.
    void expectNothingDone(const ServiceRecorder& rec)
    {
        EXPECT_TRUE(rec.calls.empty());
        // Compares all 4096 bytes with the 0x5A fill, so a test must not write to D itself before
        // using this helper.
        EXPECT_TRUE(D.untouched());
        EXPECT_EQ(handle->stream, nullptr);
        EXPECT_EQ(handle->device_memory[0], nullptr);
    }
};

TEST_F(MatmulEntryTest, PointerChecksRefuseInOrder)
{
    // Rebuilds the expected text with ptrText, because logged() compares whole strings: each
    // address and the trailing newline have to match. The first parameter is the descriptor and dd
    // is D's layout.
    const auto layoutMessage = [](const void* d, const void* a, const void* b, const void* c, const void* dd) {
        return "invalid matmul_descr or matrix_layout pointer, matmul_descr(" + ptrText(d) + "), matA(" +
               ptrText(a) + "), matB(" + ptrText(b) + "), matC(" + ptrText(c) + "), matD(" + ptrText(dd) + ")\n";
    };
    // The public handle types are opaque, so the fixture's own records are cast to them. The cases
    // need these casts because run() always passes its own handle, descriptor and layouts and
    // cannot make one of them null.
    const auto descH = reinterpret_cast<zqblasLtMatmulDesc_t>(&desc);
    const auto lA = reinterpret_cast<zqblasLtMatrixLayout_t>(&Al);
    const auto lB = reinterpret_cast<zqblasLtMatrixLayout_t>(&Bl);
    const auto lC = reinterpret_cast<zqblasLtMatrixLayout_t>(&Cl);
    const auto lD = reinterpret_cast<zqblasLtMatrixLayout_t>(&Dl);
    struct Case {
        const char* name;
        std::function<zqblasStatus_t()> call;
        zqblasStatus_t status;
        std::string message;
    };
    // Each case spoils a single argument and keeps the others usable, so the status and message
    // can be traced to that argument. Calls are in place, which is why the C and D fields of the
    // scalar message both show D.ptr. A null workspace is refused here because it comes with a
    // size of 16; run() passes null with size 0 by default.
    const std::vector<Case> cases = {
        {"null handle",
         [&] { return zqblasLtMatmul(nullptr, descH, &alpha, A.ptr, lA, B.ptr, lB, &beta, D.ptr, lC, D.ptr, lD,
                                     nullptr, nullptr, 0, nullptr); },
         ZQBLAS_STATUS_NOT_INITIALIZED, "invalid handle pointer\n"},
        {"null descriptor",
         [&] { return zqblasLtMatmul(handle, nullptr, &alpha, A.ptr, lA, B.ptr, lB, &beta, D.ptr, lC, D.ptr, lD,
                                     nullptr, nullptr, 0, nullptr); },
         ZQBLAS_STATUS_INVALID_VALUE, layoutMessage(nullptr, &Al, &Bl, &Cl, &Dl)},
        {"null C layout",
         [&] { return zqblasLtMatmul(handle, descH, &alpha, A.ptr, lA, B.ptr, lB, &beta, D.ptr, nullptr, D.ptr, lD,
                                     nullptr, nullptr, 0, nullptr); },
         ZQBLAS_STATUS_INVALID_VALUE, layoutMessage(&desc, &Al, &Bl, nullptr, &Dl)},
        {"null beta",
         [&] { return zqblasLtMatmul(handle, descH, &alpha, A.ptr, lA, B.ptr, lB, nullptr, D.ptr, lC, D.ptr, lD,
                                     nullptr, nullptr, 0, nullptr); },
         ZQBLAS_STATUS_INVALID_VALUE,
         "invalid scalar or matrix input pointer, alpha(" + ptrText(&alpha) + "), beta(" + ptrText(nullptr) +
             "), A(" + ptrText(A.ptr) + "), B(" + ptrText(B.ptr) + "), C(" + ptrText(D.ptr) + "), D(" +
             ptrText(D.ptr) + ")\n"},
        {"null B",
         [&] { return zqblasLtMatmul(handle, descH, &alpha, A.ptr, lA, nullptr, lB, &beta, D.ptr, lC, D.ptr, lD,
                                     nullptr, nullptr, 0, nullptr); },
         ZQBLAS_STATUS_INVALID_VALUE,
         "invalid scalar or matrix input pointer, alpha(" + ptrText(&alpha) + "), beta(" + ptrText(&beta) +
             "), A(" + ptrText(A.ptr) + "), B(" + ptrText(nullptr) + "), C(" + ptrText(D.ptr) + "), D(" +
             ptrText(D.ptr) + ")\n"},
        {"null workspace with a size",
         [&] { return run(D.ptr, D.ptr, nullptr, 16); }, ZQBLAS_STATUS_INVALID_VALUE, "invalid workspace pointer\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder and the capture are created anew for each case and before the call, so
        // neither a path nor a log line of an earlier case can count for this one.
        ServiceRecorder rec;
        zqtest::LogCapture capture;
        EXPECT_EQ(c.call(), c.status);
        EXPECT_TRUE(logged(capture, 4, c.message));
        expectNothingDone(rec);
    }
}

TEST_F(MatmulEntryTest, EpilogueAndTypeChecks)
{
    struct Case {
        uint32_t epilogue;
        tovaDataType_t Dtype;
        zqblasStatus_t status;
        const char* error;  // level 4, or null
    };
    // The first two rows keep C and D both R_32F, so only the epilogue value can be at fault. The
    // third has a known epilogue and differing types; its message prints the enum values, 0 for
    // R_32F and 2 for R_16F.
    const Case cases[] = {
        {3, R_32F, ZQBLAS_STATUS_INVALID_VALUE, "invalid epilogue\n"},
        {0x40001, R_32F, ZQBLAS_STATUS_INVALID_VALUE, "invalid epilogue\n"},
        {ZQBLASLT_EPILOGUE_DEFAULT,
         R_16F, ZQBLAS_STATUS_INVALID_VALUE, "invalid matrix datatype, matC->type(0), matD->type(2)\n"},
        // Valid up to the path, which has no instance for float inputs into bfloat16: 15.
        {ZQBLASLT_EPILOGUE_DEFAULT, R_16BF, ZQBLAS_STATUS_NOT_SUPPORTED, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.epilogue);
        // The descriptor and layouts outlive an iteration, so each pass sets all three fields that
        // the table varies.
        desc.epilogue = zqblasLtEpilogue_t(c.epilogue);
        Dl.type = c.Dtype;
        // C follows D's type only in the row without an error. In the R_16F row C stays R_32F,
        // which creates the mismatch that row is about.
        Cl.type = c.error == nullptr ? c.Dtype : R_32F;
        zqtest::LogCapture capture;
        EXPECT_EQ(run(C.ptr, D.ptr), c.status);
        // Expected in each row, also for the refused values 3 and 0x40001: the value is logged
        // whether or not it is then accepted.
        EXPECT_TRUE(logged(capture, 2, "epilogue: " + std::to_string(c.epilogue) + "\n"));
        // The in-place line follows the epilogue check.
        EXPECT_EQ(logged(capture, 2, "C != D, this is out-of-place gemm\n"),
                  isValidEpilogue(zqblasLtEpilogue_t(c.epilogue)));
        // The row without an error text is recognised by the line that lists the operands. Its
        // start shows A as 8 x 4 with ld 8, that is kM x kK, so the request got past the type
        // checks.
        if (c.error != nullptr)
            EXPECT_TRUE(logged(capture, 4, c.error));
        else
            EXPECT_TRUE(zqtest::logged_prefix(capture, "matA([type=R_32F rows=8 cols=4 ld=8]), matB("));
    }
}

// Read as column-major, a row-major operand would give a wrong result with
// status 0: the product refuses every order but column-major before any work.
TEST_F(MatmulEntryTest, LayoutsOfAnotherOrderAreNotSupported)
{
    struct Case {
        _zqblaslt_impl_matrix_layout* layout;
        int order;
        const char* message;
    };
    // The digits in each message are the order values of the four layouts: 0 for column-major, 1
    // for row-major. The 7 is neither, so the last row fails if the check merely looks for
    // row-major instead of requiring column-major.
    const Case cases[] = {
        {&Al, ZQBLASLT_ORDER_ROW, "matA(1), matB(0), matC(0), matD(0)"},
        {&Bl, ZQBLASLT_ORDER_ROW, "matA(0), matB(1), matC(0), matD(0)"},
        {&Cl, ZQBLASLT_ORDER_ROW, "matA(0), matB(0), matC(1), matD(0)"},
        {&Dl, 7, "matA(0), matB(0), matC(0), matD(7)"},
    };
    desc.pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;  // not even the scalars are copied
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        c.layout->order = zqblasLtOrder_t(c.order);
        ServiceRecorder rec;
        zqtest::LaunchTrace trace;
        zqtest::LogCapture capture;
        // C's buffer is offered as a workspace as well, so the check of device_memory[0] has
        // something to catch if the entry stored the workspace before refusing.
        EXPECT_EQ(run(C.ptr, D.ptr, C.ptr, C.bytes), ZQBLAS_STATUS_NOT_SUPPORTED);
        EXPECT_TRUE(logged(capture, 4,
                           std::string("unsupported matrix layout order, ") + c.message +
                               ": only column-major layouts are supported\n"));
        // Recorded paths alone would not show work done on the way to them, so the launch trace
        // has to be empty too.
        EXPECT_TRUE(trace.records().empty());
        expectNothingDone(rec);
        // Restores the layout so that the next case has a single odd order. Without this the
        // second message would read matA(1), matB(1) and not match.
        c.layout->order = ZQBLASLT_ORDER_COL;
    }
}

TEST_F(MatmulEntryTest, InPlaceIsLogged)
{
    zqtest::LogCapture capture;
    // The overload without arguments passes D as both C and D. The status is ignored because only
    // the log line matters here.
    run();
    EXPECT_TRUE(logged(capture, 2, "C == D, this is inplace gemm\n"));
}

// Proves set equality over the scanned range in two steps: the number of accepted values equals
// the length of the list, and each listed value is accepted. An extra accepted value breaks the
// count, a missing one breaks the second loop. This relies on the list holding no duplicates, and
// a new epilogue has to be added to it.
TEST(MatmulEpilogues, ExactlyTheKnownValuesAreValid)
{
    const std::vector<uint32_t> valid{ZQBLASLT_EPILOGUE_DEFAULT,
                                      ZQBLASLT_EPILOGUE_RELU,
                                      ZQBLASLT_EPILOGUE_BIAS,
                                      ZQBLASLT_EPILOGUE_RELU_BIAS,
                                      ZQBLASLT_EPILOGUE_GELU,
                                      ZQBLASLT_EPILOGUE_GELU_BIAS,
                                      ZQBLASLT_EPILOGUE_RELU_AUX,
                                      ZQBLASLT_EPILOGUE_RELU_AUX_BIAS,
                                      ZQBLASLT_EPILOGUE_DRELU,
                                      ZQBLASLT_EPILOGUE_DRELU_BGRAD,
                                      ZQBLASLT_EPILOGUE_GELU_AUX,
                                      ZQBLASLT_EPILOGUE_GELU_AUX_BIAS,
                                      ZQBLASLT_EPILOGUE_DGELU,
                                      ZQBLASLT_EPILOGUE_DGELU_BGRAD,
                                      ZQBLASLT_EPILOGUE_BGRADA,
                                      ZQBLASLT_EPILOGUE_BGRADB,
                                      ZQBLASLT_EPILOGUE_HARDSWISH,
                                      ZQBLASLT_EPILOGUE_INT8_QUANT,
                                      ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS,
                                      ZQBLASLT_EPILOGUE_RELU_FLEXIBLE_BIAS,
                                      ZQBLASLT_EPILOGUE_GELU_FLEXIBLE_BIAS,
                                      ZQBLASLT_EPILOGUE_HARDSWISH_FLEXIBLE_BIAS,
                                      ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS,
                                      ZQBLASLT_EPILOGUE_INT8_QUANT_RELU_FLEXIBLE_BIAS,
                                      ZQBLASLT_EPILOGUE_INT8_QUANT_GELU_FLEXIBLE_BIAS,
                                      ZQBLASLT_EPILOGUE_INT8_QUANT_HARDSWISH_FLEXIBLE_BIAS};
    int accepted = 0;
    // The scan includes 0x80000 itself. A valid value above that bound would not be counted, so
    // the bound has to grow with the largest epilogue.
    for (uint32_t e = 0; e <= 0x80000; ++e)
        accepted += isValidEpilogue(zqblasLtEpilogue_t(e));
    EXPECT_EQ(accepted, static_cast<int>(valid.size()));
    for (uint32_t e : valid)
        EXPECT_TRUE(isValidEpilogue(zqblasLtEpilogue_t(e))) << e;
}

// Calls the validator without the entry point, so tests can reach states that the entry's own
// pointer checks would stop. The int result has three kinds of outcome: kArgumentsValid means go
// on with args filled, ZQBLAS_STATUS_SUCCESS means there is nothing to compute, and an error
// status means refused.
struct ValidArgsTest : MatmulFixture {
    // Runs an in-place request, with D as C. A null b selects the fixture's beta, so a null beta
    // cannot be tested through this helper; such tests call the validator themselves.
    int check(const void* b = nullptr)
    {
        return zqblaslt_matmul_valid_args(desc, A.ptr, B.ptr, D.ptr, D.ptr, Al, Bl, Cl, Dl, &alpha,
                                          b != nullptr ? b : &beta, args);
    }
    MatmulArgs args;
};

TEST_F(ValidArgsTest, ExtractsSizesTypesAndBatchSettings)
{
    // With A transposed, its stored shape is k x m. Stored as 5 x 8 it acts as an 8 x 5 operand,
    // so k becomes 5 and B needs 5 rows to agree.
    desc.transa = ZQBLAS_OP_T;
    Al.rows = 5, Al.cols = 8, Al.ld = 5, Al.strided_batch_offset = 40;
    // The leading dimensions are all different and each is at least its matrix's row count, so a
    // mix-up between operands shows in the results. D's stride of 99 exceeds the 13 * 6 = 78
    // elements that one matrix spans.
    Bl.rows = 5, Bl.ld = 11, Cl.ld = 12, Dl.ld = 13, Dl.strided_batch_offset = 99;
    desc.compute_type = ZQBLAS_COMPUTE_32F_FAST_TF32;
    // Out of place: C and D may differ in layout.
    ASSERT_EQ(zqblaslt_matmul_valid_args(desc, A.ptr, B.ptr, C.ptr, D.ptr, Al, Bl, Cl, Dl, &alpha, &beta, args),
              kArgumentsValid);
    EXPECT_EQ(args.m, kM);
    EXPECT_EQ(args.n, kN);
    EXPECT_EQ(args.k, 5);  // A's rows when A is transposed
    EXPECT_EQ(args.lda, 5);
    EXPECT_EQ(args.ldb, 11);
    EXPECT_EQ(args.ldc, 12);
    EXPECT_EQ(args.ldd, 13);
    EXPECT_EQ(args.strideA, 40);
    EXPECT_EQ(args.strideD, 99);
    // No batch was set, so this is the count that the layout initialisation leaves behind.
    EXPECT_EQ(args.batch_count, 1);
    EXPECT_EQ(args.compute, ZQBLAS_COMPUTE_32F_FAST_TF32);
}

TEST_F(ValidArgsTest, BatchAndStrideRules)
{
    const std::string strideMsg = "matrix and stride size must not be negative.\n";
    const std::string batchMsg = "number of batches of matrics A,B,C,D must be the same and not negative.\n";
    struct Case {
        const char* name;
        std::function<void(ValidArgsTest&)> setup;
        int result;
        std::string message;
    };
    // The stride of -1 is refused even though the batch holds one matrix. With all counts at -1
    // they agree with each other, so only the sign can cause the refusal. A count of 0 or an m of
    // 0 is no error but an early success; m comes from D, and the 8 rows still set in A and C do
    // not prevent it.
    const std::vector<Case> cases = {
        {"negative stride of C", [](ValidArgsTest& t) { t.Cl.strided_batch_offset = -1; },
         ZQBLAS_STATUS_INVALID_VALUE, strideMsg},
        {"batch counts 2,2,2,1",
         [](ValidArgsTest& t) {
             t.setBatch(2);
             t.Dl.batch_count = 1;
         },
         ZQBLAS_STATUS_INVALID_VALUE, batchMsg},
        {"negative batch counts", [](ValidArgsTest& t) { t.setBatch(-1); }, ZQBLAS_STATUS_INVALID_VALUE, batchMsg},
        {"batch counts 0", [](ValidArgsTest& t) { t.setBatch(0); }, ZQBLAS_STATUS_SUCCESS, ""},
        {"m of 0", [](ValidArgsTest& t) { t.Dl.rows = 0; }, ZQBLAS_STATUS_SUCCESS, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Initialises all four layouts again, since the cases edit the shared fixture and would
        // otherwise build on each other.
        setShape(R_32F, kM, kN, kK);
        c.setup(*this);
        zqtest::LogCapture capture;
        EXPECT_EQ(check(), c.result);
        // An empty message means that the log is not examined, not that it has to be empty.
        if (!c.message.empty()) {
            EXPECT_TRUE(logged(capture, 4, c.message));
        }
    }
}

TEST_F(ValidArgsTest, NullOperandsBehindTheEntryChecks)
{
    // m of 0 returns before beta is looked at.
    Dl.rows = 0;
    EXPECT_EQ(zqblaslt_matmul_valid_args(desc, A.ptr, B.ptr, D.ptr, D.ptr, Al, Bl, Cl, Dl, &alpha, nullptr, args),
              ZQBLAS_STATUS_SUCCESS);
    // With m back at 8 the same null beta is refused, which shows that the success above came from
    // the empty product.
    Dl.rows = kM;
    EXPECT_EQ(zqblaslt_matmul_valid_args(desc, A.ptr, B.ptr, D.ptr, D.ptr, Al, Bl, Cl, Dl, &alpha, nullptr, args),
              ZQBLAS_STATUS_INVALID_VALUE);
    // k of 0 needs only C and D; otherwise A, B and alpha too; n of 0 needs none.
    Al.cols = Bl.rows = 0;
    // With k of 0 the product term vanishes and D is just beta * C, so A, B and alpha may be null
    // while beta is still supplied.
    EXPECT_EQ(zqblaslt_matmul_valid_args(desc, nullptr, nullptr, D.ptr, D.ptr, Al, Bl, Cl, Dl, nullptr, &beta, args),
              kArgumentsValid);
    // k is still 0 here, yet a null D is refused because D is written all the same.
    EXPECT_EQ(zqblaslt_matmul_valid_args(desc, A.ptr, B.ptr, D.ptr, nullptr, Al, Bl, Cl, Dl, &alpha, &beta, args),
              ZQBLAS_STATUS_INVALID_VALUE);
    // Back to k of 4, where a null alpha alone is enough for a refusal.
    Al.cols = Bl.rows = kK;
    EXPECT_EQ(zqblaslt_matmul_valid_args(desc, A.ptr, B.ptr, D.ptr, D.ptr, Al, Bl, Cl, Dl, nullptr, &beta, args),
              ZQBLAS_STATUS_INVALID_VALUE);
    // An n of 0 accepts null for all four matrices but returns kArgumentsValid, unlike an m of 0,
    // which ends with ZQBLAS_STATUS_SUCCESS.
    Dl.cols = Cl.cols = Bl.cols = 0;
    EXPECT_EQ(zqblaslt_matmul_valid_args(desc, nullptr, nullptr, nullptr, nullptr, Al, Bl, Cl, Dl, nullptr, &beta,
                                         args),
              kArgumentsValid);
}

TEST_F(ValidArgsTest, SizesAndLeadingDimensionsMustFitIn32Bits)
{
    const std::string message = "matrix sizes and leading dimensions must fit in 32 bits.\n";
    constexpr int64_t kMax = INT32_MAX;
    struct Case {
        const char* name;
        std::function<void(ValidArgsTest&)> setup;
        int result;
    };
    // The limits are tested one step outside: kMax + 1 is 2147483648, and -kMax - 2 is
    // -2147483649, one below INT_MIN. The row count ~0 would turn into -1 if read as a signed
    // 64-bit value, so it must be caught as too large, not taken for a small number. In the
    // accepted row with the largest k, B's ld is raised along with its rows because it may not be
    // smaller than them.
    const std::vector<Case> cases = {
        // 2^32 + 8 rows would otherwise run as an 8-row product.
        {"m above 32 bits", [](ValidArgsTest& t) { t.Dl.rows = (uint64_t{1} << 32) + 8; },
         ZQBLAS_STATUS_INVALID_VALUE},
        {"n above INT_MAX", [](ValidArgsTest& t) { t.Dl.cols = kMax + 1; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"k above INT_MAX", [](ValidArgsTest& t) { t.Al.cols = kMax + 1; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"rows beyond int64", [](ValidArgsTest& t) { t.Dl.rows = ~uint64_t{0}; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"lda above INT_MAX", [](ValidArgsTest& t) { t.Al.ld = kMax + 1; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"ldb below INT_MIN", [](ValidArgsTest& t) { t.Bl.ld = -kMax - 2; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"ldc above INT_MAX", [](ValidArgsTest& t) { t.Cl.ld = kMax + 1; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"ldd above INT_MAX", [](ValidArgsTest& t) { t.Dl.ld = kMax + 1; }, ZQBLAS_STATUS_INVALID_VALUE},
        // Every operand's shape agrees with the others, and each spans fewer than 2^63 bytes.
        {"largest 32-bit k and ldd",
         [](ValidArgsTest& t) { t.Al.cols = t.Bl.rows = kMax, t.Bl.ld = kMax, t.Cl.ld = t.Dl.ld = kMax; },
         kArgumentsValid},
        {"largest 32-bit n", [](ValidArgsTest& t) { t.Dl.cols = t.Cl.cols = t.Bl.cols = kMax; }, kArgumentsValid},
        // Nothing to do needs no 32-bit sizes.
        {"m of 0 with a huge n", [](ValidArgsTest& t) { t.Dl.rows = 0, t.Dl.cols = kMax + 1; },
         ZQBLAS_STATUS_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setShape(R_32F, kM, kN, kK);
        c.setup(*this);
        zqtest::LogCapture capture;
        EXPECT_EQ(check(), c.result);
        // Checks both directions: the message appears for each refused row and is absent from the
        // others. Several refused rows change one operand only, so its shape also disagrees with
        // the rest; the text ties the refusal to the size and not to that disagreement.
        EXPECT_EQ(logged(capture, 4, message), c.result == ZQBLAS_STATUS_INVALID_VALUE);
    }
}

// The typed instance reads alpha and beta as complex pairs exactly when C is
// complex: a scale type of the other kind would have them read at another
// width (past a real caller's 4 or 8 bytes), so the request is refused.
TEST_F(ValidArgsTest, ScaleTypeIsComplexExactlyForAComplexProduct)
{
    struct Case {
        tovaDataType_t type;
        zqblasComputeType_t compute;
        tovaDataType_t scale;
        int result;
    };
    // The first five rows pair a complex product with a real scale type or the reverse, the last
    // four match. The FAST_TF32 and PEDANTIC rows show that such variants of a compute type follow
    // the same rule.
    const Case cases[] = {
        {C_32F, ZQBLAS_COMPUTE_32F, R_32F, ZQBLAS_STATUS_INVALID_VALUE},
        {C_32F, ZQBLAS_COMPUTE_32F_FAST_TF32, R_32F, ZQBLAS_STATUS_INVALID_VALUE},
        {C_64F, ZQBLAS_COMPUTE_64F, R_64F, ZQBLAS_STATUS_INVALID_VALUE},
        {R_32F, ZQBLAS_COMPUTE_32F, C_32F, ZQBLAS_STATUS_INVALID_VALUE},
        {R_64F, ZQBLAS_COMPUTE_64F, C_64F, ZQBLAS_STATUS_INVALID_VALUE},
        {C_32F, ZQBLAS_COMPUTE_32F, C_32F, kArgumentsValid},
        {C_64F, ZQBLAS_COMPUTE_64F_PEDANTIC, C_64F, kArgumentsValid},
        {R_32F, ZQBLAS_COMPUTE_32F, R_32F, kArgumentsValid},
        {R_16F, ZQBLAS_COMPUTE_16F, R_16F, kArgumentsValid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " compute " << c.compute << " scale " << c.scale);
        setShape(c.type, kM, kN, kK);
        desc.compute_type = c.compute, desc.scale_type = c.scale;
        zqtest::LogCapture capture;
        EXPECT_EQ(check(), c.result);
        // The message names the kind of the product, which in a refused row is the opposite of the
        // scale's kind: scale R_32F with C_32F matrices gives "complex". In the accepted rows this
        // text merely has to be absent.
        const std::string message = "scale type " + std::to_string(c.scale) + " does not match the scalars of a " +
                                    (c.scale == R_32F || c.scale == R_64F ? "complex" : "real") + " product\n";
        EXPECT_EQ(logged(capture, 4, message), c.result != kArgumentsValid);
    }
}

// A complex product with a real scale type reaches no path: alpha and beta,
// 4 bytes each, are never read as pairs, and D keeps its contents.
TEST_F(MatmulEntryTest, ComplexProductWithRealScaleTypeReachesNoPath)
{
    setShape(C_32F, kM, kN, kK);
    // The test rests on SetUp having chosen a real scale type. With a complex one the request
    // would be consistent and the refusal below would have no cause.
    ASSERT_EQ(desc.scale_type, R_32F);
    ServiceRecorder rec;
    // Reached paths are set to answer success, so a request that slipped through would return
    // success and could not be mistaken for a refusal.
    rec.answerAll(ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(run(C.ptr, D.ptr), ZQBLAS_STATUS_INVALID_VALUE);
    expectNothingDone(rec);
}

TEST_F(MatmulEntryTest, OversizedProblemReachesNoPath)
{
    // C and D get the same row count, so they agree with each other. Cut to 32 bits, 2^32 + 8
    // becomes 8, which is exactly A's row count: after such a cut the problem would look
    // consistent and run on a fraction of its rows.
    Dl.rows = Cl.rows = (uint64_t{1} << 32) + kM;
    ServiceRecorder rec;
    rec.answerAll(ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(run(), ZQBLAS_STATUS_INVALID_VALUE);
    expectNothingDone(rec);
}

TEST(EpilogueValidArgs, OperandsByEpilogue)
{
    // Only the addresses of these two variables matter; they serve as recognisable non-null
    // pointers.
    int biasStore = 0, auxStore = 0;
    const void* bias = &biasStore;
    void* aux = &auxStore;
    const auto unset = tovaDataType_t(-1);
    struct Case {
        uint32_t epilogue;
        bool takesBias, takesAux, gradient;
    };
    // The flags state what the validator hands on, which cannot be read off the names: RELU_AUX
    // yields no aux pointer while GELU_AUX does, and DRELU_BGRAD yields a bias with gradient false
    // while DGELU_BGRAD has it true.
    const Case cases[] = {
        {ZQBLASLT_EPILOGUE_DEFAULT, false, false, false},
        {ZQBLASLT_EPILOGUE_RELU, false, false, false},
        {ZQBLASLT_EPILOGUE_BIAS, true, false, false},
        {ZQBLASLT_EPILOGUE_RELU_BIAS, true, false, false},
        {ZQBLASLT_EPILOGUE_RELU_AUX, false, false, false},
        {ZQBLASLT_EPILOGUE_RELU_AUX_BIAS, true, false, false},
        {ZQBLASLT_EPILOGUE_DRELU_BGRAD, true, false, false},
        {ZQBLASLT_EPILOGUE_GELU_AUX, false, true, false},
        {ZQBLASLT_EPILOGUE_GELU_AUX_BIAS, true, true, false},
        {ZQBLASLT_EPILOGUE_DGELU, false, true, true},
        {ZQBLASLT_EPILOGUE_DGELU_BGRAD, true, true, true},
        {ZQBLASLT_EPILOGUE_BGRADA, true, false, true},
        {ZQBLASLT_EPILOGUE_BGRADB, true, false, true},
        {ZQBLASLT_EPILOGUE_HARDSWISH, false, false, false},
        {ZQBLASLT_EPILOGUE_INT8_QUANT, false, false, false},
        {ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS, true, false, false},
        {ZQBLASLT_EPILOGUE_INT8_QUANT_HARDSWISH_FLEXIBLE_BIAS, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.epilogue);
        MatmulEpilogueArgs out;
        // Both operands are supplied for each epilogue, and types, ld and stride are left unset.
        // The results therefore show which operands are kept and which defaults are filled in.
        ASSERT_EQ(zqblaslt_epilogue_valid_args(zqblasLtEpilogue_t(c.epilogue), 8, 6, R_16F, unset, aux, unset, 0,
                                               0, bias, out),
                  kArgumentsValid);
        // An operand the epilogue does not take comes back as null although the caller passed one,
        // so later code can test the pointer instead of the epilogue.
        EXPECT_EQ(out.bias, c.takesBias ? bias : nullptr);
        EXPECT_EQ(out.aux, c.takesAux ? aux : nullptr);
        EXPECT_EQ(out.gradient, c.gradient);
        EXPECT_EQ(out.bias_type, R_16F);  // unset: D's type
        EXPECT_EQ(out.aux_type, R_16F);
        // An ld of 0 is replaced by m = 8, and a stride of 0 by ld * n = 8 * 6 = 48. This holds
        // for epilogues without an aux operand too.
        EXPECT_EQ(out.aux_ld, 8);
        EXPECT_EQ(out.aux_batch_stride, 48);
    }
}

TEST(EpilogueValidArgs, GeluAuxiliaryRequirements)
{
    int auxStore = 0;
    struct Case {
        void* aux;
        int64_t ld, stride;
        int result;
        int64_t effectiveLd, effectiveStride;
    };
    // For an 8 x 6 result, ld 10 with stride 0 gives a stride of 10 * 6 = 60. An ld of 7 is
    // shorter than a column of 8, and a stride of 47 is one short of the 48 elements in a matrix,
    // so both are refused.
    const Case cases[] = {
        {nullptr, 0, 0, ZQBLAS_STATUS_INVALID_VALUE, 0, 0},
        {&auxStore, 0, 0, kArgumentsValid, 8, 48},
        {&auxStore, 10, 0, kArgumentsValid, 10, 60},
        {&auxStore, 7, 0, ZQBLAS_STATUS_INVALID_VALUE, 0, 0},
        {&auxStore, 8, 47, ZQBLAS_STATUS_INVALID_VALUE, 0, 0},
        {&auxStore, 8, 100, kArgumentsValid, 8, 100},
        // ld * n has no 64-bit value: only a stride of the caller's addresses such a matrix.
        {&auxStore, INT64_MAX / 4, 0, ZQBLAS_STATUS_INVALID_VALUE, 0, 0},
        {&auxStore, INT64_MAX / 4, 100, kArgumentsValid, INT64_MAX / 4, 100},
    };
    for (uint32_t epilogue : {ZQBLASLT_EPILOGUE_GELU_AUX, ZQBLASLT_EPILOGUE_GELU_AUX_BIAS, ZQBLASLT_EPILOGUE_DGELU,
                              ZQBLASLT_EPILOGUE_DGELU_BGRAD}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << epilogue << " ld " << c.ld << " stride " << c.stride);
            MatmulEpilogueArgs out;
            zqtest::LogCapture capture;
            // The bias is null in all these calls, also for the two epilogues that take one. A
            // null bias is therefore no reason for refusal here, and a failure can only concern
            // the aux operand.
            EXPECT_EQ(zqblaslt_epilogue_valid_args(zqblasLtEpilogue_t(epilogue), 8, 6, R_32F, R_16BF, c.aux,
                                                   R_16F, c.ld, c.stride, nullptr, out),
                      c.result);
            // The validator reports through its result alone and logs nothing, even when it
            // refuses.
            EXPECT_TRUE(capture.records("ZQBLASLT").empty());
            // The outputs are compared only after acceptance; the zeros in the refused rows are
            // fillers.
            if (c.result == kArgumentsValid) {
                EXPECT_EQ(out.aux_ld, c.effectiveLd);
                EXPECT_EQ(out.aux_batch_stride, c.effectiveStride);
                EXPECT_EQ(out.bias_type, R_16BF);
                EXPECT_EQ(out.aux_type, R_16F);
            }
        }
    }
}

TEST(FlexibleBiasArgs, ModeLeadingDimensionCoefficientAndScale)
{
    _zqblaslt_impl_matmul_desc desc{};
    ASSERT_EQ(zqblaslt_matmul_desc_init(&desc, ZQBLAS_COMPUTE_32F, R_32F), ZQBLAS_STATUS_SUCCESS);
    // A value unlike any default, so that the result shows when bias_ld is really used: it comes
    // back only for mode 3, while modes 0 and 2 give 0.
    desc.bias_ld = 77;
    desc.out_scale = 0.5f;
    float coef = 3.0f;
    struct Case {
        int mode;
        const void* coef;
        int coefType;
        int result;
        int64_t ldbias;
        int effectiveCoefType;
    };
    // A coefficient type of -1 means not set and comes back as R_32F, whereas R_16F is kept. Modes
    // 4 and -1 lie on either side of the accepted values.
    const Case cases[] = {
        {0, nullptr, -1, kArgumentsValid, 0, R_32F},
        {2, &coef, R_16F, kArgumentsValid, 0, R_16F},
        {3, &coef, -1, kArgumentsValid, 77, R_32F},
        {4, &coef, -1, ZQBLAS_STATUS_INVALID_VALUE, 0, 0},
        {-1, &coef, -1, ZQBLAS_STATUS_INVALID_VALUE, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        desc.bias_mode = zqblasLtBiasMode_t(c.mode);
        desc.bias_coef_pointer = c.coef;
        desc.bias_coef_type = tovaDataType_t(c.coefType);
        FlexibleBiasArgs out;
        zqtest::LogCapture capture;
        // Asserts instead of expecting, so that the fields of out are not read after an unexpected
        // result.
        ASSERT_EQ(zqblaslt_matmul_get_flexible_bias_args(desc, out), c.result);
        if (c.result != kArgumentsValid) {
            EXPECT_TRUE(logged(capture, 4, "invalid bias mode: " + std::to_string(c.mode) + "\n"));
            continue;
        }
        EXPECT_EQ(out.ldbias, c.ldbias);
        EXPECT_EQ(out.coef, c.coef);
        EXPECT_EQ(out.coef_type, c.effectiveCoefType);
        EXPECT_EQ(out.out_scale, 0.5f);
        // A null coefficient pointer is accepted: it is noted at level 2, not reported as an error
        // at level 4, and the pointer is passed on as null.
        EXPECT_EQ(logged(capture, 2, "bias coef is nullptr.\n"), c.coef == nullptr);
        char line[128];
        // The cast makes the argument fit %lld whatever type int64_t is on the platform. The value
        // 0.5 is exact in both float and double, so %f gives the same digits for the literal as
        // for out_scale.
        std::snprintf(line, sizeof line, "ldbias: %lld, bias_mode: %d, bias_coef_type: %d, out_scale: %f\n",
                      static_cast<long long>(c.ldbias), c.mode, c.effectiveCoefType, 0.5);
        EXPECT_TRUE(logged(capture, 2, line));
    }
}

}  // namespace
