// The roads of a GEMM template as an ordered list: each road names itself,
// says whether it applies to a request and runs it. The first road that
// applies and takes the product answers; an optional road may decline after
// looking closer (its answer's `handled` false), and the list goes on. The
// last road of every list applies to everything and always takes the product.
#pragma once

#include <span>

#include <zqblasLt.h>

#include "gemm/core/roads.h"

namespace zqblaslt {

template <class Request>
struct Road {
    const char* name;
    bool (*applies)(const Request&);
    GemmKernelStatus (*run)(const Request&);
};

// A road that always takes the product it runs.
inline GemmKernelStatus taken(zqblasStatus_t status)
{
    return {true, status};
}

template <class Request>
zqblasStatus_t run_roads(std::span<const Road<Request>> roads, const Request& request)
{
    for (const Road<Request>& road : roads) {
        if (!road.applies(request))
            continue;
        if (const GemmKernelStatus r = road.run(request); r.handled)
            return r.status;
    }
    return ZQBLAS_STATUS_NOT_SUPPORTED;  // not reached: the last road takes every product
}

}  // namespace zqblaslt
