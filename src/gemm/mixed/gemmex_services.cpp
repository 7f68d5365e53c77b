/*
 * Builds the table through which callers reach the GemmEx instances. Each entry pairs a printable
 * name and a built flag with a function that turns an untyped GemmExCall into the typed request of
 * its instance and runs it.
 */
#include "gemm/mixed/gemmex_services.h"

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

#include "gemm/gemmex.h"
#include "gemm/mixed/gemmex_rows.h"

namespace zqblaslt {

namespace {

// The string is static, one per instance, because the table keeps the returned pointer for the
// life of the process.
template <bool Batched, class Ti, class To, class Tc>
const char* instance_name()
{
    static const std::string name = std::string(Batched ? "zqblaslt_gemmex_template_batched<"
                                                        : "zqblaslt_gemmex_template<") +
                                    types::cxx_name<Ti> + ", " + types::cxx_name<To> + ", " + types::cxx_name<Tc> +
                                    ">";
    return name.c_str();
}

template <bool Batched, class Ti, class To, class Tc>
constexpr bool instance_built()
{
    using Row = GemmExRow<Ti, To, Tc>;
    if constexpr (!Row::built)
        return false;
    else
        return !(Row::fp8 && Batched);
}

// The instance's typed view of the record, built once: sizes narrowed to the
// widths the roads take.
template <bool Batched, class Ti, class To, class Tc>
zqblasStatus_t run_instance(const GemmExCall& c)
{
    using Request = GemmRequest<Batched, Ti, To, Tc>;
    using TA = typename Request::TA;
    using TD = typename Request::TD;
    const GemmProblem& p = c.problem;
    // There is no range check, so sizes, leading dimensions and the batch count must already fit
    // in int. Offsets and strides are passed on without narrowing.
    const auto narrow = [](int64_t v) { return static_cast<int>(v); };
    const auto in = [&](const MatrixOperand& o) {
        return TypedOperand<TA>{static_cast<TA*>(o.data), o.offset, narrow(o.ld), o.stride};
    };
    // The record holds its addresses as const void*; the cast is needed because D is written.
    const auto out = [&](const MatrixOperand& o) {
        return TypedOperand<TD>{static_cast<TD*>(const_cast<void*>(o.data)), o.offset, narrow(o.ld), o.stride};
    };
    const TypedOperand<TD> C = out(p.C);
    return run_gemmex_template(Request{.handle = c.handle,
                                       .transa = p.opA,
                                       .transb = p.opB,
                                       .m = narrow(p.m),
                                       .n = narrow(p.n),
                                       .k = narrow(p.k),
                                       .alpha = static_cast<const Tc*>(p.alpha),
                                       .beta = static_cast<const Tc*>(p.beta),
                                       .A = in(p.A),
                                       .B = in(p.B),
                                       .C = {C.data, C.offset, C.ld, C.stride},
                                       .D = out(p.D),
                                       .batchCount = narrow(p.batchCount),
                                       .Ctype = p.D.type,
                                       .compute = p.compute,
                                       .desc = p.desc});
}

template <bool Batched, class Ti, class To, class Tc>
GemmExService service()
{
    return {instance_name<Batched, Ti, To, Tc>(), instance_built<Batched, Ti, To, Tc>(),
            &run_instance<Batched, Ti, To, Tc>};
}

// The strided entry must come before the pointer-array one, because run_gemmex indexes with 2 *
// row + (Batched ? 1 : 0): row 3 owns entries 6 and 7.
#define ZQ_GEMMEX_SERVICES(Ti, To, Tc, ...) service<false, Ti, To, Tc>(), service<true, Ti, To, Tc>(),
using Table = std::array<GemmExService, kGemmExServiceCount>;

}  // namespace

std::span<GemmExService> gemmex_services()
{
    // Built on the first call and shared afterwards. The span refers to this table, not a copy, so
    // a swapped entry stays in effect for later callers until it is put back.
    static Table table{ZQ_GEMM_TYPE_CONFIGS(ZQ_GEMMEX_SERVICES)};
    return table;
}

}  // namespace zqblaslt
