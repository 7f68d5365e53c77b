// The column chains on AVX2 with FMA and F16C: 32-byte vectors.
#include "gemv/kernels/column_chain_loops.h"

#if defined(__x86_64__)
namespace zqblaslt::gemv_impl::engine {

template <class T, class E>
[[gnu::noinline, gnu::target("avx2,fma,f16c")]] void column_chains_avx2(const ColumnChains<T>& c)
{
    column_chains_of<T, 32, true, E>(c);
}

template void column_chains_avx2<float, float>(const ColumnChains<float>&);
template void column_chains_avx2<float, __half>(const ColumnChains<float>&);
template void column_chains_avx2<float, __tova_bfloat16>(const ColumnChains<float>&);
template void column_chains_avx2<double, double>(const ColumnChains<double>&);

}  // namespace zqblaslt::gemv_impl::engine
#endif
