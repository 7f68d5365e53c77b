#include "module_file_check.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace zqrt {
namespace {

// x rounded down and up to a multiple of the power of two `page`; false where
// rounding up leaves the address space.
uint64_t pageDown(uint64_t x, uint64_t page) { return x & ~(page - 1); }
bool pageUp(uint64_t x, uint64_t page, uint64_t* up) {
    if (x > UINT64_MAX - (page - 1)) return false;
    *up = pageDown(x + page - 1, page);
    return true;
}

// Why the loadable segment `ph` cannot follow the loadable segments before it,
// whose pages end at `*mappedEnd` (0 before the first); moves `*mappedEnd` on.
//
// The ELF rules want loadable segments in ascending address order without
// overlap, each holding at most as many file bytes as it takes in memory. The
// loader reserves the span from the first segment to the last, then maps each
// segment's pages over it in turn: a segment below the one before it is mapped
// outside that span, over whatever the process holds there; two segments at
// one address leave the first one's contents replaced by the second's (the
// loader then reads a dynamic section that is not there); a segment with more
// file bytes than memory has none of its tail cleared, so the constructors find
// file bytes where the zero-initialised data they rely on should be.
//
// Extents are compared in whole pages, not bytes: the loader maps a segment's
// pages, not its bytes, so two segments that only share a page would still be
// mapped over each other there, the later one replacing the earlier one's tail
// (or its zeroed tail) with file bytes of its own and its permissions: a copy
// whose third segment starts in the last page of the second one dies in the
// loader. Linkers never let segments share a page for that reason; the module
// files, and every shared object of the system, start each segment on a page
// past the one before.
const char* segmentOrderReason(const Elf64_Phdr& ph, uint64_t page, uint64_t* mappedEnd) {
    if (ph.p_filesz > ph.p_memsz) return "a loadable segment holds more file bytes than it takes in memory";
    uint64_t end = 0;
    if (ph.p_memsz > UINT64_MAX - ph.p_vaddr || !pageUp(ph.p_vaddr + ph.p_memsz, page, &end))
        return "a loadable segment ends outside the address space";
    if (pageDown(ph.p_vaddr, page) < *mappedEnd)
        return "its loadable segments overlap or are out of address order";
    *mappedEnd = end;
    return nullptr;
}

// Reads exactly `size` bytes at `offset`; false where the file holds fewer.
bool readAt(int fd, void* to, uint64_t size, uint64_t offset) {
    auto* p = static_cast<uint8_t*>(to);
    while (size != 0) {
        const ssize_t n = ::pread(fd, p, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= uint64_t(n);
        offset += uint64_t(n);
    }
    return true;
}

}  // namespace

std::string readModuleImage(int fd, ModuleImage* image) {
    *image = {};
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::string("it cannot be read: ") + std::strerror(errno);
    const uint64_t size = uint64_t(st.st_size);
    Elf64_Ehdr& eh = image->header;
    if (!readAt(fd, &eh, sizeof eh, 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64)
        return {};
    if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phoff > size ||
        uint64_t(eh.e_phnum) * sizeof(Elf64_Phdr) > size - eh.e_phoff)
        return "its program headers lie outside the file";
    image->segments.resize(eh.e_phnum);
    if (!readAt(fd, image->segments.data(), eh.e_phnum * sizeof(Elf64_Phdr), eh.e_phoff))
        return "its program headers cannot be read";
    // The loader's page, which its mappings are made of.
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    uint64_t mappedEnd = 0;
    uint64_t end = eh.e_phoff + eh.e_phnum * sizeof(Elf64_Phdr);
    for (const Elf64_Phdr& ph : image->segments) {
        // A segment reaching past the end of a truncated file faults (SIGBUS)
        // as soon as the loader touches it.
        if (ph.p_filesz != 0 && (ph.p_offset > size || ph.p_filesz > size - ph.p_offset))
            return "its segments run past the end of the file (truncated?)";
        if (ph.p_filesz != 0) end = std::max(end, ph.p_offset + ph.p_filesz);
        if (ph.p_type != PT_LOAD) continue;
        if (const char* reason = segmentOrderReason(ph, page, &mappedEnd)) return reason;
    }
    image->bytes.resize(end);
    if (!readAt(fd, image->bytes.data(), end, 0)) return "its segments run past the end of the file (truncated?)";
    return {};
}

std::string unmappableReason(int fd) {
    ModuleImage image;
    if (std::string reason = readModuleImage(fd, &image); !reason.empty() || image.bytes.empty()) return reason;
    const std::optional<uint64_t> place = digestPlace(image);
    if (!place) return "it carries no digest of its loaded content";
    const Sha256::Digest digest = loadedContentDigest(image, *place);
    if (std::memcmp(digest.data(), &image.bytes[*place], digest.size()) != 0)
        return "its loaded content is not what the build wrote (its digest does not match)";
    return {};
}

}  // namespace zqrt
