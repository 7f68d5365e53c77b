// The architecture name of a device, as its properties record gives it,
// without the feature suffix that follows the first ':' ("kelp1000:ecc+").
#pragma once

#include <string>

#include <zq_runtime.h>

struct ArchName {
    std::string operator()(const _zqDeviceProp_t& prop) const;
};

// The current device's architecture name.
std::string zqblaslt_internal_get_arch_name();
