#include "comm/fuse_tune_library.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "common/log.h"
#include "context/matmul_desc.h"

namespace zqblaslt::fuse_tune {

namespace {

inline void combine(uint64_t& seed, uint64_t value) { seed ^= value + 0x9e3779b9ULL + (seed << 6) + (seed >> 2); }
inline uint64_t bits32(int32_t v) { return static_cast<uint32_t>(v); }
inline uint64_t sext(int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }

}  // namespace

size_t CommFuseSetKindHash::operator()(const CommFuseSetKind& k) const
{
    uint64_t h = 0;
    combine(h, bits32(k.commType));
    combine(h, bits32(static_cast<int32_t>(k.abType)));
    combine(h, bits32(static_cast<int32_t>(k.cType)));
    combine(h, bits32(static_cast<int32_t>(k.computeType)));
    combine(h, bits32(static_cast<int32_t>(k.transA)));
    combine(h, bits32(static_cast<int32_t>(k.transB)));
    combine(h, k.batched ? 1 : 0);
    combine(h, k.useBeta ? 1 : 0);
    return h;
}

bool CommFuseSetKindEqual::operator()(const CommFuseSetKind& a, const CommFuseSetKind& b) const
{
    return a.commType == b.commType && a.abType == b.abType && a.cType == b.cType &&
           a.computeType == b.computeType && a.transA == b.transA && a.transB == b.transB &&
           a.batched == b.batched && a.useBeta == b.useBeta;
}

size_t CommFuseProblemSizeDescHash::operator()(const CommFuseProblemSizeDesc& s) const
{
    uint64_t h = 0;
    combine(h, sext(s.M));
    combine(h, sext(s.N));
    combine(h, sext(s.batch));
    combine(h, sext(s.K));
    combine(h, sext(s.rankNum));
    return h;
}

bool CommFuseProblemSizeDescEqual::operator()(const CommFuseProblemSizeDesc& a,
                                              const CommFuseProblemSizeDesc& b) const
{
    return a.M == b.M && a.N == b.N && a.batch == b.batch && a.K == b.K && a.rankNum == b.rankNum;
}

namespace common {

const CommFuseSetKind fuse_ag_bf16_bf16_fp32_nn_0_0{2, R_16BF, R_16BF, ZQBLAS_COMPUTE_32F, ZQBLAS_OP_N, ZQBLAS_OP_N,
                                                     false, false};
const CommFuseSetKind fuse_ag_bf16_bf16_fp32_tn_0_0{2, R_16BF, R_16BF, ZQBLAS_COMPUTE_32F, ZQBLAS_OP_T, ZQBLAS_OP_N,
                                                     false, false};
const CommFuseSetKind fuse_rs_bf16_bf16_fp32_tn_0_0{1, R_16BF, R_16BF, ZQBLAS_COMPUTE_32F, ZQBLAS_OP_T, ZQBLAS_OP_N,
                                                     false, false};

const std::unordered_map<std::string, CommFuseSetKind> candidate_tune_kinds{
    {"fuse_ag_bf16_bf16_fp32_nn_0_0", fuse_ag_bf16_bf16_fp32_nn_0_0},
    {"fuse_ag_bf16_bf16_fp32_tn_0_0", fuse_ag_bf16_bf16_fp32_tn_0_0},
    {"fuse_rs_bf16_bf16_fp32_tn_0_0", fuse_rs_bf16_bf16_fp32_tn_0_0},
};

const std::unordered_map<CommFuseSetKind, std::string, CommFuseSetKindHash, CommFuseSetKindEqual> candidate_tune_str{
    {fuse_ag_bf16_bf16_fp32_nn_0_0, "fuse_ag_bf16_bf16_fp32_nn_0_0"},
    {fuse_ag_bf16_bf16_fp32_tn_0_0, "fuse_ag_bf16_bf16_fp32_tn_0_0"},
    {fuse_rs_bf16_bf16_fp32_tn_0_0, "fuse_rs_bf16_bf16_fp32_tn_0_0"},
};

const std::vector<CommFuseSetKind> fuse_type_seq{fuse_ag_bf16_bf16_fp32_nn_0_0, fuse_ag_bf16_bf16_fp32_tn_0_0,
                                                 fuse_rs_bf16_bf16_fp32_tn_0_0};

}  // namespace common

const CommFuseProbKind fuse_ag_bf16_0_0_1{2, R_16BF, 0, 0, 1};
const CommFuseProbKind fuse_ag_bf16_1_0_1{2, R_16BF, 1, 0, 1};
const CommFuseProbKind fuse_rs_bf16_1_0_1{1, R_16BF, 1, 0, 1};
const std::unordered_map<CommFuseSetKind, CommFuseProbKind, CommFuseSetKindHash, CommFuseSetKindEqual>
    candidate_tune_types{
        {common::fuse_ag_bf16_bf16_fp32_nn_0_0, fuse_ag_bf16_0_0_1},
        {common::fuse_ag_bf16_bf16_fp32_tn_0_0, fuse_ag_bf16_1_0_1},
        {common::fuse_rs_bf16_bf16_fp32_tn_0_0, fuse_rs_bf16_1_0_1},
    };

GemmCommFuseMasterLibrary::GemmCommFuseMasterLibrary(int major, int minor, unsigned long granularity)
    : major_(major), minor_(minor), granularity_(granularity)
{
    constexpr unsigned long k2MiB = 0x200000, k64MiB = 0x4000000;
    init_fun_map_[{10, 0, k2MiB}] = [this] { init_tpq150(); };
    init_fun_map_[{10, 0, k64MiB}] = [this] { init_tpq150(); };
    init_fun_map_[{10, 2, k2MiB}] = [this] { init_tpq150(); };
    init_fun_map_[{15, 0, k2MiB}] = [] {};
    init_fun_map_[{16, 0, k2MiB}] = [] {};
    init();
    customer_init();
}

void GemmCommFuseMasterLibrary::init()
{
    const auto it = init_fun_map_.find({major_, minor_, granularity_});
    if (it != init_fun_map_.end())
        it->second();
    else
        init_tpq150();
}

GemmCommFuseMasterLibrary& GemmCommFuseMasterLibrary::GetGemmCommFuseLibrary(int major, int minor,
                                                                             unsigned long granularity)
{
    // One-time construction that a throw abandons, so that the next caller
    // tries again (file included); concurrent first callers wait for it.
    static std::mutex building;
    static std::atomic<GemmCommFuseMasterLibrary*> published{nullptr};
    static std::unique_ptr<GemmCommFuseMasterLibrary> owner;
    if (GemmCommFuseMasterLibrary* ready = published.load(std::memory_order_acquire))
        return *ready;
    std::lock_guard lock(building);
    if (owner == nullptr) {
        owner = std::make_unique<GemmCommFuseMasterLibrary>(major, minor, granularity);
        published.store(owner.get(), std::memory_order_release);
    }
    return *owner;
}

CommFuseKernelDescSolution GemmCommFuseMasterLibrary::findBestSolution(const GemmCommFuseProblem& problem) const
{
    CommFuseKernelDescSolution solution;
    findBestSolution(problem.kind, problem.size, solution);
    return solution;
}

bool GemmCommFuseMasterLibrary::findBestSolution(const CommFuseSetKind& kind, const CommFuseProblemSizeDesc& size,
                                                 CommFuseKernelDescSolution& solution) const
{
    if (!customer_solution_map_.empty()) {
        if (const auto set = customer_solution_map_.find(kind); set != customer_solution_map_.end()) {
            if (const auto hit = set->second.find(size); hit != set->second.end()) {
                solution = hit->second;
                ZQBLASLT_LOG(2, "GemmCommFuseMasterLibrary hit customer best kernel with: %s.\n",
                             solution.kernelName.c_str());
                return true;
            }
        }
    }
    return findBestSolution(kind, normal_solution_map_, size, solution, false);
}

bool GemmCommFuseMasterLibrary::findBestSolution(const CommFuseSetKind& kind, const SolutionMap& map,
                                                 const CommFuseProblemSizeDesc& size,
                                                 CommFuseKernelDescSolution& solution, bool isCustomer) const
{
    const auto set = map.find(kind);
    if (set == map.end())
        return false;
    const auto hit = set->second.find(size);
    if (hit == set->second.end())
        return false;
    solution = hit->second;
    if (isCustomer)
        ZQBLASLT_LOG(2, "GemmCommFuseMasterLibrary hit customer best kernel with: %s.\n", solution.kernelName.c_str());
    else
        ZQBLASLT_LOG(2, "GemmCommFuseMasterLibrary hit noraml best kernel with: %s.\n", solution.kernelName.c_str());
    return true;
}

}  // namespace zqblaslt::fuse_tune

namespace zqblaslt {

fuse_tune::CommFuseKernelDescSolution GetSolutionFromLib(zqblasOperation_t transA, zqblasOperation_t transB, int m,
                                                         int n, int k, tovaDataType_t Atype, tovaDataType_t,
                                                         tovaDataType_t Ctype, zqblasComputeType_t computeType,
                                                         const _zqblaslt_impl_matmul_desc* desc, bool useBeta)
{
    const int rankNum = desc->comm_type == 2 ? desc->AG_rank_num : desc->RS_rank_num;
    auto& library = fuse_tune::GemmCommFuseMasterLibrary::GetGemmCommFuseLibrary(10, 2, 0x200000);
    fuse_tune::GemmCommFuseProblem problem;
    problem.kind = fuse_tune::CommFuseSetKind{desc->comm_type, Atype, Ctype, computeType, transA, transB, false,
                                              useBeta};
    problem.size = fuse_tune::CommFuseProblemSizeDesc(m, n, 1, k, rankNum);
    return library.findBestSolution(problem);
}

}  // namespace zqblaslt
