// The digest that module files carry is standard SHA-256, whatever pieces it
// is fed in: the published test vectors, and a long input fed at odd splits.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sha256.h"

namespace {

std::string hex(const zqrt::Sha256::Digest& d) {
    std::string s;
    char byte[3];
    for (uint8_t b : d) {
        std::snprintf(byte, sizeof byte, "%02x", b);
        s += byte;
    }
    return s;
}

std::string digestOf(const std::string& text, size_t piece) {
    zqrt::Sha256 sha;
    for (size_t at = 0; at < text.size(); at += piece) sha.update(text.data() + at, std::min(piece, text.size() - at));
    return hex(sha.finish());
}

TEST(Sha256, PublishedVectorsInAnyPieces) {
    const struct {
        std::string text;
        const char* digest;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& v : vectors)
        for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(4096)})
            EXPECT_EQ(digestOf(v.text, piece), v.digest) << v.text.size() << " bytes in pieces of " << piece;
}

}  // namespace
