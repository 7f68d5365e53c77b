// The services that the matmul dispatcher hands a request to, as a table of
// entries taking their records. The library never changes an entry; tests swap
// entries to see which service a request reaches and with which arguments.
#pragma once

#include "api/matmul_request.h"

namespace zqblaslt {

// The fused ReLU/GELU/bias GEMM on the request (matmul_relu_gelu_bias with its
// sizes narrowed to the service's widths); 15 means nothing was enqueued.
zqblasStatus_t run_relu_gelu_bias(const MatmulRequest& request);

struct MatmulServices {
    zqblasStatus_t (*relu_gelu_bias)(const MatmulRequest&) = &run_relu_gelu_bias;
};

// The process-wide table.
MatmulServices& matmul_services();

}  // namespace zqblaslt
