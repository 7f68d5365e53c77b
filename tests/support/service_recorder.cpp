/*
 * Puts recording functions into the library's service tables and turns the calls that reach them
 * into ServiceCall records for the innermost live recorder. The outermost recorder saves the
 * GemmEx entries and makes the swaps; nested ones only take over as the active recorder. A built
 * service still runs its library code unless observation is on, while an unbuilt GemmEx entry is
 * recorded whenever a recorder lives. The state is static and unsynchronised, so recorders must
 * end in reverse order of creation.
 */
#include "support/service_recorder.h"

#include <array>
#include <memory>
#include <utility>

#include "api/matmul_services.h"
#include "context/handle.h"
#include "context/matmul_desc.h"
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
    // A null handle is recorded with math mode -1 instead of being dereferenced.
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

// The arguments as the service hands them to matmul_relu_gelu_bias: sizes and
// leading dimensions narrowed to int.
zqblasStatus_t record_relu_gelu_bias(const MatmulRequest& r)
{
    // A built service: it runs unless built services are observed.
    if (!observing_built_services())
        return run_relu_gelu_bias(r);
    const MatmulArgs& a = r.args;
    ServiceCall call = with_handle("zqblaslt_matmul_relu_gelu_bias", r.handle);
    call.opA = r.transa, call.opB = r.transb;
    call.m = static_cast<int>(a.m), call.n = static_cast<int>(a.n), call.k = static_cast<int>(a.k);
    call.alpha = r.alpha, call.beta = r.beta, call.A = r.A, call.B = r.B, call.C = r.C, call.D = r.D;
    call.Atype = a.Atype, call.Btype = a.Btype, call.Ctype = a.Ctype;
    call.lda = static_cast<int>(a.lda), call.ldb = static_cast<int>(a.ldb);
    call.ldc = static_cast<int>(a.ldc), call.ldd = static_cast<int>(a.ldd);
    call.strideA = a.strideA, call.strideB = a.strideB, call.strideC = a.strideC, call.strideD = a.strideD;
    call.bias = a.epilogue.bias, call.biasBatchStride = r.desc->bias_batch_stride;
    call.batchCount = a.batch_count, call.compute = a.compute, call.epilogue = r.desc->epilogue;
    call.betaIsZero = r.betaIsZero;
    // The recorder is not checked for null: it becomes active before the swaps are made and stays
    // so until they are undone.
    return active_recorder()->record(std::move(call));
}

template <std::size_t... I>
constexpr std::array<zqblasStatus_t (*)(const GemmExCall&), sizeof...(I)> gemmex_recorders(std::index_sequence<I...>)
{
    return {&record_gemmex<I>...};
}

}  // namespace

struct ServiceRecorder::Swaps {
    ScopedSwap<zqblasStatus_t (*)(const MatmulRequest&)> fused{matmul_services().relu_gelu_bias,
                                                               &record_relu_gelu_bias};
    // ScopedSwap can be neither copied nor moved, so the vector holds pointers to the swaps.
    std::vector<std::unique_ptr<ScopedSwap<zqblasStatus_t (*)(const GemmExCall&)>>> gemmex;

    Swaps()
    {
        static constexpr auto recorders = gemmex_recorders(std::make_index_sequence<kGemmExServiceCount>{});
        const auto entries = gemmex_services();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // The copy must come before the swap: afterwards run is the recording function, and
            // passing a call on to it would recurse without end.
            library_gemmex_entries()[i] = entries[i];
            gemmex.push_back(std::make_unique<ScopedSwap<zqblasStatus_t (*)(const GemmExCall&)>>(entries[i].run,
                                                                                                 recorders[i]));
        }
    }
};

ServiceRecorder::ServiceRecorder() : previous_(std::exchange(active_recorder(), this))
{
    // A nested recorder must not swap again, or it would save the recording functions as the
    // library's entries.
    if (previous_ == nullptr)
        swaps_ = std::make_unique<Swaps>();
}

ServiceRecorder::~ServiceRecorder()
{
    // The table entries go back first, while this recorder is still the active one.
    swaps_.reset();
    active_recorder() = previous_;
}

void ServiceRecorder::answerAll(zqblasStatus_t status, std::vector<std::pair<std::string, zqblasStatus_t>> overrides)
{
    // Both arguments are captured by value because the answer outlives this call. The first
    // matching override wins, so a service listed twice gets its earlier status.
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
    // The call is stored before it is answered, so an answer that looks at calls finds the current
    // one last: during the third call the size is already 3.
    calls.push_back(call);
    return answer(call);
}

// Keeping the former value lets an inner observation end without switching off an outer one.
BuiltServiceObservation::BuiltServiceObservation() : previous_(std::exchange(observing_built_services(), true)) {}

BuiltServiceObservation::~BuiltServiceObservation()
{
    observing_built_services() = previous_;
}

}  // namespace zqblaslt
