// The matmul descriptor: everything about one product apart from its operands,
// behind the opaque zqblasLtMatmulDesc_t. Consumers read the fields directly;
// set stores values unchanged and the consumers judge them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <zqblasLt.h>

struct _zqblaslt_impl_matmul_desc {
    zqblasOperation_t transa = ZQBLAS_OP_N;
    zqblasOperation_t transb = ZQBLAS_OP_N;
    zqblasOperation_t transc = ZQBLAS_OP_N;
    zqblasFillMode_t fill_mode = ZQBLAS_FILL_MODE_FULL;
    zqblasLtEpilogue_t epilogue = ZQBLASLT_EPILOGUE_DEFAULT;
    const void* bias_pointer = nullptr;
    const void* bias_coef_pointer = nullptr;
    const void* scaleA = nullptr;
    const void* scaleB = nullptr;
    const void* scaleC = nullptr;
    const void* scaleD = nullptr;
    void* scaleE = nullptr;  // epilogue auxiliary scale
    void* amax_d = nullptr;
    int32_t pointer_mode = ZQBLAS_POINTER_MODE_HOST;
    void* aux_amax = nullptr;
    int32_t* atomic_sync_in_counters = nullptr;
    int32_t* atomic_sync_out_counters = nullptr;
    tovaDataType_t bias_data_type = static_cast<tovaDataType_t>(-1);  // -1: none set
    tovaDataType_t bias_coef_type = static_cast<tovaDataType_t>(-1);
    void* aux_pointer = nullptr;
    int64_t aux_ld = 0;
    int64_t bias_ld = 0;
    int64_t aux_batch_stride = 0;
    int64_t bias_batch_stride = 0;
    int64_t alpha_vector_batch_stride = 0;
    int32_t sm_count_target = 0;
    int32_t atomic_sync_num_chunks_d_rows = 0;
    int32_t atomic_sync_num_chunks_d_cols = 0;
    zqblasLtBiasMode_t bias_mode = ZQBLASLT_BIAS_MODE_NONE;
    float out_scale = 1.0f;
    int8_t fast_accum = 0;
    zqblasComputeType_t compute_type = ZQBLAS_COMPUTE_32F;
    tovaDataType_t scale_type = R_32F;
    tovaDataType_t aux_data_type = static_cast<tovaDataType_t>(-1);
    uint8_t heap = 0;  // 1: allocated by create, freed by destroy
    zqblasLtMatmulMatrixScale_t A_scale_mode = ZQBLASLT_MATMUL_MATRIX_SCALE_NONE;
    zqblasLtMatmulMatrixScale_t B_scale_mode = ZQBLASLT_MATMUL_MATRIX_SCALE_NONE;
    zqblasLtMatmulMatrixScale_t C_scale_mode = ZQBLASLT_MATMUL_MATRIX_SCALE_NONE;
    zqblasLtMatmulMatrixScale_t D_scale_mode = ZQBLASLT_MATMUL_MATRIX_SCALE_NONE;
    // GEMM fused with a reduce-scatter (RS) or an all-gather (AG); 0: no communication.
    int32_t comm_type = 0;
    int32_t RS_rank_num = 0;
    int32_t RS_rank_index = 0;
    void* RS_rank_array_C = nullptr;
    int32_t RS_rank_array_C_step = 1;
    void* RS_rank_array_barrier = nullptr;
    int32_t RS_rank_array_barrier_step = 1;
    int32_t RS_rank_array_barrier_offset = 0;
    int64_t RS_barrier_value = 0;
    int32_t AG_rank_num = 0;
    int32_t AG_rank_index = 0;
    void* AG_rank_array_B = nullptr;
    int32_t AG_rank_array_B_step = 1;
    void* AG_rank_array_barrier = nullptr;
    int32_t AG_rank_array_barrier_step = 1;
    int32_t AG_rank_array_barrier_offset = 0;
    int64_t AG_barrier_value = 0;
    zqStream_t AG_copy_stream = nullptr;
};

static_assert(sizeof(_zqblaslt_impl_matmul_desc) <= sizeof(zqblasLtMatmulDescOpaque_t),
              "caller storage for init must hold a whole descriptor");

namespace zqblaslt {

// Whether a type field holding the "none set" value -1 was set. The platform's
// tovaDataType_t has no fixed underlying type, so -1 is not one of its values:
// read the field's bytes instead of loading it as an enumeration.
inline bool is_type_set(const tovaDataType_t& field)
{
    int32_t code = 0;
    static_assert(sizeof field == sizeof code);
    std::memcpy(&code, &field, sizeof code);
    return code != -1;
}

inline _zqblaslt_impl_matmul_desc* impl(zqblasLtMatmulDesc_t desc)
{
    return reinterpret_cast<_zqblaslt_impl_matmul_desc*>(desc);
}

}  // namespace zqblaslt

zqblasStatus_t zqblaslt_matmul_desc_create(_zqblaslt_impl_matmul_desc** matmulDesc, zqblasComputeType_t computeType,
                                           tovaDataType_t scaleType);
zqblasStatus_t zqblaslt_matmul_desc_init(_zqblaslt_impl_matmul_desc* matmulDesc, zqblasComputeType_t computeType,
                                         tovaDataType_t scaleType);
zqblasStatus_t zqblaslt_matmul_desc_destroy(_zqblaslt_impl_matmul_desc* matmulDesc);
zqblasStatus_t zqblaslt_matmul_desc_set_attribute(_zqblaslt_impl_matmul_desc* matmulDesc,
                                                  zqblasLtMatmulDescAttributes_t attr, const void* buf,
                                                  size_t sizeInBytes);
zqblasStatus_t zqblaslt_matmul_desc_get_attribute(_zqblaslt_impl_matmul_desc* matmulDesc,
                                                  zqblasLtMatmulDescAttributes_t attr, void* buf, size_t sizeInBytes,
                                                  size_t* sizeWritten);

// Whether a compute type and a scale type go together. Create and init do not
// ask; it serves callers that want the pairing rule.
bool check_compute_type_and_scale_type(zqblasComputeType_t computeType, tovaDataType_t scaleType);
