// Packing of a module kernel's arguments into one byte buffer: each argument's
// raw bytes in order, with no padding anywhere. The module kernels read their
// parameters at the offsets this layout gives, so it must never change.
#pragma once

#include <cstring>
#include <type_traits>
#include <vector>

namespace zqblaslt {

// End of every argument chain.
inline void PushArgs(std::vector<char>& /*buffer*/) {}

template <typename T, typename... Rest>
void PushArgs(std::vector<char>& buffer, T first, Rest... rest)
{
    static_assert(std::is_trivially_copyable_v<T>, "kernel arguments are copied as raw bytes");
    const char* bytes = reinterpret_cast<const char*>(&first);
    buffer.insert(buffer.end(), bytes, bytes + sizeof(T));
    PushArgs(buffer, rest...);
}

}  // namespace zqblaslt
