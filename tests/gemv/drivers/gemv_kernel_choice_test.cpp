// The built-in kernel tree: from transpose, shape, batch, workspace, pointer
// mode and index width to the instance launched, its grid and block, and the
// line logged. Requests run with alpha 0 and beta 2, so A and x may be null.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gemv/gemv.h"
#include "gemv/gemv_test_support.h"

namespace gemv_test {
namespace {

// One request together with what it must launch and log. The defaults let a test give just the
// shape, as the rows built in the two tests below Table do; those rows leave launches empty
// because run_row does not look at it.
struct Row {
    const char* what;
    bool single;  // float (with incx 2: off the selector route) or double
    zqblasOperation_t trans;
    int m, n, batch;
    // A value far above m raises the reach of the index without needing real storage, since A is
    // passed as null. 65536 with 32768 columns gives a product of 2^31, one more than a 32-bit int
    // holds.
    int lda = 0;  // 0: max(m, 1)
    bool memory = true, device = false, tf32 = false;
    // Listed in launch order, with the grid before the block. Small-n rows hold two entries, the
    // partial-sum kernel and then its reduction.
    std::vector<Launch> launches = {};
    const char* line = nullptr;  // nullptr: no kernel-name line
};

// Many rows come in pairs on either side of a limit, for instance 2048 and 2047 rows for one
// column, 8 and 9 columns, 9 and 8 batch entries, or 6000 and 5999 columns. When a limit in the
// kernel tree moves, both rows of its pair have to move with it.
const std::vector<Row>& rows()
{
    // The grids follow from the shape. The 64-row tiles take one block per 256 rows, rounded up,
    // so 2049 rows need 9 and 300000 need 1172, with the batch as second extent. The small-n
    // kernel takes one block per 1024 rows (2049 gives 3) and its reduction uses {1, n, batch}.
    // The plain transposed kernel uses {n, batch}, and small m just {batch}.
    static const std::vector<Row> kRows = {
        {"N tall", false, ZQBLAS_OP_N, 2048, 1, 1, 0, true, false, false,
         {{"gemvn_kernel<false, 64, 4, int, double, double, double, double>", {8, 1, 1}, {64, 4, 1}}}},
        {"N tall, one more row", false, ZQBLAS_OP_N, 2049, 1, 2, 0, true, false, false,
         {{"gemvn_kernel<false, 64, 4, int, double, double, double, double>", {9, 2, 1}, {64, 4, 1}}}},
        {"N one row short of tall", false, ZQBLAS_OP_N, 2047, 1, 1, 0, true, false, false,
         {{"gemvn_kernel<false, 64, 16, int, double, double, double, double>", {8, 1, 1}, {64, 16, 1}}},
         "Kernel name: gemvn_kernel GEMVN_DIM_X 64, GEMVN_DIM_Y 16, IS_TF32 0 \n"},
        {"N 8 x 8", false, ZQBLAS_OP_N, 8, 8, 3, 0, true, false, false,
         {{"gemvn_kernel<false, 4, 4, int, double, double, double, double>", {1, 3, 1}, {4, 4, 1}}},
         "Kernel name: gemvn_kernel GEMVN_DIM_X 4, GEMVN_DIM_Y 4, IS_TF32 0 \n"},
        {"N 1 x 1", false, ZQBLAS_OP_N, 1, 1, 1, 0, true, false, false,
         {{"gemvn_kernel<false, 4, 4, int, double, double, double, double>", {1, 1, 1}, {4, 4, 1}}},
         "Kernel name: gemvn_kernel GEMVN_DIM_X 4, GEMVN_DIM_Y 4, IS_TF32 0 \n"},
        {"N 8 x 9", false, ZQBLAS_OP_N, 8, 9, 1, 0, true, false, false,
         {{"gemvn_kernel<false, 64, 16, int, double, double, double, double>", {1, 1, 1}, {64, 16, 1}}},
         "Kernel name: gemvn_kernel GEMVN_DIM_X 64, GEMVN_DIM_Y 16, IS_TF32 0 \n"},
        {"N wide beyond 128 columns", false, ZQBLAS_OP_N, 300000, 129, 1, 0, true, false, false,
         {{"gemvn_kernel<false, 64, 16, int, double, double, double, double>", {1172, 1, 1}, {64, 16, 1}}},
         "Kernel name: gemvn_kernel GEMVN_DIM_X 64, GEMVN_DIM_Y 16, IS_TF32 0 \n"},
        {"N device scalars", false, ZQBLAS_OP_N, 8, 8, 1, 0, true, true, false,
         {{"gemvn_kernel<false, 4, 4, int, double, const double*, double, double>", {1, 1, 1}, {4, 4, 1}}},
         "Kernel name: gemvn_kernel GEMVN_DIM_X 4, GEMVN_DIM_Y 4, IS_TF32 0 \n"},
        {"N TF32", true, ZQBLAS_OP_N, 20, 30, 1, 0, true, false, true,
         {{"gemvn_kernel<true, 64, 16, int, float, float, float, float>", {1, 1, 1}, {64, 16, 1}}},
         "Kernel name: gemvn_kernel GEMVN_DIM_X 64, GEMVN_DIM_Y 16, IS_TF32 1 \n"},
        {"N 64-bit index", false, ZQBLAS_OP_N, 16, 32768, 1, 65536, true, false, false,
         {{"gemvn_kernel<false, 64, 16, long unsigned int, double, double, double, double>", {1, 1, 1}, {64, 16, 1}}},
         "Kernel name: gemvn_kernel GEMVN_DIM_X 64, GEMVN_DIM_Y 16, IS_TF32 0 \n"},
        {"N one column short of 64-bit", false, ZQBLAS_OP_N, 16, 32767, 1, 65536, true, false, false,
         {{"gemvn_kernel<false, 64, 16, int, double, double, double, double>", {1, 1, 1}, {64, 16, 1}}},
         "Kernel name: gemvn_kernel GEMVN_DIM_X 64, GEMVN_DIM_Y 16, IS_TF32 0 \n"},
        {"T small m", false, ZQBLAS_OP_T, 64, 1000, 9, 0, true, false, false,
         {{"gemvt_small_m_kernel<false, false, 256, double, double, double, double>", {9, 1, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_small_m_kernel NB 256, IS_TF32 0 \n"},
        {"T small m, 8 entries", false, ZQBLAS_OP_T, 64, 1000, 8, 0, true, false, false,
         {{"gemvt_kernel<false, false, 256, double, double, double, double>", {1000, 8, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_kernel NB 256, IS_TF32 0 \n"},
        {"T tiny small m", false, ZQBLAS_OP_T, 8, 8, 9, 0, true, false, false,
         {{"gemvt_small_m_kernel<false, false, 64, double, double, double, double>", {9, 1, 1}, {64, 1, 1}}},
         "Kernel name: gemvt_small_m_kernel NB 64, IS_TF32 0 \n"},
        {"C tiny small m", false, ZQBLAS_OP_C, 8, 8, 9, 0, true, false, false,
         {{"gemvt_small_m_kernel<false, true, 256, double, double, double, double>", {9, 1, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_small_m_kernel NB 256, IS_TF32 0 \n"},
        {"T small n", false, ZQBLAS_OP_T, 8192, 4, 2, 0, true, false, false,
         {{"gemvt_small_n_kernel<false, false, 256, 4, int, double, double, double>", {8, 2, 1}, {256, 1, 1}},
          {"gemvt_small_n_reduce<256, 8, double, double, double>", {1, 4, 2}, {256, 1, 1}}},
         "Kernel name: gemvt_small_n_kernel NB 256 WIN 4, IS_TF32 0 \n"},
        {"T small n without workspace", false, ZQBLAS_OP_T, 8192, 4, 1, 0, false, false, false,
         {{"gemvt_kernel<false, false, 256, double, double, double, double>", {4, 1, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_kernel NB 256, IS_TF32 0 \n"},
        {"C small n, device scalars", false, ZQBLAS_OP_C, 8192, 4, 1, 0, true, true, false,
         {{"gemvt_small_n_kernel<false, true, 256, 4, int, double, const double*, double>", {8, 1, 1}, {256, 1, 1}},
          {"gemvt_small_n_reduce<256, 8, double, const double*, double>", {1, 4, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_small_n_reduce NB 256, IS_TF32 0 \n"},
        {"T small n, single precision", true, ZQBLAS_OP_T, 2049, 1, 1, 0, true, false, false,
         {{"gemvt_small_n_kernel<false, false, 256, 4, int, float, float, float>", {3, 1, 1}, {256, 1, 1}},
          {"gemvt_small_n_reduce<256, 8, float, float, float>", {1, 1, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_small_n_kernel NB 256 WIN 4, IS_TF32 0 \n"},
        {"T small n, 64-bit index", false, ZQBLAS_OP_T, 4096, 2, 1, (1 << 30) + 1, true, false, false,
         {{"gemvt_small_n_kernel<false, false, 256, 4, long unsigned int, double, double, double>", {4, 1, 1},
           {256, 1, 1}},
          {"gemvt_small_n_reduce<256, 8, double, double, double>", {1, 2, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_small_n_kernel NB 256 WIN 4, IS_TF32 0 \n"},
        {"T double 128 columns is not small n", false, ZQBLAS_OP_T, 1 << 20, 128, 1, 0, true, false, false,
         {{"gemvt_kernel<false, false, 256, double, double, double, double>", {128, 1, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_kernel NB 256, IS_TF32 0 \n"},
        {"T large, double", false, ZQBLAS_OP_T, 6000, 6000, 1, 0, true, false, false,
         {{"gemvt_warp_reduce_kernel<false, false, 1024, double, double, double, double>", {6000, 1, 1},
           {1024, 1, 1}}},
         "Kernel name: gemvt_warp_reduce_kernel NB 1024, IS_TF32 0 \n"},
        {"C large, double", false, ZQBLAS_OP_C, 6000, 6000, 1, 0, true, false, false,
         {{"gemvt_warp_reduce_kernel<false, true, 1024, double, double, double, double>", {6000, 1, 1},
           {1024, 1, 1}}},
         "Kernel name: gemvt_warp_reduce_kernel NB 1024, IS_TF32 0 \n"},
        {"T large, single", true, ZQBLAS_OP_T, 6000, 6000, 1, 0, true, false, false,
         {{"gemvt_kernel<false, false, 256, float, float, float, float>", {6000, 1, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_kernel NB 256, IS_TF32 0 \n"},
        {"T one column short of large", false, ZQBLAS_OP_T, 6000, 5999, 1, 0, true, false, false,
         {{"gemvt_kernel<false, false, 256, double, double, double, double>", {5999, 1, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_kernel NB 256, IS_TF32 0 \n"},
        {"T 64-bit index keeps the int instance", false, ZQBLAS_OP_T, 16, 32768, 1, 65536, true, false, false,
         {{"gemvt_kernel<false, false, 256, double, double, double, double>", {32768, 1, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_kernel NB 256, IS_TF32 0 \n"},
        {"C TF32", true, ZQBLAS_OP_C, 100, 3, 1, 0, true, false, true,
         {{"gemvt_kernel<true, true, 256, float, float, float, float>", {3, 1, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_kernel NB 256, IS_TF32 1 \n"},
    };
    return kRows;
}

// Sends one row with alpha 0 and beta 2, so a correct run doubles y whatever kernel is chosen. The
// caller supplies y with at least lenY * batch elements. The returned status is that of the
// request, not of the synchronisation after it.
template <class T>
zqblasStatus_t run_row(const Row& r, zqblasLtContext* handle, T* y)
{
    // Alpha sits at index 0 and beta at index 1 in both the host and the device copy, so one base
    // pointer serves both pointer modes.
    const T hostScalars[2] = {T(0), T(2)};
    DeviceArray<T> deviceScalars(2);
    deviceScalars[0] = T(0), deviceScalars[1] = T(2);
    const T* scalars = r.device ? deviceScalars.data : hostScalars;
    // The modes are set from the row on each call because callers reuse one handle for several
    // rows.
    handle->pointer_mode = r.device ? ZQBLAS_POINTER_MODE_DEVICE : ZQBLAS_POINTER_MODE_HOST;
    handle->math_mode = r.tf32 ? ZQBLAS_TF32_TENSOR_OP_MATH : ZQBLAS_DEFAULT_MATH;
    // The result has m elements without transposition and n with it. The same number is passed as
    // the distance between batch entries, so the entries of y lie back to back with no gaps.
    const int lenY = r.trans == ZQBLAS_OP_N ? r.m : r.n;
    // The scalar strides are 0, so the whole batch shares one alpha and one beta. A and x are null
    // with stride 0, which works only while alpha stays 0.
    const zqblasStatus_t status = zqblaslt::zqblaslt_gemv_template<T, T, T, T>(
        handle, r.trans, r.m, r.n, scalars, 0, nullptr, 0, r.lda != 0 ? r.lda : std::max(r.m, 1), 0, nullptr, 0,
        r.single ? 2 : 1, 0, scalars + 1, 0, y, 0, 1, lenY, r.batch);
    // Waiting here is needed before deviceScalars goes out of scope, because a running kernel may
    // still read it, and before the caller reads y on the host.
    EXPECT_EQ(zqStreamSynchronize(handle->stream), zqSuccess);
    // Host scalars and default math are put back so that a row with device scalars or TF32 leaves
    // no trace in the handle for the next user.
    handle->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
    handle->math_mode = ZQBLAS_DEFAULT_MATH;
    return status;
}

// Checks three things for a row: the values in y, the launches and the log line. The values matter
// too, since a kernel with the right name but a wrong grid would leave part of y at 1.5.
TEST(GemvKernelChoice, Table)
{
    // The small-n kernels need workspace to hold partial sums, so the 8192 x 4 shape falls back to
    // the plain transposed kernel on the second handle.
    Handle withMemory(true), withoutMemory(false);
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.what);
        const int lenY = r.trans == ZQBLAS_OP_N ? r.m : r.n;
        // The capture and the trace are created anew inside the loop, before the request, so they
        // hold what this row logged and launched and nothing from earlier rows.
        zqtest::LogCapture capture(2);
        zqtest::LaunchTrace trace;
        zqblasLtContext* handle = r.memory ? withMemory.ctx() : withoutMemory.ctx();
        std::vector<double> y;
        // The element type is a template argument of the driver, so the runtime flag has to be
        // turned into two separate branches.
        if (r.single) {
            DeviceArray<float> dy(size_t(lenY) * r.batch, 1.5f);
            ASSERT_EQ(run_row(r, handle, dy.data), ZQBLAS_STATUS_SUCCESS);
            // 2 * 1.5 is exactly 3 in both precisions, so no tolerance is needed. The array spans
            // the full batch, so an entry that was skipped shows up as well.
            EXPECT_TRUE(same_values(std::vector<float>(dy.count, 3.0f), dy.copy()));
        } else {
            DeviceArray<double> dy(size_t(lenY) * r.batch, 1.5);
            ASSERT_EQ(run_row(r, handle, dy.data), ZQBLAS_STATUS_SUCCESS);
            EXPECT_TRUE(same_values(std::vector<double>(dy.count, 3.0), dy.copy()));
        }
        expect_launches(trace.records(), r.launches);
        if (r.line != nullptr) {
            EXPECT_TRUE(capture.contains(r.line));
        }
        // This runs for rows without a line too: there it demands that no kernel-name line was
        // logged at all, as for the 64 x 4 tile.
        EXPECT_EQ(zqtest::logged_prefix(capture, "Kernel name: ") ? 1 : 0, r.line != nullptr ? 1 : 0);
    }
}

// lda travels as the instance's index type: 8 bytes at offset 40 for the
// 64-bit instances, 4 for the others; the main argument list is 136 bytes.
TEST(GemvKernelChoice, IndexWidthInTheArguments)
{
    // 32768 * 65536 is 2147483648 and does not fit a 32-bit int, while 32767 * 65536 is 2147418112
    // and does. The two requests differ by one column and so land on different index types.
    Handle h;
    for (int n : {32768, 32767}) {
        const Row r{"", false, ZQBLAS_OP_N, 16, n, 1, 65536};
        DeviceArray<double> y(16, 1.0);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(run_row(r, h.ctx(), y.data), ZQBLAS_STATUS_SUCCESS);
        const auto records = trace.records();
        ASSERT_EQ(records.size(), 1u);
        // The size has to be confirmed first, because the copies below read up to byte 48 of this
        // buffer.
        ASSERT_EQ(records[0].args.size(), 136u);
        // Both widths are read from the same offset, and the one that matches the instance is
        // compared. For the int instance the upper four bytes are not part of lda, so the 64-bit
        // reading means nothing there.
        uint64_t lda64 = 0;
        int32_t lda32 = 0;
        std::memcpy(&lda64, records[0].args.data() + 40, 8);
        std::memcpy(&lda32, records[0].args.data() + 40, 4);
        // On a little-endian host the low four bytes would read 65536 in either case. Comparing
        // the full eight bytes is what shows that lda was widened.
        if (n == 32768) {
            EXPECT_EQ(lda64, 65536u);
        } else {
            EXPECT_EQ(lda32, 65536);
        }
    }
}

// A launch that the runtime refuses (its configuration push or the launch
// itself) is the request's status, mapped from the runtime's code, and y is
// left as it was; for the small-n pair the reduction is not started after a
// refused partial-sum kernel.
TEST(GemvKernelChoice, RefusedLaunchIsTheStatus)
{
    // Three shapes cover the different launch paths: a single transposed kernel, the small-n pair
    // and a non-transposed kernel.
    Handle h;
    const Row plain{"", false, ZQBLAS_OP_T, 100, 3, 1};
    // This is the 8192 x 4 shape that Table expects to start two kernels, so it shows what happens
    // to the second one when the first is refused.
    const Row pair{"", false, ZQBLAS_OP_T, 8192, 4, 1};
    const Row notTransposed{"", false, ZQBLAS_OP_N, 100, 3, 1};
    struct Fault {
        const char* function;
        zqError_t code;
        zqblasStatus_t status;
    };
    // The two zqLaunchKernel entries differ in code and in expected status, which proves that the
    // status depends on the runtime's code and not just on the place of failure.
    const Fault faults[] = {
        {"__zqPushCallConfiguration", zqErrorInvalidConfiguration, ZQBLAS_STATUS_INTERNAL_ERROR},
        {"zqLaunchKernel", zqErrorLaunchOutOfResources, ZQBLAS_STATUS_MAPPING_ERROR},
        {"zqLaunchKernel", zqErrorInvalidValue, ZQBLAS_STATUS_INTERNAL_ERROR},
    };
    for (const Fault& f : faults) {
        for (const Row* r : {&plain, &pair, &notTransposed}) {
            SCOPED_TRACE(testing::Message() << f.function << " " << f.code << " m " << r->m);
            // The longest result among the three shapes has 100 elements, so 128 is enough for
            // each and the comparison also covers elements past the end.
            DeviceArray<double> y(128, 1.5);
            zqtest::LaunchTrace trace;
            // The fault is set after the arrays exist and cleared right after the request, so that
            // setup and the later copy of y run normally. The synchronisation inside run_row falls
            // within this span and must still succeed.
            zqtest::injectFault(f.function, f.code);
            EXPECT_EQ(run_row(*r, h.ctx(), y.data), f.status);
            zqtest::clearFaults();
            // For the pair, an empty trace means that neither the partial-sum kernel nor the
            // reduction was started.
            EXPECT_TRUE(trace.records().empty());
            EXPECT_TRUE(same_values(std::vector<double>(128, 1.5), y.copy()));
        }
    }
}

}  // namespace
}  // namespace gemv_test
