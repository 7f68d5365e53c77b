// The column chains of the GEMV kernels (the transposed tiles): the instances
// of the baseline instruction set (16-byte vectors, fused steps through
// std::fma), the choice of each call's instance and the split of a block over
// idle workers. The wider paths' instances are compiled in files of their own.
#include "gemv/kernels/gemv_engines.h"

#include <algorithm>
#include <type_traits>

#include <zq_device_split.h>
#include <zq_types.h>

#include "gemv/kernels/column_chain_loops.h"
#include "gemv/kernels/engine_paths.h"

namespace zqblaslt::gemv_impl {

using namespace engine;

template <class T, class E>
[[gnu::noinline]] void engine::column_chains_base(const ColumnChains<T>& c)
{
    column_chains_of<T, 16, false, E>(c);
}

namespace {

template <class T>
void column_chains_on(const ColumnChains<T>& c, Isa isa)
{
    by_source<T>(c.source, [&](auto e) {
        using E = decltype(e);
#if defined(__x86_64__)
        if constexpr (std::is_same_v<T, float>) {
            if (isa == Isa::avx512) return column_chains_avx512<E>(c);
        }
#endif
        run_on<ColumnChains<T>>(isa, c, &column_chains_base<T, E>, ZQ_GEMV_AVX2((&column_chains_avx2<T, E>)));
    });
}

template <class T>
void column_chains_now(const ColumnChains<T>& c, Isa isa)
{
    const ChainRuns runs{1, static_cast<long long>(c.cols) * c.chains, 0};
    platform_nans(c.source, isa, c.acc, runs, false, [&](Isa path) { column_chains_on(c, path); });
}

}  // namespace

template <class T>
void accumulate_column_chains(const ColumnChains<T>& c, Isa isa)
{
    int per = 0;
    const int pieces = split_pieces(c.cols, c.rows, 1, per);
    if (pieces <= 1) return column_chains_now(c, isa);
    const size_t bytes = element_bytes(c.source, sizeof(T));
    zq::split_block(pieces, [&](int k) {
        ColumnChains<T> q = c;
        const int first = k * per;
        q.cols = std::min(per, c.cols - first);
        q.acc = c.acc + static_cast<long long>(first) * c.chains;
        q.A = static_cast<const unsigned char*>(c.A) + static_cast<size_t>(first) * c.lda * bytes;
        column_chains_now(q, isa);
    });
}

template void accumulate_column_chains<float>(const ColumnChains<float>&, Isa);
template void accumulate_column_chains<double>(const ColumnChains<double>&, Isa);

}  // namespace zqblaslt::gemv_impl
