// Which attention and mixture-of-experts kernel names the module files serve:
// the 26 names built from their pieces, none with a piece changed, and only
// their exact argument-record size; and each of them parses into fields that
// compose back to the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_gemm_support.h"
#include "zq_attention_names.h"
#include "zq_attention_record.h"

namespace {

using gemmtest::kernel;

struct Family {
    std::vector<std::string> names;
    size_t record;
};

std::vector<Family> families() {
    Family flash{{"zqblas__FlashAttention64x64", "zqblas__FlashAttention64x64_mK77"},
                 sizeof(zqrec::FlashAttentionRecord)};
    Family forward{{}, sizeof(zqrec::MhaForwardRecord)};
    for (const char* type : {"f16", "bf16"})
        for (const char* alibi : {"_is_alibi", "_no_alibi"})
            for (const char* causal : {"_is_causal", "_no_causal"})
                forward.names.push_back(std::string("zqblas__Zqk_") + type + "FwdMhaVarlen_64x128x64_256t" + alibi +
                                        causal);
    Family backward{{}, sizeof(zqrec::MhaBackwardRecord)};
    for (const char* causal : {"_is_causal", "_no_causal"})
        for (const char* alibi : {"_is_alibi", "_no_alibi"})
            for (const char* mode : {"_f64", "", "_no_random"})
                backward.names.push_back(std::string("zqblas__Zqk_bf16BwdMhaVarlen_h128_256t") + causal + alibi + mode);
    Family moe{{}, sizeof(zqrec::FusedMoeRecord)};
    for (const char* type : {"fp16", "bf16"})
        for (const char* tile : {"128x128x128_1m4n8k", "64x64x256_1m1n8k"})
            moe.names.push_back(std::string("zqblas__Zqk_") + type + "_fusedMoe_" + tile + "_256t");
    return {flash, forward, backward, moe};
}

TEST(AttentionKernelNames, AllTwentySixResolveAndTakeOnlyTheirRecordSize) {
    size_t count = 0;
    for (const Family& family : families())
        for (const std::string& name : family.names) {
            ++count;
            zqFunction_t f = kernel(name);
            ASSERT_NE(f, nullptr) << name;
            // Another size is refused before anything runs (the buffer holds no pointers).
            for (size_t size : {family.record - 4, family.record + 4})
                EXPECT_EQ(gemmtest::launch(f, 1, std::vector<uint8_t>(size, 0)), zqErrorInvalidValue)
                    << name << " with " << size << " bytes";
        }
    EXPECT_EQ(count, 26u);
}

// The names the launching side composes and the module parses are one
// contract: a name parsed by its family's parser composes back to itself.
TEST(AttentionKernelNames, EveryNameParsesIntoFieldsThatComposeToItself) {
    const std::vector<Family> all = families();
    auto roundTrip = [](const Family& family, auto parse) {
        for (const std::string& name : family.names) {
            const auto fields = parse(name);
            ASSERT_TRUE(fields.has_value()) << name;
            EXPECT_EQ(zqname::compose(*fields), name);
        }
    };
    roundTrip(all[0], &zqname::parseFlashAttention);
    roundTrip(all[1], &zqname::parseMhaForward);
    roundTrip(all[2], &zqname::parseMhaBackward);
    roundTrip(all[3], &zqname::parseFusedMoe);
}

TEST(AttentionKernelNames, NamesWithAChangedPieceDoNotResolve) {
    const std::vector<std::string> rejected = {
        "zqblas__FlashAttention64x64_mK78",
        "zqblas__FlashAttention64x128",
        "FlashAttention64x64",
        "zqblas__FlashAttention64x64_",
        "zqblas__Zqk_fp16FwdMhaVarlen_64x128x64_256t_no_alibi_no_causal",
        "zqblas__Zqk_f16FwdMhaVarlen_64x128x64_512t_no_alibi_no_causal",
        "zqblas__Zqk_f16FwdMhaVarlen_64x128x64_256t_no_causal_no_alibi",
        "zqblas__Zqk_bf16FwdMhaVarlen_64x128x64_256t_is_alibi",
        "zqblas__Zqk_bf16FwdMhaVarlen_64x128x64_256t_is_alibi_is_causal_f64",
        "zqblas__Zqk_f16BwdMhaVarlen_h128_256t_is_causal_no_alibi_f64",
        "zqblas__Zqk_bf16BwdMhaVarlen_h64_256t_is_causal_no_alibi_f64",
        "zqblas__Zqk_bf16BwdMhaVarlen_h128_256t_no_alibi_is_causal_f64",
        "zqblas__Zqk_bf16BwdMhaVarlen_h128_256t_is_causal_no_alibi_f32",
        "zqblas__Zqk_bf16BwdMhaVarlen_h128_256t_is_causal_no_alibi_no_random_f64",
        "zqblas__Zqk_fp32_fusedMoe_128x128x128_1m4n8k_256t",
        "zqblas__Zqk_fp16_fusedMoe_128x128x128_1m1n8k_256t",
        "zqblas__Zqk_bf16_fusedMoe_64x64x256_1m1n8k_512t",
        "zqblas__Zqk_bf16_fusedMoe_64x64x128_1m1n8k_256t",
        "zqblas__Zqk_bf16_fusedMoe_64x64x256_1m1n8k_256t_",
    };
    for (const std::string& name : rejected) EXPECT_EQ(kernel(name), nullptr) << name;
}

}  // namespace
