// The services that the matmul dispatcher hands a request to, as a table of
// entries taking their records. The library never changes an entry; tests swap
// entries to see which service a request reaches and with which arguments.
#pragma once

#include "fused/bias_act/relu_gelu_bias.h"

namespace zqblaslt {

struct MatmulServices {
    zqblasStatus_t (*relu_gelu_bias)(const ReluGeluBiasCall&) = &run_relu_gelu_bias;
};

// The process-wide table.
MatmulServices& matmul_services();

}  // namespace zqblaslt
