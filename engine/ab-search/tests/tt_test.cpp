#include <gtest/gtest.h>

#include <thread>

#include "ab-search/tt.hpp"
#include "test_util.hpp"
#include "velqa-base/zero_pages.hpp"

using namespace absearch;
using namespace absearch::test;

namespace {

std::shared_ptr<TranspositionTable> table(uint64_t mb = 1) { return *new_transposition_table(mb); }

// Keys that fall into bucket 5 with distinct key16 values.
uint64_t key_in_bucket(uint64_t key16) { return (uint64_t{5} << 16) | key16; }

}  // namespace

TEST(EngineTt, SizingFromMegabytes) {
    struct Case {
        uint64_t mb;
        uint64_t buckets;
    };
    const Case cases[] = {{64, 2097152}, {100, 2097152}, {1, 32768}, {0, 32768}, {3, 65536}};
    for (const Case& c : cases) EXPECT_EQ(table(c.mb)->bucket_count(), c.buckets) << c.mb << " MB";
}

TEST(EngineTt, StoreAndProbeFields) {
    auto t = table();
    const uint64_t k = key_in_bucket(0x1234);
    EXPECT_FALSE(tt_probe(*t, k).hit);
    tt_store(*t, k, 4321, -150, 77, 6, BoundLower, true);
    TtProbe p = tt_probe(*t, k);
    ASSERT_TRUE(p.hit);
    EXPECT_EQ(p.move, 4321);
    EXPECT_EQ(p.score, -150);
    EXPECT_EQ(p.eval, 77);
    EXPECT_EQ(p.depth, 6);
    EXPECT_EQ(p.bound, BoundLower);
    EXPECT_TRUE(p.pv);
    // Clamps: depth8 within 1..255, scores and evaluations within +-32000.
    tt_store(*t, key_in_bucket(1), 0, 32767, -40000, -1, BoundUpper, false);
    p = tt_probe(*t, key_in_bucket(1));
    EXPECT_EQ(p.depth, -1);
    EXPECT_EQ(p.score, 32000);
    EXPECT_EQ(p.eval, -32000);
    tt_store(*t, key_in_bucket(2), 0, 0, 0, 300, BoundExact, false);
    EXPECT_EQ(tt_probe(*t, key_in_bucket(2)).depth, 247);
    tt_store(*t, key_in_bucket(3), 0, 0, 0, -20, BoundExact, false);
    EXPECT_EQ(tt_probe(*t, key_in_bucket(3)).depth, -7);
}

TEST(EngineTt, ShallowerResultKeepsTheDeeperEntry) {
    auto t = table();
    const uint64_t k = key_in_bucket(0x4444);
    tt_store(*t, k, 100, 50, 10, 10, BoundLower, false);
    tt_store(*t, k, 200, -60, 20, 3, BoundUpper, false);
    TtProbe p = tt_probe(*t, k);
    EXPECT_EQ(p.depth, 10);
    EXPECT_EQ(p.score, 50);
    EXPECT_EQ(p.bound, BoundLower);
    EXPECT_EQ(p.eval, 10);
    EXPECT_EQ(p.move, 200);  // a non-zero move is refreshed
    tt_store(*t, k, 0, -60, 20, 3, BoundUpper, false);
    EXPECT_EQ(tt_probe(*t, k).move, 200);  // move 0 keeps the old one
    // An EXACT result always rewrites.
    tt_store(*t, k, 300, 5, 1, 2, BoundExact, false);
    p = tt_probe(*t, k);
    EXPECT_EQ(p.depth, 2);
    EXPECT_EQ(p.bound, BoundExact);
    // A kept decisive non-EXACT entry of depth8 >= 13 loses one depth.
    const uint64_t m = key_in_bucket(0x5555);
    tt_store(*t, m, 1, 29500, 0, 9, BoundLower, false);
    tt_store(*t, m, 1, 0, 0, 2, BoundUpper, false);
    EXPECT_EQ(tt_probe(*t, m).depth, 8);
    // A new generation rewrites even with a shallower result.
    tt_new_search(*t);
    tt_store(*t, m, 1, 7, 0, 2, BoundUpper, false);
    EXPECT_EQ(tt_probe(*t, m).depth, 2);
}

TEST(EngineTt, ReplacementByWorthAndAgeing) {
    auto t = table();
    tt_store(*t, key_in_bucket(1), 1, 0, 0, 9, BoundLower, false);
    tt_store(*t, key_in_bucket(2), 2, 0, 0, 4, BoundLower, false);
    tt_store(*t, key_in_bucket(3), 3, 0, 0, 7, BoundLower, false);
    // Bucket full: the shallowest (slot 1, depth 4) goes.
    tt_store(*t, key_in_bucket(4), 4, 0, 0, 1, BoundLower, false);
    EXPECT_FALSE(tt_probe(*t, key_in_bucket(2)).hit);
    EXPECT_TRUE(tt_probe(*t, key_in_bucket(4)).hit);
    // Two generations later the old deep entries are worth less than a new one.
    tt_new_search(*t);
    tt_new_search(*t);
    tt_store(*t, key_in_bucket(4), 4, 0, 0, 1, BoundLower, false);  // refresh slot 1 in this generation
    tt_store(*t, key_in_bucket(5), 5, 0, 0, 1, BoundLower, false);
    EXPECT_TRUE(tt_probe(*t, key_in_bucket(4)).hit);
    EXPECT_FALSE(tt_probe(*t, key_in_bucket(3)).hit);  // depth 7 aged by 16 loses to depth 9 aged by 16
    EXPECT_TRUE(tt_probe(*t, key_in_bucket(1)).hit);
}

TEST(EngineTt, GenerationWrapsAfter32Searches) {
    auto t = table();
    const uint8_t g = t->generation.load();
    for (int i = 0; i < 32; ++i) tt_new_search(*t);
    EXPECT_EQ(t->generation.load(), g);
    tt_store(*t, 77, 1, 1, 1, 1, BoundExact, false);
    tt_clear(*t);
    EXPECT_FALSE(tt_probe(*t, 77).hit);
}

TEST(EngineTt, TableHoldsOnlyThePagesWrittenAndClearsToEmpty) {
    // A large table a short search fills sparsely: its untouched pages are never resident, and
    // a clear gives the written ones back while every bucket reads empty again.
    auto t = table(64);
    const std::size_t bytes = t->bucket_count() * sizeof(TtBucket);
    EXPECT_EQ(velqa::base::resident_bytes(t->buckets.data(), bytes), 0u);
    const uint64_t step = t->bucket_count() / 64;
    for (uint64_t i = 0; i < 64; ++i) tt_store(*t, ((i * step) << 16) | 0x77, 1, 10, 5, 3, BoundExact, false);
    EXPECT_LE(velqa::base::resident_bytes(t->buckets.data(), bytes), 64 * 4 * 4096u);
    EXPECT_TRUE(tt_probe(*t, ((7 * step) << 16) | 0x77).hit);
    tt_new_search(*t);
    tt_clear(*t);
    EXPECT_EQ(velqa::base::resident_bytes(t->buckets.data(), bytes), 0u);
    EXPECT_EQ(t->generation.load(), 0);
    for (uint64_t i = 0; i < 64; ++i) EXPECT_FALSE(tt_probe(*t, ((i * step) << 16) | 0x77).hit) << i;
    for (uint64_t i = 0; i < t->bucket_count(); i += 97)
        ASSERT_EQ(t->buckets[i].entries[0].load() | t->buckets[i].entries[2].load(), 0u) << i;
}

TEST(EngineTt, KeyMixesTheMoveCounterStage) {
    auto at = [](uint32_t clock) {
        EngineBoard b = start_board();
        b.halfmove_clock = clock;
        return tt_key(b);
    };
    const uint64_t plain = start_board().key;
    EXPECT_EQ(at(0), plain);
    EXPECT_EQ(at(13), plain);
    EXPECT_NE(at(14), plain);
    EXPECT_EQ(at(14), at(21));
    EXPECT_NE(at(21), at(22));
}

TEST(EngineTt, ConcurrentStoresAndProbesKeepWholeEntries) {
    // Run under ThreadSanitizer too: every access is a relaxed atomic.
    auto t = table();
    auto work = [&](uint64_t seed) {
        for (uint64_t i = 0; i < 20000; ++i) {
            const uint64_t k = (i * 0x9e3779b97f4a7c15ULL) ^ seed;
            const auto score = static_cast<int32_t>(k & 0x3FF);
            tt_store(*t, k, static_cast<Move>(k % 8100), score, score, static_cast<int32_t>(k % 20), BoundLower, false);
            const TtProbe p = tt_probe(*t, k ^ 0x10000);
            if (p.hit) {
                ASSERT_LT(p.move, 8100);
            }
        }
    };
    std::jthread a(work, 1), b(work, 2);
}
