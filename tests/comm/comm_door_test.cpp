// The door of the collectives: epilogue admission, every validation rule in its
// order with its message, and the refused request enqueuing nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <zqblasLt.h>
#include <zq_runtime.h>
#include <zq_testing.h>

#include "api/comm_exports.h"
#include "comm/comm_drivers.h"
#include "comm/communication_fusion.h"
#include "context/handle.h"
#include "context/matmul_desc.h"

namespace {

using zqblaslt::communication_fusion;

// The reduce-scatter's lists are never read on these requests: any non-null
// address will do. The all-gather's are read on the host: two ranks, two buffers.
int g_fakeList[4];
// The entries must differ, because the all-gather refuses a list in which two ranks name the same
// address. They only serve as distinct addresses: no test here gets as far as copying through
// them.
void* g_twoBuffers[2] = {&g_fakeList[0], &g_fakeList[2]};
// Both ranks point to the same element, which breaks that rule; it is used for the B list and for
// the barrier list.
void* g_oneBufferTwice[2] = {&g_fakeList[0], &g_fakeList[0]};

// The arguments of one collective call, preset so that the request passes validation for comm type
// 1 or 2. A test changes only the fields it is about, so a refusal can be traced to that change.
struct Request {
    zqblasOperation_t opA = ZQBLAS_OP_T, opB = ZQBLAS_OP_N;
    // The leading dimensions are the smallest allowed for these sizes, so 15 is already too short.
    // With two ranks the reduce-scatter slice is 16 x 16 / 2 = 128 elements, a multiple of 8 as
    // that rule demands.
    int m = 16, n = 16, k = 16, lda = 16, ldb = 16, ldc = 16;
    tovaDataType_t Atype = R_16BF, Btype = R_16BF, Ctype = R_16BF;
    zqblasComputeType_t compute = ZQBLAS_COMPUTE_32F;
    float alpha = 1.0f, beta = 0.0f;
    // Passes a null pointer in place of the address of beta, a different case from a beta of zero.
    bool nullBeta = false;
    const void* A = g_fakeList;
    const void* B = g_fakeList;
    void* C = g_fakeList;
    // The epilogue handed to the door as its own argument. It is separate from desc.epilogue,
    // which a test has to set as well if the descriptor is to carry it.
    zqblasLtEpilogue_t epilogue = ZQBLASLT_EPILOGUE_DEFAULT;
    const void* bias = nullptr;
    int batchCount = 1;
    _zqblaslt_impl_matmul_desc desc;

    // Comm type 1 is the reduce-scatter and 2 the all-gather. The fields of both are filled
    // whatever the type, so a case can change either set, and a value of the wrong collective
    // being read would go unpunished only while the two are equal.
    explicit Request(int comm)
    {
        desc.comm_type = comm;
        desc.RS_rank_num = desc.AG_rank_num = 2;
        desc.RS_rank_array_C = desc.RS_rank_array_barrier = g_fakeList;
        desc.AG_rank_array_B = desc.AG_rank_array_barrier = g_twoBuffers;
        // Must not be 0: barrier words hold 0 before any call, so that value is refused.
        desc.RS_barrier_value = desc.AG_barrier_value = 1;
    }
};

// Gives each test its own handle and stream. The handle starts without a stream, which the
// rejection test relies on when it checks that a refused request has not attached one.
struct CommDoorTest : ::testing::Test {
    zqblasLtHandle_t handle = nullptr;
    zqStream_t stream = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    }
    void TearDown() override
    {
        // Detaches the stream from the handle before destroying it, so the handle does not keep a
        // stream that no longer exists.
        zqblasLtSetStream(handle, nullptr);
        zqStreamDestroy(stream);
        zqblasLtDestroy(handle);
    }
    // Builds the request from pointers into r, so r has to outlive the call. The descriptor is
    // passed by address too, and the epilogue goes beside the request, not in it.
    zqblasStatus_t run(Request& r)
    {
        const zqblaslt::CommRequest request{handle, stream, r.opA, r.opB, r.m, r.n, r.k, &r.alpha, r.A, r.Atype, r.lda,
                                            r.B, r.Btype, r.ldb, r.nullBeta ? nullptr : &r.beta, r.C, r.Ctype, r.ldc,
                                            r.compute, &r.desc, r.bias, r.batchCount};
        return communication_fusion(request, r.epilogue);
    }
};

// Joins the texts of the level-4 records and skips lower levels, such as the request line at level
// 2. Comparing the result with one message therefore also proves that no second error was logged,
// and an empty result that the refusal was silent.
std::string errors(const zqtest::LogCapture& capture)
{
    std::string text;
    for (const auto& r : capture.records("ZQBLASLT"))
        if (r.level == 4)
            text += r.text;
    return text;
}

struct Case {
    const char* what;
    int comm;
    // Applied to a fresh request just before the call; it may break two rules at once to show
    // which is checked first.
    std::function<void(Request&)> change;
    zqblasStatus_t status;
    const char* message;  // the level-4 text, "" when the rule is silent
};

// Several cases pin the order by breaking two rules. A null C with comm type 3 gives
// INVALID_VALUE, so the pointer check precedes the type check. k = 0 with m = 0 is an error,
// although m = 0 alone succeeds. A batch count of 2 is refused even where m = 0 would leave
// nothing to do. Moving a rule changes the status or message of such a case.
TEST_F(CommDoorTest, RejectsInRuleOrderWithTheirMessagesAndEnqueuesNothing)
{
    // NaN is not equal to zero, so it has to be refused like 1; a check written as beta > 0 or
    // beta < 0 would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The numbers sit just past a limit. 2^16 x 2^15 = 2^31 is one more than an int can hold. For
    // the all-gather block, n / ranks = 4 / 2 = 2 columns times ldb 2^30 is again 2^31. A slice of
    // 6 x 4 / 4 = 6 elements is no multiple of 8, and 100 over 8 ranks leaves 4. Where m grows,
    // the leading dimensions grow with it, so the earlier leading dimension rule does not answer
    // first.
    const Case cases[] = {
        {"bias epilogue in reduce-scatter", 1,
         [](Request& r) { r.epilogue = ZQBLASLT_EPILOGUE_BIAS, r.bias = g_fakeList; }, ZQBLAS_STATUS_INVALID_VALUE,
         "gemm comm fusion can only support epilogue bias in all gather mode!\n"},
        {"bias epilogue without bias", 2, [](Request& r) { r.epilogue = ZQBLASLT_EPILOGUE_BIAS; },
         ZQBLAS_STATUS_INVALID_VALUE, "gemm_comm fusion can not support epilogue bias with bias ptr is null.\n"},
        {"ReLU epilogue", 2, [](Request& r) { r.epilogue = ZQBLASLT_EPILOGUE_RELU; }, ZQBLAS_STATUS_NOT_SUPPORTED,
         "gemm_comm fusion not support this epilogue.\n"},
        {"mixed types", 1, [](Request& r) { r.Ctype = R_16F; }, ZQBLAS_STATUS_INVALID_VALUE,
         "Input Atype, Btype, Ctype is not supported!\n"},
        {"half compute", 1, [](Request& r) { r.Atype = r.Btype = r.Ctype = R_16F, r.compute = ZQBLAS_COMPUTE_16F; },
         ZQBLAS_STATUS_INVALID_VALUE, "Current only support computeType is ZQBLAS_COMPUTE_32F!\n"},
        {"null A", 1, [](Request& r) { r.A = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE, ""},
        {"null C before the comm type", 3, [](Request& r) { r.C = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE, ""},
        {"comm type 3", 3, [](Request&) {}, ZQBLAS_STATUS_NOT_SUPPORTED, ""},
        {"reduce-scatter NN", 1, [](Request& r) { r.opA = ZQBLAS_OP_N; }, ZQBLAS_STATUS_NOT_SUPPORTED,
         "Current FuseRs only support TN mode.\n"},
        {"null receive list", 1, [](Request& r) { r.desc.RS_rank_array_C = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE,
         ""},
        {"null reduce-scatter barrier list", 1, [](Request& r) { r.desc.RS_rank_array_barrier = nullptr; },
         ZQBLAS_STATUS_INVALID_VALUE, ""},
        {"all-gather NT", 2, [](Request& r) { r.opB = ZQBLAS_OP_T; }, ZQBLAS_STATUS_NOT_SUPPORTED,
         "Current FuseAg only support TN or NN mode.\n"},
        {"null all-gather B list", 2, [](Request& r) { r.desc.AG_rank_array_B = nullptr; },
         ZQBLAS_STATUS_INVALID_VALUE, ""},
        {"null all-gather barrier list", 2, [](Request& r) { r.desc.AG_rank_array_barrier = nullptr; },
         ZQBLAS_STATUS_INVALID_VALUE, ""},
        {"negative n", 1, [](Request& r) { r.n = -1; }, ZQBLAS_STATUS_INVALID_VALUE, "Invalid m/n/k to compute.\n"},
        {"k = 0 before m = 0", 1, [](Request& r) { r.k = 0, r.m = 0; }, ZQBLAS_STATUS_INVALID_VALUE,
         "Current not support k=0\n"},
        {"short lda", 1, [](Request& r) { r.lda = 15; }, ZQBLAS_STATUS_INVALID_VALUE,
         "Invalid lda/ldb/ldc for input m, n, k\n"},
        {"short ldc", 2, [](Request& r) { r.ldc = 15; }, ZQBLAS_STATUS_INVALID_VALUE,
         "Invalid lda/ldb/ldc for input m, n, k\n"},
        {"beta 1", 1, [](Request& r) { r.beta = 1.0f; }, ZQBLAS_STATUS_NOT_SUPPORTED,
         "Current only support beta is zero!\n"},
        {"beta NaN", 2, [nan](Request& r) { r.beta = nan; }, ZQBLAS_STATUS_NOT_SUPPORTED,
         "Current only support beta is zero!\n"},
        {"m = 0: nothing to do", 1, [](Request& r) { r.m = 0; }, ZQBLAS_STATUS_SUCCESS, ""},
        {"rank count 3", 1, [](Request& r) { r.desc.RS_rank_num = 3; }, ZQBLAS_STATUS_INVALID_VALUE,
         "Current only support rank_num=1, 2, 4, 8\n"},
        {"all-gather reads its own rank count", 2, [](Request& r) { r.desc.AG_rank_num = 0; },
         ZQBLAS_STATUS_INVALID_VALUE, "Current only support rank_num=1, 2, 4, 8\n"},
        {"rank index = rank count", 2, [](Request& r) { r.desc.AG_rank_index = 2; }, ZQBLAS_STATUS_INVALID_VALUE,
         "Invalid rank_index for current rank_num.\n"},
        {"negative rank index", 1, [](Request& r) { r.desc.RS_rank_index = -1; }, ZQBLAS_STATUS_INVALID_VALUE,
         "Invalid rank_index for current rank_num.\n"},
        {"n = 100 over 8 ranks", 1, [](Request& r) { r.n = 100, r.desc.RS_rank_num = 8; },
         ZQBLAS_STATUS_INVALID_VALUE, "Current only support n % rank_num = 0\n"},
        {"m x n = 2^31", 2, [](Request& r) { r.m = 1 << 16, r.ldc = 1 << 16, r.lda = 1 << 16, r.n = 1 << 15; },
         ZQBLAS_STATUS_INVALID_VALUE, "Invalid m/n/k to compute.\n"},
        {"reduce-scatter m != ldc", 1, [](Request& r) { r.ldc = 32; }, ZQBLAS_STATUS_NOT_SUPPORTED,
         "not support m != ldc.\n"},
        {"reduce-scatter slice of 6", 1,
         [](Request& r) { r.m = r.ldc = 6, r.n = 4, r.desc.RS_rank_num = 4; }, ZQBLAS_STATUS_NOT_SUPPORTED,
         "not support (size_per_rank % 8) != 0.\n"},
        {"all-gather block of 2^31 elements", 2, [](Request& r) { r.n = 4, r.ldb = 1 << 30; },
         ZQBLAS_STATUS_INVALID_VALUE, "Invalid n / rank_num x ldb for the all gather copies.\n"},
        {"receive list step 0", 1, [](Request& r) { r.desc.RS_rank_array_C_step = 0; }, ZQBLAS_STATUS_INVALID_VALUE,
         "Invalid rank array step or barrier offset.\n"},
        {"reduce-scatter barrier step -1", 1, [](Request& r) { r.desc.RS_rank_array_barrier_step = -1; },
         ZQBLAS_STATUS_INVALID_VALUE, "Invalid rank array step or barrier offset.\n"},
        {"negative reduce-scatter barrier offset", 1, [](Request& r) { r.desc.RS_rank_array_barrier_offset = -100; },
         ZQBLAS_STATUS_INVALID_VALUE, "Invalid rank array step or barrier offset.\n"},
        {"B list step 0", 2, [](Request& r) { r.desc.AG_rank_array_B_step = 0; }, ZQBLAS_STATUS_INVALID_VALUE,
         "Invalid rank array step or barrier offset.\n"},
        {"all-gather barrier step 0", 2, [](Request& r) { r.desc.AG_rank_array_barrier_step = 0; },
         ZQBLAS_STATUS_INVALID_VALUE, "Invalid rank array step or barrier offset.\n"},
        {"negative all-gather barrier offset", 2, [](Request& r) { r.desc.AG_rank_array_barrier_offset = -1; },
         ZQBLAS_STATUS_INVALID_VALUE, "Invalid rank array step or barrier offset.\n"},
        {"reduce-scatter batch of 2", 1, [](Request& r) { r.batchCount = 2; }, ZQBLAS_STATUS_INVALID_VALUE,
         "gemm comm fusion only supports batch count 1.\n"},
        {"all-gather batch of 2 before m = 0", 2, [](Request& r) { r.batchCount = 2, r.m = 0; },
         ZQBLAS_STATUS_INVALID_VALUE, "gemm comm fusion only supports batch count 1.\n"},
        {"reduce-scatter barrier value 0", 1, [](Request& r) { r.desc.RS_barrier_value = 0; },
         ZQBLAS_STATUS_INVALID_VALUE, "barrier_value 0 is not supported: barrier words hold 0 before any call.\n"},
        {"all-gather reads its own barrier value", 2, [](Request& r) { r.desc.AG_barrier_value = 0; },
         ZQBLAS_STATUS_INVALID_VALUE, "barrier_value 0 is not supported: barrier words hold 0 before any call.\n"},
        {"two ranks with one B buffer", 2, [](Request& r) { r.desc.AG_rank_array_B = g_oneBufferTwice; },
         ZQBLAS_STATUS_INVALID_VALUE, "Two ranks name the same buffer in a rank array.\n"},
        {"two ranks with one barrier area", 2, [](Request& r) { r.desc.AG_rank_array_barrier = g_oneBufferTwice; },
         ZQBLAS_STATUS_INVALID_VALUE, "Two ranks name the same buffer in a rank array.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so no change carries over to the next one.
        Request r(c.comm);
        c.change(r);
        // Both recorders are set up before the call and end with the iteration, so they hold the
        // records of this request alone.
        zqtest::LaunchTrace trace;
        zqtest::LogCapture capture(2);
        EXPECT_EQ(run(r), c.status);
        EXPECT_EQ(errors(capture), c.message);
        // Holds for the m = 0 case as well: it returns success, yet must launch nothing.
        EXPECT_TRUE(trace.records().empty());
        // The stream may be attached to the handle only once a request is accepted; a refused one
        // must leave the handle as it was.
        EXPECT_EQ(handle->stream, nullptr);
    }
}

// Calls the validation directly instead of going through run, because an accepted request would go
// on to launch work on the placeholder addresses. 1111 is the result for a request that passed and
// has work to do.
TEST_F(CommDoorTest, ValidRequestsPassWithNegativeZeroOrNullBeta)
{
    for (int comm : {1, 2}) {
        // Two ranks on a process of one device: the peer may be another process's.
        for (int ranks : {1, 2}) {
        for (bool nullBeta : {false, true}) {
            Request r(comm);
            // Sets both counts, since each collective reads only its own. The rank index stays at
            // 0, which is in range for one rank as well as two.
            r.desc.RS_rank_num = r.desc.AG_rank_num = ranks;
            // Negative zero compares equal to zero, so it must pass; a test of the bits would
            // refuse it.
            r.beta = -0.0f;
            r.nullBeta = nullBeta;
            EXPECT_EQ(zqblaslt_gemm_comm_fuse_valid_input(
                          handle, stream, r.opA, r.opB, r.m, r.n, r.k, &r.alpha, r.A, r.Atype, r.lda, r.B, r.Btype,
                          r.ldb, nullBeta ? nullptr : &r.beta, r.C, r.Ctype, r.ldc, r.compute, &r.desc),
                      1111);
        }
        }
    }
    // The all-gather accepts an untransposed A, which the reduce-scatter refuses; B must be
    // untransposed in both.
    Request nn(2);
    nn.opA = ZQBLAS_OP_N;
    nn.desc.AG_rank_num = 1;
    EXPECT_EQ(zqblaslt_gemm_comm_fuse_valid_input(handle, stream, nn.opA, nn.opB, nn.m, nn.n, nn.k,
                                                  &nn.alpha, nn.A, nn.Atype, nn.lda, nn.B, nn.Btype, nn.ldb,
                                                  &nn.beta, nn.C, nn.Ctype, nn.ldc, nn.compute, &nn.desc),
              1111);
}

// The exported pieces check the same fields, and their counts, before they
// launch or copy anything.
TEST_F(CommDoorTest, StandalonePiecesRefuseWhatTheCollectiveCannotRunWith)
{
    struct Case {
        const char* what;
        bool reduce;  // the reduce only, else the copies only
        // The second argument is n for the reduce and the element count for the copies. The third
        // is used by the copies only.
        std::function<void(_zqblaslt_impl_matmul_desc&, int&, int&)> change;  // desc, count or n, chunks
        const char* message;
    };
    // These cases start from one rank, so rank index 1 is already out of range. The shared-buffer
    // case has to raise the count to 2 first, as a single rank has nobody to share a buffer with.
    const Case cases[] = {
        {"reduce: receive list step 0", true, [](auto& d, int&, int&) { d.RS_rank_array_C_step = 0; },
         "Invalid rank array step or barrier offset.\n"},
        {"reduce: negative barrier offset", true, [](auto& d, int&, int&) { d.RS_rank_array_barrier_offset = -1; },
         "Invalid rank array step or barrier offset.\n"},
        {"reduce: rank index 1 of 1", true, [](auto& d, int&, int&) { d.RS_rank_index = 1; },
         "Invalid rank_index for current rank_num.\n"},
        {"reduce: barrier value 0", true, [](auto& d, int&, int&) { d.RS_barrier_value = 0; },
         "barrier_value 0 is not supported: barrier words hold 0 before any call.\n"},
        {"copy: barrier value 0", false, [](auto& d, int&, int&) { d.AG_barrier_value = 0; },
         "barrier_value 0 is not supported: barrier words hold 0 before any call.\n"},
        {"copy: two ranks with one B buffer", false,
         [](auto& d, int&, int&) { d.AG_rank_num = 2, d.AG_rank_array_B = g_oneBufferTwice; },
         "Two ranks name the same buffer in a rank array.\n"},
        {"reduce: null barrier list", true, [](auto& d, int&, int&) { d.RS_rank_array_barrier = nullptr; }, ""},
        {"reduce: negative n", true, [](auto&, int& n, int&) { n = -8; }, "Invalid m/n/k to compute.\n"},
        {"copy: negative count", false, [](auto&, int& count, int&) { count = -64; },
         "Invalid count or chunks for the all gather copies.\n"},
        {"copy: no chunks", false, [](auto&, int&, int& chunks) { chunks = 0; },
         "Invalid count or chunks for the all gather copies.\n"},
        {"copy: B list step 0", false, [](auto& d, int&, int&) { d.AG_rank_array_B_step = 0; },
         "Invalid rank array step or barrier offset.\n"},
        {"copy: negative barrier offset", false, [](auto& d, int&, int&) { d.AG_rank_array_barrier_offset = -8; },
         "Invalid rank array step or barrier offset.\n"},
        {"copy: rank count 3", false, [](auto& d, int&, int&) { d.AG_rank_num = 3; },
         "Current only support rank_num=1, 2, 4, 8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Request r(c.reduce ? 1 : 2);
        // Lowers the request to a single rank, which needs no peer.
        r.desc.RS_rank_num = r.desc.AG_rank_num = 1;
        // Valid starting values: the reduce gets m = ldc = 8 and n = 16, a slice of 128 elements,
        // and the copies get 16 elements in one chunk.
        int count = 16, chunks = 1;
        c.change(r.desc, count, chunks);
        zqtest::LaunchTrace trace;
        zqtest::LogCapture capture(2);
        // Calls the piece itself, without the door in front, so the refusal has to come from the
        // piece's own checks.
        const zqblasStatus_t status =
            c.reduce ? zqblaslt::zqblaslt_wait_and_reduce_scatter(R_16BF, g_fakeList, &r.desc, 8, count, 8, stream)
                     : zqblaslt::zqblaslt_all_gather_copy(&r.desc, count, chunks, R_16BF, stream);
        // The same status is expected throughout, so the message is what tells the rules apart;
        // the null barrier list is refused silently.
        EXPECT_EQ(status, ZQBLAS_STATUS_INVALID_VALUE);
        EXPECT_EQ(errors(capture), c.message);
        EXPECT_TRUE(trace.records().empty());
        // Shows that the stream carries no failure after the refusal, in addition to the empty
        // launch trace.
        EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess);
    }
}

TEST_F(CommDoorTest, LogLineIsBuiltOnlyWhenInformationIsLogged)
{
    Request r(2);
    // Distinct values for the all-gather fields make their places in the text recognisable: 42
    // near the end is the barrier value, and the 2 1 before it are rank count and index.
    r.desc.AG_barrier_value = 42;
    r.desc.AG_rank_index = 1;
    r.epilogue = ZQBLASLT_EPILOGUE_BIAS;
    // The log function receives the descriptor and the bias but not r.epilogue, so the epilogue
    // has to be set here to reach it.
    r.desc.epilogue = ZQBLASLT_EPILOGUE_BIAS;
    r.bias = g_fakeList;
    r.alpha = 0.5f;
    // The sizes passed here replace those in r: m 8, n 16, k 32, with lda and ldb 32 and ldc 8.
    // They differ so that a swapped pair would change the text.
    EXPECT_EQ(zqblaslt_gemm_comm_fuse_log(r.opA, r.opB, 8, 16, 32, &r.alpha, r.Atype, 32, r.Btype, 32,
                                          &r.beta, r.Ctype, 8, r.compute, &r.desc, r.bias),
              "2 14 14 14 68 1 0 8 16 32 32 32 8 0.5 0 2 1 42 4 ");
    Request rs(1);
    // A step of 3 shows that the reduce-scatter line ends with its own fields: 3 for the step,
    // then 2 ranks and index 0.
    rs.desc.RS_rank_array_C_step = 3;
    // With the 64F compute type the text holds NULL for alpha and beta although both pointers are
    // set.
    EXPECT_EQ(zqblaslt_gemm_comm_fuse_log(rs.opA, rs.opB, 8, 16, 32, &rs.alpha, rs.Atype, 32, rs.Btype, 32,
                                          &rs.beta, rs.Ctype, 8, ZQBLAS_COMPUTE_64F, &rs.desc, nullptr),
              "1 14 14 14 70 1 0 8 16 32 32 32 8 NULL NULL 3 2 0 ");

    // Refused at the first rule: the line is logged at level 2 only when wanted.
    Request bad(1);
    // Gives C a different type from A and B, so the request is refused, while the line still shows
    // the types as passed: 14 14 2.
    bad.Ctype = R_16F;
    {
        // The capture's level decides what counts as wanted: 2 lets the request line through.
        zqtest::LogCapture capture(2);
        run(bad);
        bool logged = false;
        // rfind with position 0 can match only at the start, so this tests for a prefix; the rest
        // of the line is left open.
        for (const auto& rec : capture.records("ZQBLASLT"))
            logged |= rec.text.rfind("zqblaslt_gemm_comm_fuse with 1 14 14 2 68 ", 0) == 0;
        EXPECT_TRUE(logged);
    }
    {
        // One level higher, the same refusal may still log its error but must not produce a
        // level-2 record.
        zqtest::LogCapture capture(3);
        run(bad);
        for (const auto& rec : capture.records("ZQBLASLT"))
            EXPECT_NE(rec.level, 2);
    }
}

}  // namespace
