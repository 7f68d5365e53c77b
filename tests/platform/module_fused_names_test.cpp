// The fused 16-bit bias/activation kernels and the outside framework's int8
// kernels of the module: every name the library builds resolves (generated
// here by the builders' rules), with one exact record size; other texts do not;
// and the edges of their arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "module_gemm_support.h"
#include "zq_bias_act_kernel_name.h"
#include "zq_bias_act_record.h"
#include "zq_int8_jrt_kernel_name.h"
#include "zq_int8_quant_kernel_name.h"
#include "zq_int8_jrt_record.h"

namespace {

using gemmtest::kernel;

// A kernel name with the one record size, in bytes, that its launch accepts.
struct Named {
    std::string name;
    size_t bytes;
};

// Every name of the fused bias/activation kernels, with its record size.
std::vector<Named> biasActNames()
{
    // Each of the 8 type combinations (2 families, 2 C types, 2 compute types) gives 4 * 2 * 2 * 3
    // = 48 names with the long tail and 2 * 3 * 2 = 12 with the short one, 480 in all.
    std::vector<Named> names;
    const char* kelp10Tiles[] = {"ext_nn_128x128x128_8m1n8k_256t_4stage", "ext_nn_128x64x128_4m1n8k_256t",
                                 "ext_nn_256x160x64_8m1n4k_512t", "ext_nn_256x128x64_4m1n4k_256t"};
    const char* kelp15Tiles[] = {"ext_nn_256x256x128_8m1n8k_512t_stage4_q200",
                                 "ext_nn_256x256x128_2m1n2k_512t_stage4_q200"};
    for (const auto& [family, tag] : {std::pair{"hgemm_", "fp16"}, std::pair{"bf16gemm_", "bf16"}})
        for (const std::string c : {tag, "fp32"})
            for (const auto& [compute, scalar] : {std::pair{"fp16", size_t(2)}, std::pair{"fp32", size_t(4)}}) {
                // C is either the operands' own type or fp32. The compute type decides the record
                // size, since alpha and beta are stored in it: 2 bytes each for fp16, 4 for fp32.
                const std::string types = std::string("_") + tag + "_" + c + "_" + compute + "_sb";
                // The long tail is beta digit, split-k digit, flag digit, bias, activation. Only
                // the beta digit varies here; the other two digits stay 0 in the names that are
                // built.
                for (const char* tile : kelp10Tiles)
                    for (const char* beta : {"_0", "_1"})
                        for (const char* bias : {"_no_bias", "_vector_bias"})
                            for (const char* act : {"_no_act", "_relu", "_gelu"})
                                names.push_back({std::string("zqblas__Zqk_") + family + tile + types + beta + "_0_0" +
                                                     bias + act,
                                                 zqrec::gemmBiasActRecordSize(scalar)});
                // The short tail has just a beta digit, fixed at 0, then the activation, then the
                // bias. An absent piece is left out of the text instead of being spelled "no_act"
                // or "no_bias", and the record is of another kind.
                for (const char* tile : kelp15Tiles)
                    for (const char* act : {"", "_relu", "_gelu"})
                        for (const char* bias : {"", "_bias"})
                            names.push_back({std::string("zqblas__Zqk_") + family + tile + types + "_0" + act + bias,
                                             zqrec::gemmBiasRecordSize(scalar)});
            }
    return names;
}

std::vector<Named> jrtNames()
{
    // Gives 2 * 2 = 4 tile names of 92 bytes and 3 * 4 = 12 full names of 116 bytes. Only the full
    // form also exists without a _QT or _QC mark.
    std::vector<Named> names;
    const std::string tile = "zqblas__Zqk_i8gemm_tn_64x64x256_1m1n16k_256t_jrt";
    const std::string full = "zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_jrt_256_128x128";
    // The swap mark comes before the quantization mark; the reverse order, _QC_swap_SB, is among
    // the texts that must not resolve.
    for (const char* swap : {"", "_swap"})
        for (const char* q : {"_QT", "_QC"}) names.push_back({tile + swap + q + "_SB", 92});
    for (const char* q : {"", "_QT", "_QC"})
        for (const char* ops : {"_NN", "_NT", "_TN", "_TT"}) names.push_back({full + q + ops, 116});
    return names;
}

TEST(FusedKernelModule, EveryBuiltNameResolvesWithItsRecordSize)
{
    std::vector<Named> names = biasActNames();
    for (const Named& n : jrtNames()) names.push_back(n);
    // The 200 bytes must cover the largest record size plus 4, as the launches below copy a prefix
    // of this buffer.
    std::vector<uint8_t> record(200, 0);  // m = n = 0: nothing is written
    for (const Named& n : names) {
        const zqFunction_t f = kernel(n.name);
        ASSERT_NE(f, nullptr) << n.name;
        // Sizes just beside the right one, such as 90, 94 and 96 for a 92-byte record, are refused
        // by the launch call itself, so a kernel cannot run on a misread record.
        for (size_t size : {n.bytes - 2, n.bytes + 2, n.bytes + 4})
            EXPECT_EQ(gemmtest::launch(f, 1, std::vector<uint8_t>(record.begin(), record.begin() + size)),
                      zqErrorInvalidValue)
                << n.name << " with " << size << " bytes";
    }
    // The refused launches must not leave an error behind on the device.
    EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
}

TEST(FusedKernelModule, OtherTextsDoNotResolve)
{
    // Each text stays close to a built name, so a lookup that ignores one piece would wrongly
    // accept it. For example, _sb_0_relu_bias is a correct short tail, but on a tile that takes
    // the long one, and _bias_relu puts the two pieces of the short tail in the wrong order.
    const char* names[] = {
        "zqblas__Zqk_hgemm_ext_nn_256x128x64_4m1n4k_256t_bf16_fp16_fp32_sb_0_0_0_no_bias_relu",   // A tag
        "zqblas__Zqk_hgemm_ext_nn_256x128x64_4m1n4k_256t_fp16_bf16_fp32_sb_0_0_0_no_bias_relu",   // C type
        "zqblas__Zqk_hgemm_ext_nn_256x128x64_4m1n4k_256t_fp16_fp16_fp64_sb_0_0_0_no_bias_relu",   // compute
        "zqblas__Zqk_hgemm_ext_nn_256x128x64_4m1n4k_256t_fp16_fp16_fp32_b_0_0_0_no_bias_relu",    // batched
        "zqblas__Zqk_hgemm_ext_nn_256x128x64_4m1n4k_256t_fp16_fp16_fp32_sb_0_1_0_no_bias_relu",   // split-k
        "zqblas__Zqk_hgemm_ext_nn_256x128x64_4m1n4k_256t_fp16_fp16_fp32_sb_0_0_1_no_bias_relu",   // flag
        "zqblas__Zqk_hgemm_ext_nn_256x128x64_4m1n4k_256t_fp16_fp16_fp32_sb_0_0_0_matrix_bias_relu",
        "zqblas__Zqk_hgemm_ext_nn_256x128x64_4m1n4k_256t_fp16_fp16_fp32_sb_0_0_0_no_bias_hardswish",
        "zqblas__Zqk_hgemm_ext_nn_256x128x64_4m1n4k_256t_fp16_fp16_fp32_sb_0_0_0_no_bias_relu_",
        "zqblas__Zqk_hgemm_ext_nn_256x64x64_4m1n4k_256t_fp16_fp16_fp32_sb_0_0_0_no_bias_relu",    // tile
        "zqblas__Zqk_hgemm_ext_nn_256x256x128_8m1n8k_512t_stage4_q200_fp16_fp16_fp32_sb_0_bias_relu",
        "zqblas__Zqk_hgemm_ext_nn_256x256x128_8m1n8k_512t_stage4_q200_fp16_fp16_fp32_sb_1_relu",
        "zqblas__Zqk_hgemm_ext_nn_256x128x64_4m1n4k_256t_fp16_fp16_fp32_sb_0_relu_bias",          // other tail
        "zqblas__Zqk_i8gemm_tn_64x64x256_1m1n16k_256t_jrt_QT",
        "zqblas__Zqk_i8gemm_tn_64x64x256_1m1n16k_256t_jrt_QT_B",
        "zqblas__Zqk_i8gemm_tn_64x64x256_1m1n16k_256t_jrt_QC_swap_SB",
        "zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_jrt_256_128x128_QT_CN",
        "zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_jrt_256_128x128_QT_NN_Batched",
        "zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_jrt_256_128x64_QT_NN",
    };
    for (const char* name : names) EXPECT_EQ(kernel(name), nullptr) << name;
}

// Fields composed into a name parse back to the same fields, for every piece
// of each form; texts that break a form do not parse.
template <class Contract>
void expectFieldsRoundTrip(const std::vector<Contract>& table)
{
    for (const Contract& fields : table) {
        const std::string name = fields.compose();
        const auto parsed = Contract::parse(name);
        // Fatal because the next line dereferences the result. It returns from this helper only,
        // so the caller goes on with its other tables.
        ASSERT_TRUE(parsed.has_value()) << name;
        EXPECT_TRUE(*parsed == fields) << name;
    }
}

TEST(FusedKernelModule, NameContractsRoundTrip)
{
    using namespace zqname;
    const TypeTags half{"fp16", "fp32", "fp16"}, int8{"i8", "i32", "i32"};
    const std::string tile = "Zqk_hgemm_ext_nn_256x128x64_4m1n4k_256t";
    // The template argument is spelled out because a braced list cannot deduce it. The rows
    // include pieces the module does not serve, such as matrix bias and hardswish: parsing a name
    // and serving it are separate questions. The last base ends in _sb_1, which looks like the
    // start of a tail, so the split has to be found from the end of the text.
    expectFieldsRoundTrip<ExtGemmKernelName>({
        {tile, half, false, true, 0, false, ExtBias::Vector, ExtAct::Relu},
        {tile, half, true, false, 3, true, ExtBias::Matrix, ExtAct::Hardswish},
        {"", int8, false, false, 1, false, ExtBias::Unknown, ExtAct::Unknown},
        {tile + "_sb_1", {"bf16", "bf16", "default"}, true, true, 2, true, ExtBias::Scale, ExtAct::None},
    });
    const std::string q200 = "Zqk_hgemm_ext_nn_256x256x128_8m1n8k_512t_stage4_q200";
    // The base "x_bias" ends like the optional bias piece; it must stay in the base while the real
    // _bias at the end sets the flag.
    expectFieldsRoundTrip<GemmEpilogueKernelName>({
        {q200, half, false, 0, EpilogueAct::None, false},
        {q200, half, false, 2, EpilogueAct::Relu, true},
        {q200, int8, true, 0, EpilogueAct::Gelu, false},
        {"x_bias", half, false, 3, EpilogueAct::None, true},
    });
    // This contract nests the fields of the long-tail form and adds one flag, hence the double
    // braces.
    expectFieldsRoundTrip<Int8QuantKernelName>({
        {{"Zqk_i8gemm_nn_128x128x512_4m1n4k_256t_stage4_q200", int8, false, false, 0, false, ExtBias::Vector,
          ExtAct::Gelu},
         true},
        {{"b", int8, true, true, 3, true, ExtBias::None, ExtAct::Hardswish}, false},
    });
    const std::string jrt = "Zqk_i8gemm_tn_64x64x256_1m1n16k_256t_jrt";
    // The four rows pair each form with a different combination of the two flags, so both are seen
    // on and off.
    expectFieldsRoundTrip<Int8JrtTileKernelName>({
        {jrt, false, false, JrtTileForm::Strided},
        {jrt, true, true, JrtTileForm::Batched},
        {jrt, false, true, JrtTileForm::Atomic},
        {jrt, true, false, JrtTileForm::Reduction},
    });
    const std::string full = "Zqk_i8gemm_full_128x128x64_1m1n1k_256t_jrt";
    // The three numbers are the part written as _256_128x128. Values such as 64, 32, 1000 show
    // that the parser takes sizes that no kernel in the module has.
    expectFieldsRoundTrip<Int8JrtFullKernelName>({
        {full, {256, 128, 128}, JrtAlpha::Unmarked, 'N', 'T', FullSplit::None},
        {full, {256, 128, 128}, JrtAlpha::Scalar, 'T', 'N', FullSplit::Batched},
        {full, {64, 32, 1000}, JrtAlpha::PerRow, 'T', 'T', FullSplit::Reduction},
        {"", {1, 2, 3}, JrtAlpha::Scalar, 'N', 'N', FullSplit::Atomic},
    });

    const char* broken[] = {
        "zqblas_Zqk_hgemm_ext_nn_256x128x64_4m1n4k_256t_fp16_fp32_fp16_sb_1_0_0_vector_bias_relu",  // prefix
        "zqblas__x_fp16_fp32_fp16_sb_2_0_0_vector_bias_relu",                                      // beta digit
        "zqblas__x_fp16_fp32_fp16_sb_1_4_0_vector_bias_relu",                                      // split digit
        "zqblas__x_fp16_fp32_fp16_xb_1_0_0_vector_bias_relu",                                      // form
        "zqblas__x_fp16_fp32_fp16_sb_1_0_0_vector_bias",                                           // act
        "zqblas___fp32_fp16_sb_1_0_0_vector_bias_relu",                                            // a tag
    };
    for (const char* name : broken) EXPECT_FALSE(ExtGemmKernelName::parse(name).has_value()) << name;
    // In order: no beta digit, bias before activation, and an empty last type tag.
    for (const char* name : {"zqblas__x_fp16_fp32_fp16_sb_", "zqblas__x_fp16_fp32_fp16_sb_0_bias_relu",
                             "zqblas__x_fp16_fp32_fp16__sb_0"})
        EXPECT_FALSE(GemmEpilogueKernelName::parse(name).has_value()) << name;
    // In order: an operation letter other than N or T, a leading zero, a missing second tile size,
    // a negative number, and a first number with no underscore before it. The leading zero has to
    // fail because composing the parsed number would give 128, a different text.
    for (const char* name : {"zqblas__x_256_128x128_QT_CN", "zqblas__x_256_128x0128_NN", "zqblas__x_256_128_NN",
                             "zqblas__x_-1_128x128_NN", "zqblas__x256_128x128_NN"})
        EXPECT_FALSE(Int8JrtFullKernelName::parse(name).has_value()) << name;
    // An unknown quantization mark, a missing form suffix, and a suffix in the wrong case.
    for (const char* name : {"zqblas__x_QX_SB", "zqblas__x_QT", "zqblas__x_QT_Sb"})
        EXPECT_FALSE(Int8JrtTileKernelName::parse(name).has_value()) << name;
}

// k = 0 is a zero product: D = act(beta * C + bias) in float with one rounding;
// m = 0 writes nothing.
TEST(FusedKernelModule, BiasActEdges)
{
    // The name has fp32 for C and for compute, so the matrices hold floats and the record is the
    // float one; beta digit 1 makes the kernel read C.
    const std::string name = "zqblas__Zqk_hgemm_ext_nn_256x128x64_4m1n4k_256t_fp16_fp32_fp32_sb_1_0_0_vector_bias_relu";
    // Column-major 2 x 2 with one bias per row. With beta 2: 2 * 1 + 0.25 = 2.25; 2 * -4 + 1 = -7,
    // which relu makes 0; 2 * 2.5 + 0.25 = 5.25; 2 * -0.5 + 1 = 0.
    const std::vector<float> c = {1.0f, -4.0f, 2.5f, -0.5f}, bias = {0.25f, 1.0f};
    std::vector<uint8_t> cBytes(16), biasBytes(8);
    std::memcpy(cBytes.data(), c.data(), 16);
    std::memcpy(biasBytes.data(), bias.data(), 8);
    // D starts as 0x5A bytes, so an element the kernel skipped would not pass for a computed 0.
    gemmtest::DeviceBuffer C(cBytes), B(biasBytes), D(std::vector<uint8_t>(16, 0x5A));
    zqrec::GemmBiasActRecord<float> r;
    // With k at 0 there is nothing to read from A and B, so they get no buffers.
    r.head.m = 2, r.head.n = 2, r.head.k = 0, r.head.ldc = 2, r.head.ldd = 2;
    r.head.C = C.get(), r.head.D = D.get();
    r.bias = B.get();
    // A nonzero alpha, so that the zero product comes from k and not from the scale.
    r.alpha = 3.0f, r.beta = 2.0f;
    std::vector<uint8_t> bytes(sizeof r);
    std::memcpy(bytes.data(), &r, sizeof r);
    ASSERT_EQ(gemmtest::launch(kernel(name), 1, bytes), zqSuccess);
    const std::vector<uint8_t> got = D.download();
    std::vector<float> d(4);
    std::memcpy(d.data(), got.data(), 16);
    EXPECT_EQ(d, (std::vector<float>{2.25f, 0.0f, 5.25f, 0.0f}));

    r.head.m = 0;
    std::memcpy(bytes.data(), &r, sizeof r);
    gemmtest::DeviceBuffer untouched(std::vector<uint8_t>(16, 0x5A));
    r.head.D = untouched.get();
    // bytes is a snapshot of the record, so it has to be taken again once D points to the new
    // buffer; otherwise the launch would still aim at the first D and the check below would pass
    // without testing anything.
    std::memcpy(bytes.data(), &r, sizeof r);
    ASSERT_EQ(gemmtest::launch(kernel(name), 1, bytes), zqSuccess);
    EXPECT_EQ(untouched.download(), std::vector<uint8_t>(16, 0x5A));
}

}  // namespace
