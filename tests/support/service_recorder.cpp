#include "support/service_recorder.h"

#include <array>
#include <memory>
#include <utility>

#include "api/matmul_services.h"
#include "context/handle.h"
#include "gemm/mixed/gemmex_services.h"
#include "support/scoped_swap.h"

namespace zqblaslt {

namespace {

using zqtest_support::ScopedSwap;

ServiceRecorder*& active_recorder()
{
    static ServiceRecorder* active = nullptr;
    return active;
}

bool& observing_built_services()
{
    static bool observing = false;
    return observing;
}

// The library's entries, as they were before the outermost recorder swapped them.
std::array<GemmExService, kGemmExServiceCount>& library_gemmex_entries()
{
    static std::array<GemmExService, kGemmExServiceCount> entries{};
    return entries;
}

ServiceCall with_handle(std::string service, zqblasLtContext* handle)
{
    ServiceCall call;
    call.service = std::move(service);
    call.handle = handle;
    call.math_mode = handle != nullptr ? static_cast<int>(handle->math_mode) : -1;
    return call;
}

template <std::size_t I>
zqblasStatus_t record_gemmex(const GemmExCall& c)
{
    const GemmExService& library = library_gemmex_entries()[I];
    ServiceRecorder* recorder = active_recorder();
    if (recorder == nullptr || (library.built && !observing_built_services()))
        return library.run(c);
    ServiceCall call = with_handle(library.name, c.handle);
    const GemmProblem& p = c.problem;
    call.opA = p.opA, call.opB = p.opB, call.m = p.m, call.n = p.n, call.k = p.k;
    call.alpha = p.alpha, call.beta = p.beta, call.A = p.A.data, call.B = p.B.data, call.C = p.C.data;
    call.D = p.output();
    call.offsetA = p.A.offset, call.offsetB = p.B.offset, call.offsetC = p.C.offset, call.offsetD = p.D.offset;
    call.lda = p.A.ld, call.ldb = p.B.ld, call.ldc = p.C.ld, call.ldd = p.D.ld;
    call.strideA = p.A.stride, call.strideB = p.B.stride, call.strideC = p.C.stride, call.strideD = p.D.stride;
    call.batchCount = p.batchCount, call.Ctype = p.D.type, call.compute = p.compute, call.desc = p.desc;
    return recorder->record(std::move(call));
}

zqblasStatus_t record_relu_gelu_bias(const ReluGeluBiasCall& c)
{
    // A built service: it runs unless built services are observed.
    if (!observing_built_services())
        return run_relu_gelu_bias(c);
    ServiceCall call = with_handle("zqblaslt_matmul_relu_gelu_bias", c.handle);
    call.opA = c.opA, call.opB = c.opB, call.m = c.m, call.n = c.n, call.k = c.k;
    call.alpha = c.alpha, call.beta = c.beta, call.A = c.A, call.B = c.B, call.C = c.C, call.D = c.D;
    call.Atype = c.Atype, call.Btype = c.Btype, call.Ctype = c.Ctype;
    call.lda = c.lda, call.ldb = c.ldb, call.ldc = c.ldc, call.ldd = c.ldd;
    call.strideA = c.strideA, call.strideB = c.strideB, call.strideC = c.strideC, call.strideD = c.strideD;
    call.bias = c.bias, call.biasBatchStride = c.biasBatchStride;
    call.batchCount = c.batchCount, call.compute = c.computeType, call.epilogue = c.epilogue;
    call.betaIsZero = c.betaIsZero;
    return active_recorder()->record(std::move(call));
}

template <std::size_t... I>
constexpr std::array<zqblasStatus_t (*)(const GemmExCall&), sizeof...(I)> gemmex_recorders(std::index_sequence<I...>)
{
    return {&record_gemmex<I>...};
}

}  // namespace

struct ServiceRecorder::Swaps {
    ScopedSwap<zqblasStatus_t (*)(const ReluGeluBiasCall&)> fused{matmul_services().relu_gelu_bias,
                                                                   &record_relu_gelu_bias};
    std::vector<std::unique_ptr<ScopedSwap<zqblasStatus_t (*)(const GemmExCall&)>>> gemmex;

    Swaps()
    {
        static constexpr auto recorders = gemmex_recorders(std::make_index_sequence<kGemmExServiceCount>{});
        const auto entries = gemmex_services();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            library_gemmex_entries()[i] = entries[i];
            gemmex.push_back(std::make_unique<ScopedSwap<zqblasStatus_t (*)(const GemmExCall&)>>(entries[i].run,
                                                                                                 recorders[i]));
        }
    }
};

ServiceRecorder::ServiceRecorder() : previous_(std::exchange(active_recorder(), this))
{
    if (previous_ == nullptr)
        swaps_ = std::make_unique<Swaps>();
}

ServiceRecorder::~ServiceRecorder()
{
    swaps_.reset();
    active_recorder() = previous_;
}

void ServiceRecorder::answerAll(zqblasStatus_t status, std::vector<std::pair<std::string, zqblasStatus_t>> overrides)
{
    answer = [status, overrides](const ServiceCall& call) {
        for (const auto& [service, s] : overrides)
            if (call.service == service)
                return s;
        return status;
    };
}

std::vector<std::string> ServiceRecorder::services() const
{
    std::vector<std::string> names;
    for (const auto& c : calls)
        names.push_back(c.service);
    return names;
}

zqblasStatus_t ServiceRecorder::record(ServiceCall call)
{
    calls.push_back(call);
    return answer(call);
}

BuiltServiceObservation::BuiltServiceObservation() : previous_(std::exchange(observing_built_services(), true)) {}

BuiltServiceObservation::~BuiltServiceObservation()
{
    observing_built_services() = previous_;
}

}  // namespace zqblaslt
