// The account worker's loop: stale commands, late events, Shutdown, the running slots and
// which store requests count as current.
#include <gtest/gtest.h>

#include <thread>

#include "worker_rig.hpp"

namespace velqa::storenet {
namespace {

using testing::WorkerRig;

// Each row is stamped 5 and handled while the counter stands at 6. The handler must still return
// true and give back the slot the command held, but send no request, deliver no event and leave no
// account file.
TEST(AccountWorker, StaleCommandsDoNothingAndTheirAnswersAreNotDelivered) {
    const struct {
        const char* name;
        store::AccountCommand command;
        // The running slot held on behalf of the command, or nullopt for the commands that are
        // checked without one.
        std::optional<std::size_t> slot;
    } rows[] = {
        {"fetch progress", store::StoreRequest{std::nullopt, store::FetchProgress{}, 5}, store::kRunningProgress},
        {"fetch catalog", store::StoreRequest{std::nullopt, store::FetchCatalog{}, 5}, std::nullopt},
        {"open asset", store::StoreRequest{std::nullopt, store::OpenAsset{"L1"}, 5}, std::nullopt},
        {"save progress", store::StoreRequest{std::nullopt, store::SaveProgress{"L1", 10, false, 99}, 5}, std::nullopt},
        {"store files", store::StoreRequest{std::nullopt, store::FetchStoreFiles{"L1", 2, {"a.json"}, {}}, 5},
         std::nullopt},
        {"guest", store::EnsureGuest{5}, store::kRunningGuest},
        {"delete", store::DeleteAccount{std::nullopt, 5}, store::kRunningDeletion},
        {"sign out", store::SignOut{std::nullopt, 5}, std::nullopt},
    };
    for (const auto& row : rows) {
        WorkerRig rig;
        rig.link.generation->store(6);
        // A claim stores the generation plus one, so this slot holds 6 and a free slot reads 0.
        // Handling the stale command has to bring it back to 0, otherwise the slot would stay
        // marked as running with no work behind it.
        if (row.slot) store::claim_running(rig.link, *row.slot, 5);
        EXPECT_TRUE(handle_account_command(rig.worker, row.command)) << row.name;
        EXPECT_TRUE(rig.service->requests().empty()) << row.name;
        EXPECT_TRUE(rig.drain().empty()) << row.name;  // stamped 5 while the generation is 6
        EXPECT_FALSE(std::filesystem::exists(rig.account_path())) << row.name;
        if (row.slot) {
            EXPECT_EQ((*rig.link.running)[*row.slot].load(), 0u) << row.name;
        }
    }
}

TEST(AccountWorker, EventsOfAnOlderGenerationAreDropped) {
    WorkerRig rig;
    // Posting compares this generation with the shared counter: 5 against 5 goes through, and 5
    // against 6 makes the post return false.
    rig.worker.current_generation = 5;
    rig.link.generation->store(5);
    int woken = 0;
    rig.link.repaint->install(std::make_shared<const std::function<void()>>([&] { ++woken; }));
    EXPECT_TRUE(post_account_event(rig.worker, store::AccountReady{"A"}));
    rig.link.generation->store(6);
    EXPECT_FALSE(post_account_event(rig.worker, store::AccountReady{"B"}));
    const auto events = rig.drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].generation, 5u);
    // Only the delivered event woke the repaint callback; the dropped one must not.
    EXPECT_EQ(woken, 1);
    // Events of no generation (before any command) go whatever the counter says.
    rig.worker.current_generation.reset();
    EXPECT_TRUE(post_account_event(rig.worker, store::AccountReady{"C"}));
    // The earlier drain already removed A, so index 0 is C, and it carries no generation.
    EXPECT_FALSE(rig.drain().at(0).generation);
}

TEST(AccountWorker, ShutdownLeavesQueuedCommandsAndAnOlderCommandKeepsANewerClaim) {
    WorkerRig rig;
    rig.link.generation->store(7);
    store::claim_running(rig.link, store::kRunningGuest, 7);     // a newer claim: 8
    store::claim_running(rig.link, store::kRunningDeletion, 7);
    // Both commands of generation 5 would match a claim of 6, but the slots hold 8, so handling
    // them must leave the newer claims alone.
    rig.link.commands->send(store::EnsureGuest{5});
    rig.link.commands->send(store::DeleteAccount{std::nullopt, 5});
    rig.link.commands->send(store::Shutdown{});
    rig.link.commands->send(store::EnsureGuest{7});
    rig.link.commands->send(store::SignOut{std::nullopt, 7});
    // Everything is queued before the thread starts, which fixes the order. The worker is moved
    // into the thread, so after the join the test looks only at the link and the service.
    std::thread t(run_account_worker, std::move(rig.worker));
    t.join();
    EXPECT_EQ((*rig.link.running)[store::kRunningGuest].load(), 8u);
    EXPECT_EQ((*rig.link.running)[store::kRunningDeletion].load(), 8u);
    std::size_t left = 0;
    while (rig.link.commands->try_receive()) ++left;
    // The guest and sign-out commands of generation 7 were queued behind Shutdown and are still
    // there.
    EXPECT_EQ(left, 2u);
    EXPECT_TRUE(rig.service->requests().empty());
}

TEST(AccountWorker, StoreRequestsCountOnlyForTheAccountTheyWereMadeFor) {
    WorkerRig rig;
    rig.link.generation->store(3);
    const std::string a(testing::kUserId), b(testing::kOtherUserId);
    const auto request = [](std::optional<std::string> user, std::uint64_t g) {
        return store::StoreRequest{std::move(user), store::FetchProgress{}, g};
    };
    EXPECT_TRUE(store_request_current(rig.worker, request(std::nullopt, 3)));  // nobody, for nobody
    // The generation matches, but the request names an account while none is held.
    EXPECT_FALSE(store_request_current(rig.worker, request(a, 3)));
    Account held;
    held.user_id = b;
    held.refresh_token = "rt";
    rig.worker.account.emplace(std::move(held));
    const struct {
        const char* name;
        std::optional<std::string> user;
        std::uint64_t generation;
        // The generation in which the held account was made as a guest. A request made for nobody
        // still counts if that equals the current generation, 3 here; 2 or nullopt rules it out.
        std::optional<std::uint64_t> guest_generation;
        bool current;
    } rows[] = {
        {"for the account held", b, 3, std::nullopt, true},
        {"for another account", a, 3, std::nullopt, false},
        {"for nobody, account not a guest of this generation", std::nullopt, 3, std::nullopt, false},
        {"for nobody, guest made in this generation", std::nullopt, 3, 3, true},
        {"for nobody, guest of an older generation", std::nullopt, 3, 2, false},
        {"an older generation", b, 2, std::nullopt, false},
    };
    for (const auto& row : rows) {
        rig.worker.guest_generation = row.guest_generation;
        EXPECT_EQ(store_request_current(rig.worker, request(row.user, row.generation)), row.current) << row.name;
    }

    // FetchProgress for A while B is held: its empty answer, nothing sent, slot 2 back.
    store::claim_running(rig.link, store::kRunningProgress, 3);
    // Unlike a stale command, this request has the current generation 3, so its empty answer is
    // delivered although the account does not match.
    handle_account_command(rig.worker, request(a, 3));
    const auto events = rig.drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<store::ProgressFetched>(events[0].event), (store::ProgressFetched{"", 0}));
    EXPECT_EQ((*rig.link.running)[store::kRunningProgress].load(), 0u);
    EXPECT_TRUE(rig.service->requests().empty());
}

// An empty answer repeats what identifies the request, such as the asset id with 77 for a save or
// 9 for store files, so the receiver can tell which request it closes.
TEST(AccountWorker, EmptyAnswersOfStoreRequests) {
    using K = store::AccountEventKind;
    EXPECT_EQ(store_request_empty_answer(store::FetchProgress{}), K(store::ProgressFetched{"", 0}));
    EXPECT_EQ(store_request_empty_answer(store::OpenAsset{"L2"}), K(store::AssetOpened{std::nullopt, "L2", "", 0}));
    EXPECT_EQ(store_request_empty_answer(store::SaveProgress{"L3", 5, true, 77}), K(store::ProgressSaved{"L3", 77, false}));
    EXPECT_EQ(store_request_empty_answer(store::FetchStoreFiles{"L4", 9, {}, {}}), K(store::StoreFileFailed{"L4", 9}));
    // These two kinds have no empty answer, so the result is an empty optional and there is
    // nothing to post.
    EXPECT_FALSE(store_request_empty_answer(store::FetchCatalog{}));
    EXPECT_FALSE(store_request_empty_answer(store::RemoveStoreRevision{"L5", 1}));
}

}  // namespace
}  // namespace velqa::storenet
