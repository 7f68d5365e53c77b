/*
 * Locates the digest recorded in a module's notes and computes the digest of its loadable content.
 * The offset found by digestPlace is passed to loadedContentDigest as `place`, which blanks those
 * bytes in a copy before hashing, so the result does not depend on the digest already stored
 * there.
 */
#include "module_digest.h"

#include <algorithm>
#include <cstring>

#include "zq_module_digest.h"

namespace zqrt {
namespace {

uint64_t alignUp(uint64_t x, uint64_t alignment) { return (x + alignment - 1) / alignment * alignment; }

uint32_t word(const std::vector<uint8_t>& bytes, uint64_t at) {
    uint32_t w;
    std::memcpy(&w, bytes.data() + at, sizeof w);
    return w;
}

}  // namespace

std::optional<uint64_t> digestPlace(const ModuleImage& image) {
    static constexpr char kOwner[] = ZQ_MODULE_DIGEST_OWNER;
    for (const Elf64_Phdr& s : image.segments) {
        if (s.p_type != PT_NOTE || s.p_offset > image.bytes.size() || s.p_filesz > image.bytes.size() - s.p_offset)
            continue;
        // Names and descriptors are padded to the segment's alignment (4, or 8
        // for notes that hold 8-byte words).
        const uint64_t pad = s.p_align == 8 ? 8 : 4;
        const uint64_t end = s.p_offset + s.p_filesz;
        // A note starts with three 4-byte words; `at` never passes `end`, so the subtraction
        // cannot wrap.
        for (uint64_t at = s.p_offset; end - at >= 12;) {
            const uint64_t nameSize = word(image.bytes, at), descSize = word(image.bytes, at + 4);
            const uint32_t type = word(image.bytes, at + 8);
            // With 4-byte padding, a 5-byte name takes 8 bytes and the descriptor starts at at +
            // 20.
            const uint64_t name = at + 12, desc = name + alignUp(nameSize, pad);
            // A note that overruns its segment ends the walk of that segment only; later segments
            // are still searched.
            if (desc > end || descSize > end - desc) break;
            // The size of kOwner includes its terminating NUL, and comparing sizes first keeps
            // memcmp inside the checked name.
            if (nameSize == sizeof kOwner && std::memcmp(&image.bytes[name], kOwner, sizeof kOwner) == 0 &&
                type == ZQ_MODULE_DIGEST_TYPE && descSize == ZQ_MODULE_DIGEST_BYTES)
                return desc;
            // Padding after the last descriptor may reach past the segment, so the position is
            // clamped to end the loop.
            at = std::min(end, desc + alignUp(descSize, pad));
        }
    }
    return std::nullopt;
}

Sha256::Digest loadedContentDigest(const ModuleImage& image, uint64_t place) {
    Elf64_Ehdr header = image.header;
    header.e_shoff = 0;
    header.e_shentsize = 0;
    header.e_shnum = 0;
    header.e_shstrndx = 0;
    // The bytes as the build wrote them: the header above in place of the
    // file's own, the digest zero.
    std::vector<uint8_t> bytes = image.bytes;
    // A loadable segment that covers the file's start would otherwise bring the original section
    // header fields into the hash.
    std::memcpy(bytes.data(), &header, std::min(bytes.size(), sizeof header));
    if (place < bytes.size())
        std::fill_n(bytes.begin() + place, std::min<uint64_t>(ZQ_MODULE_DIGEST_BYTES, bytes.size() - place), 0);

    Sha256 sha;
    sha.update(&header, sizeof header);
    sha.update(image.segments.data(), image.segments.size() * sizeof(Elf64_Phdr));
    for (const Elf64_Phdr& s : image.segments)
        if (s.p_type == PT_LOAD) sha.update(bytes.data() + s.p_offset, s.p_filesz);
    return sha.finish();
}

}  // namespace zqrt
