// The fused collective GEMM kernels: names of the form of zq_comm_kernel_name.h
// with the base
//   "Zqk_b16gemm_" {nn|tn} "_" <tm>x<tn>x<tk> "_" <am>m<an>n<ak>k "_" <bs>t ["_4stage"]
// and the endings "_RSAllToAll_bf16_0" (tn only), "_AGConsumer_bf16_0" or
// "_AGConsumer_bf16_1", numbers parsed, never listed. Tiles, factors and
// threads describe how a GPU would lay the work out; here they are hints and
// only checked for being positive. bf16 in and out, float sums through the GEMM
// engine, one conversion by the bf16 rule.
//
// Reduce-scatter (record zqrec::CommReduceScatterRecord): P = alpha * A^T * B;
// column block r of P goes to slot `rankIndex` of rank r's receive buffer. It
// waits for nobody and runs inside the pool like every launch-level kernel.
//
// All-gather (record zqrec::CommAllGatherRecord): C = alpha * op(A) * B + beta * X
// over the gathered B. Before it reads peer block s it waits until every
// barrier word of that block's chunks holds the call's value, so it is flagged
// as waiting on peers: it runs on its stream's own thread and enters the pool
// only for its products. A word holding the abort mark fails the launch.
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "gemm/gemm_paths.h"
#include "gemm/gemm_products.h"
#include "kernel_registry.h"
#include "zq_comm_kernel_name.h"
#include "zq_comm_record.h"
#include "zq_device_memory.h"
#include "zq_log.h"

namespace zqcomm {
namespace {

using zqgemm::Elem;
using zqgemm::MatrixView;
using zqgemm::Op;
using zqgemm::Product;
using zqgemm::ProductSet;

enum class Role { ReduceScatter, AllGather, AllGatherBias };

struct CommKernel {
    std::string name;
    Op opA = Op::N;
    Role role = Role::ReduceScatter;
    zqModuleKernel kernel{};
};

// Reads a positive decimal number at the front of `s` and drops it.
bool takeNumber(std::string_view& s, int* out) {
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end == s.data() || value <= 0) return false;
    s.remove_prefix(size_t(end - s.data()));
    *out = value;
    return true;
}

bool takeText(std::string_view& s, std::string_view text) {
    if (!s.starts_with(text)) return false;
    s.remove_prefix(text.size());
    return true;
}

struct ParsedName {
    Op opA;
    Role role;
};

// The bases served: the family, the operations, the tile, the vector widths,
// the block size and an optional stage mark; fills the operation of A.
bool servedBase(std::string_view s, ParsedName* out) {
    if (!takeText(s, "Zqk_b16gemm_")) return false;
    if (takeText(s, "nn_")) {
        out->opA = Op::N;
    } else if (takeText(s, "tn_")) {
        out->opA = Op::T;
    } else {
        return false;
    }
    int v = 0;
    if (!takeNumber(s, &v) || !takeText(s, "x") || !takeNumber(s, &v) || !takeText(s, "x") || !takeNumber(s, &v) ||
        !takeText(s, "_"))
        return false;
    if (!takeNumber(s, &v) || !takeText(s, "m") || !takeNumber(s, &v) || !takeText(s, "n") || !takeNumber(s, &v) ||
        !takeText(s, "k_"))
        return false;
    if (!takeNumber(s, &v) || !takeText(s, "t")) return false;
    return s.empty() || s == "_4stage";
}

bool parseName(std::string_view s, ParsedName* out) {
    const auto n = zqname::CommKernelName::parse(s);
    if (!n || n->type != "bf16" || !servedBase(n->base, out)) return false;
    if (n->role == zqname::CommRole::ReduceScatter) {
        // Only with A transposed, and with the default epilogue.
        out->role = Role::ReduceScatter;
        return out->opA == Op::T && !n->biasEpilogue;
    }
    out->role = n->biasEpilogue ? Role::AllGatherBias : Role::AllGather;
    return true;
}

void logFailure(const char* name, const char* what) {
    static const zqLoggerHandle log = registerLogger("ZQRUNTIME", 0);
    zqLog(log, 4, "collective GEMM kernel %s failed: %s\n", name, what);
}

ProductSet bf16Set(int64_t m, int64_t n, Op opA, float alpha, float beta, bool useBeta) {
    ProductSet set;
    set.m = m;
    set.n = n;
    set.aElem = Elem::BF16;
    set.outElem = Elem::BF16;
    set.opA = opA;
    set.opB = Op::N;
    set.scalar = zqgemm::ScalarType::Float;
    std::memcpy(set.alpha.bytes, &alpha, sizeof alpha);
    std::memcpy(set.beta.bytes, &beta, sizeof beta);
    set.useBeta = useBeta;
    return set;
}

const std::byte* at(const void* base, int64_t elements) {
    return static_cast<const std::byte*>(base) + elements * 2;
}

void runReduceScatter(const zqModuleKernel& self, const void* args, size_t, const zqModuleLaunch&) {
    const auto r = zqrec::readRecord<zqrec::CommReduceScatterRecord>(args);
    const zqrec::GemmRecordHead& h = r.gemm.head;
    const int R = r.rankNum;
    if (R <= 0 || h.n % R != 0 || r.rankIndex < 0 || r.rankIndex >= R || r.cStep <= 0) {
        logFailure(self.name, "rank count, rank index or step out of range");
        return;
    }
    const int64_t per = h.n / R;
    if (h.m <= 0 || per <= 0 || h.k <= 0) return;
    auto* const* list = static_cast<void* const*>(h.C);
    ProductSet set = bf16Set(h.m, per, Op::T, r.gemm.alpha, 0.0f, false);
    for (int dest = 0; dest < R; ++dest) {
        Product p;
        p.a = MatrixView{static_cast<const std::byte*>(h.A), h.lda};
        p.b = MatrixView{at(h.B, dest * per * h.ldb), h.ldb};
        p.k0 = 0;
        p.k1 = h.k;
        p.d = const_cast<std::byte*>(at(list[int64_t(dest) * r.cStep], int64_t(r.rankIndex) * per * h.ldc));
        p.ldd = h.ldc;
        set.products.push_back(p);
    }
    try {
        zqgemm::runBlasProducts(set);
    } catch (const std::exception& e) {
        logFailure(self.name, e.what());
    }
}

struct PoolProducts {
    const ProductSet* set;
    const char* name;
};

void runProductsInPool(void* context) {
    const auto& w = *static_cast<PoolProducts*>(context);
    try {
        zqgemm::runBlasProducts(*w.set);
    } catch (const std::exception& e) {
        logFailure(w.name, e.what());
    }
}

void runAllGather(const zqModuleKernel& self, const void* args, size_t, const zqModuleLaunch& launch) {
    const auto& kernel = *static_cast<const CommKernel*>(self.data);
    const auto r = zqrec::readRecord<zqrec::CommAllGatherRecord>(args);
    const zqrec::GemmRecordHead& h = r.gemm.head;
    const int R = r.rankNum;
    if (R <= 0 || h.n % R != 0 || r.rankIndex < 0 || r.rankIndex >= R || r.chunks <= 0 ||
        (R > 1 && r.barrier == nullptr)) {
        logFailure(self.name, "rank count, rank index, chunk count or barrier words out of range");
        return;
    }
    const int64_t per = h.n / R;
    const float beta = r.gemm.beta;
    ProductSet set = bf16Set(h.m, per, kernel.opA, r.gemm.alpha, beta, beta != 0.0f);
    // Own block first: it needs no wait. Then the peers in ring order, each once
    // all of its chunks have arrived.
    for (int j = 0; j < R; ++j) {
        const int s = (r.rankIndex + j) % R;
        if (s != r.rankIndex) {
            for (int c = 0; c < r.chunks; ++c) {
                // A peer that failed before copying leaves the abort mark: this
                // launch fails (its stream answers it) and writes nothing more.
                if (!zqrec::waitArrival(r.barrier + int64_t(s) * r.chunks + c, r.barrierValue, false))
                    throw std::runtime_error("a peer of the all-gather failed before its copies");
            }
        }
        if (h.m <= 0 || per <= 0) continue;
        Product p;
        p.a = MatrixView{static_cast<const std::byte*>(h.A), h.lda};
        p.b = MatrixView{at(h.B, s * per * h.ldb), h.ldb};
        p.k0 = 0;
        p.k1 = h.k;
        p.c = MatrixView{h.C == nullptr ? nullptr : at(h.C, s * per * int64_t(h.ldc)), h.ldc};
        p.d = const_cast<std::byte*>(at(h.D, s * per * int64_t(h.ldd)));
        p.ldd = h.ldd;
        set.products.assign(1, p);
        PoolProducts work{&set, self.name};
        launch.enterPool(&runProductsInPool, &work);
    }
}

const zqModuleKernel* matchComm(std::string_view name) {
    ParsedName parsed{};
    if (!parseName(name, &parsed)) return nullptr;
    // Kernels of the names asked for so far; immortal like the module's code.
    static auto* mutex = new std::mutex;
    static auto* kernels = new std::unordered_map<std::string, std::unique_ptr<CommKernel>>;
    std::string key(name);
    std::lock_guard lock(*mutex);
    auto& slot = (*kernels)[key];
    if (!slot) {
        slot = std::make_unique<CommKernel>();
        slot->name = std::move(key);
        slot->opA = parsed.opA;
        slot->role = parsed.role;
        if (parsed.role == Role::ReduceScatter) {
            slot->kernel = zqModuleKernel{slot->name.c_str(), zqrec::kCommReduceScatterRecordSize, nullptr, nullptr,
                                          0, slot.get(), &runReduceScatter};
        } else {
            slot->kernel = zqModuleKernel{slot->name.c_str(), zqrec::kCommAllGatherRecordSize, nullptr, nullptr,
                                          ZQ_KERNEL_WAITS_ON_PEERS, slot.get(), &runAllGather};
        }
    }
    return &slot->kernel;
}

const zqmod::KernelGrammar kRegistered{&matchComm};

}  // namespace
}  // namespace zqcomm
