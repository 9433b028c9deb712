/*
 * Checks SHA-256 digests against known values, in one call and through a running state fed in
 * pieces, then checks that such a state can be copied and read without being disturbed. The second
 * test takes its expected digests from the one-shot function, which the first test ties to the
 * known values.
 */
#include "velqa-base/sha256.hpp"

#include <gtest/gtest.h>

namespace velqa::base {
namespace {

// The FIPS 180-4 examples, one-shot and through a running state split anywhere.
TEST(Sha256, KnownDigestsWholeAndIncremental) {
    struct Case {
        std::string_view in;
        std::string_view hex;
    };
    // The last input is 56 bytes long, so its padding no longer fits in the first 64-byte block
    // and a second one is needed.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha256_hex(c.in), c.hex);
        // Both ends are included, so empty pieces are fed too: "abc" is split at 0, 1, 2 and 3.
        for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
            Sha256 h;
            h.update(c.in.substr(0, cut));
            h.update(c.in.substr(cut));
            ASSERT_EQ(h.hex(), c.hex) << cut;
        }
    }
}

TEST(Sha256, CopiesGoOnApartAndFinishingKeepsTheState) {
    Sha256 prefix;
    prefix.update("ab");
    Sha256 a = prefix, b = prefix;
    a.update("c");
    b.update("d");
    EXPECT_EQ(a.hex(), sha256_hex("abc"));
    EXPECT_EQ(a.hex(), sha256_hex("abc"));  // reading twice gives the same
    EXPECT_EQ(b.hex(), sha256_hex("abd"));
    EXPECT_EQ(prefix.hex(), sha256_hex("ab"));
    // a has already been read twice, yet its copy can still be extended to "abcx".
    prefix = a;
    prefix.update("x");
    EXPECT_EQ(prefix.hex(), sha256_hex("abcx"));
    EXPECT_EQ(a.hex(), sha256_hex("abc"));
}

}  // namespace
}  // namespace velqa::base
