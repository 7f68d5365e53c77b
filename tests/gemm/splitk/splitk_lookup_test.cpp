// The database lookups: which branch a problem gets (exact first condition,
// last passing branch, (m, k) before (m, n), type tags by math mode or compute
// type), what a hit writes into its record, and the failures.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

#include "gemm/splitk/splitk_database.h"
#include "launch/module_kernel_launch.h"

namespace {

using DB = KernelSplitkDBManage;
using Map = DB::SplitkMap;
constexpr zqblasOperation_t N = ZQBLAS_OP_N, T = ZQBLAS_OP_T, C = ZQBLAS_OP_C;
// With R_32F this mode selects the "tf32" maps, and the default mode the "fp32" maps. Other types
// keep their own tag in either mode, as the bf16 case run with kTf32 shows.
constexpr zqblasMath_t kTf32 = ZQBLAS_TF32_TENSOR_OP_MATH;
constexpr zqblasMath_t kDefault = ZQBLAS_DEFAULT_MATH;

// The fields a hit writes into either record, in record order.
using Fields = std::tuple<std::string, int, int, int, int, int, int, int, int, int, int>;
// Works for KernelSplitkInfo and KernelInfo because both have members with these names. The kernel
// name, the epilogue and tile_k are left out, so the tests check those on their own.
template <class Record>
Fields hit_fields(const Record& r)
{
    return {r.cfg, r.splitk_type, r.splitk_num, r.block_size, r.tile_m, r.tile_n, r.reserved0, r.reserved1,
            r.kslice, r.is_swap, r.swizzle_log_tile};
}

TEST(SplitkLookup, ProblemsGetTheirBranch)
{
    struct Case {
        const char* what;
        tovaDataType_t type;
        // The mode is part of the case because the same shape gets different answers: (64, 128,
        // 4800) with N and T hits in both modes, but with tile 64x64x128 in one and 64x64x64 in
        // the other.
        zqblasMath_t mode;
        zqblasOperation_t a, b;
        // Given in problem order. The (m, k) map takes m and k as its key and tests n, the (m, n)
        // map takes m and n and tests k. For (32, 6, 16384) the key is (32, 16384) and the tested
        // value 6.
        int m, n, k;
        // Expected hit: split-k type (0: miss), configuration, split count, swap.
        int splitk_type;
        const char* cfg;
        int splitk_num;
        int is_swap;
    };
    // The m = 128 column cases trace two rows: k at least 4096 and a multiple of 4 (16 splits),
    // then k above 8192 and even (104 splits). At 8192 the strict bound fails, so the first row
    // answers. At 8196 both pass and the later one wins. 8194 is not a multiple of 4, so just the
    // second passes, and the odd 8193 fails both. The tf32 NT cases at (128, 128) show the
    // exception: 15104 equals a first condition and is taken at once.
    const Case cases[] = {
        {"tf32 nn mk row 6", R_32F, kTf32, N, N, 32, 6, 16384, 2, "nn_32x32x128_4m1n4k_256t", 32, 1},
        // The (m, k) map answers first although the single-column map holds too.
        {"tf32 nn mk row 1", R_32F, kTf32, N, N, 32, 1, 16384, 1, "nn_32x32x128_4m1n4k_256t", 52, 0},
        {"tf32 nn mk row 62", R_32F, kTf32, N, N, 256, 256, 40000, 2, "nn_128x64x128_2m1n4k_256t", 13, 1},
        {"tf32 nn mk row 74", R_32F, kTf32, N, N, 1024, 2048, 16384, 2, "nn_256x256x32_2m1n2k_512t", 3, 1},
        {"tf32 nn mk row 60", R_32F, kTf32, N, N, 128, 8192, 8192, 2, "nn_128x128x32_2m1n2k_256t", 11, 1},
        {"tf32 nn n=9 misses both", R_32F, kTf32, N, N, 32, 9, 16384, 0, "", 0, 0},
        {"tf32 nn keyed (m, k)", R_32F, kTf32, N, N, 32, 16384, 32, 0, "", 0, 0},
        // The single-column map, reached after a miss of the (m, k) map.
        {"one column m=4 k=4096", R_32F, kTf32, N, N, 4, 1, 4096, 2, "nn_32x32x128_4m1n4k_256t", 16, 0},
        {"one column k=4095", R_32F, kTf32, N, N, 4, 1, 4095, 0, "", 0, 0},
        {"one column k=4098", R_32F, kTf32, N, N, 4, 1, 4098, 0, "", 0, 0},
        {"one column m=132", R_32F, kTf32, N, N, 132, 1, 4096, 2, "nn_64x32x256_4m1n4k_256t", 16, 0},
        {"one column m=128 k=8192", R_32F, kTf32, N, N, 128, 1, 8192, 2, "nn_32x32x128_4m1n4k_256t", 16, 0},
        {"one column m=128 k=8196", R_32F, kTf32, N, N, 128, 1, 8196, 1, "nn_128x128x32_2m1n2k_256t", 104, 0},
        {"one column m=128 k=8194", R_32F, kTf32, N, N, 128, 1, 8194, 1, "nn_128x128x32_2m1n2k_256t", 104, 0},
        {"one column m=128 k=8193", R_32F, kTf32, N, N, 128, 1, 8193, 0, "", 0, 0},
        {"one column m=2052", R_32F, kTf32, N, N, 2052, 1, 4096, 0, "", 0, 0},
        // tf32 NT, both maps.
        {"tf32 nt mk row 1", R_32F, kTf32, N, T, 64, 128, 4800, 2, "nt_64x64x128_4m4n1k_256t", 52, 1},
        {"tf32 nt mk n=129", R_32F, kTf32, N, T, 64, 129, 4800, 0, "", 0, 0},
        {"tf32 nt mk row 16", R_32F, kTf32, N, T, 256, 768, 7552, 2, "nt_256x128x32_4m4n1k_256t", 17, 1},
        {"tf32 nt mk row 25", R_32F, kTf32, N, T, 768, 768, 25216, 2, "nt_128x128x64_2m4n1k_256t", 11, 0},
        {"tf32 nt mn entry 1", R_32F, kTf32, N, T, 10, 64, 2916928, 2, "nt_128x64x128_2m4n1k_256t", 104, 0},
        {"tf32 nt mn below", R_32F, kTf32, N, T, 10, 64, 2916927, 0, "", 0, 0},
        // An exact first condition wins over an earlier passing entry.
        {"tf32 nt mn exact", R_32F, kTf32, N, T, 128, 128, 15104, 2, "nt_128x64x128_2m4n1k_256t", 52, 1},
        {"tf32 nt mn bound", R_32F, kTf32, N, T, 128, 128, 20000, 2, "nt_128x128x64_2m4n1k_256t", 104, 0},
        {"tf32 nt mn 8999", R_32F, kTf32, N, T, 128, 128, 8999, 0, "", 0, 0},
        // The later of two passing entries: entry 4, not entry 2.
        {"tf32 nt mn later", R_32F, kTf32, N, T, 128, 64, 3000000, 2, "nt_128x64x128_2m4n1k_256t", 104, 1},
        {"tf32 nt mn strict", R_32F, kTf32, N, T, 256, 256, 8192, 0, "", 0, 0},
        {"tf32 nt mn 40000", R_32F, kTf32, N, T, 256, 256, 40000, 2, "nt_256x128x32_4m4n1k_256t", 52, 0},
        {"tf32 nt mn (128,4)", R_32F, kTf32, N, T, 128, 4, 8928, 2, "nt_128x64x128_2m4n1k_256t", 104, 1},
        {"tf32 nt mn (10,128)", R_32F, kTf32, N, T, 10, 128, 8928, 2, "nt_128x64x128_2m4n1k_256t", 52, 1},
        {"tf32 tt mn", R_32F, kTf32, T, T, 8, 8, 40004, 2, "tt_128x128x64_4m2n4k_256t", 104, 0},
        {"tf32 tt mn odd", R_32F, kTf32, T, T, 8, 8, 40002, 0, "", 0, 0},
        // The other types and tags.
        {"fp16 nt", R_16F, kDefault, N, T, 768, 2304, 50432, 2, "nt_256x128x64_4m8n1k_256t", 9, 0},
        {"bf16 nt", R_16BF, kTf32, N, T, 768, 2304, 31232, 2, "nt_256x192x32_4m4n1k_256t", 8, 0},
        {"bf16 nt mn", R_16BF, kDefault, N, T, 3424, 1280, 65536, 2, "nt_256x128x64_4m8n1k_256t", 5, 0},
        {"fp16 n=2305", R_16F, kDefault, N, T, 768, 2305, 50432, 0, "", 0, 0},
        {"fp64 nt 50", R_64F, kDefault, N, T, 100, 50, 23040, 2, "nt_64x32x64_1m1n1k_256t", 26, 1},
        {"fp64 nt 128", R_64F, kDefault, N, T, 100, 128, 23040, 2, "nt_64x32x64_1m1n1k_256t", 13, 0},
        {"fp64 nt 64", R_64F, kDefault, N, T, 100, 64, 23040, 0, "", 0, 0},
        {"i8 n=1", R_8I, kDefault, N, N, 32, 1, 16384, 0, "", 0, 0},
        {"i8 n=33", R_8I, kDefault, N, N, 32, 33, 16384, 2, "nn_64x64x256_16m1n16k_256t", 104, 0},
        {"i8 n=1024", R_8I, kDefault, N, N, 32, 1024, 16384, 2, "nn_128x128x128_16m1n16k_256t", 12, 0},
        {"i8 n=2049", R_8I, kDefault, N, N, 128, 2049, 16384, 0, "", 0, 0},
        {"i8 nt empty", R_8I, kDefault, N, T, 32, 33, 16384, 0, "", 0, 0},
        {"fp32 nt", R_32F, kDefault, N, T, 20, 160, 6000, 2, "nt_64x32x64_1m4n1k_256t", 20, 1},
        {"fp32 nt in tf32 mode", R_32F, kTf32, N, T, 20, 160, 6000, 0, "", 0, 0},
        // The same shape outside math mode 3 is answered by the fp32 map.
        {"fp32 nt, a tf32 shape", R_32F, kDefault, N, T, 64, 128, 4800, 2, "nt_64x64x64_1m4n1k_256t", 52, 1},
        {"fp32 tn", R_32F, kDefault, T, N, 256, 1, 7168, 2, "tn_64x32x64_1m1n4k_256t", 24, 1},
        {"OP_C has no key", R_32F, kDefault, C, T, 20, 160, 6000, 0, "", 0, 0},
        {"complex has no key", C_32F, kDefault, N, T, 20, 160, 6000, 0, "", 0, 0},
    };
    for (const Case& c : cases) {
        // A new record for each case is needed because a miss writes nothing; a reused one would
        // still show the previous hit.
        KernelSplitkInfo info;
        // One type is passed for both A and C. The two flags at the end do not affect which branch
        // is chosen here, just the kernel name.
        DB::search(info, c.a, c.b, c.m, c.n, c.k, c.type, c.type, ZQBLAS_COMPUTE_32F, c.mode, false, false);
        EXPECT_EQ(info.splitk_type, c.splitk_type) << c.what;
        EXPECT_EQ(info.cfg, c.cfg) << c.what;
        EXPECT_EQ(info.splitk_num, c.splitk_num) << c.what;
        EXPECT_EQ(info.is_swap, c.is_swap) << c.what;
        // The name is filled exactly when a branch was found, so an empty name is a second sign of
        // a miss.
        EXPECT_EQ(info.kernel_name.empty(), c.splitk_type == 0) << c.what;
    }
}

TEST(SplitkLookup, HitFillsTheRecordAndNamesTheKernel)
{
    KernelSplitkInfo info;
    // n = 1 meets the equality of the first row under (32, 16384). The record takes the split
    // count, type and kslice from the row, and 256 threads and tile 32 x 32 from its configuration
    // text; the third tile number, 128, has no field here.
    DB::search(info, N, N, 32, 1, 16384, R_32F, R_32F, ZQBLAS_COMPUTE_32F_FAST_TF32, kTf32, false, true);
    // ATOMIC, 52 splits, 256 threads, tile 32 x 32, granularity 4, no swap, no swizzle.
    EXPECT_EQ(hit_fields(info), Fields("nn_32x32x128_4m1n4k_256t", 1, 52, 256, 32, 32, 0, 0, 4, 0, 0));
    // The name joins the configuration, the tags of A and C and the compute type. Its last digit
    // is the split-k type: 1 for this ATOMIC hit, 2 for the REDUCTION hit below.
    EXPECT_EQ(info.kernel_name, "zqblas__Zqk_tf32gemm_nn_32x32x128_4m1n4k_256t_fp32_fp32_tf32_sb_0_1");

    // The flags reach the name: a REDUCTION hit keeps "_sb_0" whatever beta is.
    KernelSplitkInfo fp16;
    // A is R_16F and C is R_32F here, and the fp16 map still answers, so the type of A picks the
    // map while C appears just in the name.
    DB::search(fp16, N, T, 768, 2304, 50432, R_16F, R_32F, ZQBLAS_COMPUTE_32F, kDefault, true, false);
    EXPECT_EQ(fp16.block_size, 256);
    EXPECT_EQ(fp16.tile_m, 256);
    EXPECT_EQ(fp16.tile_n, 128);
    EXPECT_EQ(fp16.kernel_name, "zqblas__Zqk_hgemm_nt_256x128x64_4m8n1k_256t_fp16_fp32_fp32_sb_0_2");
}

TEST(SplitkLookup, BranchSelectionRules)
{
    using B = DB::KernelSplitkBranch;
    // All branches share one configuration, and the split count doubles as the branch's number, so
    // the count in the record tells which one was chosen.
    auto branch = [](int v1, int c1, int v2, int c2, int num) { return B{v1, c1, v2, c2, "nn_8x8x8_1m1n1k_64t", num, 2, 1, 0, 0}; };
    Map map;
    // With b = 10, branches 2, 3 and 6 would pass as well, and the last of them would give 6.
    // Getting 1 shows that equality in the first condition ends the walk and that the second
    // condition is not looked at.
    map.emplace(std::tuple(1, 1), branch(10, 2, 99, 2, 1));   // exact on 10, second condition false
    map.emplace(std::tuple(1, 1), branch(0, 3, 0, 3, 2));     // any b > 0
    map.emplace(std::tuple(1, 1), branch(5, 4, 1, 5, 3));     // b >= 5
    map.emplace(std::tuple(1, 1), branch(7, 6, 7, 6, 4));     // code 6 never holds
    // b = 20 shows this for branches 4 and 5: both come after branch 3, so if either passed, the
    // answer would be 4 or 5 and not 3. A zero divisor has to be caught before the remainder is
    // taken, since dividing by 0 is undefined.
    map.emplace(std::tuple(1, 1), branch(0, 5, 0, 5, 5));     // divisible by 0 never holds
    map.emplace(std::tuple(1, 1), branch(12, 0, 12, 1, 6));   // b < 12
    map.emplace(std::tuple(2, 1), branch(3, 2, 3, 2, 7));

    struct Case {
        int b;
        int num;  // 0: untouched
    };
    // b = 10: the exact first condition ends the walk before the later branches.
    // b = 7: branches 2, 3 and 6 pass, the last one wins. b = 20: 2 and 3 pass.
    // b = 0: only branch 6 passes. b = -1: nothing but branch 6.
    const Case cases[] = {{10, 1}, {7, 6}, {20, 3}, {0, 6}, {-1, 6}, {3, 6}};
    for (const Case& c : cases) {
        KernelSplitkInfo info;
        // The first and last numbers form the key (1, 1), and the middle one is the value put to
        // the conditions.
        DB::search_manual_splitk_db(map, 1, c.b, 1, info);
        EXPECT_EQ(info.splitk_num, c.num) << "b=" << c.b;
        EXPECT_EQ(info.block_size, 64) << "b=" << c.b;
        EXPECT_EQ(info.tile_m, 8) << "b=" << c.b;
    }
    // Another key, or nothing passing: the record stays as the caller made it.
    KernelSplitkInfo untouched("keep", 3, 9, 9, 9, 9, 9, 9, 9, 9, 9);
    // These are two different misses: the key (3, 1) is not in the map, while (2, 1) is there but
    // its one branch wants 3 and gets 4.
    DB::search_manual_splitk_db(map, 3, 3, 1, untouched);
    DB::search_manual_splitk_db(map, 2, 4, 1, untouched);
    EXPECT_EQ(untouched.cfg, "keep");
    EXPECT_EQ(untouched.splitk_num, 9);

    // The high-level selection takes the same rule and fills only its three fields.
    HighLevelKernelInfo high;
    // b = 10 again takes the first branch, so the early end of the walk holds for this selection
    // too.
    DB::search_1m1n1k_db(map, 1, 10, 1, high);
    EXPECT_EQ(high.cfg, "nn_8x8x8_1m1n1k_64t");
    EXPECT_EQ(high.splitk_type, ZQBLASLT_SPLITK_REDUCTION);
    EXPECT_EQ(high.splitk_num, 1);
}

TEST(SplitkLookup, ConfigurationNumbersConvertLikeStoi)
{
    using B = DB::KernelSplitkBranch;
    struct Case {
        const char* cfg;
        int threads, tile_m, tile_n;
    };
    // Like std::stoi, the conversion skips leading blanks and stops at the first character that is
    // not a digit: " 7" gives 7 and "32tx" gives 32. The second tile number, 48 or 9, is tile_n,
    // and the thread count comes from the last part.
    const Case good[] = {{"nt_64x48x128_4m4n1k_128t", 128, 64, 48}, {"nn_ 7x9_1m_32tx", 32, 7, 9}};
    for (const Case& c : good) {
        Map map;
        // The single branch wants exactly 1 and the search passes 1, so the configuration text is
        // certain to be read.
        map.emplace(std::tuple(1, 1), B{1, 2, 1, 2, c.cfg, 1, 1, 1, 0, 0});
        KernelSplitkInfo info;
        DB::search_manual_splitk_db(map, 1, 1, 1, info);
        EXPECT_EQ(info.block_size, c.threads) << c.cfg;
        EXPECT_EQ(info.tile_m, c.tile_m) << c.cfg;
        EXPECT_EQ(info.tile_n, c.tile_n) << c.cfg;
    }
    for (const char* bad : {"nt_axb_1m1n1k_256t", "nt_64x64x8", "", "nt_64_1m1n1k_256t"}) {
        Map map;
        map.emplace(std::tuple(1, 1), B{1, 2, 1, 2, bad, 1, 1, 1, 0, 0});
        KernelSplitkInfo info;
        // A text without a number where one is expected throws and does not count as a miss. Such
        // a row in the tuning data would surface the first time a problem matches it.
        EXPECT_THROW(DB::search_manual_splitk_db(map, 1, 1, 1, info), std::invalid_argument) << bad;
        // The numbers are converted before the text is stored, so a caller that catches the
        // exception does not find a half-filled record that looks like a hit.
        EXPECT_TRUE(info.cfg.empty()) << bad;
    }
}

TEST(SplitkLookup, HighLevelLookup)
{
    struct Case {
        const char* what;
        zqblasOperation_t a, b;
        int m, n, k;
        // The configuration is what marks a hit here. A split-k type of 0 does not mean a miss as
        // it does in the split-k lookup, since many high-level rows carry 0 with a count of 1.
        const char* cfg;
        int splitk_type, splitk_num;
    };
    const char* hit = "tf32Gemm_64x64_1m1n1k";
    // For N and T at (32, 20) the row tests k against 20, then against 28000. k = 20 is taken on
    // the first equality although the second fails, and k = 28000 is a miss because the first one
    // fails. T and N at (64, 131) wants n of at least 409600, so 409599 is one too few.
    const Case cases[] = {
        {"tn entry 1", T, N, 64, 409600, 131, hit, 0, 1},
        {"tn below", T, N, 64, 409599, 131, "", 0, 0},
        {"tn m=n=k=3", T, N, 3, 3, 3, hit, 0, 1},
        {"nt exact first condition", N, T, 32, 20, 20, hit, 0, 1},
        {"nt second condition alone", N, T, 32, 20, 28000, "", 0, 0},
        {"nt (20,32)", N, T, 20, 32, 20, hit, 0, 1},
        {"nt (129,129)", N, T, 129, 129, 100000, hit, 2, 10},
        {"nt (129,129) below", N, T, 129, 129, 78351, "", 0, 0},
        {"nt (256,1)", N, T, 256, 1, 65536, hit, 2, 52},
        {"nn via (m, n)", N, N, 17, 34, 408000, hit, 0, 1},
        {"nn via (m, n) miss", N, N, 17, 34, 408001, "", 0, 0},
        {"nn via (m, k)", N, N, 1, 65536, 256, hit, 0, 1},
        {"tt never", T, T, 8, 8, 40000, "", 0, 0},
    };
    for (const Case& c : cases) {
        HighLevelKernelInfo info;
        // The type of the record picks this overload, which takes no C type or compute type and
        // builds no kernel name.
        DB::search(info, c.a, c.b, c.m, c.n, c.k, R_32F, kTf32);
        EXPECT_EQ(info.cfg, c.cfg) << c.what;
        EXPECT_EQ(info.splitk_type, c.splitk_type) << c.what;
        EXPECT_EQ(info.splitk_num, c.splitk_num) << c.what;
    }
    // Outside math mode 3 single precision is "fp32", which has no high-level key.
    HighLevelKernelInfo info;
    // The shape is that of the first case, which hits, so just the mode differs. A tag without a
    // key is a quiet miss; a type without a tag throws, as the next test shows.
    DB::search(info, T, N, 64, 409600, 131, R_32F, kDefault);
    EXPECT_TRUE(info.cfg.empty());
}

TEST(SplitkLookup, TypesWithoutTagThrowAndLeaveTheRecord)
{
    KernelSplitkInfo info;
    try {
        DB::search(info, N, N, 32, 1, 16384, C_16F, R_32F, ZQBLAS_COMPUTE_32F, kTf32, false, false);
        // Without this line the test would pass if the search returned normally, because the check
        // of the message runs only in the handler.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Can't convert tovaDataType_t 6 to string.");
    }
    // The tag is worked out before the record is touched, so it still reads as a miss.
    EXPECT_EQ(info.splitk_type, 0);
    // Codes far outside the known types, in both lookups.
    for (const int code : {-1, 64, 1000}) {
        const auto type = static_cast<tovaDataType_t>(code);
        const std::string text = "Can't convert tovaDataType_t " + std::to_string(code) + " to string.";
        try {
            DB::search(info, N, N, 32, 1, 16384, type, R_32F, ZQBLAS_COMPUTE_32F, kDefault, false, false);
            ADD_FAILURE() << "no exception for " << code;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), text);
        }
        HighLevelKernelInfo high;
        EXPECT_THROW(DB::search(high, N, N, 32, 1, 16384, type, kTf32), std::runtime_error) << code;
        EXPECT_TRUE(high.cfg.empty());
    }
    EXPECT_EQ(info.splitk_type, 0);
    // A hit whose C type has no tag: the name builder's exception passes through.
    KernelSplitkInfo hit;
    // The problem itself hits the first row under (32, 16384), and the exception comes later, when
    // the C type is turned into text. That is why just the kernel name is checked afterwards, and
    // not the other fields.
    EXPECT_THROW(DB::search(hit, N, N, 32, 1, 16384, R_32F, R_8U, ZQBLAS_COMPUTE_32F, kTf32, false, false),
                 std::runtime_error);
    EXPECT_TRUE(hit.kernel_name.empty());

    KernelInfo q200;
    try {
        // The built-in maps of this database are empty, and R_8U throws all the same: the tag is
        // needed to form the key, so it is converted before a map is looked for.
        KernelDBManage::search(q200, N, N, 64, 64, 64, 1, R_8U, R_32F, ZQBLAS_COMPUTE_32F, ZQBLASLT_EPILOGUE_DEFAULT,
                               false, false);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Can't convert tovaDataType_t 8 to string.");
    }
}

TEST(Q200Lookup, EveryBuiltInLookupMisses)
{
    // Seven types and nine pairs of operations make 63 lookups. The complex types and ZQBLAS_OP_C
    // have no key, yet they must end as plain misses and not as exceptions.
    for (tovaDataType_t type : {R_16F, R_16BF, R_32F, R_64F, R_8I, C_32F, C_64F})
        for (zqblasOperation_t a : {N, T, C})
            for (zqblasOperation_t b : {N, T, C}) {
                KernelInfo info;
                KernelDBManage::search(info, a, b, 128, 128, 4096, 1, type, type, ZQBLAS_COMPUTE_32F_FAST_TF32,
                                       ZQBLASLT_EPILOGUE_DEFAULT, false, false);
                EXPECT_EQ(info.tile_m, 0);
                EXPECT_TRUE(info.kernel_name.empty());
            }
}

TEST(Q200Lookup, SelectionFillsTileKAndLeavesEpilogueAndName)
{
    KernelDBManage::Q200Map map;
    // The key is (m, k, batch count), one part more than in the split-k maps, and n is the value
    // tested, here for equality with 512.
    map.emplace(std::tuple(256, 1024, 2),
                KernelDBManage::KernelBranch{512, 2, 512, 2, "nn_128x64x32_2m2n1k_256t", 8, 2, 16, 1, 1});
    KernelInfo info;
    // Both fields are set beforehand to see what a hit does to them: the epilogue has to survive,
    // while reserved0 must go from 5 back to 0.
    info.epilogue = ZQBLASLT_EPILOGUE_RELU;
    info.reserved0 = 5;
    // The arguments come as m, n, k and batch count, so the 512 between the key parts is the
    // tested value.
    KernelDBManage::search_manual_db(map, 256, 512, 1024, 2, info);
    EXPECT_EQ(hit_fields(info), Fields("nn_128x64x32_2m2n1k_256t", 2, 8, 256, 128, 64, 0, 0, 16, 1, 1));
    EXPECT_EQ(info.tile_k, 32);
    EXPECT_EQ(info.epilogue, ZQBLASLT_EPILOGUE_RELU);
    // Selection fills the record but makes no name; that is left to the caller.
    EXPECT_TRUE(info.kernel_name.empty());
    // Another batch count is another key.
    KernelInfo other;
    KernelDBManage::search_manual_db(map, 256, 512, 1024, 1, other);
    EXPECT_EQ(other.tile_m, 0);
}

}  // namespace

namespace {

// Every kernel the split-k database can name is one the module file serves:
// each branch named as a hit of its tag names it (both beta marks).
TEST(SplitkLookup, EveryDatabaseKernelResolves)
{
    // The types and modes that lead to a tag, gathered so that a kernel name can be built without
    // running a lookup.
    struct Types {
        tovaDataType_t a, c;
        zqblasComputeType_t compute;
        zqblasMath_t mode;
    };
    // i8 is the one row whose C type differs from A: its products are summed and stored as 32-bit
    // integers. The tf32 row needs both its compute type and its mode.
    const std::map<std::string, Types> byTag = {
        {"fp16", {R_16F, R_16F, ZQBLAS_COMPUTE_16F, kDefault}},
        {"bf16", {R_16BF, R_16BF, ZQBLAS_COMPUTE_32F, kDefault}},
        {"tf32", {R_32F, R_32F, ZQBLAS_COMPUTE_32F_FAST_TF32, kTf32}},
        {"fp64", {R_64F, R_64F, ZQBLAS_COMPUTE_64F, kDefault}},
        {"i8", {R_8I, R_32I, ZQBLAS_COMPUTE_32I, kDefault}},
        {"fp32", {R_32F, R_32F, ZQBLAS_COMPUTE_32F, kDefault}},
    };
    zqblaslt::ModuleManager& module = zqblaslt::ModuleManager::GetModule(zqblaslt::kLaunchModuleName);
    size_t named = 0;
    for (const auto& [key, map] : DB::DataTypeReflectDBMap) {
        // at() throws for a tag that is not in the table above, so a new tag in the database needs
        // a row there before this test can pass.
        const Types& t = byTag.at(std::get<0>(key));
        for (const auto& [cell, branch] : map)
            for (bool zeroBeta : {false, true}) {
                // Just the configuration and the split-k type are filled in. The numeric fields
                // can stay 0 because the names checked earlier carry none of them.
                KernelSplitkInfo info(branch.cfg.c_str(), branch.splitk_type, 0, 0, 0, 0, 0, 0, 0, 0, 0);
                // The last two arguments are the fixed pieces around the type mark, as in "Zqk_" +
                // "tf32" + "gemm_".
                info.GenKernelName(t.a, t.c, false, zeroBeta, t.compute, t.mode, "Zqk_", "gemm_");
                EXPECT_NE(module.GetFunction(info.kernel_name), nullptr) << info.kernel_name;
                ++named;
            }
    }
    // The count keeps the test from passing on an empty database, where the loops would check
    // nothing. It is the 687 entries of the reflect map test times two beta marks, 1374 names.
    EXPECT_EQ(named, 2u * 687);
}

}  // namespace
