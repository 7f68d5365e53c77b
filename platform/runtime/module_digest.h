// The digest of a module file's loaded content and where the file keeps it
// (zq_module_digest.h): shared by the runtime, which verifies it before the
// system loader maps the file, and the build step that writes it.
#pragma once

#include <elf.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "sha256.h"

namespace zqrt {

// What the system loader reads of a 64-bit ELF object: its header, its program
// headers, and the file's bytes from its start to the end of the last byte a
// program header describes (the loadable segments and the notes among them).
struct ModuleImage {
    Elf64_Ehdr header;
    std::vector<Elf64_Phdr> segments;
    std::vector<uint8_t> bytes;
};

// Where the descriptor of the digest note lies in the file, found through the
// notes that the program headers describe; none where the file has no such
// note. Every note is bounds-checked against `image.bytes` before it is read.
std::optional<uint64_t> digestPlace(const ModuleImage& image);

// The SHA-256 digest of what the loader reads: the header (its section header
// fields counted as zero: no loader reads them, and strip rewrites them), the
// program headers, and the file bytes of every loadable segment in the order
// of the table, the digest's own bytes at `place` counted as zero. The
// segments' extents must lie inside `image.bytes`.
Sha256::Digest loadedContentDigest(const ModuleImage& image, uint64_t place);

}  // namespace zqrt
