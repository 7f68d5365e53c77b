// The matmul preference: the caller's wishes for the kernel search, kept and
// returned on request. The library chooses its kernels itself and reads none of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zqblasLt.h>

struct _zqblaslt_impl_matmul_preference {
    uint32_t search_mode = 0;
    uint64_t max_workspace_bytes = 0;
    uint32_t reduction_scheme_mask = 7;
    uint32_t min_alignment_a_bytes = 256;
    uint32_t min_alignment_b_bytes = 256;
    uint32_t min_alignment_c_bytes = 256;
    uint32_t min_alignment_d_bytes = 256;
    float max_waves_count = 0.0f;
    uint64_t impl_mask = ~uint64_t{0};
    uint8_t heap = 0;  // 1: allocated by create, freed by destroy
};

static_assert(sizeof(_zqblaslt_impl_matmul_preference) <= sizeof(zqblasLtMatmulPreferenceOpaque_t),
              "caller storage for init must hold a whole preference");

namespace zqblaslt {

inline _zqblaslt_impl_matmul_preference* impl(zqblasLtMatmulPreference_t pref)
{
    return reinterpret_cast<_zqblaslt_impl_matmul_preference*>(pref);
}

}  // namespace zqblaslt

zqblasStatus_t zqblaslt_matmul_preference_create(_zqblaslt_impl_matmul_preference** pref);
zqblasStatus_t zqblaslt_matmul_preference_init(_zqblaslt_impl_matmul_preference* pref);
zqblasStatus_t zqblaslt_matmul_preference_destroy(_zqblaslt_impl_matmul_preference* pref);
zqblasStatus_t zqblaslt_matmul_preference_set_attribute(_zqblaslt_impl_matmul_preference* pref,
                                                        zqblasLtMatmulPreferenceAttributes_t attr, const void* buf,
                                                        size_t sizeInBytes);
zqblasStatus_t zqblaslt_matmul_preference_get_attribute(_zqblaslt_impl_matmul_preference* pref,
                                                        zqblasLtMatmulPreferenceAttributes_t attr, void* buf,
                                                        size_t sizeInBytes, size_t* sizeWritten);
