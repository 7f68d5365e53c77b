// SHA-256 (FIPS 180-4), for the digest of a module file's loaded content.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zqrt {

class Sha256 {
public:
    using Digest = std::array<uint8_t, 32>;

    void update(const void* data, size_t bytes);
    Digest finish();

private:
    void compress(const uint8_t* block);

    uint32_t state_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t block_[64] = {};
    size_t filled_ = 0;    // bytes waiting in block_
    uint64_t length_ = 0;  // bytes hashed so far
};

}  // namespace zqrt
