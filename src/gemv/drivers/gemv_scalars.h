// Device-resident alpha and beta of a GEMV request brought to the host, for the
// routes that read them there.
#pragma once

#include <zqblasLt.h>

struct zqblasLtContext;

namespace zqblaslt {

// In device pointer mode copies *alpha and then *beta (each when not null) to
// the host variables on the handle's stream and points alpha and beta at them;
// the values are in place when it returns. A failing copy is logged and its
// mapped status returned at once (a later copy is not made). In any other
// pointer mode nothing happens. Instances: <float, float> and <__half, __half>
// (2-byte copies).
template <typename Ta, typename Tb>
zqblasStatus_t copy_alpha_beta_to_host_if_on_device_gemv(zqblasLtContext* handle, const Ta*& alpha, const Tb*& beta,
                                                         Ta& hostAlpha, Tb& hostBeta);

}  // namespace zqblaslt
