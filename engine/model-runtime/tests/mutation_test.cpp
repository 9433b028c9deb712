// Seeded mutation loops over the readers of outside input: every damaged input ends in one
// of the documented messages, never in a crash or a partly read network.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "model-runtime/nnue.hpp"
#include "model-runtime/nnue_writer.hpp"
#include "model-runtime/policy.hpp"
#include "model-runtime/user_network.hpp"
#include "test_support.hpp"

namespace modelrt {
namespace {

// Applies one to four edits: flip a bit, overwrite, insert, delete or cut short. The result can
// equal the input, for instance when the random byte matches the old one.
std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> b, std::mt19937_64& rng) {
    const int edits = 1 + int(rng() % 4);
    // A cut at position 0 empties the buffer, and the modulo on the next line must not see size 0.
    for (int e = 0; e < edits && !b.empty(); ++e) {
        const std::size_t at = rng() % b.size();
        switch (rng() % 5) {
            case 0: b[at] ^= std::uint8_t(1u << (rng() % 8)); break;
            case 1: b[at] = std::uint8_t(rng()); break;
            case 2: b.insert(b.begin() + std::ptrdiff_t(at), std::uint8_t(rng())); break;
            case 3: b.erase(b.begin() + std::ptrdiff_t(at)); break;
            // The position is below the current size, so this always shortens the buffer.
            case 4: b.resize(at); break;
        }
    }
    return b;
}

TEST(NnueMutation, DamagedHeadersAndBlocksGiveKnownMessages) {
    const std::set<std::string> known = {"truncated NNUE",        "unsupported NNUE format/hash",
                                         "oversized description", "size overflow",
                                         "invalid signed block",  "signed block overflow",
                                         "signed value overflow", "signed block has trailing bytes",
                                         "bias outside i16"};
    // The file up to a little way into the relation weights: the reader's structure lives there.
    const auto& full = testing::test_network_bytes();
    // Working on 4096 bytes keeps 3000 rounds quick.
    std::vector<std::uint8_t> head(full.begin(), full.begin() + 4096);
    std::mt19937_64 rng(2024);
    for (int i = 0; i < 3000; ++i) {
        const auto b = mutate(head, rng);
        auto r = load_nnue_network(b);
        // Even an edit that changes nothing must fail, because the head alone ends long before the
        // network does.
        ASSERT_FALSE(r) << i;
        ASSERT_TRUE(known.count(r.error())) << i << ": " << r.error();
    }
}

TEST(PolicyMutation, DamagedFilesLoadOrGiveKnownMessages) {
    const std::set<std::string> known = {"policy schema rejected", "policy schema/shape rejected",
                                         "policy nonfinite weights"};
    const auto good = encode_policy(random_policy_params(17, 0.3f));
    std::mt19937_64 rng(77);
    // The buffers are reused between rounds; the input stays all ones, so differences come from
    // the damaged parameters alone.
    std::vector<float> in(kPolicyInputLen, 1.0f), out(kPolicyOutputLen);
    int loaded = 0;
    for (int i = 0; i < 400; ++i) {
        auto b = good;
        // Mostly same-length damage, so that parameters themselves get hit.
        if (rng() % 4 == 0)
            b = mutate(b, rng);
        else
            for (int k = 0; k < 8; ++k) b[rng() % b.size()] = std::uint8_t(rng());
        // Damaged parameters may still be finite numbers in the right shape, so loading is allowed
        // to succeed here, unlike with the network heads above.
        auto r = load_policy_network(b);
        if (!r) {
            ASSERT_TRUE(known.count(r.error())) << i << ": " << r.error();
            continue;
        }
        ++loaded;
        auto f = policy_forward(*r, in, out);
        if (!f) {
            // Finite weights can still overflow during the forward pass; that is the one failure
            // accepted after loading.
            ASSERT_EQ(f.error(), "policy output nonfinite");
        }
    }
    // Without enough files that load, the forward pass would go nearly untested.
    EXPECT_GT(loaded, 10);
}

TEST(UserNetworkMutation, DamagedZstdFramesGiveTheirPrefixes) {
    // The process id keeps test processes running at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("velqa-zmut-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto plain = dir / "head.nnue";
    const auto& full = testing::test_network_bytes();
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // command below reads them.
    std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char*>(full.data()), 200'000);
    // Needs the zstd command line tool; the test stops here if it is absent or fails.
    ASSERT_EQ(std::system(("zstd -q -f '" + plain.string() + "' -o '" + plain.string() + ".zst'").c_str()), 0);
    std::ifstream in(plain.string() + ".zst", std::ios::binary);
    const std::vector<std::uint8_t> z((std::istreambuf_iterator<char>(in)), {});
    const std::vector<std::string> prefixes = {
        "tệp mạng nén zstd hỏng: ", "không giải nén được tệp mạng: ", "định dạng mạng không được hỗ trợ: "};
    std::mt19937_64 rng(5);
    const auto path = (dir / "m.zst").string();
    for (int i = 0; i < 150; ++i) {
        auto b = mutate(z, rng);
        // These four bytes are the zstd frame magic. Restoring them sends the damage into the
        // frame instead of letting the file be taken for an uncompressed one.
        if (b.size() >= 4) b[0] = 0x28, b[1] = 0xB5, b[2] = 0x2F, b[3] = 0xFD;  // keep it on the compressed path
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        auto r = load_user_network(path);
        // An undamaged frame fails too, since it unpacks to just the first 200'000 bytes of the
        // network.
        ASSERT_FALSE(r) << i;
        bool prefixed = false;
        // Searching backwards from position 0 is a starts-with test; the text after the prefix may
        // vary.
        for (const auto& p : prefixes) prefixed = prefixed || r.error().rfind(p, 0) == 0;
        ASSERT_TRUE(prefixed) << i << ": " << r.error();
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace modelrt
