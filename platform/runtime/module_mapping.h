// Handing a checked module file to the system loader.
#pragma once

#include <string>

namespace zqrt {

// dlopen(flags) of the file open on `fd`, which was checked through it: the
// loader maps that very file, even when its path has been replaced since.
// `path` is where it was opened, for a process without /proc. Takes the
// descriptor, which stays open while the loader may come back to its name (see
// the source). Null with `*error` set when the loader refuses.
void* openCheckedFile(int fd, const char* path, int flags, std::string* error);

}  // namespace zqrt
