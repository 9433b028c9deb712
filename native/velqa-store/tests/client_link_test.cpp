/*
 * Covers the state shared between the host and its background work: pending catalog revisions, the
 * link's queues and running slots, job tokens, and the test for unsaved account state. The link is
 * checked first as new_client_link returns it, then through claims, give-backs and shutdown. One
 * test uses a second thread; the others run on one thread and fix exact results.
 */
#include "velqa-store/client_link.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace velqa::store {
namespace {

TEST(CatalogEventsControl, ManyAnnouncementsGiveTheHighestOnce) {
    CatalogEventsControl c;
    EXPECT_EQ(c.take_pending(), std::nullopt);
    c.announce(7);
    c.announce(9);
    c.announce(8);  // an older announcement never lowers the revision
    EXPECT_EQ(c.take_pending(), 9u);
    EXPECT_EQ(c.take_pending(), std::nullopt);
    // Any announcement makes a take succeed again, but the value given is the highest seen, so 3
    // after 9 gives 9.
    c.announce(3);
    EXPECT_EQ(c.take_pending(), 9u);
}

TEST(CatalogEventsControl, AnnouncedFromTheEventThreadWhileTheHostTakes) {
    CatalogEventsControl c;
    std::uint64_t last = 0;
    std::jthread events([&] {
        for (std::uint64_t r = 1; r <= 2000; ++r) c.announce(r);
    });
    // Takes may skip revisions, depending on how the threads interleave, so the loop only asks
    // that they never go back.
    for (int i = 0; i < 2000; ++i)
        if (auto r = c.take_pending()) {
            EXPECT_GE(*r, last);
            last = *r;
        }
    // Only after the join is 2000 certain to be announced. The loop may already have taken it, so
    // the last take is allowed to be empty.
    events.join();
    if (auto r = c.take_pending()) last = *r;
    EXPECT_EQ(last, 2000u);
}

TEST(ClientLink, NewLinkIsUnservedWithRoomForOneCatalogRequest) {
    ClientLink l = new_client_link();
    EXPECT_EQ(l.commands->try_send(EnsureGuest{1}), base::SendStatus::Sent);
    EXPECT_EQ(l.catalog->try_send(StoreRequest{std::nullopt, FetchCatalog{}, 0}), base::SendStatus::Sent);
    // The first request is still waiting, so the second is turned away with Full at once instead
    // of blocking.
    EXPECT_EQ(l.catalog->try_send(StoreRequest{std::nullopt, FetchProgress{}, 0}), base::SendStatus::Full);
    AccountEvent e;
    EXPECT_EQ(l.events->try_receive(e), base::ReceiveStatus::Empty);
    EXPECT_FALSE(account_operation_running(l));
    l.repaint->operator()();  // nothing installed: nothing happens
}

TEST(ClientLink, GiveBackLeavesANewerClaimAlone) {
    ClientLink l = new_client_link();
    claim_running(l, kRunningCompletion, 4);
    EXPECT_TRUE(account_operation_running(l));
    claim_running(l, kRunningCompletion, 5);  // a newer sign-in took the slot
    EXPECT_FALSE(give_back_running(l, kRunningCompletion, 4));
    // The slot holds the generation plus one: claim 5 is stored as 6, and giving back 4 does not
    // match it.
    EXPECT_EQ((*l.running)[kRunningCompletion].load(), 6u);
    EXPECT_TRUE(give_back_running(l, kRunningCompletion, 5));
    EXPECT_FALSE(account_operation_running(l));
    // Blocking work counts as running even with the slot given back.
    l.blocking_work->store(1);
    EXPECT_TRUE(account_operation_running(l));
}

TEST(ClientLink, JobTokenFollowsTheLinksGeneration) {
    ClientLink l = new_client_link();
    l.generation->store(3);
    base::JobToken t = new_job_token(l);
    EXPECT_EQ(t.snapshot, 3u);
    EXPECT_TRUE(base::job_token_live(t));
    // The generation is still 3 here, so the shutdown flag alone ends the token.
    l.shutdown->store(true);
    EXPECT_FALSE(base::job_token_live(t));
}

TEST(PendingAccountState, UnsavedWhileAnonymousProgressOrAnUncopiedOwnerIsHeld) {
    PendingAccountState p;
    EXPECT_FALSE(has_unsaved_account_state(p));
    p.unmerged["a"] = {};
    p.unmerged["b"] = {};
    p.copied = {"b", "a"};
    EXPECT_FALSE(has_unsaved_account_state(p)) << "both are on disk as copies";
    p.unmerged["c"] = {};
    EXPECT_TRUE(has_unsaved_account_state(p));
    PendingAccountState anonymous;
    // Holding anonymous progress is enough, even when it is only a default value.
    anonymous.unowned.emplace();
    EXPECT_TRUE(has_unsaved_account_state(anonymous));
}

}  // namespace
}  // namespace velqa::store
