// What the attention and mixture-of-experts kernels share: reading a name piece
// by piece, and running a launch so that a failure is logged instead of
// escaping into the runtime's worker.
#pragma once

#include <exception>
#include <initializer_list>
#include <string_view>

#include "zq_log.h"

namespace zqmod {

// Removes `piece` from the front of `rest`; false (and `rest` unchanged) when
// `rest` does not start with it.
inline bool takePiece(std::string_view& rest, std::string_view piece) {
    if (!rest.starts_with(piece)) return false;
    rest.remove_prefix(piece.size());
    return true;
}

// The index of the first of `pieces` that `rest` starts with, removed from
// `rest`; -1 when none does.
inline int takeOneOf(std::string_view& rest, std::initializer_list<std::string_view> pieces) {
    int index = 0;
    for (std::string_view piece : pieces) {
        if (takePiece(rest, piece)) return index;
        ++index;
    }
    return -1;
}

template <class Fn>
void runLogged(const char* kernel, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        static const zqLoggerHandle log = registerLogger("ZQRUNTIME", 0);
        zqLog(log, 4, "kernel %s failed: %s\n", kernel, e.what());
    }
}

}  // namespace zqmod
