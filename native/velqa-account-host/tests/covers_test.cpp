/*
 * Checks how cover replies move from a results channel into the host's image map, and how a cover
 * worker answers requests. The intake tests play the worker: they queue replies by hand,
 * take_cover_results or a whole host pass drains them, and the map is then compared. That map sits
 * behind a shared pointer which the interface may hold too, so the tests also compare pointers to
 * tell a copied map from one changed in place. The last test starts a worker with a stub fetch
 * function and reads its replies.
 */
#include "velqa-account-host/host.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace velqa::accounthost {
namespace {

struct CoverFixture {
    AccountHost host;
    CoverFixture() {
        host.covers.emplace();
        // No worker is started. The channel must have room for the largest batch a test queues
        // before a drain, 16 replies, because arrive does not wait for room.
        host.covers->results = std::make_shared<base::Channel<CoverReply>>(kCoverChannelRoom);
    }
    void arrive(std::string address, std::optional<std::vector<std::uint8_t>> bytes) {
        ASSERT_EQ(host.covers->results->try_send(CoverReply{std::move(address), std::move(bytes)}),
                  base::SendStatus::Sent);
    }
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& [k, v] : host.cover_cache->images) out.push_back(k);
        return out;
    }
};

// Padding to two digits makes text order match number order: 02 sorts before 10, while an unpadded
// 2 would sort after it.
std::string cover_key(int i) { return fmt::format("https://cdn.test/{:02}.png", i); }

TEST(CoverCacheIntake, SeventeenthCoverEvictsTheSmallestKeyNotTheOldest) {
    CoverFixture f;
    // Arrival runs from 16 down to 1, so key 01 is both the smallest and the latest; eviction by
    // age would drop 16 instead.
    for (int i = 16; i >= 1; --i) f.arrive(cover_key(i), std::vector<std::uint8_t>{std::uint8_t(i)});
    EXPECT_TRUE(take_cover_results(f.host));
    ASSERT_EQ(f.host.cover_cache->images.size(), 16u);
    f.arrive(cover_key(17), std::vector<std::uint8_t>{17});
    EXPECT_TRUE(take_cover_results(f.host));
    EXPECT_EQ(f.host.cover_cache->images.size(), 16u);
    EXPECT_FALSE(f.host.cover_cache->images.contains(cover_key(1)));  // the smallest, though the newest of the first
    EXPECT_TRUE(f.host.cover_cache->images.contains(cover_key(16)));
    // A key already held is replaced, and a full cache still loses its smallest first.
    f.arrive(cover_key(9), std::vector<std::uint8_t>{99});
    take_cover_results(f.host);
    // Room is made without looking whether the key is held: 16 entries lose 02, which leaves 15,
    // and 09 is then overwritten.
    EXPECT_EQ(f.host.cover_cache->images.size(), 15u);  // the replaced key did not need the room
    EXPECT_FALSE(f.host.cover_cache->images.contains(cover_key(2)));
    EXPECT_EQ(*f.host.cover_cache->images.at(cover_key(9)), std::vector<std::uint8_t>{99});
}

TEST(CoverCacheIntake, NoBytesChangesNothing) {
    CoverFixture f;
    f.host.covers_requested[cover_key(1)] = std::chrono::steady_clock::time_point{};
    f.arrive(cover_key(1), std::nullopt);
    EXPECT_FALSE(take_cover_results(f.host));
    EXPECT_TRUE(f.host.cover_cache->images.empty());
    // The request mark survives a reply without bytes; the reply with bytes at the end of this
    // test removes it.
    EXPECT_TRUE(f.host.covers_requested.contains(cover_key(1)));
    // Through the pass: nothing to redraw either.
    f.arrive(cover_key(1), std::nullopt);
    handle_host_event(f.host, true);
    EXPECT_FALSE(f.host.view_dirty);
    f.arrive(cover_key(1), std::vector<std::uint8_t>{1, 2});
    handle_host_event(f.host, true);
    EXPECT_TRUE(f.host.view_dirty);
    EXPECT_FALSE(f.host.covers_requested.contains(cover_key(1)));
}

TEST(CoverCacheIntake, AMapTheInterfaceHoldsStaysAsItWas) {
    CoverFixture f;
    f.arrive(cover_key(1), std::vector<std::uint8_t>{1});
    take_cover_results(f.host);
    // With a second owner the host may not touch this map: the next intake has to build a new one,
    // or the snapshot would change under its reader.
    const std::shared_ptr<const app::CoverCache> held = f.host.cover_cache;  // a listing's snapshot
    const auto* bytes_before = held->images.at(cover_key(1)).get();
    f.arrive(cover_key(2), std::vector<std::uint8_t>{2});
    take_cover_results(f.host);
    EXPECT_EQ(held->images.size(), 1u);
    EXPECT_NE(held.get(), f.host.cover_cache.get());
    EXPECT_EQ(f.keys(), (std::vector<std::string>{cover_key(1), cover_key(2)}));
    EXPECT_EQ(f.host.cover_cache->images.at(cover_key(1)).get(), bytes_before);  // bytes shared, not copied
    // Once nobody else holds it, the host changes its own map in place.
    const app::CoverCache* own = f.host.cover_cache.get();
    f.arrive(cover_key(3), std::vector<std::uint8_t>{3});
    take_cover_results(f.host);
    // held still owns the older map, so the host's current one has a single owner and needs no
    // copy.
    EXPECT_EQ(f.host.cover_cache.get(), own);
}

TEST(CoverWorker, AnswersEachAddressAndEndsWithItsChannels) {
    auto worker = start_cover_worker("/nonexistent", [](const std::filesystem::path&, const std::string& a) {
        return CoverReply{a, a.ends_with(".png") ? std::optional(std::vector<std::uint8_t>{7}) : std::nullopt};
    });
    ASSERT_TRUE(worker.has_value());
    ASSERT_TRUE(worker->requests->send("https://cdn.test/a.png"));
    ASSERT_TRUE(worker->requests->send("https://cdn.test/b.txt"));
    auto first = worker->results->receive();
    auto second = worker->results->receive();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->address, "https://cdn.test/a.png");
    EXPECT_EQ(first->bytes, std::vector<std::uint8_t>{7});
    // A fetch that yields nothing still gets its reply, so the requester is not left waiting for
    // it.
    EXPECT_EQ(second->bytes, std::nullopt);
}

}  // namespace
}  // namespace velqa::accounthost
