// Packing of a module kernel's arguments into one byte buffer: each argument's
// raw bytes in order, with no padding anywhere. The module kernels read their
// parameters at the offsets this layout gives, so it must never change.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace zqblaslt {

// The packed bytes of an argument list, in a buffer of fixed size: a launch
// packs its arguments without allocating.
template <typename... Args>
std::array<char, (std::size_t{0} + ... + sizeof(Args))> PackArgs(const Args&... args)
{
    static_assert((std::is_trivially_copyable_v<Args> && ...), "kernel arguments are copied as raw bytes");
    std::array<char, (std::size_t{0} + ... + sizeof(Args))> bytes{};
    [[maybe_unused]] std::size_t at = 0;
    ((std::memcpy(bytes.data() + at, &args, sizeof(Args)), at += sizeof(Args)), ...);
    return bytes;
}

// Appends the packed bytes of `args` behind what `buffer` holds.
template <typename... Args>
void PushArgs(std::vector<char>& buffer, const Args&... args)
{
    const auto bytes = PackArgs(args...);
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
}

}  // namespace zqblaslt
