// The lookups of the split-k, high-level and Q200 databases. Each reads one
// reflect map's copy, picks one branch under the problem's key and writes the
// caller's record; a miss leaves the record as it was.
#include <array>
#include <string>
#include <vector>

#include "gemm/splitk/splitk_database.h"
#include "common/type_catalog.h"
#include "kernsel/type_text.h"

namespace {

using Branch = KernelSplitkDBManage::KernelSplitkBranch;

// The type tag of a lookup: the catalogue's tag of A, with "tf32" for single
// precision when the lookup computes it as tf32; null for a type without a tag.
const char* tag_text(tovaDataType_t aType, bool tf32)
{
    if (aType == R_32F && tf32) return "tf32";
    return zqblaslt::types::element_tag(aType);
}

// The tag as text; throws for a type without one.
std::string lookup_tag(tovaDataType_t aType, bool tf32)
{
    if (const char* tag = tag_text(aType, tf32)) return tag;
    return Kernsel::DataType2Str(aType);
}

// The two maps a lookup reads, (m, k) then (m, n), for every element type,
// tf32 switch and pair of operations, found once in the reflect map: a lookup
// then costs two loads instead of two searches keyed on the type's text.
// Types outside the table, or without a tag, take the keyed search, which
// refuses them as it always did.
using Map = KernelSplitkDBManage::SplitkMap;
using ReflectMap = KernelSplitkDBManage::ReflectMap;

struct MapPair {
    const Map* mk = nullptr;
    const Map* mn = nullptr;
    bool tagged = false;
};

constexpr int kTableTypes = 64;
constexpr int kTableOps = 3;  // N, T, C

class ReflectTable {
public:
    explicit ReflectTable(const ReflectMap& reflect)
    {
        for (int type = 0; type < kTableTypes; ++type) {
            for (int tf32 = 0; tf32 < 2; ++tf32) {
                const char* const text = tag_text(static_cast<tovaDataType_t>(type), tf32 != 0);
                if (text == nullptr) continue;  // untagged: left to the keyed search
                const std::string tag = text;
                for (int a = 0; a < kTableOps; ++a) {
                    for (int b = 0; b < kTableOps; ++b) {
                        const auto opA = static_cast<zqblasOperation_t>(a), opB = static_cast<zqblasOperation_t>(b);
                        MapPair& pair = slots_[slot(type, tf32 != 0, a, b)];
                        pair.tagged = true;
                        pair.mk = find(reflect, {tag, opA, opB, KernelSplitkDBManage::MK_BRANCH});
                        pair.mn = find(reflect, {tag, opA, opB, KernelSplitkDBManage::MN_BRANCH});
                    }
                }
            }
        }
    }

    // The maps of a lookup, or null when the table does not hold the case.
    const MapPair* get(tovaDataType_t type, bool tf32, zqblasOperation_t a, zqblasOperation_t b) const
    {
        const int t = static_cast<int>(type), x = static_cast<int>(a), y = static_cast<int>(b);
        if (t < 0 || t >= kTableTypes || x < 0 || x >= kTableOps || y < 0 || y >= kTableOps) return nullptr;
        const MapPair& pair = slots_[slot(t, tf32, x, y)];
        return pair.tagged ? &pair : nullptr;
    }

private:
    static size_t slot(int type, bool tf32, int a, int b)
    {
        return ((static_cast<size_t>(type) * 2 + (tf32 ? 1 : 0)) * kTableOps + static_cast<size_t>(a)) * kTableOps +
               static_cast<size_t>(b);
    }
    static const Map* find(const ReflectMap& reflect, const KernelSplitkDBManage::ReflectKey& key)
    {
        const auto it = reflect.find(key);
        return it == reflect.end() ? nullptr : &it->second;
    }

    std::array<MapPair, kTableTypes * 2 * kTableOps * kTableOps> slots_{};
};

// The maps of one lookup: from the table when it holds the case, else by the
// keyed search (which throws for a type without a tag).
MapPair maps_of(const ReflectTable& table, const ReflectMap& reflect, tovaDataType_t aType, bool tf32,
                zqblasOperation_t transA, zqblasOperation_t transB)
{
    if (const MapPair* pair = table.get(aType, tf32, transA, transB)) return *pair;
    const std::string tag = lookup_tag(aType, tf32);
    const auto by_mk = reflect.find({tag, transA, transB, KernelSplitkDBManage::MK_BRANCH});
    const auto by_mn = reflect.find({tag, transA, transB, KernelSplitkDBManage::MN_BRANCH});
    return {by_mk == reflect.end() ? nullptr : &by_mk->second, by_mn == reflect.end() ? nullptr : &by_mn->second,
            true};
}

bool holds(int x, int code, int value)
{
    switch (code) {
        case 0: return x < value;
        case 1: return x <= value;
        case 2: return x == value;
        case 3: return x > value;
        case 4: return x >= value;
        // Nothing is divisible by 0; 64 bits keep INT_MIN % -1 defined.
        case 5: return value != 0 && static_cast<long long>(x) % value == 0;
        default: return false;
    }
}

// The branches under `key`, walked in insertion order: an exact first condition
// on b ends the walk; otherwise the last branch whose two conditions hold.
template <class Map, class Key>
const Branch* select_branch(const Map& map, const Key& key, int b)
{
    const Branch* chosen = nullptr;
    const auto [first, last] = map.equal_range(key);
    for (auto it = first; it != last; ++it) {
        const Branch& branch = it->second;
        if (branch.cond1 == 2 && branch.value1 == b) return &branch;
        if (holds(b, branch.cond1, branch.value1) && holds(b, branch.cond2, branch.value2)) chosen = &branch;
    }
    return chosen;
}

// The numbers of a configuration "<ops>_<TM>x<TN>x<TK>_<a>m<b>n<c>k_<threads>t",
// converted like std::stoi (a text that does not convert throws
// std::invalid_argument or std::out_of_range). Missing parts read as empty.
struct ConfigShape {
    int threads = 0, tile_m = 0, tile_n = 0, tile_k = 0;
};

std::string substring(const std::string& s, size_t from, size_t to)
{
    if (from > s.size()) return {};
    return s.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

ConfigShape parse_config(const std::string& cfg, bool with_tile_k)
{
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t end = cfg.find('_', start);
        parts.push_back(substring(cfg, start, end));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const std::string tile = parts.size() > 1 ? parts[1] : std::string();
    const std::string threads = parts.size() > 3 ? parts[3] : std::string();
    const size_t x1 = tile.find('x');
    const size_t x2 = x1 == std::string::npos ? std::string::npos : tile.find('x', x1 + 1);

    ConfigShape shape;
    shape.threads = std::stoi(substring(threads, 0, threads.find('t')));
    shape.tile_m = std::stoi(substring(tile, 0, x1));
    shape.tile_n = std::stoi(x1 == std::string::npos ? std::string() : substring(tile, x1 + 1, x2));
    if (with_tile_k) shape.tile_k = std::stoi(x2 == std::string::npos ? std::string() : substring(tile, x2 + 1, std::string::npos));
    return shape;
}

// A hit's record: the branch's values and the numbers of its configuration
// (tile k only for the records that carry it); the kernel name and the
// epilogue stay as they are. Nothing is written when the configuration throws.
template <class Record>
void fill_record(Record& info, const Branch& branch)
{
    constexpr bool has_tile_k = requires { info.tile_k; };
    const ConfigShape shape = parse_config(branch.cfg, has_tile_k);
    info.cfg = branch.cfg;
    info.splitk_type = static_cast<decltype(info.splitk_type)>(branch.splitk_type);
    info.splitk_num = branch.splitk_num;
    info.block_size = shape.threads;
    info.tile_m = shape.tile_m;
    info.tile_n = shape.tile_n;
    if constexpr (has_tile_k) info.tile_k = shape.tile_k;
    info.reserved0 = 0;
    info.reserved1 = 0;
    info.kslice = branch.kslice;
    info.is_swap = branch.is_swap;
    info.swizzle_log_tile = branch.swizzle_log_tile;
}

}  // namespace

void KernelSplitkDBManage::search_manual_splitk_db(const SplitkMap& map, int a, int b, int c, KernelSplitkInfo& info)
{
    if (const Branch* branch = select_branch(map, std::tuple(a, c), b)) fill_record(info, *branch);
}

void KernelSplitkDBManage::search_1m1n1k_db(const SplitkMap& map, int a, int b, int c, HighLevelKernelInfo& info)
{
    const Branch* branch = select_branch(map, std::tuple(a, c), b);
    if (branch == nullptr) return;
    info.cfg = branch->cfg;
    info.splitk_type = static_cast<zqblasLtSplitkType>(branch->splitk_type);
    info.splitk_num = branch->splitk_num;
}

void KernelSplitkDBManage::search(KernelSplitkInfo& info, zqblasOperation_t transA, zqblasOperation_t transB, int m,
                                  int n, int k, tovaDataType_t aType, tovaDataType_t cType,
                                  zqblasComputeType_t computeType, zqblasMath_t mathMode, bool batched,
                                  bool betaIsZero)
{
    static const ReflectTable table(DataTypeReflectDBMap);
    const MapPair maps =
        maps_of(table, DataTypeReflectDBMap, aType, mathMode == ZQBLAS_TF32_TENSOR_OP_MATH, transA, transB);
    if (maps.mk != nullptr) search_manual_splitk_db(*maps.mk, m, n, k, info);
    if (info.splitk_type == ZQBLASLT_SPLITK_NONE && maps.mn != nullptr)
        search_manual_splitk_db(*maps.mn, m, k, n, info);
    if (info.splitk_type != ZQBLASLT_SPLITK_NONE)
        info.GenKernelName(aType, cType, batched, betaIsZero, computeType, mathMode, "Zqk_", "gemm_");
}

void KernelSplitkDBManage::search(HighLevelKernelInfo& info, zqblasOperation_t transA, zqblasOperation_t transB,
                                  int m, int n, int k, tovaDataType_t aType, zqblasMath_t mathMode)
{
    static const ReflectTable table(DataTypeReflectHigLevelDBMap);
    const MapPair maps = maps_of(table, DataTypeReflectHigLevelDBMap, aType, mathMode == ZQBLAS_TF32_TENSOR_OP_MATH,
                                 transA, transB);
    if (maps.mk != nullptr) search_1m1n1k_db(*maps.mk, m, n, k, info);
    if (!info.cfg.empty()) return;
    if (maps.mn != nullptr) search_1m1n1k_db(*maps.mn, m, k, n, info);
}

void KernelDBManage::search_manual_db(const Q200Map& map, int a, int b, int c, int d, KernelInfo& info)
{
    if (const Branch* branch = select_branch(map, std::tuple(a, c, d), b)) fill_record(info, *branch);
}

void KernelDBManage::search(KernelInfo& info, zqblasOperation_t transA, zqblasOperation_t transB, int m, int n,
                            int k, int batchCount, tovaDataType_t aType, tovaDataType_t cType,
                            zqblasComputeType_t computeType, zqblasLtEpilogue_t epilogue, bool batched,
                            bool betaIsZero)
{
    const std::string tag = lookup_tag(aType, computeType == ZQBLAS_COMPUTE_32F_FAST_TF32);
    const auto by_mk = DataTypeReflectDBMapQ200.find({tag, transA, transB, MK_BRANCH});
    if (by_mk != DataTypeReflectDBMapQ200.end()) search_manual_db(by_mk->second, m, n, k, batchCount, info);
    if (info.tile_m < 1) {
        const auto by_mn = DataTypeReflectDBMapQ200.find({tag, transA, transB, MN_BRANCH});
        if (by_mn != DataTypeReflectDBMapQ200.end()) search_manual_db(by_mn->second, m, k, n, batchCount, info);
    }
    if (info.tile_m < 1) return;
    info.GenKernelName(aType, cType, batched, betaIsZero, computeType, epilogue, "Zqk_", "gemm_");
}
