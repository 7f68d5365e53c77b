// The grouped GEMM kernels of the module files: one product per group of a
// launch (grid z), all groups sharing m, the operations, the leading
// dimensions and the scalars, with the varying size of each group (n under nn
// and tn, k under nt) in the record's extents. Names:
//   zqblas__Zqk_b16gemm_<ops>_<tm>x<tn>x<tk>_<am>m<an>n<ak>k_<bs>t[<stage>]_group_<A>_<C>_<compute>_b<form>
// with <form> "_0_0" or "_1_0" (plain record; the beta digit is only a hint)
// or "_0" (record with the reserved pair). Runs once per launch; tile, vector
// widths, stage, swizzle, swap and k-slice describe a GPU's grid only.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "gemm/gemm_paths.h"
#include "kernel_registry.h"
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

std::optional<GroupedDesc> parseGroupedName(std::string_view s) {
    GroupedDesc d;
    if (!eat(s, "zqblas__Zqk_b16gemm_") || !op(s, d.opA) || !op(s, d.opB) || !eat(s, "_")) return std::nullopt;
    if (!number(s, "x") || !number(s, "x") || !number(s, "_")) return std::nullopt;
    if (!number(s, "m") || !number(s, "n") || !number(s, "k") || !eat(s, "_") || !number(s, "t")) return std::nullopt;
    for (std::string_view stage : {"_4stage", "_8stage", "_stage4_q200", "_stage8_q200"})
        if (eat(s, stage)) break;
    if (!eat(s, "_group_")) return std::nullopt;
    struct Tags {
        std::string_view text;
        Elem a, c;
        ScalarType scalar;
    };
    static constexpr Tags kTags[] = {
        {"fp16_fp16_fp16", Elem::F16, Elem::F16, ScalarType::Half},
        {"fp16_fp16_fp32", Elem::F16, Elem::F16, ScalarType::Float},
        {"fp16_fp32_fp32", Elem::F16, Elem::F32, ScalarType::Float},
        {"bf16_bf16_fp32", Elem::BF16, Elem::BF16, ScalarType::Float},
        {"bf16_fp32_fp32", Elem::BF16, Elem::F32, ScalarType::Float},
    };
    bool tagged = false;
    for (const Tags& t : kTags) {
        if (eat(s, t.text)) {
            d.a = t.a;
            d.c = t.c;
            d.scalar = t.scalar;
            tagged = true;
            break;
        }
    }
    if (!tagged || !eat(s, "_b")) return std::nullopt;
    if (s == "_0_0" || s == "_1_0")
        d.q200Form = false;
    else if (s == "_0")
        d.q200Form = true;
    else
        return std::nullopt;
    return d;
}

size_t recordSize(const GroupedDesc& d) {
    const bool half = d.scalar == ScalarType::Half;
    if (d.q200Form) return half ? sizeof(zqrec::GroupedGemmQ200Record<__half>) : sizeof(zqrec::GroupedGemmQ200Record<float>);
    return half ? sizeof(zqrec::GroupedGemmRecord<__half>) : sizeof(zqrec::GroupedGemmRecord<float>);
}

struct GroupedKernel {
    std::string name;
    GroupedDesc desc;
    zqModuleKernel kernel;
};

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
    const auto& k = *static_cast<const GroupedKernel*>(self.data);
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
    // Kernels of the names asked for so far; immortal like the module's code.
    static auto* mutex = new std::mutex;
    static auto* kernels = new std::unordered_map<std::string, std::unique_ptr<GroupedKernel>>;
    std::string key(name);
    std::lock_guard lock(*mutex);
    auto& slot = (*kernels)[key];
    if (!slot) {
        slot = std::make_unique<GroupedKernel>(GroupedKernel{std::move(key), *desc, {}});
        slot->kernel = zqModuleKernel{slot->name.c_str(), recordSize(*desc), nullptr, nullptr, 0, slot.get(),
                                      &runLaunch};
    }
    return &slot->kernel;
}

const zqmod::KernelGrammar kRegistered{&matchGrouped};

}  // namespace
}  // namespace zqgemm
