#include "grouped/assemble_launch.h"

#include <algorithm>
#include <optional>

#include <zq_grouped_kernel_name.h>
#include <zq_grouped_record.h>

#include "common/log.h"
#include "common/type_catalog.h"
#include "context/handle.h"
#include "grouped/kernel_candidates.h"
#include "launch/module_kernel_launch.h"
#include "grouped/grouped_instances.h"

namespace zqblas::gemmGrouped {
namespace {

bool isZero(float v) { return v == 0.0f; }
bool isZero(__half v) { return zq::half_to_float(v) == 0.0f; }

int ceilDiv(int a, int b) { return (a + b - 1) / b; }

// The GEMM part of both records: the uniform values of the request and, for N
// and K, the first group's.
template <class TCompute, class Record>
void fillCommon(Record& r, const GroupedArguments& uniform, const KernelCandidate& c)
{
    zqrec::GemmRecordHead& h = r.gemm.head;
    h.A = uniform.A;
    h.B = uniform.B;
    h.m = uniform.m[0];
    h.n = uniform.n[0];
    h.lda = uniform.lda[0];
    h.ldb = uniform.ldb[0];
    h.k = uniform.k[0];
    h.C = uniform.C;
    h.D = const_cast<void**>(uniform.C);  // the result overwrites C
    h.ldc = uniform.ldc[0];
    h.ldd = uniform.ldc[0];
    h.kslice = c.kslice;
    r.gemm.swizzle_log_tile = c.swizzleLogTile;
    r.gemm.is_swap = c.swapBidxy;
    r.gemm.alpha = static_cast<const TCompute*>(uniform.alpha)[0];
    r.gemm.beta = static_cast<const TCompute*>(uniform.beta)[0];
}

}  // namespace

template <class TAB, class TC, class TCompute>
std::string GenGroupGemmKernelName(const std::string& candidate, TCompute beta, int kelpVersion,
                                   const std::string& prefix)
{
    using zqblaslt::types::code_of;
    using zqblaslt::types::element_tag;
    std::string name = prefix + candidate;
    if (kelpVersion != 10 && kelpVersion != 15)
        return name;
    // The caller's prefix stands for the module prefix and the family, so the
    // contract adds only the pieces after the base.
    const zqname::GroupedKernelName fields{
        {}, {element_tag(code_of<TAB>), element_tag(code_of<TC>), element_tag(code_of<TCompute>)}, kelpVersion == 15,
        kelpVersion == 10 && !isZero(beta)};
    fields.appendPieces(name);
    return name;
}

template <class TAB, class TC, class TCompute>
std::optional<zqblasStatus_t> launch_module_kernel(zqblasLtContext* handle, const GroupedArguments& uniform)
{
    const zqblasOperation_t transA = uniform.transA[0], transB = uniform.transB[0];
    const int m = uniform.m[0];
    const int* n = uniform.n;
    const int* k = uniform.k;
    const int groupCount = uniform.groupCount;
    const int major = handle->cc_major;
    KernelCandidate candidate;
    if (!GroupGemmKernelManager::canHitCandidate(transA, transB, m, n, k, groupCount, candidate, major))
        return std::nullopt;
    const TCompute beta = static_cast<const TCompute*>(uniform.beta)[0];
    const std::string name =
        GenGroupGemmKernelName<TAB, TC, TCompute>(candidate.name, beta, major, "zqblas__Zqk_b16gemm_");
    ZQBLASLT_LOG(2, "GemmGrouped with Kernel name: %s\n", name.c_str());

    // Each group's own value of the varying size; N and K carry the first group's.
    int32_t extents[zqrec::kGroupedMaxGroups] = {};
    const bool varyN = transB == ZQBLAS_OP_N;  // NN and TN; the candidates hold no other pair but NT
    const int* varying = varyN ? n : k;
    std::copy(varying, varying + groupCount, extents);
    const int gridY = varyN ? ceilDiv(*std::max_element(n, n + groupCount), candidate.tileN)
                            : ceilDiv(n[0], candidate.tileN);
    const dim3 grid(ceilDiv(m, candidate.tileM), gridY, groupCount);
    const dim3 block(candidate.threads, 1, 1);

    zqblasStatus_t status;
    if (major == 10) {
        zqrec::GroupedGemmRecord<TCompute> r;
        fillCommon<TCompute>(r, uniform, candidate);
        std::copy(extents, extents + zqrec::kGroupedMaxGroups, r.extents);
        status = zqblaslt::LaunchModuleKernel(name, grid, block, 0, handle->call_stream(), r);
    } else if (major == 15) {
        zqrec::GroupedGemmQ200Record<TCompute> r;
        fillCommon<TCompute>(r, uniform, candidate);
        std::copy(extents, extents + zqrec::kGroupedMaxGroups, r.extents);
        status = zqblaslt::LaunchModuleKernel(name, grid, block, 0, handle->call_stream(), r);
    } else {
        return std::nullopt;
    }
    // A kernel the module lacks launched nothing: the request takes the
    // per-group road. Any other failure (a refused launch, or one that
    // answered an earlier failure of the stream) is the request's answer:
    // launching the groups after it would write C for a failed call.
    if (status == ZQBLAS_STATUS_NOT_SUPPORTED)
        return std::nullopt;
    return status;
}

template <class TAB, class TC, class TCompute>
std::optional<zqblasStatus_t> GemmGroupedUseAssembleKernel(zqblasLtContext* handle, zqblasOperation_t transA,
                                                           zqblasOperation_t transB, int m, const int* n, const int* k,
                                                           TCompute alpha, const void* const* A, int lda,
                                                           const void* const* B, int ldb, TCompute beta, void* const* C,
                                                           int ldc, int groupCount)
{
    return launch_module_kernel<TAB, TC, TCompute>(
        handle, {&transA, &transB, &m, n, k, &alpha, A, &lda, B, &ldb, &beta, C, &ldc, groupCount, nullptr});
}

#define ZQ_GROUPED_ASSEMBLE_INSTANCE(TAB, TC, TCompute)                                                              \
    template std::string GenGroupGemmKernelName<TAB, TC, TCompute>(const std::string&, TCompute, int,                \
                                                                   const std::string&);                              \
    template std::optional<zqblasStatus_t> GemmGroupedUseAssembleKernel<TAB, TC, TCompute>(                          \
        zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, const int*, const int*, TCompute,               \
        const void* const*, int, const void* const*, int, TCompute, void* const*, int, int);                         \
    template std::optional<zqblasStatus_t> launch_module_kernel<TAB, TC, TCompute>(zqblasLtContext*,                 \
                                                                                   const GroupedArguments&);
ZQ_GROUPED_B16_INSTANCES(ZQ_GROUPED_ASSEMBLE_INSTANCE)
#undef ZQ_GROUPED_ASSEMBLE_INSTANCE

}  // namespace zqblas::gemmGrouped
