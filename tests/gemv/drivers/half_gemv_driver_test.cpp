// The half-precision GEMV drivers (A and x half; members <Tex, Ts, y>: all
// half, float sums with half scalars, float scalars with a half or a float
// y): the argument check with half scalars, the built-in kernel tree's choice
// and launches per member, the results of every configuration against a
// double reference and bit for bit against host models (the all-half small-n
// pair in half arithmetic), and the route to the selector's tuned kernels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gemv/gemv_driver_harness.h"

namespace gemv_test {
namespace {

using half = __half;

half bits(uint16_t b)
{
    return half{b};
}

// ---------------------------------------------------------------- argument check
// One request of a member in either form with host scalars: alpha 0 and beta
// 2 unless a row says otherwise, A and x null unless asked for.
struct CheckRow {
    const char* what;
    int trans = 1, m = 4, n = 4, lda = 4, incx = 1, batch = 1;
    uint16_t alpha = 0x0000, beta = 0x4000;
    bool nullAlpha = false, nullBeta = false, withAx = false, withY = true;
    zqblasStatus_t status = ZQBLAS_STATUS_SUCCESS;
    bool launches = false;
};

template <class Tex, class Y>
zqblasStatus_t run_check(zqblasLtContext* handle, const CheckRow& r, bool pointers, DeviceArray<Y>& y)
{
    DeviceArray<half> A(16, bits(0x3C00)), x(16, bits(0x3C00));
    const half scalars[2] = {bits(r.alpha), bits(r.beta)};
    const half* alpha = r.nullAlpha ? nullptr : scalars;
    const half* beta = r.nullBeta ? nullptr : scalars + 1;
    DeviceArray<const half*> As(1, A.data), xs(1, x.data);
    DeviceArray<Y*> ys(1, y.data);
    const auto trans = static_cast<zqblasOperation_t>(r.trans);
    zqblasStatus_t status;
    if (pointers) {
        status = zqblaslt::zqblaslt_gemv_template<Tex, half, const half*, Y* const>(
            handle, trans, r.m, r.n, alpha, 0, r.withAx ? As.data : nullptr, 0, r.lda, 0,
            r.withAx ? xs.data : nullptr, 0, r.incx, 0, beta, 0, r.withY ? ys.data : nullptr, 0, 1, 0, r.batch);
    } else {
        status = zqblaslt::zqblaslt_gemv_template<Tex, half, half, Y>(
            handle, trans, r.m, r.n, alpha, 0, r.withAx ? A.data : nullptr, 0, r.lda, 0, r.withAx ? x.data : nullptr, 0,
            r.incx, 0, beta, 0, r.withY ? y.data : nullptr, 0, 1, 0, r.batch);
    }
    EXPECT_EQ(zqStreamSynchronize(handle->stream), zqSuccess);
    return status;
}

// The checks of the two half-scalar members in their order: zero is +0 or -0
// only, beta counts as one from 0x3BFC to 0x3C02.
TEST(HalfGemvDriver, ArgumentCheckWithHalfScalars)
{
    const CheckRow kRows[] = {
        {"trans 3", 3, 4, 4, 4, 1, 1, 0, 0x3C00, false, false, false, true, ZQBLAS_STATUS_INVALID_VALUE},
        {"trans -1", -1, 4, 4, 4, 1, 1, 0, 0x3C00, false, false, false, true, ZQBLAS_STATUS_INVALID_VALUE},
        {"m 0 and lda 0 before the zero size", 0, 0, 5, 0, 1, 1, 0, 0x3C00, true, true, false, true,
         ZQBLAS_STATUS_INVALID_VALUE},
        {"m 0 with null scalars", 0, 0, 5, 1, 1, 1, 0, 0x3C00, true, true, false, true, ZQBLAS_STATUS_SUCCESS},
        {"incx 0", 0, 4, 4, 4, 0, 1, 0, 0x3C00, false, false, false, true, ZQBLAS_STATUS_INVALID_VALUE},
        {"batch -1", 0, 4, 4, 4, 1, -1, 0, 0x3C00, false, false, false, true, ZQBLAS_STATUS_INVALID_VALUE},
        {"null beta", 0, 4, 4, 4, 1, 1, 0, 0x3C00, false, true, false, true, ZQBLAS_STATUS_INVALID_VALUE},
        {"alpha +0, beta 1, y null", 1, 4, 4, 4, 1, 1, 0x0000, 0x3C00, false, false, false, false,
         ZQBLAS_STATUS_SUCCESS},
        {"alpha -0, beta 1", 1, 4, 4, 4, 1, 1, 0x8000, 0x3C00, false, false, false, false, ZQBLAS_STATUS_SUCCESS},
        {"beta 0x3BFC counts as one", 1, 4, 4, 4, 1, 1, 0, 0x3BFC, false, false, false, false,
         ZQBLAS_STATUS_SUCCESS},
        {"beta 0x3C02 counts as one", 1, 4, 4, 4, 1, 1, 0, 0x3C02, false, false, false, false,
         ZQBLAS_STATUS_SUCCESS},
        {"beta 0x3BFB, y null", 1, 4, 4, 4, 1, 1, 0, 0x3BFB, false, false, false, false,
         ZQBLAS_STATUS_INVALID_VALUE},
        {"beta 0x3C03, y null", 1, 4, 4, 4, 1, 1, 0, 0x3C03, false, false, false, false,
         ZQBLAS_STATUS_INVALID_VALUE},
        {"beta NaN, y null", 1, 4, 4, 4, 1, 1, 0, 0x7E00, false, false, false, false, ZQBLAS_STATUS_INVALID_VALUE},
        {"alpha NaN, A null", 1, 4, 4, 4, 1, 1, 0x7E00, 0x3C00, false, false, false, true,
         ZQBLAS_STATUS_INVALID_VALUE},
        {"alpha 0x0001 is not zero, A null", 1, 4, 4, 4, 1, 1, 0x0001, 0x3C00, false, false, false, true,
         ZQBLAS_STATUS_INVALID_VALUE},
        {"alpha 0x0001 runs", 1, 4, 4, 4, 2, 1, 0x0001, 0x3C00, false, false, true, true, ZQBLAS_STATUS_SUCCESS,
         true},
        {"alpha 0, beta 2, A and x null", 1, 4, 4, 4, 2, 1, 0, 0x4000, false, false, false, true,
         ZQBLAS_STATUS_SUCCESS, true},
    };
    Handle h;
    for (bool pointers : {false, true})
        for (const CheckRow& r : kRows) {
            SCOPED_TRACE(std::string(r.what) + (pointers ? ", pointer arrays" : ", strided"));
            for (int member = 0; member < 2; ++member) {
                DeviceArray<half> y(16, bits(0x4500));  // 5
                zqtest::LaunchTrace trace;
                const zqblasStatus_t status = member == 0 ? run_check<half, half>(h.ctx(), r, pointers, y)
                                                          : run_check<float, half>(h.ctx(), r, pointers, y);
                EXPECT_EQ(status, r.status) << "member " << member;
                EXPECT_EQ(trace.records().empty(), !r.launches) << "member " << member;
                if (!r.launches) {
                    for (size_t i = 0; i < y.count; ++i) ASSERT_EQ(y[i].bits, 0x4500);
                }
            }
        }
}

// Device scalars are not read on the host: alpha 0 with beta 1 launches, and
// the kernels make the half test per batch entry (entry 0 keeps y, entry 1's
// beta 0x3C03 scales y in half arithmetic).
TEST(HalfGemvDriver, DeviceScalarsAreTestedInTheKernels)
{
    Handle h;
    for (bool allHalf : {true, false}) {
        SCOPED_TRACE(allHalf ? "all half" : "float sums");
        DeviceArray<half> y(8, bits(0x3E00));  // 1.5
        DeviceArray<half> A(16), x(16), alphas(2, bits(0)), betas(2);
        betas[0] = bits(0x3C02), betas[1] = bits(0x3C03);
        h.ctx()->pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
        zqtest::LaunchTrace trace;
        const auto run = [&]<class Tex>() {
            return zqblaslt::zqblaslt_gemv_template<Tex, half, half, half>(h.ctx(), ZQBLAS_OP_T, 4, 4, alphas.data, 1,
                                                                           A.data, 0, 4, 8, x.data, 0, 2, 8,
                                                                           betas.data, 1, y.data, 0, 1, 4, 2);
        };
        const zqblasStatus_t status = allHalf ? run.operator()<half>() : run.operator()<float>();
        h.ctx()->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
        h.sync();
        ASSERT_EQ(status, ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(trace.records().size(), 1u);
        // 1.5 * 1.0029296875 = 1.50439453125, a tie between two halves: to even.
        const uint16_t scaled = zq::float_to_half(1.5f * zq::half_to_float(bits(0x3C03))).bits;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(y[i].bits, 0x3E00) << i;
            EXPECT_EQ(y[4 + i].bits, scaled) << i;
        }
    }
}

// ---------------------------------------------------------------- kernel tree
// Requests with alpha 0 and beta 2 (A and x null) kept off the selector by an
// increment of 2; y starts at 1.5 and ends at 3.
struct ChoiceRow {
    const char* what;
    int member;  // 0 hhhh, 1 fhhh, 2 ffhh, 3 ffhf
    zqblasOperation_t trans;
    int m, n, batch;
    bool pointers = false, device = false, tf32 = false;
    std::vector<Launch> launches = {};
    const char* line = nullptr;
    int lda = 0;  // 0: m
};

template <class Tex, class Ts, class Y>
zqblasStatus_t run_choice(zqblasLtContext* handle, const ChoiceRow& r, Y* y)
{
    const Ts hostScalars[2] = {convert<Ts>(0.0f), convert<Ts>(2.0f)};
    DeviceArray<Ts> deviceScalars(2);
    deviceScalars[0] = hostScalars[0], deviceScalars[1] = hostScalars[1];
    const Ts* s = r.device ? deviceScalars.data : hostScalars;
    const int lenY = r.trans == ZQBLAS_OP_N ? r.m : r.n;
    std::vector<Y*> entries;
    for (int b = 0; b < r.batch; ++b) entries.push_back(y + static_cast<long long>(b) * lenY);
    DeviceArray<Y*> ys(entries.size());
    std::copy(entries.begin(), entries.end(), ys.data);
    DeviceArray<const half*> nulls(r.batch, nullptr);
    handle->pointer_mode = r.device ? ZQBLAS_POINTER_MODE_DEVICE : ZQBLAS_POINTER_MODE_HOST;
    handle->math_mode = r.tf32 ? ZQBLAS_TF32_TENSOR_OP_MATH : ZQBLAS_DEFAULT_MATH;
    const int lda = r.lda != 0 ? r.lda : r.m;
    const zqblasStatus_t status =
        r.pointers ? zqblaslt::zqblaslt_gemv_template<Tex, Ts, const half*, Y* const>(
                         handle, r.trans, r.m, r.n, s, 0, nulls.data, 0, lda, 0, nulls.data, 0, 2, 0, s + 1, 0,
                         ys.data, 0, 1, 0, r.batch)
                   : zqblaslt::zqblaslt_gemv_template<Tex, Ts, half, Y>(handle, r.trans, r.m, r.n, s, 0, nullptr, 0,
                                                                        lda, 0, nullptr, 0, 2, 0, s + 1, 0, y, 0, 1,
                                                                        lenY, r.batch);
    EXPECT_EQ(zqStreamSynchronize(handle->stream), zqSuccess);
    handle->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
    handle->math_mode = ZQBLAS_DEFAULT_MATH;
    return status;
}

template <class Tex, class Ts, class Y>
void choice_case(zqblasLtContext* handle, const ChoiceRow& r)
{
    const int lenY = r.trans == ZQBLAS_OP_N ? r.m : r.n;
    DeviceArray<Y> y(size_t(lenY) * r.batch, convert<Y>(1.5f));
    zqtest::LogCapture capture(2);
    zqtest::LaunchTrace trace;
    ASSERT_EQ((run_choice<Tex, Ts, Y>(handle, r, y.data)), ZQBLAS_STATUS_SUCCESS);
    expect_launches(trace.records(), r.launches);
    if (r.line != nullptr) {
        EXPECT_TRUE(capture.contains(r.line));
    }
    EXPECT_EQ(zqtest::logged_prefix(capture, "Kernel name: "), r.line != nullptr);
    for (size_t i = 0; i < y.count; ++i) ASSERT_EQ(convert<float>(y[i]), 3.0f) << i;
}

void run_choice_row(zqblasLtContext* handle, const ChoiceRow& r)
{
    switch (r.member) {
    case 0: return choice_case<half, half, half>(handle, r);
    case 1: return choice_case<float, half, half>(handle, r);
    case 2: return choice_case<float, float, half>(handle, r);
    default: return choice_case<float, float, float>(handle, r);
    }
}

TEST(HalfGemvDriver, KernelChoicePerMember)
{
    const std::vector<ChoiceRow> kRows = {
        {"hhhh N tall", 0, ZQBLAS_OP_N, 2048, 1, 2, false, false, false,
         {{"gemvn_kernel<false, 64, 4, int, __half, __half, __half, __half>", {8, 2, 1}, {64, 4, 1}}}},
        {"hhhh N 8 x 8 under TF32 mode", 0, ZQBLAS_OP_N, 8, 8, 1, false, false, true,
         {{"gemvn_kernel<false, 4, 4, int, __half, __half, __half, __half>", {1, 1, 1}, {4, 4, 1}}},
         "Kernel name: gemvn_kernel GEMVN_DIM_X 4, GEMVN_DIM_Y 4, IS_TF32 0 \n"},
        {"fhhh N 8 x 8 under TF32 mode", 1, ZQBLAS_OP_N, 8, 8, 1, false, false, true,
         {{"gemvn_kernel<true, 4, 4, int, float, __half, __half, __half>", {1, 1, 1}, {4, 4, 1}}},
         "Kernel name: gemvn_kernel GEMVN_DIM_X 4, GEMVN_DIM_Y 4, IS_TF32 1 \n"},
        {"ffhh N 64 x 16, device scalars", 2, ZQBLAS_OP_N, 257, 9, 1, false, true, false,
         {{"gemvn_kernel<false, 64, 16, int, float, const float*, __half, __half>", {2, 1, 1}, {64, 16, 1}}},
         "Kernel name: gemvn_kernel GEMVN_DIM_X 64, GEMVN_DIM_Y 16, IS_TF32 0 \n"},
        {"hhhh T small m, pointer arrays", 0, ZQBLAS_OP_T, 8, 8, 9, true, false, false,
         {{"gemvt_small_m_kernel<false, false, 64, __half, __half, const __half*, __half* const>", {9, 1, 1},
           {64, 1, 1}}},
         "Kernel name: gemvt_small_m_kernel NB 64, IS_TF32 0 \n"},
        {"fhhh C small m, device scalars", 1, ZQBLAS_OP_C, 8, 8, 9, false, true, false,
         {{"gemvt_small_m_kernel<false, true, 256, float, const __half*, __half, __half>", {9, 1, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_small_m_kernel NB 256, IS_TF32 0 \n"},
        {"hhhh T small n: half partial sums", 0, ZQBLAS_OP_T, 2048, 1, 1, false, false, false,
         {{"gemvt_small_n_kernel<false, false, 256, 4, int, __half, __half, __half>", {2, 1, 1}, {256, 1, 1}},
          {"gemvt_small_n_reduce<256, 8, __half, __half, __half>", {1, 1, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_small_n_kernel NB 256 WIN 4, IS_TF32 0 \n"},
        {"hhhh C small n, device scalars, pointer arrays", 0, ZQBLAS_OP_C, 3073, 1, 2, true, true, false,
         {{"gemvt_small_n_kernel<false, true, 256, 4, int, __half, const __half*, const __half*>", {4, 2, 1},
           {256, 1, 1}},
          {"gemvt_small_n_reduce<256, 8, __half, const __half*, __half* const>", {1, 1, 2}, {256, 1, 1}}},
         "Kernel name: gemvt_small_n_reduce NB 256, IS_TF32 0 \n"},
        {"fhhh T small n: float partial sums", 1, ZQBLAS_OP_T, 4096, 2, 1, false, false, true,
         {{"gemvt_small_n_kernel<true, false, 256, 4, int, float, __half, __half>", {4, 1, 1}, {256, 1, 1}},
          {"gemvt_small_n_reduce<256, 8, float, __half, __half>", {1, 2, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_small_n_kernel NB 256 WIN 4, IS_TF32 1 \n"},
        {"ffhf T small n shares ffhh's partial sums", 3, ZQBLAS_OP_T, 4096, 2, 1, false, false, false,
         {{"gemvt_small_n_kernel<false, false, 256, 4, int, float, float, __half>", {4, 1, 1}, {256, 1, 1}},
          {"gemvt_small_n_reduce<256, 8, float, float, float>", {1, 2, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_small_n_kernel NB 256 WIN 4, IS_TF32 0 \n"},
        {"ffhf C small m", 3, ZQBLAS_OP_C, 8, 8, 16, false, false, false,
         {{"gemvt_small_m_kernel<false, true, 256, float, float, __half, float>", {16, 1, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_small_m_kernel NB 256, IS_TF32 0 \n"},
        {"ffhh T general, pointer arrays, TF32", 2, ZQBLAS_OP_T, 100, 3, 1, true, false, true,
         {{"gemvt_kernel<true, false, 256, float, float, const __half*, __half* const>", {3, 1, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_kernel NB 256, IS_TF32 1 \n"},
        {"hhhh C general", 0, ZQBLAS_OP_C, 100, 3, 2, false, false, false,
         {{"gemvt_kernel<false, true, 256, __half, __half, __half, __half>", {3, 2, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_kernel NB 256, IS_TF32 0 \n"},
        {"hhhh N 64-bit index", 0, ZQBLAS_OP_N, 16, 32768, 1, false, false, false,
         {{"gemvn_kernel<false, 64, 16, long unsigned int, __half, __half, __half, __half>", {1, 1, 1}, {64, 16, 1}}},
         "Kernel name: gemvn_kernel GEMVN_DIM_X 64, GEMVN_DIM_Y 16, IS_TF32 0 \n", 65536},
        {"fhhh T small n, 64-bit index", 1, ZQBLAS_OP_T, 4096, 2, 1, false, false, false,
         {{"gemvt_small_n_kernel<false, false, 256, 4, long unsigned int, float, __half, __half>", {4, 1, 1},
           {256, 1, 1}},
          {"gemvt_small_n_reduce<256, 8, float, __half, __half>", {1, 2, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_small_n_kernel NB 256 WIN 4, IS_TF32 0 \n", (1 << 30) + 1},
    };
    Handle h;
    for (const ChoiceRow& r : kRows) {
        SCOPED_TRACE(r.what);
        run_choice_row(h.ctx(), r);
    }
}

// The small-n workspace holds one Tex per partial sum: 2 bytes in the all-half
// member, 4 in the others. 16 KiB of workspace fit 64 columns of 128 partial
// sums in half, not in float: the float members fall back to gemvt_kernel.
TEST(HalfGemvDriver, SmallNWorkspaceElementSize)
{
    Handle h(false);
    DeviceArray<char> memory(16384);
    ASSERT_EQ(zqblasLtSetWorkspace(h.ctx(), memory.data, memory.count), ZQBLAS_STATUS_SUCCESS);
    const ChoiceRow kRows[] = {
        {"hhhh", 0, ZQBLAS_OP_T, 131072, 64, 1, false, false, false,
         {{"gemvt_small_n_kernel<false, false, 256, 4, int, __half, __half, __half>", {128, 1, 1}, {256, 1, 1}},
          {"gemvt_small_n_reduce<256, 8, __half, __half, __half>", {1, 64, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_small_n_kernel NB 256 WIN 4, IS_TF32 0 \n"},
        {"fhhh", 1, ZQBLAS_OP_T, 131072, 64, 1, false, false, false,
         {{"gemvt_kernel<false, false, 256, float, __half, __half, __half>", {64, 1, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_kernel NB 256, IS_TF32 0 \n"},
        {"ffhh", 2, ZQBLAS_OP_T, 131072, 64, 1, false, false, false,
         {{"gemvt_kernel<false, false, 256, float, float, __half, __half>", {64, 1, 1}, {256, 1, 1}}},
         "Kernel name: gemvt_kernel NB 256, IS_TF32 0 \n"},
    };
    for (const ChoiceRow& r : kRows) {
        SCOPED_TRACE(r.what);
        run_choice_row(h.ctx(), r);
    }
}

// Host half scalars travel as their two bytes at offsets 8 and 88 of the
// main argument list.
TEST(HalfGemvDriver, HalfScalarArguments)
{
    Handle h;
    DeviceArray<half> A(64, bits(0x3C00)), x(64, bits(0x3C00)), y(8, bits(0x3C00));
    const half alpha = bits(0x3555), beta = bits(0xC1A0);
    zqtest::LaunchTrace trace;
    ASSERT_EQ((zqblaslt::zqblaslt_gemv_template<half, half, half, half>(h.ctx(), ZQBLAS_OP_T, 8, 8, &alpha, 0, A.data,
                                                                         0, 8, 0, x.data, 0, 2, 0, &beta, 0, y.data, 0,
                                                                         1, 0, 1)),
              ZQBLAS_STATUS_SUCCESS);
    h.sync();
    const auto records = trace.records();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].args.size(), 136u);
    uint16_t a = 0, b = 0;
    std::memcpy(&a, records[0].args.data() + 8, 2);
    std::memcpy(&b, records[0].args.data() + 88, 2);
    EXPECT_EQ(a, 0x3555);
    EXPECT_EQ(b, 0xC1A0);
}

// ---------------------------------------------------------------- numerics
struct NumericsCase {
    const char* name;
    Shape shape;
    Kernel kernel;
    const char* instance;  // the launched kernel family
};

// Non-unit increments keep every request on the built-in tree.
const NumericsCase kCases[] = {
    {"N tall 64x4", {ZQBLAS_OP_N, 4100, 2, 2, -1, 3}, Kernel::gemvn64x4, "gemvn_kernel<"},
    {"N tiny 4x4", {ZQBLAS_OP_N, 5, 7, 3, 2, -1, 1, 1, 2, 3}, Kernel::gemvn4x4, "gemvn_kernel<"},
    {"N 64x16 main and tail", {ZQBLAS_OP_N, 300, 133, 1, -2, 1}, Kernel::gemvn64x16, "gemvn_kernel<"},
    {"T small m 64", {ZQBLAS_OP_T, 8, 8, 9, -1, 2}, Kernel::smallM, "gemvt_small_m_kernel<"},
    {"C small m 256", {ZQBLAS_OP_C, 60, 300, 10, 1, -1}, Kernel::smallM, "gemvt_small_m_kernel<"},
    {"T small n, 11 partial sums", {ZQBLAS_OP_T, 10245, 3, 2, -1, 1}, Kernel::smallN, "gemvt_small_n_kernel<"},
    {"C small n", {ZQBLAS_OP_C, 4101, 2, 1, 1, -1, 3}, Kernel::smallN, "gemvt_small_n_kernel<"},
    {"T gemvt", {ZQBLAS_OP_T, 257, 5, 2, 3, -2}, Kernel::gemvt, "gemvt_kernel<"},
};

// Every case in both forms and scalar modes: bit for bit against the models
// on the widened operands (y narrowed once; the all-half small-n pair in half
// arithmetic), and on small integers equal to the exact result's one rounding.
template <class Tex, class Ts, class Y>
void every_configuration()
{
    constexpr bool kHalfSums = std::is_same_v<Tex, half>;
    Handle h;
    unsigned seed = 1;
    for (const NumericsCase& c : kCases)
        for (bool batched : {false, true})
            for (bool device : {false, true})
                for (Data data : {Data::exact, Data::orderSensitive}) {
                    SCOPED_TRACE(std::string(c.name) + (batched ? " batched" : " strided") +
                                 (device ? " device" : " host") + (data == Data::exact ? " exact" : " ordered"));
                    std::vector<float> alphas{2.0f}, betas{-1.0f};
                    if (data == Data::orderSensitive) alphas = {0.3330078125f}, betas = {-0.75f};
                    if (device)
                        for (int b = 1; b < c.shape.batch; ++b) alphas.push_back(b + 2.0f), betas.push_back(b % 2);
                    DriverRun<float, half, Y, Ts, Tex> run(c.shape, batched, device, data, seed++, alphas, betas);
                    zqtest::LaunchTrace trace;
                    ASSERT_EQ(run.run(h.ctx()), ZQBLAS_STATUS_SUCCESS);
                    EXPECT_NE(launched(trace).find(c.instance), std::string::npos) << launched(trace);
                    const std::vector<Y> actual = run.y->copy();
                    const std::vector<Y> model = run.expected_y([&](const Entry<float>& e) {
                        if (kHalfSums) return apply_model<float, half>(c.kernel, e, false);
                        apply_model(c.kernel, e, false);
                    });
                    EXPECT_TRUE(same_values(converted<float>(model), converted<float>(actual)));
                    if (data == Data::exact && !(kHalfSums && c.kernel == Kernel::smallN)) {
                        const std::vector<float> aHost = converted<float>(run.A->copy()),
                                                 xHost = converted<float>(run.x->copy());
                        std::vector<float> yHost = run.yBefore, resultHost = converted<float>(actual);
                        for (int b = 0; b < c.shape.batch; ++b) {
                            const std::vector<double> exact =
                                exact_result(run.entry(b, aHost, xHost, yHost), c.shape.trans != ZQBLAS_OP_N);
                            const Entry<float> after = run.entry(b, aHost, xHost, resultHost);
                            for (size_t o = 0; o < exact.size(); ++o)
                                ASSERT_EQ(after.yv(o), convert<float>(convert<Y>(exact[o])))
                                    << "entry " << b << " output " << o;
                        }
                    }
                }
}

TEST(HalfGemvDriver, AllHalfEveryConfiguration)
{
    every_configuration<half, half, half>();
}

TEST(HalfGemvDriver, FloatSumsHalfScalarsEveryConfiguration)
{
    every_configuration<float, half, half>();
}

TEST(HalfGemvDriver, FloatScalarsHalfOutputEveryConfiguration)
{
    every_configuration<float, float, half>();
}

TEST(HalfGemvDriver, FloatScalarsFloatOutputEveryConfiguration)
{
    every_configuration<float, float, float>();
}

// The all-half small-n pair rounds every partial sum and every addition to
// half: on the same operands it differs from the float-sum member, which
// rounds once.
TEST(HalfGemvDriver, AllHalfSmallNRoundsEveryStep)
{
    Handle h;
    const Shape shape{ZQBLAS_OP_T, 20480, 1, 1, 2, 1};
    DriverRun<float, half, half, half, half> allHalf(shape, false, false, Data::orderSensitive, 5, {0.3330078125f},
                                                     {0.0f});
    DriverRun<float, half, half, half, float> floatSums(shape, false, false, Data::orderSensitive, 5,
                                                        {0.3330078125f}, {0.0f});
    ASSERT_EQ(allHalf.run(h.ctx()), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(floatSums.run(h.ctx()), ZQBLAS_STATUS_SUCCESS);
    EXPECT_TRUE(same_values(
        converted<float>(allHalf.expected_y([](const Entry<float>& e) { small_n_model<float, half>(e, false); })),
        converted<float>(allHalf.y->copy())));
    EXPECT_NE(allHalf.y->copy()[0].bits, floatSums.y->copy()[0].bits);
}

// ---------------------------------------------------------------- route
// Unit increments, 4-byte-aligned addresses and lda * n within 2^31 - 1 take
// the tuned kernels, whatever the shapes' parity (only the note logs); the
// rest and per-entry device scalars take the built-in tree.
TEST(HalfGemvDriver, RouteTable)
{
    struct Row {
        const char* what;
        int member;
        zqblasOperation_t trans;
        int m, n, incx, lda, misalign, batch;
        bool pointers, device;
        const char* family;
        bool paramNote;
    };
    const Row kRows[] = {
        {"hhhh N aligned", 0, ZQBLAS_OP_N, 64, 64, 1, 64, 0, 1, false, false, "b16gemvn_kernel", false},
        {"fhhh T odd sizes", 1, ZQBLAS_OP_T, 63, 61, 1, 63, 0, 1, false, false, "b16gemv", true},
        {"ffhh N even sizes, lda 66", 2, ZQBLAS_OP_N, 62, 6, 1, 66, 0, 1, false, false, "b16gemvn_kernel", false},
        {"ffhf pointer arrays", 3, ZQBLAS_OP_N, 64, 64, 1, 64, 0, 1, true, false, "b16gemvn_kernel", false},
        {"hhhh device scalars", 0, ZQBLAS_OP_N, 64, 64, 1, 64, 0, 1, false, true, "b16gemvn_kernel", false},
        {"fhhh per-entry device scalars", 1, ZQBLAS_OP_N, 64, 64, 1, 64, 0, 2, false, true, "gemvn_kernel", false},
        {"ffhh incx 2", 2, ZQBLAS_OP_N, 64, 64, 2, 64, 0, 1, false, false, "gemvn_kernel", true},
        {"hhhh A at 2 mod 4", 0, ZQBLAS_OP_N, 64, 64, 1, 64, 1, 1, false, false, "gemvn_kernel", false},
        {"ffhf lda * n = 2^31", 3, ZQBLAS_OP_N, 4, 2, 1, 1073741824, 0, 1, false, false, "gemvn_kernel", false},
    };
    Handle h;
    DeviceArray<half> x(256);
    DeviceArray<half> yh(512, bits(0x3C00));
    DeviceArray<float> yf(512, 1.0f);
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        // alpha 0 and beta 2: A is not read; per-entry device scalars have a stride.
        DeviceArray<half> hs(4, bits(0x4000));
        DeviceArray<float> fs(4, 2.0f);
        hs[0] = hs[1] = bits(0), fs[0] = fs[1] = 0.0f;
        const half hHost[2] = {bits(0), bits(0x4000)};
        const float fHost[2] = {0.0f, 2.0f};
        const half* ha = r.device ? hs.data : hHost;
        const half* hb = r.device ? hs.data + 2 : hHost + 1;
        const float* fa = r.device ? fs.data : fHost;
        const float* fb = r.device ? fs.data + 2 : fHost + 1;
        const long long sStride = r.batch > 1 ? 1 : 0;
        const half* A = r.misalign ? x.data + r.misalign : nullptr;
        DeviceArray<const half*> As(1, A), xs(1, x.data);
        DeviceArray<half*> yhs(1, yh.data);
        DeviceArray<float*> yfs(1, yf.data);
        h.ctx()->pointer_mode = r.device ? ZQBLAS_POINTER_MODE_DEVICE : ZQBLAS_POINTER_MODE_HOST;
        zqtest::LogCapture capture(2);
        zqtest::LaunchTrace trace;
        zqblasStatus_t status = ZQBLAS_STATUS_INTERNAL_ERROR;
        const auto go = [&]<class Tex, class Ts, class Y>(const Ts* a, const Ts* b, Y* y, Y* const* ys) {
            status = r.pointers
                         ? zqblaslt::zqblaslt_gemv_template<Tex, Ts, const half*, Y* const>(
                               h.ctx(), r.trans, r.m, r.n, a, sStride, As.data, 0, r.lda, 0, xs.data, 0, r.incx, 0, b,
                               sStride, ys, 0, 1, 0, r.batch)
                         : zqblaslt::zqblaslt_gemv_template<Tex, Ts, half, Y>(h.ctx(), r.trans, r.m, r.n, a, sStride,
                                                                              A, 0, r.lda, 0, x.data, 0, r.incx, 0,
                                                                              b, sStride, y, 0, 1, 128, r.batch);
        };
        switch (r.member) {
        case 0: go.operator()<half, half, half>(ha, hb, yh.data, yhs.data); break;
        case 1: go.operator()<float, half, half>(ha, hb, yh.data, yhs.data); break;
        case 2: go.operator()<float, float, half>(fa, fb, yh.data, yhs.data); break;
        default: go.operator()<float, float, float>(fa, fb, yf.data, yfs.data); break;
        }
        h.ctx()->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
        h.sync();
        EXPECT_EQ(status, ZQBLAS_STATUS_SUCCESS);
        const auto records = trace.records();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().name.rfind(r.family, 0), 0u) << records.back().name;
        EXPECT_EQ(capture.contains("Param is not 4byte aligned\n"), r.paramNote);
    }
}

}  // namespace
}  // namespace gemv_test
