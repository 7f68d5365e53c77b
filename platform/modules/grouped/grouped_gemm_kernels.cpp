// The grouped GEMM kernels of the module files: one product per group of a
// launch (grid z), all groups sharing m, the operations, the leading
// dimensions and the scalars, with the varying size of each group (n under nn
// and tn, k under nt) in the record's extents. Names have the form of
// zq_grouped_kernel_name.h, with the base
//   Zqk_b16gemm_<ops>_<tm>x<tn>x<tk>_<am>m<an>n<ak>k_<bs>t[<stage>]
// and either record form (the beta digit of the plain one is only a hint).
// Runs once per launch; tile, vector widths, stage, swizzle, swap and k-slice
// describe a GPU's grid only.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "gemm/gemm_paths.h"
#include "kernel_registry.h"
#include "zq_grouped_kernel_name.h"
#include "zq_grouped_record.h"
#include "zq_log.h"

namespace zqgemm {
namespace {

struct GroupedDesc {
    Op opA = Op::N;
    Op opB = Op::N;
    Elem a = Elem::F16;
    Elem c = Elem::F16;
    ScalarType scalar = ScalarType::Float;
    bool q200Form = false;  // the record with the reserved pair
};

bool eat(std::string_view& s, std::string_view word) {
    if (s.substr(0, word.size()) != word) return false;
    s.remove_prefix(word.size());
    return true;
}

// One or more digits, then `end` (an empty `end` ends nothing).
bool number(std::string_view& s, std::string_view end) {
    size_t i = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == 0) return false;
    s.remove_prefix(i);
    return eat(s, end);
}

bool op(std::string_view& s, Op& out) {
    if (s.empty() || (s[0] != 'n' && s[0] != 't')) return false;
    out = s[0] == 'n' ? Op::N : Op::T;
    s.remove_prefix(1);
    return true;
}

// The bases served: the family, the operations, the tile, the vector widths,
// the block size and at most one stage mark; fills the operations of `d`.
bool servedBase(std::string_view s, GroupedDesc& d) {
    if (!eat(s, "Zqk_b16gemm_") || !op(s, d.opA) || !op(s, d.opB) || !eat(s, "_")) return false;
    if (!number(s, "x") || !number(s, "x") || !number(s, "_")) return false;
    if (!number(s, "m") || !number(s, "n") || !number(s, "k") || !eat(s, "_") || !number(s, "t")) return false;
    for (std::string_view stage : {"_4stage", "_8stage", "_stage4_q200", "_stage8_q200"})
        if (s == stage) return true;
    return s.empty();
}

// The type tags served; fills the types of `d`.
bool servedTags(const zqname::TypeTags& tags, GroupedDesc& d) {
    struct Served {
        std::string_view a, c, compute;
        Elem aElem, cElem;
        ScalarType scalar;
    };
    static constexpr Served kServed[] = {
        {"fp16", "fp16", "fp16", Elem::F16, Elem::F16, ScalarType::Half},
        {"fp16", "fp16", "fp32", Elem::F16, Elem::F16, ScalarType::Float},
        {"fp16", "fp32", "fp32", Elem::F16, Elem::F32, ScalarType::Float},
        {"bf16", "bf16", "fp32", Elem::BF16, Elem::BF16, ScalarType::Float},
        {"bf16", "fp32", "fp32", Elem::BF16, Elem::F32, ScalarType::Float},
    };
    for (const Served& t : kServed) {
        if (tags.a == t.a && tags.c == t.c && tags.compute == t.compute) {
            d.a = t.aElem;
            d.c = t.cElem;
            d.scalar = t.scalar;
            return true;
        }
    }
    return false;
}

std::optional<GroupedDesc> parseGroupedName(std::string_view s) {
    const auto n = zqname::GroupedKernelName::parse(s);
    GroupedDesc d;
    if (!n || !servedBase(n->base, d) || !servedTags(n->tags, d)) return std::nullopt;
    d.q200Form = n->reservedPair;
    return d;
}

size_t recordSize(const GroupedDesc& d) {
    const bool half = d.scalar == ScalarType::Half;
    if (d.q200Form) return half ? sizeof(zqrec::GroupedGemmQ200Record<__half>) : sizeof(zqrec::GroupedGemmQ200Record<float>);
    return half ? sizeof(zqrec::GroupedGemmRecord<__half>) : sizeof(zqrec::GroupedGemmRecord<float>);
}

const void* pointerAt(const void* array, unsigned g) {
    const void* p = nullptr;
    std::memcpy(&p, static_cast<const std::byte*>(array) + size_t(g) * sizeof(void*), sizeof p);
    return p;
}

bool zeroScalar(const ScalarBytes& v, ScalarType s) {
    if (s == ScalarType::Half) {
        uint16_t bits;
        std::memcpy(&bits, v.bytes, 2);
        return (bits & 0x7FFFu) == 0;
    }
    float f;
    std::memcpy(&f, v.bytes, 4);
    return f == 0.0f;
}

void runGrouped(const GroupedDesc& d, const void* args, unsigned groups) {
    const auto head = zqrec::readRecord<zqrec::GemmRecordHead>(args);
    const size_t s = d.scalar == ScalarType::Half ? 2 : 4;
    const size_t scalars = d.q200Form ? offsetof(zqrec::GemmBiasRecord<float>, alpha)
                                      : offsetof(zqrec::GemmRecord<float>, alpha);
    ScalarBytes alpha, beta;
    std::memcpy(alpha.bytes, static_cast<const std::byte*>(args) + scalars, s);
    std::memcpy(beta.bytes, static_cast<const std::byte*>(args) + scalars + s, s);
    int32_t extents[zqrec::kGroupedMaxGroups];
    std::memcpy(extents, static_cast<const std::byte*>(args) + scalars + 2 * s, sizeof extents);
    if (head.m <= 0) return;

    const bool varyN = d.opB == Op::N;  // nn and tn
    const bool varyK = d.opA == Op::N && d.opB == Op::T;
    const bool useBeta = !zeroScalar(beta, d.scalar);
    // Groups of one column count form one set, whose products run side by side.
    std::map<int, ProductSet> sets;
    for (unsigned g = 0; g < groups && g < unsigned(zqrec::kGroupedMaxGroups); ++g) {
        const int n = varyN ? extents[g] : head.n;
        const int k = varyK ? extents[g] : head.k;
        if (n <= 0) continue;
        ProductSet& set = sets[n];
        if (set.products.empty()) {
            set.m = head.m;
            set.n = n;
            set.aElem = d.a;
            set.outElem = d.c;
            set.opA = d.opA;
            set.opB = d.opB;
            set.scalar = d.scalar;
            set.alpha = alpha;
            set.beta = beta;
            set.useBeta = useBeta;
        }
        Product p;
        p.k0 = 0;
        p.k1 = std::max(k, 0);
        if (p.k1 > 0) {
            p.a = {static_cast<const std::byte*>(pointerAt(head.A, g)), head.lda};
            p.b = {static_cast<const std::byte*>(pointerAt(head.B, g)), head.ldb};
        }
        std::byte* c = static_cast<std::byte*>(const_cast<void*>(pointerAt(head.C, g)));
        p.c = {useBeta ? c : nullptr, head.ldc};
        p.d = c;
        p.ldd = head.ldc;
        set.products.push_back(p);
    }
    for (auto& [n, set] : sets) runBlasProducts(set);
}

void runLaunch(const zqModuleKernel& self, const void* args, size_t, const zqModuleLaunch& launch) {
    const auto& k = *static_cast<const zqmod::NamedKernel<GroupedDesc>*>(self.data);
    try {
        runGrouped(k.desc, args, launch.gridDim.z);
    } catch (const std::exception& e) {
        static const zqLoggerHandle log = registerLogger("ZQRUNTIME", 0);
        zqLog(log, 4, "GEMM kernel %s failed: %s\n", self.name, e.what());
        throw;  // the stream records the failure and answers it
    }
}

const zqModuleKernel* matchGrouped(std::string_view name) {
    const auto desc = parseGroupedName(name);
    if (!desc) return nullptr;
    return zqmod::namedKernel(name, *desc, zqModuleKernel{nullptr, recordSize(*desc), nullptr, nullptr, 0, nullptr,
                                                         &runLaunch});
}

const zqmod::KernelGrammar kRegistered{&matchGrouped};

}  // namespace
}  // namespace zqgemm
