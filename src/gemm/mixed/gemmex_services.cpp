#include "gemm/mixed/gemmex_services.h"

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

#include "gemm/gemmex.h"
#include "gemm/mixed/gemmex_rows.h"

namespace zqblaslt {

namespace {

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

// The instance's fixed parameter list, read off the record: sizes narrowed to
// the widths it takes.
template <bool Batched, class Ti, class To, class Tc>
zqblasStatus_t run_instance(const GemmExCall& c)
{
    using TA = std::conditional_t<Batched, const Ti* const, const Ti>;
    using TD = std::conditional_t<Batched, To* const, To>;
    const GemmProblem& p = c.problem;
    const auto in = [](const MatrixOperand& o) { return static_cast<TA*>(o.data); };
    const auto out = [](const MatrixOperand& o) { return static_cast<TD*>(const_cast<void*>(o.data)); };
    const auto narrow = [](int64_t v) { return static_cast<int>(v); };
    return zqblaslt_gemmex_template<Batched, Ti, To, Tc, TA, TD>(
        c.handle, p.opA, p.opB, narrow(p.m), narrow(p.n), narrow(p.k), static_cast<const Tc*>(p.alpha), in(p.A),
        p.A.offset, narrow(p.A.ld), p.A.stride, in(p.B), p.B.offset, narrow(p.B.ld), p.B.stride,
        static_cast<const Tc*>(p.beta), out(p.C), p.C.offset, narrow(p.C.ld), p.C.stride, out(p.D), p.D.offset,
        narrow(p.D.ld), p.D.stride, narrow(p.batchCount), p.D.type, p.compute, p.desc);
}

template <bool Batched, class Ti, class To, class Tc>
GemmExService service()
{
    return {instance_name<Batched, Ti, To, Tc>(), instance_built<Batched, Ti, To, Tc>(),
            &run_instance<Batched, Ti, To, Tc>};
}

#define ZQ_GEMMEX_SERVICES(Ti, To, Tc) service<false, Ti, To, Tc>(), service<true, Ti, To, Tc>(),
using Table = std::array<GemmExService, kGemmExServiceCount>;

}  // namespace

std::span<GemmExService> gemmex_services()
{
    static Table table{ZQ_GEMMEX_INSTANCES(ZQ_GEMMEX_SERVICES)};
    return table;
}

}  // namespace zqblaslt
