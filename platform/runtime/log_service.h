// The runtime's own diagnostics go through the logging service under their own tag.
#pragma once

namespace zqrt {

// printf-style message of the runtime itself (tag "ZQRUNTIME").
void platformLog(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zqrt
