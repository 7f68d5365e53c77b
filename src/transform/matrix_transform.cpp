// The transform kernels are not built yet: every request is answered as
// unsupported, before any argument is read.
#include "transform/matrix_transform.h"

zqblasStatus_t zqblaslt_matrix_transform(zqblasLtContext*, _zqblaslt_matrix_transform_desc*, const void*,
                                         const void*, _zqblaslt_impl_matrix_layout*, const void*, const void*,
                                         _zqblaslt_impl_matrix_layout*, void*, _zqblaslt_impl_matrix_layout*,
                                         ZQstream_st*)
{
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}
