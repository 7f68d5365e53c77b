// The note that carries the digest of the module's loaded content
// (zq_module_digest.h). It is linked in zero and the build writes the digest
// into it after the link; allocated, it lies in the loaded content, where
// strip leaves it, and the program headers lead the runtime to it.
#include <cstdint>

#include "zq_module_digest.h"

namespace {

struct DigestNote {
    uint32_t ownerBytes = sizeof(ZQ_MODULE_DIGEST_OWNER);
    uint32_t digestBytes = ZQ_MODULE_DIGEST_BYTES;
    uint32_t type = ZQ_MODULE_DIGEST_TYPE;
    char owner[(sizeof(ZQ_MODULE_DIGEST_OWNER) + 3) / 4 * 4] = ZQ_MODULE_DIGEST_OWNER;
    unsigned char digest[ZQ_MODULE_DIGEST_BYTES] = {};
};

[[gnu::used, gnu::section(".note.zqmodule.digest"), gnu::aligned(4)]] const DigestNote kDigestNote{};

}  // namespace
