// The grouped entries on a stream whose earlier kernel trapped: on the module
// road, the per-group road and the built-in kernel, whichever launch meets
// the failure (or none, when the stream is held until all is queued), the
// failure is answered once and every C keeps its values. Neither a failed
// module launch nor a failed group sends the rest of the request on: the
// groups launched after it would write their C for a call that failed.
#include <zqblasLt.h>

#include <functional>

#include "grouped/builtin_grouped_gemm_kernel.h"
#include "grouped_support.h"
#include "support/trapped_stream.h"

namespace grouped_test {
namespace {

template <class TAB, class TC, class TS>
std::vector<zqtest_support::Watched> every_c(const Request<TAB, TC, TS>& r)
{
    std::vector<zqtest_support::Watched> watched;
    for (const auto& c : r.Cs)
        watched.push_back({c->get(), c->host.size() * sizeof(TC)});
    return watched;
}

TEST(GroupedTrappedStream, TheFailureIsAnsweredOnceAndNoCIsWritten)
{
    const zqtest_support::HandleOnStream on;
    zqblasLtHandle_t handle = on.handle;
    // Half NN with n varying: the one module kernel of every group.
    Request<__half, __half, __half> module({{ZQBLAS_OP_N, ZQBLAS_OP_N, 64, 20, 16},
                                            {ZQBLAS_OP_N, ZQBLAS_OP_N, 64, 40, 16}});
    // Single precision, three groups (two products in the second): group by group.
    Request<float, float, float> perGroup({{ZQBLAS_OP_N, ZQBLAS_OP_N, 8, 6, 4},
                                           {ZQBLAS_OP_T, ZQBLAS_OP_N, 5, 3, 7, 0, 0, 0, 2, 1.5, 0.5},
                                           {ZQBLAS_OP_N, ZQBLAS_OP_T, 4, 4, 4, 0, 0, 0, 1, 1.0, 1.0}});
    // The built-in grouped kernel: its tile list is copied first, then one launch.
    Request<__half, float, float> builtin({{ZQBLAS_OP_N, ZQBLAS_OP_N, 16, 8, 8}, {ZQBLAS_OP_T, ZQBLAS_OP_N, 8, 8, 16}});
    struct Entry {
        const char* what;
        std::vector<zqtest_support::Watched> watched;
        std::function<zqblasStatus_t()> call;
    };
    const Entry entries[] = {
        {"module road", every_c(module), [&] { return module.ex(handle, R_16F, R_16F, ZQBLAS_COMPUTE_16F); }},
        {"per-group road", every_c(perGroup), [&] { return perGroup.typed(handle, perGroup.count()); }},
        {"built-in kernel", every_c(builtin),
         [&] {
             return zqblas::b16GemmGroupedBatched<__half, float, float>(
                 handle, builtin.transA.data(), builtin.transB.data(), builtin.m.data(), builtin.n.data(),
                 builtin.k.data(), builtin.alpha.data(), builtin.Aptr->get(), builtin.lda.data(), builtin.Bptr->get(),
                 builtin.ldb.data(), builtin.beta.data(), builtin.Cptr->get(), builtin.ldc.data(), builtin.count(),
                 builtin.groupSize.data(), ZQBLAS_COMPUTE_32F);
         }},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.what);
        zqtest_support::expect_failure_answered_once(on.stream, e.watched, e.call);
    }
}

}  // namespace
}  // namespace grouped_test
