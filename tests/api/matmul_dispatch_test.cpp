// Which path a validated matmul reaches, with which arguments, and how each
// path's status becomes the call's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "matmul_test_support.h"

namespace {

using namespace matmul_test;
using Seams = std::vector<std::string>;

// A product whose GemmEx instance the recorder observes (the suite observes built services).
const std::string kGemm = "zqblaslt_gemmex_template<__tova_bfloat16, __tova_bfloat16, float>";
// Name under which the recorder lists a call to the fused module kernels. The tests also use it as
// a key in answerAll, to give that one service a different status from the rest.
const std::string kFused = "zqblaslt_matmul_relu_gelu_bias";

// Starts each test with 16-bit brain-float matrices and with both the bias and the aux pointer
// set. A test that needs one missing must null it itself. The base SetUp runs first, because the
// lines after it use the fixture's buffers.
struct MatmulDispatchTest : MatmulFixture {
    void SetUp() override
    {
        MatmulFixture::SetUp();
        setShape(R_16BF, kM, kN, kK);
        desc.bias_pointer = bias.ptr;
        desc.aux_pointer = aux.ptr;
    }
    // Takes a raw number rather than the enum, so that tables can hold plain integers such as
    // 0x40002 beside the named epilogues.
    void setEpilogue(uint32_t e) { desc.epilogue = zqblasLtEpilogue_t(e); }
};

// Runs one call per row and compares the services it reached, in order, with the first epilogue
// kernel launched and the returned status. The recorder answers in place of the products, so a row
// turns only on the dispatcher's choices.
TEST_F(MatmulDispatchTest, PathByEpilogueAndBeta)
{
    struct Case {
        uint32_t epilogue;
        float beta;
        bool inPlace;
        // NOT_SUPPORTED is the answer that lets an in-place call go on to the plain GEMM plus an
        // epilogue kernel. Success ends the call there, and EXECUTION_FAILED is returned as it
        // stands, without a second attempt.
        zqblasStatus_t fusedAnswer;  // status of the fused module kernels
        // Order counts: {kFused, kGemm} means that the fused kernels were asked first and
        // declined. An empty list means that the call was refused before any product.
        Seams seams;
        const char* kernel;  // the first epilogue kernel launched, if any
        zqblasStatus_t status;
    };
    // The bias rows show how beta decides. With beta 0 the call goes straight to kGemm and
    // launches no epilogue kernel. With beta 0.5 it asks kFused first, and if that declines it
    // runs kGemm and then launches add_bias_fwd_kernel. If kFused succeeds, neither of the two
    // follows.
    const Case cases[] = {
        {ZQBLASLT_EPILOGUE_DEFAULT, 0.5f, false, ZQBLAS_STATUS_NOT_SUPPORTED, {kGemm}, nullptr, ZQBLAS_STATUS_SUCCESS},
        {ZQBLASLT_EPILOGUE_BIAS, 0.0f, true, ZQBLAS_STATUS_NOT_SUPPORTED, {kGemm}, nullptr, ZQBLAS_STATUS_SUCCESS},
        {ZQBLASLT_EPILOGUE_BIAS,
         0.5f, true, ZQBLAS_STATUS_NOT_SUPPORTED, {kFused, kGemm},
         "add_bias_fwd_kernel<__tova_bfloat16, __tova_bfloat16>",
         ZQBLAS_STATUS_SUCCESS},
        {ZQBLASLT_EPILOGUE_BIAS, 0.5f, true, ZQBLAS_STATUS_SUCCESS, {kFused}, nullptr, ZQBLAS_STATUS_SUCCESS},
        {ZQBLASLT_EPILOGUE_RELU_BIAS,
         0.0f, false, ZQBLAS_STATUS_EXECUTION_FAILED, {kFused}, nullptr, ZQBLAS_STATUS_EXECUTION_FAILED},
        {ZQBLASLT_EPILOGUE_RELU,
         0.0f, false, ZQBLAS_STATUS_NOT_SUPPORTED, {kFused}, nullptr, ZQBLAS_STATUS_INVALID_VALUE},  // out of place
        {ZQBLASLT_EPILOGUE_GELU, 0.0f, true, ZQBLAS_STATUS_NOT_SUPPORTED, {kFused, kGemm},
         "gelu_fused_fwd_kernel<false, false, __tova_bfloat16, __tova_bfloat16, __tova_bfloat16>", ZQBLAS_STATUS_SUCCESS},
        // The int8 road's GEMM into its temporary, then no quantiser for the plain epilogue.
        {ZQBLASLT_EPILOGUE_INT8_QUANT,
         0.0f, true, ZQBLAS_STATUS_NOT_SUPPORTED, {kGemm}, nullptr, ZQBLAS_STATUS_INVALID_VALUE},
        // No launcher: refused before the product, which leaves D as it was.
        {ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS,
         1.0f, true, ZQBLAS_STATUS_NOT_SUPPORTED, {}, nullptr, ZQBLAS_STATUS_INVALID_VALUE},
        {ZQBLASLT_EPILOGUE_HARDSWISH,
         0.0f, true, ZQBLAS_STATUS_NOT_SUPPORTED, {}, nullptr, ZQBLAS_STATUS_INVALID_VALUE},
        {ZQBLASLT_EPILOGUE_RELU_AUX,
         0.0f, false, ZQBLAS_STATUS_NOT_SUPPORTED, {}, nullptr, ZQBLAS_STATUS_INVALID_VALUE},
        {ZQBLASLT_EPILOGUE_BGRADA,
         0.0f, true, ZQBLAS_STATUS_NOT_SUPPORTED, {kGemm}, "bgrada_fused_fwd_kernel<false, __tova_bfloat16, float>",
         ZQBLAS_STATUS_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "epilogue " << c.epilogue << " beta " << c.beta);
        setEpilogue(c.epilogue);
        beta = c.beta;
        ServiceRecorder rec;
        // Only the fused service takes the row's answer. The others succeed, so a failing status
        // in a row comes either from that answer or from the dispatcher itself.
        rec.answerAll(ZQBLAS_STATUS_SUCCESS, {{kFused, c.fusedAnswer}});
        zqtest::LogCapture capture;
        zqtest::LaunchTrace trace;
        EXPECT_EQ(c.inPlace ? run() : run(C.ptr, D.ptr), c.status);
        EXPECT_EQ(rec.services(), c.seams);
        const auto launches = trace.records();
        // This has to be an ASSERT: the check below indexes launches[0], which exists only if the
        // list is not empty.
        ASSERT_EQ(launches.empty(), c.kernel == nullptr);
        if (c.kernel != nullptr) {
            EXPECT_EQ(launches[0].name, c.kernel);
        }
        // The default epilogue is left out because it may run out of place. The RELU_BIAS row
        // gives no such line either, since its fused kernels were tried and failed, which ends the
        // call earlier. RELU_AUX is expected to give the line although its list of services is
        // empty.
        const bool refusedOutOfPlace =
            !c.inPlace && c.epilogue != ZQBLASLT_EPILOGUE_DEFAULT && c.fusedAnswer == ZQBLAS_STATUS_NOT_SUPPORTED;
        EXPECT_EQ(logged(capture, 4, "out-of-place GEMM is unsupported\n"), refusedOutOfPlace);
        // Narrower than "no service was reached". RELU_AUX also reaches none, but it is refused
        // for being out of place. INT8_QUANT fails too, but only after its GEMM and without this
        // line.
        const bool noLauncher =
            c.epilogue == ZQBLASLT_EPILOGUE_HARDSWISH || c.epilogue == ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS;
        EXPECT_EQ(logged(capture, 4, "Invalid epilogue\n"), noLauncher);
    }
    // Launched kernels may still be running when run() returns, so wait for them before the
    // fixture and its buffers go away.
    zqDeviceSynchronize();
}

// A product that declines the types must fail the call with NOT_SUPPORTED, and must not be passed
// off as success or mapped to another code. Each of the three epilogues takes a different way to
// its GEMM and reports the refusal in its own words.
TEST_F(MatmulDispatchTest, RoadAnsweringNotSupportedFailsTheCall)
{
    struct Case {
        uint32_t epilogue;
        std::string message;
    };
    const Case cases[] = {
        {ZQBLASLT_EPILOGUE_DEFAULT,
         "zqblaslt_matmul_default() does not support this combination of Atype, Btype, Ctype and compute_type.\n"},
        {ZQBLASLT_EPILOGUE_BIAS,
         "zqblaslt_addmm_with_zero_beta() does not support this combination of Atype, Btype, Ctype and "
            "compute_type.\n"},
        {ZQBLASLT_EPILOGUE_RELU, "failed to call zqblasLtGemmStridedBatchedEx()\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.epilogue);
        setEpilogue(c.epilogue);
        ServiceRecorder rec;  // the built row's road answers 15
        zqtest::LogCapture capture;
        EXPECT_EQ(run(), ZQBLAS_STATUS_NOT_SUPPORTED);
        // The levels differ by path: the default and zero-beta bias products report the refused
        // type combination at level 2, while the ReLU path reports its failed GEMM at level 4.
        EXPECT_TRUE(logged(capture, c.epilogue == ZQBLASLT_EPILOGUE_RELU ? 4 : 2, c.message));
        EXPECT_TRUE(D.untouched());
    }
}

TEST_F(MatmulDispatchTest, BiasWithZeroBetaNeedsTheBiasOfDsType)
{
    // The bias is R_16F while D is R_16BF. The recorder keeps its default answer, so the single
    // kGemm call that is reached is what ends in NOT_SUPPORTED.
    setEpilogue(ZQBLASLT_EPILOGUE_BIAS);
    desc.bias_data_type = R_16F;
    ServiceRecorder rec;
    EXPECT_EQ(run(), ZQBLAS_STATUS_NOT_SUPPORTED);
    // Nor do the fused kernels take it: they read the bias in D's type.
    EXPECT_EQ(rec.services(), (Seams{kGemm}));
}

TEST_F(MatmulDispatchTest, BiasWithZeroBetaBroadcastsTheBiasAsC)
{
    // A bias-only epilogue with beta 0 needs no epilogue kernel: the product can read the bias in
    // the place of C and add it while writing D. The checks below pin each argument of that
    // substitution.
    setEpilogue(ZQBLASLT_EPILOGUE_BIAS);
    desc.bias_batch_stride = 8;
    setBatch(3);
    ServiceRecorder rec;
    rec.answerAll(ZQBLAS_STATUS_SUCCESS);
    zqtest::LogCapture capture;
    ASSERT_EQ(run(C.ptr, D.ptr), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(rec.services(), Seams{kGemm});
    // The reference points into rec.calls, so it is valid only while that vector is not changed.
    // The ASSERT above makes sure that the element exists.
    const ServiceCall& g = rec.calls[0];
    EXPECT_EQ(g.C, bias.ptr);
    EXPECT_EQ(g.D, D.ptr);
    // A leading dimension of 0 makes each column read the same bias vector, which is the broadcast
    // over columns.
    EXPECT_EQ(g.ldc, 0);
    // The bias batch stride takes the place of C's stride, so with 3 batches they read from
    // elements 0, 8 and 16 of the bias.
    EXPECT_EQ(g.strideC, 8);
    EXPECT_EQ(g.batchCount, 3);
    // The caller's beta is 0, yet the product must get 1, or the bias standing in for C would be
    // multiplied away. With alpha 2 the result is 2 * A * B + bias.
    EXPECT_EQ(*static_cast<const float*>(g.beta), 1.0f);
    EXPECT_EQ(*static_cast<const float*>(g.alpha), 2.0f);
    EXPECT_EQ(g.desc, nullptr);
    EXPECT_TRUE(logged(capture, 2, "use out-of-place gemm interface when epilogue is bias-only and beta is zero.\n"));
    EXPECT_TRUE(logged(capture, 2, "call zqblaslt_addmm_with_zero_beta() successfully.\n"));
}

// Checks that each argument arrives in its own slot. The strides and the leading dimensions of C
// and D are all given different values, so two swapped arguments cannot go unnoticed.
TEST_F(MatmulDispatchTest, DefaultEpilogueRunsOutOfPlace)
{
    setBatch(2);
    // 32, 24 and 48 are the exact element counts of A (8 x 4), B (4 x 6) and C (8 x 6). D has a
    // leading dimension of 9, so its last element is number 9 * 5 + 8 = 53, which fits its stride
    // of 56.
    Al.strided_batch_offset = 32, Bl.strided_batch_offset = 24, Cl.strided_batch_offset = 48;
    Dl.strided_batch_offset = 56, Dl.ld = 9, Cl.ld = 8;
    ServiceRecorder rec;
    rec.answerAll(ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(run(C.ptr, D.ptr), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(rec.services(), Seams{kGemm});
    const ServiceCall& g = rec.calls[0];
    EXPECT_EQ(g.C, C.ptr);
    EXPECT_EQ(g.D, D.ptr);
    // With host scalars the caller's own addresses are passed on, so the test compares pointers
    // and not values. Contrast the zero-beta bias product, which supplies a beta of its own.
    EXPECT_EQ(g.alpha, &alpha);
    EXPECT_EQ(g.beta, &beta);
    EXPECT_EQ(g.A, A.ptr);
    EXPECT_EQ(g.B, B.ptr);
    EXPECT_EQ((std::vector<int64_t>{g.m, g.n, g.k, g.lda, g.ldb, g.ldc, g.ldd}),
              (std::vector<int64_t>{kM, kN, kK, kM, kK, 8, 9}));
    EXPECT_EQ((std::vector<int64_t>{g.strideA, g.strideB, g.strideC, g.strideD, g.batchCount}),
              (std::vector<int64_t>{32, 24, 48, 56, 2}));
    EXPECT_EQ((std::vector<int64_t>{g.offsetA, g.offsetB, g.offsetC, g.offsetD}), (std::vector<int64_t>{0, 0, 0, 0}));
}

// Launchers that would launch nothing, or ReLU masks whose words threads of
// different columns or batches would share, are refused before the GEMM.
TEST_F(MatmulDispatchTest, GenericPathRefusesWhatItsLauncherCannotRun)
{
    // The names carry the numbers that the expected messages print, as in "data type: 3". With the
    // bias type unset, the first row is still refused for type 3, which is the type it gives to C
    // and D.
    const auto t3 = R_8I, t10 = R_32I, unset = tovaDataType_t(-1);
    struct Case {
        uint32_t epilogue;
        tovaDataType_t Ctype, Atype, biasType, auxType;
        // Both count bits of the ReLU mask, whose words are 64 bits wide. With n = 6 and auxLd 64,
        // one batch fills 6 * 64 = 384 bits. A stride of 320 would put the second batch's first
        // column on the words of the first batch's sixth column, so it is refused. With auxLd 128
        // the need is 768 bits, and a stride of exactly 768 passes. A negative stride is refused
        // even for a single batch.
        int64_t auxLd, auxStride;
        int batches;
        const char* message;  // nullptr: the call goes through
    };
    const Case cases[] = {
        {ZQBLASLT_EPILOGUE_BIAS,
         t3, R_32F, unset, unset, 0, 0, 1, "data type: 3 is not supported for AddBiasForward\n"},
        {ZQBLASLT_EPILOGUE_RELU,
         R_32F, R_32F, t3, unset, 0, 0, 1, "data type: 3 is not supported for ReluFusedForward\n"},
        {ZQBLASLT_EPILOGUE_GELU,
         R_32F, R_32F, unset, t3, 0, 0, 1, "data type: 3 is not supported for GeluFusedForward\n"},
        {ZQBLASLT_EPILOGUE_GELU_AUX_BIAS,
         R_32F, R_32F, C_16BF, unset, 8, 48, 1, "data type: 15 is not supported for GeluFusedForward\n"},
        {ZQBLASLT_EPILOGUE_DRELU,
         t3, R_32F, unset, unset, 64, 0, 1, "data type: 3 is not supported for ReluFusedBackward\n"},
        {ZQBLASLT_EPILOGUE_BGRADA,
         R_32F, t10, unset, unset, 0, 0, 1, "data type: 10 is not supported for BgradaFusedForward\n"},
        {ZQBLASLT_EPILOGUE_BGRADB,
         R_32F, R_32F, t10, unset, 0, 0, 1, "data type: 10 is not supported for BgradbFusedForward\n"},
        {ZQBLASLT_EPILOGUE_RELU_AUX,
         R_32F, R_32F, unset, unset, 0, 0, 1,  // lde defaults to m = 8: no whole word per column
         "invalid relu aux layout: m 8, n 6, lde 8, stride_e 0, batches 1\n"},
        {ZQBLASLT_EPILOGUE_DRELU_BGRAD, R_32F, R_32F, unset, unset, 64, -64, 1,
         "invalid relu aux layout: m 8, n 6, lde 64, stride_e -64, batches 1\n"},
        {ZQBLASLT_EPILOGUE_RELU_AUX_BIAS, R_32F, R_32F, unset, unset, 64, 320, 2,  // five words per batch, six columns
         "invalid relu aux layout: m 8, n 6, lde 64, stride_e 320, batches 2\n"},
        {ZQBLASLT_EPILOGUE_RELU_AUX, R_32F, R_32F, unset, unset, 64, 0, 1, nullptr},
        {ZQBLASLT_EPILOGUE_DRELU,
         R_32F, R_32F, unset, unset, 64, 63, 2, nullptr},  // every batch on the same words, in turn
        {ZQBLASLT_EPILOGUE_DRELU_BGRAD, R_32F, R_32F, unset, unset, 128, 768, 2, nullptr},
    };
    beta = 1.0f;  // keeps epilogue 4 off the zero-beta product
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "epilogue " << c.epilogue);
        setEpilogue(c.epilogue);
        setBatch(c.batches);
        // The descriptor and the layouts carry over from one row to the next, so each row sets
        // every field that the table varies. A field left out here would keep the value of an
        // earlier row.
        Cl.type = Dl.type = c.Ctype, Al.type = Bl.type = c.Atype;
        desc.bias_data_type = c.biasType, desc.aux_data_type = c.auxType;
        desc.aux_ld = c.auxLd, desc.aux_batch_stride = c.auxStride;
        ServiceRecorder rec;
        // The fused kernels decline, which sends the rows that ask them on to the generic path,
        // where the launcher checks are made.
        rec.answerAll(ZQBLAS_STATUS_SUCCESS, {{kFused, ZQBLAS_STATUS_NOT_SUPPORTED}});
        zqtest::LogCapture capture;
        const zqblasStatus_t status = run();
        // The wait comes before D is examined and before the next row reuses the same buffers, so
        // a kernel still running cannot disturb either.
        zqDeviceSynchronize();
        if (c.message != nullptr) {
            EXPECT_EQ(status, ZQBLAS_STATUS_INVALID_VALUE);
            EXPECT_TRUE(logged(capture, 4, c.message));
            const Seams seams = rec.services();
            // The list need not be empty, since the fused kernels may have been asked first. What
            // counts is that the GEMM did not run, as it would have written D.
            EXPECT_EQ(std::count(seams.begin(), seams.end(), kGemm), 0);
            EXPECT_TRUE(D.untouched());
        } else {
            EXPECT_EQ(status, ZQBLAS_STATUS_SUCCESS);
        }
    }
}

TEST_F(MatmulDispatchTest, FlexibleBiasEpilogues)
{
    // The address of this local goes into the launched kernel's arguments, so it is declared
    // outside the loop and must outlive each launch.
    float coef = 0.25f;
    desc.bias_mode = ZQBLASLT_BIAS_MODE_MATRIX;
    desc.bias_ld = 16;
    desc.bias_coef_pointer = &coef;
    desc.out_scale = 0.5f;
    beta = 1.0f;
    // The coefficient type, unset, is the scale type.
    const std::pair<uint32_t, std::string> cases[] = {
        {0x40000, "add_flexible_bias_act_fwd_kernel<__tova_bfloat16, __tova_bfloat16, float, 3, 0>"},
        {0x40002, "add_flexible_bias_act_fwd_kernel<__tova_bfloat16, __tova_bfloat16, float, 3, 1>"},
        {0x40020, "add_flexible_bias_act_fwd_kernel<__tova_bfloat16, __tova_bfloat16, float, 3, 2>"},
        {0x50000, "add_flexible_bias_act_fwd_kernel<__tova_bfloat16, __tova_bfloat16, float, 3, 3>"}};
    // The last template argument follows the epilogue: 0 for 0x40000, 1 for 0x40002, 2 for 0x40020
    // and 3 for 0x50000. The argument before it is 3 throughout in this matrix mode, where the
    // int8 test in row mode expects 2.
    for (const auto& [epilogue, kernel] : cases) {
        SCOPED_TRACE(kernel);
        setEpilogue(epilogue);
        ServiceRecorder rec;
        rec.answerAll(ZQBLAS_STATUS_SUCCESS);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(run(), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(rec.services(), Seams{kGemm});
        const auto launches = trace.records();
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].name, kernel);
        // Reads eight bytes at a byte offset of the launch's argument block. The offsets used
        // below fix the kernel's parameter layout, so a parameter added or moved there must be
        // followed here. The memcpy avoids reading through a misaligned or wrongly typed pointer.
        const auto field = [&](size_t offset) {
            uint64_t v = 0;
            std::memcpy(&v, launches[0].args.data() + offset, sizeof v);
            return v;
        };
        EXPECT_EQ(field(48), reinterpret_cast<uintptr_t>(bias.ptr));
        EXPECT_EQ(field(64), 16u);  // ldbias
        EXPECT_EQ(field(72), reinterpret_cast<uintptr_t>(&coef));
        // Waits in each round, because the kernel has been given the addresses of coef and of the
        // shared bias and D buffers.
        zqDeviceSynchronize();
    }
}

TEST_F(MatmulDispatchTest, FlexibleBiasTypesWithoutKernelsAreRefusedBeforeTheGemm)
{
    desc.bias_mode = ZQBLASLT_BIAS_MODE_ROW;
    // Each pair has one type without a kernel: first the bias type with a good coefficient type,
    // then the reverse. Both must be checked, as either alone has to stop the call.
    for (const auto& [biasType, coefType] : {std::pair{R_8I, R_32F}, std::pair{R_16BF, R_8I}}) {
        setEpilogue(ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS);
        desc.bias_data_type = biasType;
        desc.bias_coef_type = coefType;
        ServiceRecorder rec;
        zqtest::LogCapture capture;
        EXPECT_EQ(run(), ZQBLAS_STATUS_NOT_SUPPORTED);
        // The status alone would prove little: the recorder's default answer is also
        // NOT_SUPPORTED, so a call that wrongly reached the GEMM would return the same code. The
        // empty list shows that the refusal came first.
        EXPECT_TRUE(rec.services().empty());
        EXPECT_TRUE(D.untouched());
    }
}

TEST_F(MatmulDispatchTest, Int8QuantisationArguments)
{
    desc.bias_mode = ZQBLASLT_BIAS_MODE_ROW;
    desc.bias_batch_stride = 8;
    desc.out_scale = 0.125f;
    desc.alpha_vector_batch_stride = 6;
    DeviceBuffer alphaVector(kM * sizeof(float));
    // Mode 0 passes a single alpha from the host, while 2 and 4 pass a device vector. That choice
    // must appear as the first template argument of the kernel, false for the scalar and true for
    // the vector.
    for (const auto& [pointerMode, vector] : {std::pair{0, false}, std::pair{2, true}, std::pair{4, true}}) {
        SCOPED_TRACE(pointerMode);
        desc.pointer_mode = pointerMode;
        alphaPtr = vector ? alphaVector.ptr : &alpha;
        setEpilogue(ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS);
        ServiceRecorder rec;
        rec.answerAll(ZQBLAS_STATUS_SUCCESS);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(run(), ZQBLAS_STATUS_SUCCESS);
        zqDeviceSynchronize();
        ASSERT_EQ(rec.services(), Seams{kGemm});  // the GEMM into the int32 temporary
        const auto launches = trace.records();
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].name, vector ? "add_flexible_bias_act_quant_int8_kernel<true, 2, 0>"
                                           : "add_flexible_bias_act_quant_int8_kernel<false, 2, 0>");
        // The second argument only selects the type, and so the number of bytes read; its value is
        // not used. The block mixes pointers, 64-bit integers and floats, so a fixed eight-byte
        // read would not do.
        const auto field = [&](size_t offset, auto value) {
            decltype(value) v{};
            std::memcpy(&v, launches[0].args.data() + offset, sizeof v);
            return v;
        };
        // The GEMM goes to a temporary, so the quantising kernel is the one that must be given the
        // caller's D.
        EXPECT_EQ(field(0, uintptr_t{}), reinterpret_cast<uintptr_t>(D.ptr));
        // In scalar mode nothing is claimed about this slot, so it is read only when alpha is a
        // vector.
        if (vector) {
            EXPECT_EQ(field(8, uintptr_t{}), reinterpret_cast<uintptr_t>(alphaVector.ptr));
        }
        // The stride is expected in scalar mode as well, where the launch still carries it from
        // the descriptor.
        EXPECT_EQ(field(16, int64_t{}), 6);
        EXPECT_EQ(field(72, uintptr_t{}), reinterpret_cast<uintptr_t>(bias.ptr));
        EXPECT_EQ(field(80, int64_t{}), 8);
        EXPECT_EQ(field(88, int64_t{}), 0);  // only the matrix mode has a leading dimension
        EXPECT_EQ(field(96, float{}), 0.125f);
    }
}

// A collective refused at its door leaves the handle's stream and workspace as
// they were: nothing is installed before the collective's own checks.
TEST_F(MatmulDispatchTest, CommunicationKeepsTheHandlesStreamAndWorkspace)
{
    zqStream_t stream = nullptr;
    ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    DeviceBuffer workspace(1024);
    // Selects the communication path. No rank lists are set, so each epilogue in the loop is
    // refused, and the test looks at what the refusal leaves behind.
    desc.comm_type = 2;
    // No rank lists: 7 for the admitted epilogues; ReLU is not admitted (15).
    for (auto [e, status] : {std::pair{ZQBLASLT_EPILOGUE_DEFAULT, ZQBLAS_STATUS_INVALID_VALUE},
                             std::pair{ZQBLASLT_EPILOGUE_RELU, ZQBLAS_STATUS_NOT_SUPPORTED},
                             std::pair{ZQBLASLT_EPILOGUE_BIAS, ZQBLAS_STATUS_INVALID_VALUE}}) {
        SCOPED_TRACE(e);
        setEpilogue(e);
        ServiceRecorder rec;
        // The stream and the workspace are both valid, so had the call installed them before the
        // refusal, the handle's fields checked below would show it.
        EXPECT_EQ(run(C.ptr, D.ptr, workspace.ptr, workspace.bytes, stream), status);
        EXPECT_EQ(rec.services(), Seams{});
        EXPECT_EQ(handle->stream, nullptr);
        EXPECT_EQ(handle->device_memory[0], nullptr);
    }
    // Detaches the stream first, so that the handle cannot be left referring to a destroyed one
    // even if an expectation above failed.
    zqblasLtSetStream(handle, nullptr);
    zqStreamDestroy(stream);
}

// The communication path is chosen before beta is tested: a compute type
// that the beta test cannot read is the collective's to refuse, and its line
// is the only error logged.
TEST_F(MatmulDispatchTest, CommunicationIsChosenBeforeTheBetaTest)
{
    desc.comm_type = 2;
    // A value that the beta test cannot read. If beta were tested first, its own error line would
    // be logged, and the checks below would find that line or a second one.
    desc.compute_type = zqblasComputeType_t(66);
    zqtest::LogCapture capture(4);
    EXPECT_EQ(run(C.ptr, D.ptr), ZQBLAS_STATUS_INVALID_VALUE);
    const auto errors = capture.records("ZQBLASLT");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].text, "Can not recognize what data type the ptr points to\n");
    EXPECT_TRUE(D.untouched());
}

// What the handle holds while a path runs.
struct HandleMemory {
    void* slot0 = nullptr;
    size_t size0 = 0;
    void* slot1 = nullptr;
    zqblas_device_memory_ownership ownership = user_managed;
    // Lets the tests compare whole snapshots in one step. A member added here takes part in the
    // comparison at once, but memoryOf must then fill it too, in declaration order.
    bool operator==(const HandleMemory&) const = default;
};

HandleMemory memoryOf(const zqblasLtContext& h)
{
    return {h.device_memory[0], h.device_memory_size[0], h.device_memory[1], h.ownership};
}

// What a path running inside the call sees: where its first lease of 128
// bytes lands, how much it may lease, and its stream.
struct CallView {
    void* lease = nullptr;
    size_t available = 0;
    zqStream_t stream = nullptr;
    bool operator==(const CallView&) const = default;
};

CallView viewOf(zqblasLtContext& h)
{
    // Read before the lease is taken, so that the 128 bytes do not count against it. A call with a
    // workspace can then be compared with the workspace's full size.
    const size_t available = h.workspace_available();
    zqblasLtContext::_device_malloc lease(&h, 128);
    // A failed lease is reported as null, so the view also tells a call that has no memory to
    // lease. The lease object ends with this function, before the service answers.
    return {lease.success ? lease.pointers[0] : nullptr, available, h.call_stream()};
}

// The stream and the workspace serve their call only: the handle keeps
// neither, so that threads sharing it each keep their own, and a later call
// without a workspace never runs on a buffer freed meanwhile.
TEST_F(MatmulDispatchTest, CallWorkspaceServesItsCallOnly)
{
    zqStream_t stream = nullptr;
    ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    DeviceBuffer workspace(1 << 20);
    std::vector<HandleMemory> during;
    std::vector<CallView> views;
    ServiceRecorder rec;
    // The answer function runs inside the call, which is the only time when the call's stream and
    // workspace can be seen. It records both the handle's own fields and what a path is given.
    rec.answer = [&](const ServiceCall& call) {
        during.push_back(memoryOf(*call.handle));
        views.push_back(viewOf(*call.handle));
        return ZQBLAS_STATUS_SUCCESS;
    };
    const HandleMemory own = memoryOf(*handle);
    zqtest::LogCapture capture;
    ASSERT_EQ(run(C.ptr, D.ptr, workspace.ptr, workspace.bytes, stream), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(during.size(), 1u);
    // This line and the next belong together: the handle's fields are the same as before the call,
    // while the path inside it leases from the start of the caller's workspace and sees all of its
    // bytes.
    EXPECT_EQ(during[0], own);
    EXPECT_EQ(views[0], (CallView{workspace.ptr, workspace.bytes, stream}));
    EXPECT_EQ(handle->stream, nullptr);
    EXPECT_EQ(memoryOf(*handle), own);
    EXPECT_TRUE(logged(capture, 1, "success to set stream for zqblaslt handle.\n"));
    EXPECT_TRUE(logged(capture, 1, "success to set workspace for zqblaslt handle.\n"));

    // Calls without a workspace run on what the handle has.
    capture.clear();
    // A null pointer and a zero size are tried separately, as each has its own warning. Neither
    // fails the call; both fall back to the handle's memory.
    ASSERT_EQ(run(C.ptr, D.ptr, nullptr, 0, stream), ZQBLAS_STATUS_SUCCESS);
    EXPECT_TRUE(logged(capture, 3, "workspace pointer is invalid, use default workspace.\n"));
    ASSERT_EQ(run(C.ptr, D.ptr, workspace.ptr, 0, stream), ZQBLAS_STATUS_SUCCESS);
    EXPECT_TRUE(logged(capture, 3, "workspaceSizeInBytes is invalid, use default workspace.\n"));
    // The vectors have grown since the first call: element 0 belongs to the call with a workspace,
    // 1 and 2 to the two without. The ASSERT guards the indexing below.
    ASSERT_EQ(views.size(), 3u);
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(during[i], own);
        // The call's stream is still in force, but the lease of 128 bytes fails and only the
        // handle's own size is available. The earlier workspace must not show up here.
        EXPECT_EQ(views[i], (CallView{nullptr, own.size0, stream}));
    }
    zqStreamDestroy(stream);
}

// A handle with memory keeps it, untouched, through a call with a workspace:
// nothing is freed to make way and nothing reallocated afterwards.
TEST_F(MatmulDispatchTest, HandleMemoryOutlastsACallWorkspace)
{
    ASSERT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
    // The new handle replaces the fixture's member, so run() picks it up without being told.
    ASSERT_EQ(zqblasLtCreateWithMem(&handle), ZQBLAS_STATUS_SUCCESS);
    zqblasLtContext::_device_malloc lease(handle, 256);  // the handle's memory is even in use
    ASSERT_TRUE(lease.success);
    const HandleMemory own = memoryOf(*handle);
    DeviceBuffer workspace(4096);
    // Counted after the workspace buffer has been allocated, so that the only allocations which
    // could change the number are those made during the call.
    const auto allocations = zqtest::allocStats(0).totalAllocations;
    std::vector<HandleMemory> during;
    std::vector<CallView> views;
    ServiceRecorder rec;
    rec.answer = [&](const ServiceCall& call) {
        during.push_back(memoryOf(*call.handle));
        views.push_back(viewOf(*call.handle));
        // viewOf has just leased and released 128 bytes. The count stays at 256, since that lease
        // came from the workspace and not from the handle's memory.
        EXPECT_EQ(call.handle->device_memory_in_use[0], 256u);
        return ZQBLAS_STATUS_SUCCESS;
    };
    EXPECT_EQ(run(C.ptr, D.ptr, workspace.ptr, workspace.bytes), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(during[0], own);
    // The whole 4096 bytes are available: the 256 in use on the handle are not taken off the
    // workspace.
    EXPECT_EQ(views[0], (CallView{workspace.ptr, workspace.bytes, nullptr}));
    EXPECT_EQ(memoryOf(*handle), own);
    EXPECT_EQ(handle->device_memory_in_use[0], 256u);
    EXPECT_EQ(zqtest::allocStats(0).totalAllocations, allocations);
}

TEST_F(MatmulDispatchTest, DeviceScalarsAreCopiedOnTheHandlesPreviousStream)
{
    zqStream_t previous = nullptr, call = nullptr;
    ASSERT_EQ(zqStreamCreate(&previous), zqSuccess);
    ASSERT_EQ(zqStreamCreate(&call), zqSuccess);
    ASSERT_EQ(zqblasLtSetStream(handle, previous), ZQBLAS_STATUS_SUCCESS);
    // The handle's stream is gone: a copy on it fails, one on the call's stream would not.
    ASSERT_EQ(zqStreamDestroy(previous), zqSuccess);
    DeviceBuffer scalars(8);
    // Alpha and beta lie next to each other in one buffer of 8 bytes: alpha is the first float and
    // beta the second.
    desc.pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
    alphaPtr = scalars.ptr;
    betaPtr = static_cast<const float*>(scalars.ptr) + 1;
    ServiceRecorder rec;
    rec.answerAll(ZQBLAS_STATUS_SUCCESS);
    zqtest::LogCapture capture;
    // Runtime error 400 comes back as INVALID_VALUE. The call's own stream is alive, so the
    // failure can only come from copying on the handle's dead one, before the switch.
    EXPECT_EQ(run(C.ptr, D.ptr, nullptr, 0, call), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_TRUE(logged(capture, 4, "zqruntime error 400 : copy_alpha_beta_to_host:171\n"));
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(handle->stream, previous);  // the call's stream was not installed

    // With a live handle stream the copies succeed and the call's stream is
    // installed afterwards, for the call only.
    ASSERT_EQ(zqblasLtSetStream(handle, nullptr), ZQBLAS_STATUS_SUCCESS);
    std::vector<zqStream_t> streams;
    rec.answer = [&](const ServiceCall& seam) {
        // Asks for the stream in force during the call, not for the handle's field, which is
        // expected to stay null.
        streams.push_back(seam.handle->call_stream());
        return ZQBLAS_STATUS_SUCCESS;
    };
    EXPECT_EQ(run(C.ptr, D.ptr, nullptr, 0, call), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(streams, std::vector<zqStream_t>{call});
    EXPECT_EQ(handle->stream, nullptr);
    zqStreamDestroy(call);
}

// A stream that cannot be set stops the call before any product, and is reported as INTERNAL_ERROR
// whatever the runtime's own code was. The handle must not keep the dead stream.
TEST_F(MatmulDispatchTest, RefusedStreamIsAnInternalError)
{
    zqStream_t stream = nullptr;
    ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    ASSERT_EQ(zqStreamDestroy(stream), zqSuccess);  // now a dead handle
    ServiceRecorder rec;
    zqtest::LogCapture capture;
    EXPECT_EQ(run(C.ptr, D.ptr, nullptr, 0, stream), ZQBLAS_STATUS_INTERNAL_ERROR);
    EXPECT_TRUE(logged(capture, 4, "failed to set stream for zqblaslt handle.\n"));
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(handle->stream, nullptr);
}

TEST_F(MatmulDispatchTest, NarrowPrecisionRules)
{
    struct Case {
        zqblasOperation_t transa, transb;
        int aMode, bMode;
        uint64_t m, n;
        // Holds for the refused rows only. The row without a message passes the rules and then
        // meets the injected copy fault, so its SUCCESS is not what run() returns.
        zqblasStatus_t status;
        const char* message;
        bool scales = true;  // both scale pointers set
    };
    const char* tn = "narrow-precision only supports TN\n";
    const char* scaling = "narrow-precision only supports block scaling_1D1D or 2D1D\n";
    const char* multiple = "narrow-precision needs m/n is multiple of 4\n";
    const char* pointers = "narrow-precision needs the scale pointers of A and B\n";
    // The rules are tested in order: operations, scale modes, multiples of 4, scale pointers. The
    // last row breaks two of them, with m = 62 (remainder 2) and no pointers, and must report the
    // multiple. Modes 4 and 5 are accepted for A, but only 4 for B, so 5 with 5 is refused.
    const Case cases[] = {
        {ZQBLAS_OP_N, ZQBLAS_OP_N, 4, 4, 64, 36, ZQBLAS_STATUS_NOT_SUPPORTED, tn},
        {ZQBLAS_OP_T, ZQBLAS_OP_T, 4, 4, 64, 36, ZQBLAS_STATUS_NOT_SUPPORTED, tn},
        {ZQBLAS_OP_T, ZQBLAS_OP_N, 6, 4, 64, 36, ZQBLAS_STATUS_INVALID_VALUE, scaling},
        {ZQBLAS_OP_T, ZQBLAS_OP_N, 5, 5, 64, 36, ZQBLAS_STATUS_INVALID_VALUE, scaling},
        {ZQBLAS_OP_T, ZQBLAS_OP_N, 5, 4, 64, 30, ZQBLAS_STATUS_INVALID_VALUE, multiple},
        {ZQBLAS_OP_T, ZQBLAS_OP_N, 4, 4, 62, 36, ZQBLAS_STATUS_INVALID_VALUE, multiple},
        {ZQBLAS_OP_T, ZQBLAS_OP_N, 5, 4, 64, 36, ZQBLAS_STATUS_SUCCESS, nullptr},
        {ZQBLAS_OP_T, ZQBLAS_OP_N, 5, 4, 64, 36, ZQBLAS_STATUS_INVALID_VALUE, pointers, false},
        {ZQBLAS_OP_T, ZQBLAS_OP_N, 4, 4, 62, 36, ZQBLAS_STATUS_INVALID_VALUE, multiple, false},
    };
    float fp32Beta = 0.0f;
    DeviceBuffer big(64 * 64 * 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.transa << c.transb << " modes " << c.aMode << c.bMode << " m " << c.m
                                        << " n " << c.n);
        desc.transa = c.transa, desc.transb = c.transb;
        desc.A_scale_mode = zqblasLtMatmulMatrixScale_t(c.aMode);
        desc.B_scale_mode = zqblasLtMatmulMatrixScale_t(c.bMode);
        desc.scaleA = c.scales ? big.ptr : nullptr;
        desc.scaleB = c.scales ? big.ptr : nullptr;
        // Device scalars: a refused request copies none of them.
        desc.pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
        alphaPtr = A.ptr, betaPtr = &fp32Beta;
        // op(A) is m x 32 and op(B) 32 x n whatever the operations.
        const bool aN = c.transa == ZQBLAS_OP_N, bN = c.transb == ZQBLAS_OP_N;
        // For a transposed A with m = 64 the stored matrix is 32 x 64 with leading dimension 32;
        // untransposed it is 64 x 32 with leading dimension 64. B is built the same way from n.
        zqblaslt_impl_matrix_layout_init(&Al, R_8F_E4M3, aN ? c.m : 32, aN ? 32 : c.m, aN ? c.m : 32);
        zqblaslt_impl_matrix_layout_init(&Bl, R_8F_E4M3, bN ? 32 : c.n, bN ? c.n : 32, bN ? 32 : c.n);
        zqblaslt_impl_matrix_layout_init(&Cl, R_16BF, c.m, c.n, c.m);
        zqblaslt_impl_matrix_layout_init(&Dl, R_16BF, c.m, c.n, c.m);
        ServiceRecorder rec;
        rec.answerAll(ZQBLAS_STATUS_SUCCESS);
        // Makes the scalar copies fail, so that their position can be seen: a rule checked only
        // after the copy would leave a runtime error in the log, which the refused rows must not
        // have.
        zqtest::injectFault("zqMemcpyAsync", zqErrorInvalidValue, 1, 2);
        zqtest::LogCapture capture;
        const zqblasStatus_t status = run(big.ptr, big.ptr);
        zqtest::clearFaults();
        if (c.message == nullptr) {
            // Past the rules, the scalar copy is the first thing to fail.
            EXPECT_EQ(status, ZQBLAS_STATUS_INTERNAL_ERROR);
            EXPECT_TRUE(logged(capture, 4, "zqruntime error 1 : copy_alpha_beta_to_host:171\n"));
        } else {
            EXPECT_EQ(status, c.status);
            EXPECT_TRUE(logged(capture, 4, c.message));
            EXPECT_FALSE(zqtest::logged_prefix(capture, "zqruntime error"));
        }
        EXPECT_TRUE(rec.calls.empty());
    }
}

// An fp8 product needs its scale pointers and modes, which travel in the descriptor. The default
// path must therefore hand over the caller's descriptor, where the bias product above passes null.
TEST_F(MatmulDispatchTest, Fp8ProductOnTheDefaultPathTakesTheDescriptor)
{
    desc.transa = ZQBLAS_OP_T;
    desc.A_scale_mode = ZQBLASLT_MATMUL_MATRIX_SCALE_BLK128x128_32F;
    desc.B_scale_mode = ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F;
    desc.scaleA = desc.scaleB = bias.ptr;
    // A is stored 16 x 8 and transposed, B is 16 x 4, so k = 16 and the result is 8 x 4. Both m
    // and n are multiples of 4, as narrow precision demands.
    zqblaslt_impl_matrix_layout_init(&Al, R_8F_E4M3, 16, 8, 16);
    zqblaslt_impl_matrix_layout_init(&Bl, R_8F_E4M3, 16, 4, 16);
    zqblaslt_impl_matrix_layout_init(&Cl, R_16BF, 8, 4, 8);
    zqblaslt_impl_matrix_layout_init(&Dl, R_16BF, 8, 4, 8);
    ServiceRecorder rec;
    rec.answerAll(ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(run(), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(rec.services(), Seams{"zqblaslt_gemmex_template<__tova_fp8_e4m3, __tova_bfloat16, float>"});
    EXPECT_EQ(rec.calls[0].desc, &desc);
    EXPECT_EQ(rec.calls[0].Ctype, R_16BF);

    // The bias product with zero beta has no fp8 instance.
    setEpilogue(ZQBLASLT_EPILOGUE_BIAS);
    desc.bias_pointer = bias.ptr;
    // Without this the list would still hold the first product's call, and the check that no
    // service was reached would fail for the wrong reason.
    rec.calls.clear();
    EXPECT_EQ(run(), ZQBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(MatmulDispatchTest, DeviceScalarsAreCopiedToTheHost)
{
    const float device[2] = {3.0f, 0.0f};
    DeviceBuffer scalars(8);
    std::memcpy(scalars.ptr, device, sizeof device);
    desc.pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
    alphaPtr = scalars.ptr;
    betaPtr = static_cast<const float*>(scalars.ptr) + 1;
    setEpilogue(ZQBLASLT_EPILOGUE_BIAS);  // beta 0 read from the host copy: the zero-beta bias product
    ServiceRecorder rec;
    float seenAlpha = 0.0f;  // the host copies live only during the call
    // Reads the value here because the pointer must not be followed after the call. The later
    // check compares only the address, to show that the service was not given the device pointer.
    rec.answer = [&](const ServiceCall& call) {
        seenAlpha = *static_cast<const float*>(call.alpha);
        return ZQBLAS_STATUS_SUCCESS;
    };
    zqtest::LogCapture capture(2);
    ASSERT_EQ(run(), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(rec.services(), Seams{kGemm});
    EXPECT_NE(rec.calls[0].alpha, alphaPtr);
    EXPECT_EQ(seenAlpha, 3.0f);
    // The API line shows the host values.
    EXPECT_TRUE(zqtest::logged_prefix(capture, "zqblasGemmStridedBatchedEx 14 14 14 68 0 0 8 6 4 8 4 8 1 0 0 0 3.000000 0.000000"));

    // A failing beta copy is reported with its own line number.
    zqtest::injectFault("zqMemcpyAsync", zqErrorInvalidResourceHandle, 2);
    // Empties the earlier call's record, so that the final check speaks for the failing call
    // alone. The beta copy must stop the call before the product, even though alpha has already
    // been copied.
    rec.calls.clear();
    EXPECT_EQ(run(), ZQBLAS_STATUS_INVALID_VALUE);
    zqtest::clearFaults();
    EXPECT_TRUE(logged(capture, 4, "zqruntime error 400 : copy_alpha_beta_to_host:179\n"));
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(MatmulDispatchTest, DegenerateLeadingDimensionsAreRepaired)
{
    desc.transa = ZQBLAS_OP_T;
    // With m = 1 and A transposed, A is a single column of k elements, as is B with n = 1. A
    // leading dimension of 0 is then harmless to the caller's meaning, and the call replaces it
    // with k = 4 instead of refusing it.
    zqblaslt_impl_matrix_layout_init(&Al, R_16BF, kK, 1, 0);
    zqblaslt_impl_matrix_layout_init(&Bl, R_16BF, kK, 1, 0);
    zqblaslt_impl_matrix_layout_init(&Cl, R_16BF, 1, 1, 1);
    zqblaslt_impl_matrix_layout_init(&Dl, R_16BF, 1, 1, 1);
    ServiceRecorder rec;
    rec.answerAll(ZQBLAS_STATUS_SUCCESS);
    zqtest::LogCapture capture;
    ASSERT_EQ(run(), ZQBLAS_STATUS_SUCCESS);
    // The product must see the repaired values, since a leading dimension of 0 would be below the
    // k rows stored in each matrix.
    EXPECT_EQ(rec.calls[0].lda, kK);
    EXPECT_EQ(rec.calls[0].ldb, kK);
    // The API line comes first and shows the leading dimensions as given.
    EXPECT_TRUE(logged(capture, 2, "zqblasGemmStridedBatchedEx 14 14 14 68 1 0 1 1 4 0 0 1 1 0 0 0 2.000000 0.000000\n"));
    EXPECT_TRUE(logged(capture, 3,
                       "lda is zero when transa is ZQBLAS_OP_T and m is one, set lda as k for the subsequent "
                       "process\n"));
    EXPECT_TRUE(logged(capture, 3,
                       "ldb is zero when transb is ZQBLAS_OP_N and n is one, set ldb as k for the subsequent "
                       "process\n"));
}

TEST_F(MatmulDispatchTest, PointerCheckOnlyAtTraceLevel)
{
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        ServiceRecorder rec;
        zqtest::LogCapture capture(level);
        // The result is ignored: the recorder keeps its default answer, and only the log lines
        // matter here.
        run();
        EXPECT_EQ(zqtest::logged_prefix(capture, "transa: 0, transb: 0, m: 8, n: 6, k: 4, lda: 8"), level == 1);
        EXPECT_EQ(logged(capture, 1, "zqblaslt_matmul_impl matmul args are valid.\n"), level == 1);
    }
}

TEST_F(MatmulDispatchTest, MissingEpilogueBuffersAreRefusedBeforeAnyWork)
{
    struct Case {
        uint32_t epilogue;
        // Which of the two pointers to take away. The last row removes both, and ReLU alone must
        // still succeed, since it uses neither.
        bool noBias, noAux;
        // Matters to the flexible-bias rows: without a bias pointer, mode 0 is accepted and mode 2
        // is refused.
        int biasMode;
        zqblasStatus_t status;
    };
    const Case cases[] = {
        {ZQBLASLT_EPILOGUE_BIAS, true, false, 0, ZQBLAS_STATUS_INVALID_VALUE},
        {ZQBLASLT_EPILOGUE_RELU_BIAS, true, false, 0, ZQBLAS_STATUS_INVALID_VALUE},
        {ZQBLASLT_EPILOGUE_DRELU_BGRAD, true, false, 0, ZQBLAS_STATUS_INVALID_VALUE},
        {ZQBLASLT_EPILOGUE_BGRADA, true, false, 0, ZQBLAS_STATUS_INVALID_VALUE},
        {ZQBLASLT_EPILOGUE_RELU_AUX, false, true, 0, ZQBLAS_STATUS_INVALID_VALUE},
        {ZQBLASLT_EPILOGUE_DRELU, false, true, 0, ZQBLAS_STATUS_INVALID_VALUE},
        {ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS, true, false, 2, ZQBLAS_STATUS_INVALID_VALUE},
        {ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS, true, false, 0, ZQBLAS_STATUS_SUCCESS},
        {ZQBLASLT_EPILOGUE_RELU, true, true, 0, ZQBLAS_STATUS_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.epilogue);
        setEpilogue(c.epilogue);
        desc.bias_pointer = c.noBias ? nullptr : bias.ptr;
        desc.aux_pointer = c.noAux ? nullptr : aux.ptr;
        desc.bias_mode = zqblasLtBiasMode_t(c.biasMode);
        ServiceRecorder rec;
        // The fused kernels decline, so the ReLU row also has to get through the generic path
        // without the buffers.
        rec.answerAll(ZQBLAS_STATUS_SUCCESS, {{kFused, ZQBLAS_STATUS_NOT_SUPPORTED}});
        zqtest::LogCapture capture;
        EXPECT_EQ(run(), c.status);
        if (c.status != ZQBLAS_STATUS_SUCCESS) {
            EXPECT_TRUE(zqtest::logged_prefix(capture, "invalid epilogue pointer, bias("));
            EXPECT_TRUE(rec.calls.empty());
        }
    }
}

// A bad mode gives two lines, the exact fault and then the general one. Both must appear with and
// without communication, which shows that the check comes before that choice.
TEST_F(MatmulDispatchTest, InvalidBiasModeStopsTheCall)
{
    setEpilogue(ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS);
    desc.bias_mode = zqblasLtBiasMode_t(4);
    for (int commType : {0, 2}) {  // the flexible-bias settings are checked before the communication path
        SCOPED_TRACE(commType);
        desc.comm_type = commType;
        ServiceRecorder rec;
        zqtest::LogCapture capture;
        EXPECT_EQ(run(), ZQBLAS_STATUS_INVALID_VALUE);
        EXPECT_TRUE(logged(capture, 4, "invalid bias mode: 4\n"));
        EXPECT_TRUE(logged(capture, 4, "invalid flexible bias args.\n"));
        EXPECT_TRUE(rec.calls.empty());
    }
}

// Unlike the bias-only epilogue, RELU_BIAS goes to the fused kernels for beta 0 as well as for
// 0.5. C and D have different leading dimensions and strides, so mixing up the input and the
// output would show.
TEST_F(MatmulDispatchTest, FusedKernelsReadCAndWriteD)
{
    setEpilogue(ZQBLASLT_EPILOGUE_RELU_BIAS);
    desc.bias_batch_stride = 8;
    Cl.ld = 9, Dl.ld = 10;
    Cl.strided_batch_offset = 60, Dl.strided_batch_offset = 70;
    for (float b : {0.0f, 0.5f}) {
        SCOPED_TRACE(b);
        beta = b;
        ServiceRecorder rec;
        rec.answerAll(ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(run(C.ptr, D.ptr), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(rec.services(), Seams{kFused});
        const ServiceCall& f = rec.calls[0];
        EXPECT_EQ(f.C, C.ptr);
        EXPECT_EQ(f.D, D.ptr);
        // The caller's pointer is passed on even when beta is 0. The separate betaIsZero flag,
        // checked below, tells the kernels which case they have.
        EXPECT_EQ(f.beta, &beta);
        EXPECT_EQ((std::vector<int64_t>{f.m, f.n, f.k, f.lda, f.ldb, f.ldc, f.ldd, f.strideC, f.strideD}),
                  (std::vector<int64_t>{kM, kN, kK, kM, kK, 9, 10, 60, 70}));
        EXPECT_EQ(f.bias, bias.ptr);
        EXPECT_EQ(f.biasBatchStride, 8);
        EXPECT_EQ(f.epilogue, 6);
        EXPECT_EQ(f.betaIsZero, b == 0.0f);
        EXPECT_EQ(f.handle, handle);
    }
}

TEST_F(MatmulDispatchTest, NothingToDoIsSuccess)
{
    // An empty batch is valid: the call reports success without reaching a service, although this
    // recorder would have answered with a failure.
    setBatch(0);
    ServiceRecorder rec;
    EXPECT_EQ(run(), ZQBLAS_STATUS_SUCCESS);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(handle->stream, nullptr);
}

// An epilogue launch that the runtime refuses is the call's status, mapped
// from the runtime's code, not a success.
TEST_F(MatmulDispatchTest, RefusedEpilogueLaunchIsTheStatus)
{
    struct Fault {
        const char* function;
        zqError_t code;
        zqblasStatus_t status;
    };
    // A launch first pushes its configuration and then starts the kernel, and either step can
    // fail. Each has its own code and its own mapped status, so a failure lost at one step would
    // show as success in that row.
    const Fault faults[] = {
        {"zqLaunchKernel", zqErrorLaunchOutOfResources, ZQBLAS_STATUS_MAPPING_ERROR},
        {"__zqPushCallConfiguration", zqErrorInvalidConfiguration, ZQBLAS_STATUS_INTERNAL_ERROR},
    };
    beta = 0.5f;  // keeps the bias epilogue off the zero-beta product
    desc.aux_ld = 64;  // a whole mask word per column for the ReLU gradient
    for (const Fault& f : faults) {
        for (const uint32_t epilogue : {ZQBLASLT_EPILOGUE_BIAS, ZQBLASLT_EPILOGUE_GELU, ZQBLASLT_EPILOGUE_DRELU,
                                        ZQBLASLT_EPILOGUE_BGRADA}) {
            SCOPED_TRACE(testing::Message() << f.function << " epilogue " << epilogue);
            setEpilogue(epilogue);
            ServiceRecorder rec;
            // The GEMM succeeds and the fused kernels decline, so the call reaches the epilogue's
            // launch, and the fault there is the only source of a failing status.
            rec.answerAll(ZQBLAS_STATUS_SUCCESS, {{kFused, ZQBLAS_STATUS_NOT_SUPPORTED}});
            zqtest::injectFault(f.function, f.code, 1, 100);
            const zqblasStatus_t status = run();
            // Cleared at once, before the status is checked, so that the fault cannot reach the
            // next round or the final synchronisation.
            zqtest::clearFaults();
            EXPECT_EQ(status, f.status);
        }
    }
    zqDeviceSynchronize();
}

}  // namespace
