// What a module file must look like before the system loader may map it.
#pragma once

#include <string>

#include "module_digest.h"

namespace zqrt {

// Reads what the system loader reads of the file open on `fd` into `*image`
// and answers why the loader could not map it, or empty. The loader trusts a
// shared object's program headers: it maps the segments they describe without
// checking them against the file or against each other, and a file whose
// headers break the ELF rules kills the process inside the loader or in the
// object's constructors instead of failing the load. A file that is no 64-bit
// ELF object at all is answered with empty and an empty `image->bytes`: the
// loader reads its header only and refuses it.
std::string readModuleImage(int fd, ModuleImage* image);

// Why the module file open on `fd` cannot be handed to the system loader, or
// empty: its layout (above), or loaded content that is not what the build
// wrote. Checking shapes one at a time has no end (a dynamic section pointing
// outside the object, a flipped byte in the code), so every byte the loader
// reads must match the digest the build recorded (zq_module_digest.h).
std::string unmappableReason(int fd);

}  // namespace zqrt
