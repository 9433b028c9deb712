// Held position postings against an ordered map of the same puts: the latest put under a key
// wins wherever it is looked at (one key, a prefix, the front, a walk in key order), across
// the merges of its runs and the postings taken from the front.
#include "velqa-tsb/posting_buffer.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace velqa::tsb {
namespace {

Bytes key_of(std::uint32_t n) {
    Bytes k(PostingBuffer::kKeyBytes, 0);
    // Few leading bytes, so prefixes gather many keys.
    k[0] = static_cast<std::uint8_t>(n % 7);
    for (int i = 0; i < 4; ++i) k[20 + i] = static_cast<std::uint8_t>(n >> (8 * (3 - i)));
    return k;
}

using Pairs = std::vector<std::pair<Bytes, Bytes>>;

Pairs pairs_of(const std::map<Bytes, Bytes>& m) { return Pairs(m.begin(), m.end()); }

TEST(PostingBuffer, TheLatestPutWinsEverywhereAcrossMergesAndTakes) {
    std::mt19937 rng(7);
    PostingBuffer buffer;
    std::map<Bytes, Bytes> want;
    auto check = [&] {
        for (std::uint32_t n : {0u, 1u, 77u, 1999u, 4001u, 20'000u}) {
            const auto it = want.find(key_of(n));
            EXPECT_EQ(buffer.find(key_of(n)), it == want.end() ? std::nullopt : std::optional<Bytes>(it->second)) << n;
        }
        const Bytes prefix{3};
        Pairs under;
        for (const auto& [k, v] : want)
            if (k[0] == 3) under.emplace_back(k, v);
        EXPECT_EQ(buffer.with_prefix(prefix), under);
    };
    for (int step = 0; step < 30'000; ++step) {
        // Keys put again both soon after and long after their first put.
        const std::uint32_t n = step % 3 == 0 ? rng() % 64 : rng() % 5000;
        const Bytes v{static_cast<std::uint8_t>(step % 2), static_cast<std::uint8_t>(step % 128)};
        ASSERT_TRUE(buffer.put(key_of(n), v));
        want[key_of(n)] = v;
        if (step % 9'973 == 0) check();
    }
    check();
    EXPECT_FALSE(buffer.put(Bytes(27, 0), Bytes{1}));
    EXPECT_FALSE(buffer.put(key_of(1), Bytes(12, 0)));

    // Taken from the front in key order; a put after a take lands among the rest.
    auto first = buffer.front(100);
    ASSERT_EQ(first.size(), 100u);
    EXPECT_EQ(buffer.size(), want.size());
    EXPECT_EQ(first, Pairs(want.begin(), std::next(want.begin(), 100)));
    buffer.drop_front(100);
    want.erase(want.begin(), std::next(want.begin(), 100));
    for (std::uint32_t n = 4990; n < 5400; ++n) {
        ASSERT_TRUE(buffer.put(key_of(n), Bytes{9}));
        want[key_of(n)] = Bytes{9};
    }
    check();
    Pairs walked;
    buffer.visit([&](ByteView k, ByteView v) {
        walked.emplace_back(Bytes(k.begin(), k.end()), Bytes(v.begin(), v.end()));
        return true;
    });
    EXPECT_EQ(walked, pairs_of(want));
    EXPECT_EQ(buffer.size(), want.size());
    buffer.drop_front(want.size());
    EXPECT_TRUE(buffer.empty());
}

}  // namespace
}  // namespace velqa::tsb
