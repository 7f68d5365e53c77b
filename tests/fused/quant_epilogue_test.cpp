// The int8-quantising epilogue: every kernel instance against the host model
// bit for bit, the worked values of its saturation and truncation, and the
// launcher's trace line, instance choice and refusal.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include <string>
#include <vector>

#include "fused/flexible_bias_model.h"
#include "fused/int8_quant/quant_epilogue.h"
#include "fused/quant_test_support.h"

namespace {

using namespace flex;

using Entry = void (*)(void*, const void*, bool, long, const void*, long, long, long, long, int, const void*, long,
                       long, unsigned, float, zqStream_t);
// Indexed by activation number, which is a template argument here, while the bias mode is passed
// at run time. The host model calls activate() with the same index, so the order of the entries
// must match its numbering.
constexpr Entry kEntries[] = {zqblaslt::AddFlexibleBiasActQuantInt8<0>, zqblaslt::AddFlexibleBiasActQuantInt8<1>,
                              zqblaslt::AddFlexibleBiasActQuantInt8<2>, zqblaslt::AddFlexibleBiasActQuantInt8<3>};

struct QuantEpilogueTest : StreamTest {};

TEST_F(QuantEpilogueTest, EveryInstanceMatchesTheHostModel)
{
    // 70 rows in columns 73 apart leave 3 padding elements per column, and a batch stride of 73 *
    // 9 + 5 leaves 5 more after each batch. Int8Matrix::expect() checks that these gaps keep 0x5A.
    const Layout L{70, 9, 73, 73 * 9 + 5, 2};
    // All three differ from each other, from m = 70 and from ld = 73, so a kernel that mixes up
    // two strides reads other elements than the model.
    const long alphaStride = 71, biasStride = 74, ldbias = 72;
    const std::vector<double> inputs = small_integers(L.count(), 5, -600, 600);
    DeviceArray input(R_32I, L.count());
    for (size_t k = 0; k < inputs.size(); ++k)
        input.set(k, inputs[k]);
    input.upload();
    DeviceArray alpha(R_32F, alphaStride * 2), bias(R_32F, ldbias * L.n);
    // The first twelve alphas run from -1.0 to 1.75, so the scalar runs multiply by -1.0 and row 4
    // of batch 0 by 0 in the vector runs.
    const std::vector<double> alphas = sample_values(R_32F, alpha.count(), 7), biases = sample_values(R_32F, bias.count(), 9);
    for (size_t k = 0; k < alphas.size(); ++k)
        alpha.set(k, k < 12 ? 0.25 * double(k) - 1.0 : alphas[k]);  // finite values first: alpha[0] is the scalar
    for (size_t k = 0; k < biases.size(); ++k)
        bias.set(k, biases[k]);
    alpha.upload();
    bias.upload();
    const float outScale = 0.75f;
    for (int act = 0; act < 4; ++act)
        for (unsigned mode = 0; mode < 4; ++mode)
            for (bool vector : {false, true}) {
                SCOPED_TRACE(testing::Message() << "act " << act << " mode " << mode << " vector " << vector);
                // A new matrix for each combination, so bytes left by an earlier kernel cannot
                // pass for this one's output.
                Int8Matrix out(L);
                kEntries[act](out.ptr(), alpha.ptr(), vector, alphaStride, input.ptr(), L.m, L.n, L.ld, L.stride,
                              L.batches, bias.ptr(), biasStride, ldbias, mode, outScale, stream);
                sync();
                // The model works in float and in a fixed order: alpha, bias, activation, scale,
                // quantise. The match is exact, so another order or double arithmetic would show
                // as a difference.
                out.expect([&](int b, long i, long j) {
                    const float a = float(vector ? alpha.value(size_t(b * alphaStride + i)) : alpha.value(0));
                    float x = a * float(inputs[L.at(b, i, j)]);
                    // Mode 1 adds one value, mode 2 a value per row with its own vector per batch,
                    // mode 3 a value per element that both batches share. Mode 0 skips the
                    // addition.
                    if (mode != 0)
                        x = x + float(mode == 1   ? bias.value(0)
                                      : mode == 2 ? bias.value(size_t(b * biasStride + i))
                                                  : bias.value(size_t(j * ldbias + i)));
                    return quantise(float(activate(R_32F, act, x)) * outScale);
                });
                // Later combinations would mostly repeat the same failure, so the first failing
                // one ends the test.
                if (HasFailure())
                    return;
            }
}

// Saturation, truncation toward zero, and a NaN stored as 0.
TEST_F(QuantEpilogueTest, FixedValues)
{
    struct Case {
        int act;
        float alpha, scale;
        int32_t input;
        int8_t want;
    };
    // 5 * 0.5 = 2.5 stores 2 and -2.5 stores -2. Activation 1 keeps 100, the scale -2 makes it
    // -200 and -128 is stored, so the scale comes after the activation.
    const Case cases[] = {
        {0, 1, 1, 300, 127},  {0, 1, 1, -300, -128}, {0, 1, 1, 5, 5},       {0, 0.5f, 1, 5, 2},
        {0, 0.5f, 1, -5, -2}, {1, 1, -2, 100, -128},  {1, 1, 1, -7, 0},      {3, 1, 1, -3, 0},
        {3, 1, 1, 3, 3},      {3, 1, 1, 1, 0},        {2, 1, 1, 0, 0},       {2, 1, 1, 1000, 127},
        {2, 1, 1, -1000, 0},  {0, NAN, 1, 5, 0},
    };
    const Layout L{1, 1, 1, 1, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "act " << c.act << " alpha " << c.alpha << " input " << c.input);
        DeviceArray alpha(R_32F, 1), input(R_32I, 1);
        alpha.set(0, c.alpha);
        input.set(0, c.input);
        alpha.upload();
        input.upload();
        Int8Matrix out(L);
        // Mode 0 reads no bias, which allows the null pointer and the zero strides.
        kEntries[c.act](out.ptr(), alpha.ptr(), false, 0, input.ptr(), 1, 1, 1, 1, 1, nullptr, 0, 0, 0, c.scale,
                        stream);
        sync();
        out.expect([&](int, long, long) { return c.want; });
    }
}

TEST_F(QuantEpilogueTest, LauncherTraceInstanceAndRefusal)
{
    // 65 rows need a second block in x, while 64 columns still fit one in y: the grid below is 2
    // by 1.
    const Layout L{65, 64, 65, 65 * 64, 1};
    DeviceArray alpha(R_32F, 65), input(R_32I, L.count());
    // 2 is accepted, 4 is one past the last mode, and 4294967295 must appear in the message as the
    // signed value -1.
    for (unsigned mode : {2u, 4u, 4294967295u}) {
        SCOPED_TRACE(mode);
        Int8Matrix out(L);
        zqtest::LaunchTrace trace;
        zqtest::LogCapture capture;
        // The alpha array doubles as bias: mode 2 with one batch needs 65 values and no batch
        // stride.
        kEntries[3](out.ptr(), alpha.ptr(), true, 7, input.ptr(), L.m, L.n, L.ld, L.stride, 1, alpha.ptr(), 0, 0, mode,
                    1.0f, stream);
        sync();
        const auto records = capture.records("ZQBLASLT");
        // The trace line is written before the mode is checked, so a refused call has it too,
        // followed by the error.
        ASSERT_GE(records.size(), 1u);
        EXPECT_EQ(records[0].level, 1);
        EXPECT_EQ(records[0].text, "is_alpha_vec: 1, alpha_vector_batch_stride: 7, m: 65, n: 64, ldc: 65, "
                                   "batch_stride_c: 4160\n");
        const auto launches = trace.records();
        if (mode == 2) {
            ASSERT_EQ(launches.size(), 1u);
            // The template arguments are the alpha vector flag, the bias mode and the activation
            // of kEntries[3].
            EXPECT_EQ(launches[0].name, "add_flexible_bias_act_quant_int8_kernel<true, 2, 3>");
            EXPECT_EQ(launches[0].grid.x, 2u);
            EXPECT_EQ(launches[0].grid.y, 1u);
            EXPECT_EQ(launches[0].block.x, 64u);
            EXPECT_EQ(launches[0].block.y, 8u);
        } else {
            EXPECT_TRUE(launches.empty());
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[1].level, 4);
            EXPECT_EQ(records[1].text, "bias_mode: " + std::to_string(int(mode)) +
                                           " is not supported for AddFlexibleBiasActQuantInt8\n");
            out.expect_unchanged();
        }
    }
}

}  // namespace
