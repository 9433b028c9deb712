/*
 * Tests Ed25519 key derivation, signing and verification from three sides: the RFC vectors
 * together with altered copies of them, a public key that is no point on the curve, and signatures
 * made during the run by another implementation in a Python child process. Signing is
 * deterministic in Ed25519, so signatures are compared byte for byte and not merely verified.
 */
#include "velqa-base/ed25519.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace velqa::base {
namespace {

// Takes two digits per byte, so "af82" gives the bytes af and 82. An empty text gives no bytes,
// and an odd last digit is dropped.
std::vector<std::uint8_t> ed_hex(std::string_view h) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

struct RfcVector {
    const char* name;
    const char* seed;
    const char* pub;
    const char* message;
    const char* signature;
};

// RFC 8032 section 7.1, tests 1 to 3.
constexpr RfcVector kRfcVectors[] = {
    {"test 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"test 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"test 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Ed25519, MeetsTheRfcVectorsAndRefusesAnyFlippedBit) {
    for (const RfcVector& v : kRfcVectors) {
        const auto seed = ed_hex(v.seed), pub = ed_hex(v.pub), msg = ed_hex(v.message), sig = ed_hex(v.signature);
        // These spans own nothing: they point into `seed` and `pub`, which have to stay alive and
        // hold at least 32 bytes.
        const std::span<const std::uint8_t, 32> seed32(seed.data(), 32), pub32(pub.data(), 32);
        const auto derived = ed25519_public_key(seed32);
        ASSERT_TRUE(derived) << v.name;
        EXPECT_EQ(std::vector<std::uint8_t>(derived->begin(), derived->end()), pub) << v.name;
        const auto made = ed25519_sign(seed32, msg);
        ASSERT_TRUE(made) << v.name;
        EXPECT_EQ(std::vector<std::uint8_t>(made->begin(), made->end()), sig) << v.name;
        EXPECT_EQ(ed25519_verify(pub32, msg, std::span<const std::uint8_t, 64>(sig.data(), 64)), Ed25519Check::Valid)
            << v.name;
        // Flips one bit at a time in a fresh copy, at 14 of the 512 positions. As 37 is odd, the
        // place within the byte changes with each step: bit 37 is bit 5 of byte 4.
        for (std::size_t bit = 0; bit < 64 * 8; bit += 37) {
            auto bad = sig;
            bad[bit / 8] ^= std::uint8_t(1u << (bit % 8));
            EXPECT_NE(ed25519_verify(pub32, msg, std::span<const std::uint8_t, 64>(bad.data(), 64)), Ed25519Check::Valid)
                << v.name << " bit " << bit;
        }
        // A single zero byte at the end already makes another message; in test 1 it turns the
        // empty message into one byte.
        auto other = msg;
        other.push_back(0);
        EXPECT_NE(ed25519_verify(pub32, other, std::span<const std::uint8_t, 64>(sig.data(), 64)), Ed25519Check::Valid)
            << v.name;
    }
}

TEST(Ed25519, AKeyThatIsNoPointNeverVerifies) {
    // y = 2 has no x on the curve; OpenSSL takes the bytes and fails at verification.
    std::array<std::uint8_t, 32> not_a_point{};
    // The encoding is little-endian, so a first byte of 2 with zeros after it means y = 2.
    not_a_point[0] = 2;
    // This signature belongs to the empty message, the same one passed below, but to another key.
    const auto sig = ed_hex(kRfcVectors[0].signature);
    EXPECT_NE(ed25519_verify(not_a_point, {}, std::span<const std::uint8_t, 64>(sig.data(), 64)), Ed25519Check::Valid);
}

// Signatures made by another implementation (libsodium, through python3-nacl) verify, and
// ours of the same messages are the same bytes.
TEST(Ed25519, PythonNaclSignaturesVerify) {
    const std::string py = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // Messages are 0, 32, 64, 96 or 128 bytes long, by i % 5. An empty one is printed as "-",
    // because sscanf could not read an empty field. The shell gets the script in single quotes, so
    // the Python text must use double quotes only.
    const std::string script =
        " -c 'import hashlib\nfrom nacl.signing import SigningKey\n"
        "for i in range(24):\n"
        "    seed = hashlib.sha256(b\"seed%d\" % i).digest()\n"
        "    msg = hashlib.sha256(b\"msg%d\" % i).digest() * (i % 5)\n"
        "    k = SigningKey(seed)\n"
        "    print(seed.hex(), bytes(k.verify_key).hex(), msg.hex() or \"-\", k.sign(msg).signature.hex())' 2>/dev/null";
    FILE* p = ::popen((py + script).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // A missing interpreter or module ends the child with a non-zero status, so the test is
    // skipped and not failed.
    if (::pclose(p) != 0 || out.empty()) GTEST_SKIP() << "python3-nacl missing";
    std::size_t lines = 0;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        // Without a final newline `end` is npos: substr then cuts the line at the end of the
        // output, and this step ends the loop.
        at = end == std::string::npos ? out.size() : end + 1;
        // The sizes leave room for the closing zero: 32 bytes make 64 digits and a signature 128.
        // The longest message makes 256. The widths in the format keep sscanf within them.
        char seed_hex[65], pub_hex[65], msg_hex[1024], sig_hex[129];
        ASSERT_EQ(std::sscanf(line.c_str(), "%64s %64s %1023s %128s", seed_hex, pub_hex, msg_hex, sig_hex), 4) << line;
        const auto seed = ed_hex(seed_hex), pub = ed_hex(pub_hex), sig = ed_hex(sig_hex);
        const auto msg = std::string_view(msg_hex) == "-" ? std::vector<std::uint8_t>{} : ed_hex(msg_hex);
        const std::span<const std::uint8_t, 32> pub32(pub.data(), 32), seed32(seed.data(), 32);
        EXPECT_EQ(ed25519_verify(pub32, msg, std::span<const std::uint8_t, 64>(sig.data(), 64)), Ed25519Check::Valid)
            << line;
        const auto ours = ed25519_sign(seed32, msg);
        ASSERT_TRUE(ours);
        EXPECT_EQ(std::vector<std::uint8_t>(ours->begin(), ours->end()), sig) << line;
        ++lines;
    }
    // Output that stopped early would pass the loop with fewer checks, so the count is tested too.
    EXPECT_EQ(lines, 24u);
}

}  // namespace
}  // namespace velqa::base
