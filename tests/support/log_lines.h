// The library's log lines as tests look for them.
#pragma once

#include <string>

#include <zq_testing.h>

namespace zqtest {

// Whether a captured line of the library starts with `prefix`.
inline bool logged_prefix(const LogCapture& capture, const std::string& prefix)
{
    for (const auto& r : capture.records("ZQBLASLT"))
        if (r.text.rfind(prefix, 0) == 0)
            return true;
    return false;
}

}  // namespace zqtest
