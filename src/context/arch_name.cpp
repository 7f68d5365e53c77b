#include "context/arch_name.h"

#include <cstring>
#include <string_view>

std::string ArchName::operator()(const _zqDeviceProp_t& prop) const
{
    const std::string_view text(prop.archName, strnlen(prop.archName, sizeof prop.archName));
    return std::string(text.substr(0, text.find(':')));
}

std::string zqblaslt_internal_get_arch_name()
{
    int device = 0;
    _zqDeviceProp_t prop{};
    // A failing query leaves the zeroed record, whose name is empty.
    zqGetDevice(&device);
    zqGetDeviceProperties(&prop, device);
    return ArchName{}(prop);
}
