// The column chains of single precision on AVX-512: 64-byte lanes, the rest
// as on the AVX2 path.
#include "gemv/kernels/column_chain_loops.h"

#if defined(__x86_64__)
namespace zqblaslt::gemv_impl::engine {

template <class E>
[[gnu::noinline, gnu::target("avx512f,avx512vl,avx512bw,avx2,fma,f16c")]] void column_chains_avx512(
    const ColumnChains<float>& c)
{
    column_chains_of<float, 64, true, E>(c);
}

template void column_chains_avx512<float>(const ColumnChains<float>&);
template void column_chains_avx512<__half>(const ColumnChains<float>&);
template void column_chains_avx512<__tova_bfloat16>(const ColumnChains<float>&);

}  // namespace zqblaslt::gemv_impl::engine
#endif
