// The split-k database tables, built while the library loads in the order of
// their definitions below and destroyed at exit in the reverse order: every
// reflect map is built after the maps it copies and destroyed before them.
#include "gemm/splitk/splitk_database.h"

#include <span>

#include "gemm/splitk/splitk_database_rows.h"
#include "splitk_database_rows.inc"

namespace {

using Manage = KernelSplitkDBManage;
using zqblaslt::splitk_rows::SplitkBranchRow;
namespace rows = zqblaslt::splitk_rows;

// Short forms for the reflect keys, which read type name, first operation, second operation,
// branch kind. The Q200 keys use N and T too but name MK_BRANCH directly, which is looked up in
// the scope of KernelDBManage.
constexpr zqblasOperation_t N = ZQBLAS_OP_N;
constexpr zqblasOperation_t T = ZQBLAS_OP_T;
constexpr Manage::splitkBranchReflect_t MK = Manage::MK_BRANCH;
constexpr Manage::splitkBranchReflect_t MN = Manage::MN_BRANCH;

// A map of the rows in their order: a row whose key is present goes after the
// rows already under it.
Manage::SplitkMap splitk_map(std::span<const SplitkBranchRow> list)
{
    // Rows go in by position: two pairs of value and condition, the configuration name, the slice
    // count, the split type, the slice length, the swap flag and the swizzle tile. Rows that share
    // a key keep their list order, so reordering them changes which one comes later.
    Manage::SplitkMap map;
    for (const SplitkBranchRow& r : list)
        map.emplace(std::tuple(r.key0, r.key1),
                    Manage::KernelSplitkBranch{r.value1, r.cond1, r.value2, r.cond2, r.cfg, r.splitk_num,
                                               r.splitk_type, r.kslice, r.is_swap, r.swizzle_log_tile});
    return map;
}

// tf32 NN products with one column and a long k, keyed (m, 1) for every
// multiple of 4 up to 2048: a REDUCTION over 16 slices when k >= 4096 and
// k % 4 == 0, and for m = 128 an ATOMIC split in 104 slices once k > 8192 and
// even (inserted after the REDUCTION row, so it wins where both hold).
Manage::SplitkMap tf32_nn_single_column_map()
{
    Manage::SplitkMap map;
    // The loop makes 512 keys, m = 4, 8 and so on to 2048. The first 32, up to m = 128, take the
    // 32x32x128 kernel, and m = 132 onward the 64x32x256 one. In the row, 4096 with code 4 means k
    // >= 4096, and 4 with code 5 means k % 4 == 0.
    for (int m = 4; m <= 2048; m += 4)
        map.emplace(std::tuple(m, 1),
                    Manage::KernelSplitkBranch{4096, 4, 4, 5,
                                               m <= 128 ? "nn_32x32x128_4m1n4k_256t" : "nn_64x32x256_4m1n4k_256t",
                                               16, ZQBLASLT_SPLITK_REDUCTION, 4, 0, 0});
    // Has to stay below the loop to come second under (128, 1). Code 3 is a strict comparison, so
    // k = 8192 meets only the REDUCTION row; k = 8194 leaves remainder 2 when divided by 4 and
    // meets only this one; k = 8196 meets both.
    map.emplace(std::tuple(128, 1), Manage::KernelSplitkBranch{8192, 3, 2, 5, "nn_128x128x32_2m1n2k_256t", 104,
                                                               ZQBLASLT_SPLITK_ATOMIC, 2, 0, 0});
    return map;
}

}  // namespace

// ---------------------------------------------------------------- fixed maps
const Manage::SplitkMap Manage::b16_nt_splitk_mk_fixed_map = splitk_map(rows::b16_nt_splitk_mk_fixed_map);
// Serves fp16 and bf16 alike: a changed row reaches both types, since the reflect map enters this
// map under each name.
const Manage::SplitkMap Manage::b16_nt_splitk_mn_fixed_map = splitk_map(rows::b16_nt_splitk_mn_fixed_map);
// Without rows the map is empty, yet it is entered in the reflect map: a look-up for this type and
// these operations finds the key and then no candidate. The same holds for the other maps defined
// without an initializer.
const Manage::SplitkMap Manage::b16_nn_splitk_mk_fixed_map;
const Manage::SplitkMap Manage::b16_nn_splitk_mn_fixed_map;
const Manage::SplitkMap Manage::b16_tn_splitk_mk_fixed_map;
const Manage::SplitkMap Manage::b16_tt_splitk_mk_fixed_map;
const Manage::SplitkMap Manage::tf32_nt_splitk_mk_fixed_map = splitk_map(rows::tf32_nt_splitk_mk_fixed_map);
const Manage::SplitkMap Manage::tf32_nt_splitk_mn_fixed_map = splitk_map(rows::tf32_nt_splitk_mn_fixed_map);
const Manage::SplitkMap Manage::tf32_nn_splitk_mk_fixed_map = splitk_map(rows::tf32_nn_splitk_mk_fixed_map);
// Computed by a function instead of being read from a row table; its keys all have 1 as their
// second part.
const Manage::SplitkMap Manage::tf32_nn_splitk_mn_fixed_map = tf32_nn_single_column_map();
const Manage::SplitkMap Manage::tf32_tn_splitk_mk_fixed_map;
const Manage::SplitkMap Manage::tf32_tt_splitk_mk_fixed_map;
// For tf32 with both operations T, the rows are in this MN map, while the MK map above is empty.
const Manage::SplitkMap Manage::tf32_tt_splitk_mn_fixed_map = splitk_map(rows::tf32_tt_splitk_mn_fixed_map);
// Of the fp64 maps only this one has rows, and fp64 has no MN key in the reflect map.
const Manage::SplitkMap Manage::fp64_nt_splitk_mk_fixed_map = splitk_map(rows::fp64_nt_splitk_mk_fixed_map);
const Manage::SplitkMap Manage::fp64_nn_splitk_mk_fixed_map;
const Manage::SplitkMap Manage::fp64_tn_splitk_mk_fixed_map;
const Manage::SplitkMap Manage::fp64_tt_splitk_mk_fixed_map;
const Manage::SplitkMap Manage::i8_nt_splitk_mk_fixed_map;
// The i8 rows are for N, N alone, again with MK keys only.
const Manage::SplitkMap Manage::i8_nn_splitk_mk_fixed_map = splitk_map(rows::i8_nn_splitk_mk_fixed_map);
const Manage::SplitkMap Manage::i8_tn_splitk_mk_fixed_map;
const Manage::SplitkMap Manage::i8_tt_splitk_mk_fixed_map;
// fp32 has rows for N, T here and for T, N below; its other two maps are empty.
const Manage::SplitkMap Manage::fp32_nt_splitk_mk_fixed_map = splitk_map(rows::fp32_nt_splitk_mk_fixed_map);
const Manage::SplitkMap Manage::fp32_nn_splitk_mk_fixed_map;
const Manage::SplitkMap Manage::fp32_tn_splitk_mk_fixed_map = splitk_map(rows::fp32_tn_splitk_mk_fixed_map);
// A new fixed map must be defined above DataTypeReflectDBMap and entered in it: defined below, it
// would be copied before its constructor has run.
const Manage::SplitkMap Manage::fp32_tt_splitk_mk_fixed_map;

// Half and bfloat16 share the 16-bit maps; no key uses OP_C.
const Manage::ReflectMap Manage::DataTypeReflectDBMap = {
    {{"fp16", N, T, MK}, b16_nt_splitk_mk_fixed_map},  {{"fp16", N, T, MN}, b16_nt_splitk_mn_fixed_map},
    {{"fp16", N, N, MK}, b16_nn_splitk_mk_fixed_map},  {{"fp16", N, N, MN}, b16_nn_splitk_mn_fixed_map},
    {{"fp16", T, N, MK}, b16_tn_splitk_mk_fixed_map},  {{"fp16", T, T, MK}, b16_tt_splitk_mk_fixed_map},
    {{"bf16", N, T, MK}, b16_nt_splitk_mk_fixed_map},  {{"bf16", N, N, MK}, b16_nn_splitk_mk_fixed_map},
    {{"bf16", T, N, MK}, b16_tn_splitk_mk_fixed_map},  {{"bf16", T, T, MK}, b16_tt_splitk_mk_fixed_map},
    {{"bf16", N, T, MN}, b16_nt_splitk_mn_fixed_map},  {{"bf16", N, N, MN}, b16_nn_splitk_mn_fixed_map},
    {{"tf32", N, T, MK}, tf32_nt_splitk_mk_fixed_map}, {{"tf32", N, T, MN}, tf32_nt_splitk_mn_fixed_map},
    {{"tf32", N, N, MK}, tf32_nn_splitk_mk_fixed_map}, {{"tf32", N, N, MN}, tf32_nn_splitk_mn_fixed_map},
    {{"tf32", T, N, MK}, tf32_tn_splitk_mk_fixed_map}, {{"tf32", T, T, MK}, tf32_tt_splitk_mk_fixed_map},
    {{"tf32", T, T, MN}, tf32_tt_splitk_mn_fixed_map}, {{"fp64", N, T, MK}, fp64_nt_splitk_mk_fixed_map},
    {{"fp64", N, N, MK}, fp64_nn_splitk_mk_fixed_map}, {{"fp64", T, N, MK}, fp64_tn_splitk_mk_fixed_map},
    {{"fp64", T, T, MK}, fp64_tt_splitk_mk_fixed_map}, {{"i8", N, T, MK}, i8_nt_splitk_mk_fixed_map},
    {{"i8", N, N, MK}, i8_nn_splitk_mk_fixed_map},     {{"i8", T, N, MK}, i8_tn_splitk_mk_fixed_map},
    {{"i8", T, T, MK}, i8_tt_splitk_mk_fixed_map},     {{"fp32", N, T, MK}, fp32_nt_splitk_mk_fixed_map},
    {{"fp32", N, N, MK}, fp32_nn_splitk_mk_fixed_map}, {{"fp32", T, N, MK}, fp32_tn_splitk_mk_fixed_map},
    {{"fp32", T, T, MK}, fp32_tt_splitk_mk_fixed_map},
};

// ---------------------------------------------------------------- high-level maps
const Manage::SplitkMap Manage::tf32_tn_high_level_mk_fixed_map = splitk_map(rows::tf32_tn_high_level_mk_fixed_map);
const Manage::SplitkMap Manage::tf32_nn_high_level_mk_fixed_map = splitk_map(rows::tf32_nn_high_level_mk_fixed_map);
const Manage::SplitkMap Manage::tf32_nn_high_level_mn_fixed_map = splitk_map(rows::tf32_nn_high_level_mn_fixed_map);
const Manage::SplitkMap Manage::tf32_nt_high_level_mn_fixed_map = splitk_map(rows::tf32_nt_high_level_mn_fixed_map);
const Manage::SplitkMap Manage::tf32_tt_high_level_mn_fixed_map;

// Holds tf32 only, with the same key form as DataTypeReflectDBMap. N, T and T, T have no MK key
// and T, N has no MN key, so a look-up can meet an absent key as well as an empty map.
const Manage::ReflectMap Manage::DataTypeReflectHigLevelDBMap = {
    {{"tf32", N, N, MN}, tf32_nn_high_level_mn_fixed_map},
    {{"tf32", N, N, MK}, tf32_nn_high_level_mk_fixed_map},
    {{"tf32", T, N, MK}, tf32_tn_high_level_mk_fixed_map},
    {{"tf32", N, T, MN}, tf32_nt_high_level_mn_fixed_map},
    {{"tf32", T, T, MN}, tf32_tt_high_level_mn_fixed_map},
};

// ---------------------------------------------------------------- Q200 maps
const KernelDBManage::Q200Map KernelDBManage::b16_nt_mn_fixed_map_q200;
// The Q200 maps are const and defined without rows, so they stay empty while the program runs;
// rows can come in only through an initializer here.
const KernelDBManage::Q200Map KernelDBManage::b16_nn_mk_fixed_map_q200;
const KernelDBManage::Q200Map KernelDBManage::b16_tn_mk_fixed_map_q200;
const KernelDBManage::Q200Map KernelDBManage::b16_tt_mk_fixed_map_q200;
const KernelDBManage::Q200Map KernelDBManage::fp64_nt_mn_fixed_map_q200;
const KernelDBManage::Q200Map KernelDBManage::fp64_nn_mk_fixed_map_q200;
const KernelDBManage::Q200Map KernelDBManage::fp64_tn_mk_fixed_map_q200;
const KernelDBManage::Q200Map KernelDBManage::fp64_tt_mk_fixed_map_q200;
const KernelDBManage::Q200Map KernelDBManage::tf32_nt_mn_fixed_map_q200;
const KernelDBManage::Q200Map KernelDBManage::tf32_nn_mk_fixed_map_q200;
const KernelDBManage::Q200Map KernelDBManage::tf32_tn_mk_fixed_map_q200;
const KernelDBManage::Q200Map KernelDBManage::tf32_tt_mk_fixed_map_q200;
const KernelDBManage::Q200Map KernelDBManage::i8_nt_mn_fixed_map_q200;
const KernelDBManage::Q200Map KernelDBManage::i8_nn_mk_fixed_map_q200;
const KernelDBManage::Q200Map KernelDBManage::i8_tn_mk_fixed_map_q200;
// The table below copies these sixteen maps into twenty keys, because the four b16 maps serve both
// fp16 and bf16. fp32 has no Q200 key.
const KernelDBManage::Q200Map KernelDBManage::i8_tt_mk_fixed_map_q200;

// Every key has reflect kind 1, including those of the maps named "mn".
const KernelDBManage::ReflectMap KernelDBManage::DataTypeReflectDBMapQ200 = {
    {{"fp16", N, T, MK_BRANCH}, b16_nt_mn_fixed_map_q200},  {{"fp16", N, N, MK_BRANCH}, b16_nn_mk_fixed_map_q200},
    {{"fp16", T, N, MK_BRANCH}, b16_tn_mk_fixed_map_q200},  {{"fp16", T, T, MK_BRANCH}, b16_tt_mk_fixed_map_q200},
    {{"bf16", N, T, MK_BRANCH}, b16_nt_mn_fixed_map_q200},  {{"bf16", N, N, MK_BRANCH}, b16_nn_mk_fixed_map_q200},
    {{"bf16", T, N, MK_BRANCH}, b16_tn_mk_fixed_map_q200},  {{"bf16", T, T, MK_BRANCH}, b16_tt_mk_fixed_map_q200},
    {{"tf32", N, T, MK_BRANCH}, tf32_nt_mn_fixed_map_q200}, {{"tf32", N, N, MK_BRANCH}, tf32_nn_mk_fixed_map_q200},
    {{"tf32", T, N, MK_BRANCH}, tf32_tn_mk_fixed_map_q200}, {{"tf32", T, T, MK_BRANCH}, tf32_tt_mk_fixed_map_q200},
    {{"fp64", N, T, MK_BRANCH}, fp64_nt_mn_fixed_map_q200}, {{"fp64", N, N, MK_BRANCH}, fp64_nn_mk_fixed_map_q200},
    {{"fp64", T, N, MK_BRANCH}, fp64_tn_mk_fixed_map_q200}, {{"fp64", T, T, MK_BRANCH}, fp64_tt_mk_fixed_map_q200},
    {{"i8", N, T, MK_BRANCH}, i8_nt_mn_fixed_map_q200},     {{"i8", N, N, MK_BRANCH}, i8_nn_mk_fixed_map_q200},
    {{"i8", T, N, MK_BRANCH}, i8_tn_mk_fixed_map_q200},     {{"i8", T, T, MK_BRANCH}, i8_tt_mk_fixed_map_q200},
};
