#include "kernsel/fusion_records.h"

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

// The name tables follow the catalogue, the one list of the sets.
const std::unordered_map<std::string, CommFuseSetKind> candidate_tune_kinds = [] {
    std::unordered_map<std::string, CommFuseSetKind> kinds;
    for (const Kernsel::FusionCatalogueEntry& e : Kernsel::kFusionCatalogue) kinds.emplace(e.name, e.kind);
    return kinds;
}();

const std::unordered_map<CommFuseSetKind, std::string, CommFuseSetKindHash, CommFuseSetKindEqual> candidate_tune_str =
    [] {
        std::unordered_map<CommFuseSetKind, std::string, CommFuseSetKindHash, CommFuseSetKindEqual> names;
        for (const Kernsel::FusionCatalogueEntry& e : Kernsel::kFusionCatalogue) names.emplace(e.kind, e.name);
        return names;
    }();

const std::vector<CommFuseSetKind> fuse_type_seq = [] {
    std::vector<CommFuseSetKind> kinds;
    for (const Kernsel::FusionCatalogueEntry& e : Kernsel::kFusionCatalogue) kinds.push_back(e.kind);
    return kinds;
}();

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

}  // namespace zqblaslt::fuse_tune
