// Writes the digest of a module file's loaded content into the file's digest
// note (zq_module_digest.h), in place; run by the build after each link.
// Usage: stamp_module_digest <module file>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "module_digest.h"
#include "module_file_check.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <module file>\n", argv[0]);
        return 2;
    }
    const char* path = argv[1];
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::perror(path);
        return 1;
    }
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    zqrt::ModuleImage image;
    std::string reason = zqrt::readModuleImage(fd, &image);
    if (reason.empty() && image.bytes.empty()) reason = "it is no 64-bit ELF object";
    const std::optional<uint64_t> place = reason.empty() ? zqrt::digestPlace(image) : std::nullopt;
    if (reason.empty() && !place) reason = "it has no digest note";
    if (!reason.empty()) {
        std::fprintf(stderr, "%s: cannot take a digest: %s\n", path, reason.c_str());
        return 1;
    }
    const zqrt::Sha256::Digest digest = zqrt::loadedContentDigest(image, *place);
    if (::pwrite(fd, digest.data(), digest.size(), off_t(*place)) != ssize_t(digest.size())) {
        std::perror(path);
        return 1;
    }
    // What the runtime will check.
    if (const std::string left = zqrt::unmappableReason(fd); !left.empty()) {
        std::fprintf(stderr, "%s: the runtime would refuse it: %s\n", path, left.c_str());
        return 1;
    }
    return 0;
}
