// What a module file must look like before the system loader may map it.
#pragma once

#include <string>

namespace zqrt {

// Why the module file at `path` cannot be handed to the system loader, or
// empty. The loader trusts a shared object's program headers: it maps the
// segments they describe without checking them against the file or against
// each other, and a file whose headers break the ELF rules kills the process
// inside the loader or in the object's constructors instead of failing the
// load. Files that are no 64-bit ELF object at all are left to the loader,
// which reads their header only and refuses them.
std::string unmappableReason(const char* path);

}  // namespace zqrt
