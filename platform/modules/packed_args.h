// Reading fields of a packed, unpadded argument buffer.
#pragma once

#include <cstddef>
#include <cstring>

namespace zqmod {

// The value of type T at byte `offset`; fields may sit at any alignment.
template <class T>
T readArg(const void* args, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const std::byte*>(args) + offset, sizeof value);
    return value;
}

}  // namespace zqmod
