// The split-k kernel databases: read-only tables, built while the library loads,
// that give the GEMM front a tuned module kernel for a product of a known element
// type, pair of operations and shape, often with a split of k; the records that
// carry a hit to the executors; and the lookups.
//
// A table is an ordered multimap from a pair of problem dimensions to branches
// whose two conditions test the third dimension: a map keyed (m, k) tests n, a
// map keyed (m, n) tests k. Branches under one key keep their insertion order,
// which the lookups rely on. The lookups read only the copies that the reflect
// maps hold under (type tag, op(A), op(B), reflect kind).
#pragma once

#include <map>
#include <string>
#include <tuple>

#include <zqblasLt.h>

// ---------------------------------------------------------------- hit records
// A hit of the split-k database, as the split-k executors read it.
struct KernelSplitkInfo {
    std::string cfg;       // e.g. "nt_64x64x128_4m4n1k_256t"
    int splitk_type = 0;   // a zqblasLtSplitkType; 0 is no hit
    int splitk_num = 0;    // target number of k slices
    int block_size = 0;    // threads per block, from cfg
    int tile_m = 0;        // block tile, from cfg
    int tile_n = 0;
    int reserved0 = 0;     // set to 0 by every lookup, read by nothing
    int reserved1 = 0;
    int kslice = 0;        // k-slice granularity
    int is_swap = 0;
    int swizzle_log_tile = 0;
    std::string kernel_name;

    KernelSplitkInfo() = default;
    // Throws std::runtime_error "Can't convert <n> to zqblasLtSplitkType." for a
    // split-k type outside 0 to 3.
    KernelSplitkInfo(const char* cfg, int splitk_type, int splitk_num, int block_size, int tile_m, int tile_n,
                     int reserved0, int reserved1, int kslice, int is_swap, int swizzle_log_tile);

    // kernel_name = completion of prefix + type prefix of A ("tf32" for R_32F in
    // math mode 3) + middle + cfg. Throws for types without a tag.
    void GenKernelName(tovaDataType_t aType, tovaDataType_t cType, bool batched, bool betaIsZero,
                       zqblasComputeType_t computeType, zqblasMath_t mathMode, const std::string& prefix,
                       const std::string& middle);
};

// A hit of the Q200 kernel database.
struct KernelInfo {
    std::string cfg;
    zqblasLtSplitkType splitk_type = ZQBLASLT_SPLITK_NONE;
    zqblasLtEpilogue_t epilogue = ZQBLASLT_EPILOGUE_DEFAULT;
    int splitk_num = 0;
    int block_size = 0;
    int tile_m = 0;  // 1 or more marks a hit
    int tile_n = 0;
    int tile_k = 0;
    int reserved0 = 0;
    int reserved1 = 0;
    int kslice = 0;
    int is_swap = 0;
    int swizzle_log_tile = 0;
    std::string kernel_name;

    KernelInfo() = default;
    KernelInfo(const char* cfg, zqblasLtSplitkType splitk_type, zqblasLtEpilogue_t epilogue, int splitk_num,
               int block_size, int tile_m, int tile_n, int tile_k, int reserved0, int reserved1, int kslice,
               int is_swap, int swizzle_log_tile);

    // As KernelSplitkInfo's, with "tf32" for R_32F when the compute type is
    // COMPUTE_32F_FAST_TF32. A batched record is reset to no split-k and the
    // default epilogue first; double precision is named with the two-flag
    // completion (epilogue reset), every other type with the epilogue form.
    // `epilogue` is not consulted: the record's own field is.
    void GenKernelName(tovaDataType_t aType, tovaDataType_t cType, bool batched, bool betaIsZero,
                       zqblasComputeType_t computeType, zqblasLtEpilogue_t epilogue, const std::string& prefix,
                       const std::string& middle);
};

// A hit of the tf32 high-level database: an empty cfg is no hit.
struct HighLevelKernelInfo {
    std::string cfg;
    zqblasLtSplitkType splitk_type = ZQBLASLT_SPLITK_NONE;
    int splitk_num = 0;
};

// The configuration part of a GEMV split-k entry (read by nothing).
struct GemvKernelSplitkInfo {
    int param0 = 0, param1 = 0, param2 = 0, param3 = 0;
    bool flag = false;
    GemvKernelSplitkInfo() = default;
    GemvKernelSplitkInfo(int p0, int p1, int p2, int p3, int flag);
    bool operator==(const GemvKernelSplitkInfo&) const = default;
};

// ---------------------------------------------------------------- the split-k database
class KernelSplitkDBManage {
public:
    // Condition codes: 0 <, 1 <=, 2 ==, 3 >, 4 >=, 5 divisible by; others never hold.
    struct KernelSplitkBranch {
        int value1, cond1, value2, cond2;
        std::string cfg;
        int splitk_num, splitk_type, kslice, is_swap, swizzle_log_tile;
        bool operator==(const KernelSplitkBranch&) const = default;
    };
    // 1: the map keyed (m, k) whose conditions test n; 0: keyed (m, n), testing k.
    enum splitkBranchReflect_t : int { MN_BRANCH = 0, MK_BRANCH = 1 };
    using SplitkMap = std::multimap<std::tuple<int, int>, KernelSplitkBranch>;
    using ReflectKey = std::tuple<std::string, zqblasOperation_t, zqblasOperation_t, splitkBranchReflect_t>;
    using ReflectMap = std::map<ReflectKey, SplitkMap>;

    // The fixed maps, in their order of construction.
    static const SplitkMap b16_nt_splitk_mk_fixed_map;
    static const SplitkMap b16_nt_splitk_mn_fixed_map;
    static const SplitkMap b16_nn_splitk_mk_fixed_map;
    static const SplitkMap b16_nn_splitk_mn_fixed_map;
    static const SplitkMap b16_tn_splitk_mk_fixed_map;
    static const SplitkMap b16_tt_splitk_mk_fixed_map;
    static const SplitkMap tf32_nt_splitk_mk_fixed_map;
    static const SplitkMap tf32_nt_splitk_mn_fixed_map;
    static const SplitkMap tf32_nn_splitk_mk_fixed_map;
    static const SplitkMap tf32_nn_splitk_mn_fixed_map;
    static const SplitkMap tf32_tn_splitk_mk_fixed_map;
    static const SplitkMap tf32_tt_splitk_mk_fixed_map;
    static const SplitkMap tf32_tt_splitk_mn_fixed_map;
    static const SplitkMap fp64_nt_splitk_mk_fixed_map;
    static const SplitkMap fp64_nn_splitk_mk_fixed_map;
    static const SplitkMap fp64_tn_splitk_mk_fixed_map;
    static const SplitkMap fp64_tt_splitk_mk_fixed_map;
    static const SplitkMap i8_nt_splitk_mk_fixed_map;
    static const SplitkMap i8_nn_splitk_mk_fixed_map;
    static const SplitkMap i8_tn_splitk_mk_fixed_map;
    static const SplitkMap i8_tt_splitk_mk_fixed_map;
    static const SplitkMap fp32_nt_splitk_mk_fixed_map;
    static const SplitkMap fp32_nn_splitk_mk_fixed_map;
    static const SplitkMap fp32_tn_splitk_mk_fixed_map;
    static const SplitkMap fp32_tt_splitk_mk_fixed_map;
    static const ReflectMap DataTypeReflectDBMap;

    // The tf32 high-level maps, whose hits run on the built-in 1m1n1k kernels.
    static const SplitkMap tf32_tn_high_level_mk_fixed_map;
    static const SplitkMap tf32_nn_high_level_mk_fixed_map;
    static const SplitkMap tf32_nn_high_level_mn_fixed_map;
    static const SplitkMap tf32_nt_high_level_mn_fixed_map;
    static const SplitkMap tf32_tt_high_level_mn_fixed_map;
    static const ReflectMap DataTypeReflectHigLevelDBMap;

    // The split-k lookup: the (m, k) map of the type tag ("tf32" for R_32F in
    // math mode 3) and operations first, the (m, n) map only after a miss. A hit
    // (split-k type not 0) is named by KernelSplitkInfo::GenKernelName with the
    // two flags, prefix "Zqk_" and middle "gemm_".
    static void search(KernelSplitkInfo& info, zqblasOperation_t transA, zqblasOperation_t transB, int m, int n,
                       int k, tovaDataType_t aType, tovaDataType_t cType, zqblasComputeType_t computeType,
                       zqblasMath_t mathMode, bool batched, bool betaIsZero);
    // The high-level lookup, the same order on the high-level maps; a hit fills
    // cfg, splitk_type and splitk_num only.
    static void search(HighLevelKernelInfo& info, zqblasOperation_t transA, zqblasOperation_t transB, int m, int n,
                       int k, tovaDataType_t aType, zqblasMath_t mathMode);

    // Branch selection on one map: key (a, c), conditions on b. The first branch
    // whose cond1 is 2 with value1 == b ends the walk; otherwise the last branch
    // whose two conditions hold. Without one the record is left untouched.
    static void search_manual_splitk_db(const SplitkMap& map, int a, int b, int c, KernelSplitkInfo& info);
    static void search_1m1n1k_db(const SplitkMap& map, int a, int b, int c, HighLevelKernelInfo& info);
};

// ---------------------------------------------------------------- the Q200 kernel database
class KernelDBManage {
public:
    using KernelBranch = KernelSplitkDBManage::KernelSplitkBranch;
    enum BranchReflect_t : int { MN_BRANCH = 0, MK_BRANCH = 1 };
    // Keyed (m, k, batch count) testing n, or (m, n, batch count) testing k.
    using Q200Map = std::multimap<std::tuple<int, int, int>, KernelBranch>;
    using ReflectKey = std::tuple<std::string, zqblasOperation_t, zqblasOperation_t, BranchReflect_t>;
    using ReflectMap = std::map<ReflectKey, Q200Map>;

    // Built empty: every lookup misses until tuned entries exist.
    static const Q200Map b16_nt_mn_fixed_map_q200;
    static const Q200Map b16_nn_mk_fixed_map_q200;
    static const Q200Map b16_tn_mk_fixed_map_q200;
    static const Q200Map b16_tt_mk_fixed_map_q200;
    static const Q200Map fp64_nt_mn_fixed_map_q200;
    static const Q200Map fp64_nn_mk_fixed_map_q200;
    static const Q200Map fp64_tn_mk_fixed_map_q200;
    static const Q200Map fp64_tt_mk_fixed_map_q200;
    static const Q200Map tf32_nt_mn_fixed_map_q200;
    static const Q200Map tf32_nn_mk_fixed_map_q200;
    static const Q200Map tf32_tn_mk_fixed_map_q200;
    static const Q200Map tf32_tt_mk_fixed_map_q200;
    static const Q200Map i8_nt_mn_fixed_map_q200;
    static const Q200Map i8_nn_mk_fixed_map_q200;
    static const Q200Map i8_tn_mk_fixed_map_q200;
    static const Q200Map i8_tt_mk_fixed_map_q200;
    static const ReflectMap DataTypeReflectDBMapQ200;

    // Tag "tf32" for R_32F with COMPUTE_32F_FAST_TF32; kind 1 with key
    // (m, k, batch count), then kind 0 with (m, n, batch count) while tile_m is
    // below 1; a hit is named by KernelInfo::GenKernelName.
    static void search(KernelInfo& info, zqblasOperation_t transA, zqblasOperation_t transB, int m, int n, int k,
                       int batchCount, tovaDataType_t aType, tovaDataType_t cType, zqblasComputeType_t computeType,
                       zqblasLtEpilogue_t epilogue, bool batched, bool betaIsZero);
    static void search_manual_db(const Q200Map& map, int a, int b, int c, int d, KernelInfo& info);
};

// ---------------------------------------------------------------- the GEMV split-k range database
// Built and released with the library; no operation reads it.
class GemvKernelSplitkDBManage {
public:
    struct GemvKernelSplitkBranch {
        int value1, cond1, value2, cond2;
        GemvKernelSplitkInfo info;
        bool operator==(const GemvKernelSplitkBranch&) const = default;
    };
    enum splitkBranchReflect_t : int { M_RANGE = 0, K_RANGE = 1 };
    using RangeMap = std::multimap<std::tuple<int>, GemvKernelSplitkBranch>;
    using ReflectKey = std::tuple<std::string, zqblasOperation_t, splitkBranchReflect_t>;
    using ReflectMap = std::map<ReflectKey, RangeMap>;

    static const RangeMap b16_n_splitk_m_range_map;
    static const RangeMap b16_t_splitk_m_range_map;
    static const RangeMap b16_n_splitk_k_range_map;
    static const RangeMap b16_t_splitk_k_range_map;
    static const RangeMap tf32_n_splitk_m_range_map;
    static const RangeMap tf32_t_splitk_m_range_map;
    static const RangeMap tf32_n_splitk_k_range_map;
    static const RangeMap tf32_t_splitk_k_range_map;
    static const RangeMap fp64_n_splitk_m_range_map;
    static const RangeMap fp64_t_splitk_m_range_map;
    static const RangeMap fp64_n_splitk_k_range_map;
    static const RangeMap fp64_t_splitk_k_range_map;
    static const RangeMap i8_n_splitk_m_range_map;
    static const RangeMap i8_t_splitk_m_range_map;
    static const RangeMap i8_n_splitk_k_range_map;
    static const RangeMap i8_t_splitk_k_range_map;
    static const RangeMap fp32_n_splitk_m_range_map;
    static const RangeMap fp32_t_splitk_m_range_map;
    static const RangeMap fp32_n_splitk_k_range_map;
    static const RangeMap fp32_t_splitk_k_range_map;
    static const ReflectMap DataTypeReflectDBMap;
};
