#include "gemm/mixed/gemmex_services.h"

#include <array>
#include <string>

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

template <bool Batched, class Ti, class To, class Tc>
zqblasStatus_t run_instance(const GemmExCall& c)
{
    using TA = std::conditional_t<Batched, const Ti* const, const Ti>;
    using TD = std::conditional_t<Batched, To* const, To>;
    return zqblaslt_gemmex_template<Batched, Ti, To, Tc, TA, TD>(
        c.handle, c.transa, c.transb, c.m, c.n, c.k, static_cast<const Tc*>(c.alpha), static_cast<TA*>(c.A),
        c.offsetA, c.lda, c.strideA, static_cast<TA*>(c.B), c.offsetB, c.ldb, c.strideB,
        static_cast<const Tc*>(c.beta), static_cast<TD*>(c.C), c.offsetC, c.ldc, c.strideC, static_cast<TD*>(c.D),
        c.offsetD, c.ldd, c.strideD, c.batchCount, c.Ctype, c.computeType, c.desc);
}

template <bool Batched, class Ti, class To, class Tc>
GemmExService service()
{
    return {instance_name<Batched, Ti, To, Tc>(), instance_built<Batched, Ti, To, Tc>(),
            &run_instance<Batched, Ti, To, Tc>};
}

#define ZQ_GEMMEX_SERVICES(Ti, To, Tc, ...) service<false, Ti, To, Tc>(), service<true, Ti, To, Tc>(),
using Table = std::array<GemmExService, kGemmExServiceCount>;

}  // namespace

std::span<GemmExService> gemmex_services()
{
    static Table table{ZQ_GEMM_TYPE_CONFIGS(ZQ_GEMMEX_SERVICES)};
    return table;
}

}  // namespace zqblaslt
