// Jobs of the signed-in account and link polls, on a link nobody serves (the test takes the
// worker's part): content references, the job context's refusal codes in their order, a
// guest's job refused unsent, a dropped handle cancelling its job, the rules of one poll per
// generation, the download inspection over the account's cache and the link probe.
#include <gtest/gtest.h>

#include "identity_fixtures.hpp"
#include "lesson_media_fixture.hpp"
#include "loopback_service.hpp"
#include "velqa-store-net/account/jobs.hpp"

namespace velqa::storenet {
namespace {

constexpr std::string_view kJobId = "01ARZ3NDEKTSV4RRFFQ69G5FAV";

TEST(AccountJobs, ContentReferencesAreCanonical) {
    struct Case {
        std::string first;
        std::uint32_t revision;
        bool ok;
    };
    const std::vector<Case> cases = {
        {std::string(kJobId), 1, true},
        {"01arz3ndektsv4rrffq69g5fav", 1, false},
        {std::string(26, '0'), 1, false},
        {std::string(kJobId), 0, false},
        {"01ARZ3NDEKTSV4RRFFQ69G5FAI", 1, false},
        {"", 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(make_content_ref(c.first, kJobId, kJobId, c.revision).has_value(), c.ok) << c.first << " " << c.revision;
}

struct JobsRig {
    testing::ScratchDir dir;
    store::ClientLink link = store::new_client_link();
    std::shared_ptr<const CredentialContext> credentials = std::make_shared<CredentialContext>(
        CredentialContext{dir.path, std::string(testing::kService), nullptr});
    JobClientState state() {
        return JobClientState{link, true, std::string(testing::kUserId), std::nullopt, dir.path, credentials};
    }
    ContentRef content() { return *make_content_ref(kJobId, kJobId, kJobId, 3); }
};

TEST(AccountJobs, TheJobContextRefusesInItsOrder) {
    JobsRig rig;
    rig.link.signed_in->store(true);
    EXPECT_TRUE(clone_job_context(rig.state(), rig.content(), {}));
    ContentRef zero = rig.content();
    zero.ids[1] = Id16{};
    EXPECT_EQ(clone_job_context(rig.state(), zero, {}).error(), 0);
    struct Case {
        std::uint8_t phase;
        std::uint8_t code;
    };
    for (const auto& c : std::vector<Case>{{2, 3}, {3, 3}, {6, 3}, {4, 4}, {5, 1}}) {
        rig.link.account_phase->store(c.phase);
        EXPECT_EQ(clone_job_context(rig.state(), rig.content(), {}).error(), c.code) << int(c.phase);
    }
    rig.link.account_phase->store(0);
    (*rig.link.running)[store::kRunningDeletion] = 5;
    EXPECT_EQ(clone_job_context(rig.state(), rig.content(), {}).error(), 3);
    (*rig.link.running)[store::kRunningDeletion] = 0;
    (*rig.link.running)[store::kRunningCompletion] = 5;
    EXPECT_EQ(clone_job_context(rig.state(), rig.content(), {}).error(), 3);
    (*rig.link.running)[store::kRunningCompletion] = 0;
    auto no_credentials = rig.state();
    no_credentials.credentials = nullptr;
    EXPECT_EQ(clone_job_context(no_credentials, rig.content(), {}).error(), 4);
    rig.link.signed_in->store(false);
    EXPECT_EQ(clone_job_context(rig.state(), rig.content(), {}).error(), 1);

    // A guest's device job is not sent.
    EXPECT_EQ(submit_account_job(rig.link, std::string(testing::kUserId), store::ListDevices{}).error(), kJobNotAccepted);
    EXPECT_FALSE(rig.link.commands->try_receive());
}

TEST(AccountJobs, TheInspectionAnswersOnceAndADroppedHandleCancels) {
    JobsRig rig;
    rig.link.signed_in->store(true);
    testing::write_bytes(rig.dir.path / "account.json", testing::plain_account_json());
    auto handle = spawn_download_inspect(rig.state(), rig.content(), {});
    ASSERT_TRUE(handle);
    DownloadInspectResult result;
    base::ReceiveStatus status = base::ReceiveStatus::Empty;
    for (int i = 0; i < 2000 && status == base::ReceiveStatus::Empty; ++i) {
        status = handle->try_receive(result);
        if (status == base::ReceiveStatus::Empty) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(status, base::ReceiveStatus::Item);
    ASSERT_TRUE(result);  // nothing downloaded on this machine: no copy, not a failed one
    EXPECT_TRUE(result->empty());

    // Dropping a handle sets its job's cancel flag; a new generation ends a token too.
    auto context = clone_job_context(rig.state(), rig.content(), {});
    ASSERT_TRUE(context);
    auto [results, dropped] = base::new_job_channel<DownloadInspectResult>(context->token);
    { auto gone = std::move(dropped); }
    EXPECT_FALSE(context->token.live());
    EXPECT_NE(results->try_send(DownloadInspectResult{}), base::SendStatus::Sent);
    auto other = clone_job_context(rig.state(), rig.content(), {});
    rig.link.generation->fetch_add(1);
    EXPECT_FALSE(other->token.live());
}

// The download check is the service client's own job over the account's cache: its copy
// verified, a damaged one dropped from the view, and the job codes refused before it starts.
TEST(AccountJobs, TheDownloadCheckInspectsTheAccountsCache) {
    testing::LessonMediaRig rig;
    testing::write_bytes(rig.state_dir.path / "account.json", testing::plain_account_json());
    store::ClientLink link = store::new_client_link();
    link.signed_in->store(true);
    auto view = std::make_shared<SharedOfflineView>();
    auto c = rig.context(rig.base());
    c.cache = account_cache_context(link, rig.state_dir.path, std::string(testing::kUserId), view);
    auto prepared = prepare_lesson_media(c, rig.request());
    ASSERT_TRUE(prepared);
    const auto stored = store_media_session(*prepared->session, true, {}, 0);
    ASSERT_TRUE(stored);
    const auto credentials = std::make_shared<CredentialContext>(
        CredentialContext{rig.state_dir.path, std::string(testing::kService), nullptr});
    const JobClientState client{link, true, std::string(testing::kUserId), std::nullopt, rig.state_dir.path,
                                credentials, view};
    const std::string& item = rig.release.media.item_id;
    const ContentRef content = *make_content_ref(item, item, rig.release.media.video_id, rig.video().asset_rev);
    const auto check = [&]() -> DownloadInspectResult {
        auto job = spawn_download_inspect(client, content, {});
        EXPECT_TRUE(job);
        DownloadInspectResult result = std::unexpected(MediaJobError{4});
        for (int i = 0; job && i < 5000; ++i) {
            if (job->try_receive(result) != base::ReceiveStatus::Empty) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return result;
    };
    const auto checked = check();
    ASSERT_TRUE(checked) << int(checked.error().kind);
    ASSERT_EQ(checked->size(), 1u);
    EXPECT_EQ(checked->front(), *stored);
    // One object of the copy damaged: no verified copy, and the view no longer offers it.
    const auto root = account_cache_root(rig.state_dir.path, testing::kUserId);
    for (const auto& e : std::filesystem::directory_iterator(root / "objects"))
        if (e.path().extension() == ".bin" && e.file_size() == 3000) {
            testing::LessonMediaRig::write(e.path(), std::vector<std::uint8_t>(3000, 0));
            break;
        }
    EXPECT_EQ(check().error(), (MediaJobError{7, 0, 13}));
    EXPECT_TRUE(current_offline_view(*view)->complete.empty());
    // A guest, and a deletion under way: refused with the job codes, no thread started.
    link.signed_in->store(false);
    EXPECT_EQ(spawn_download_inspect(client, content, {}).error(), 1);
    link.signed_in->store(true);
    (*link.running)[store::kRunningDeletion] = 1;
    EXPECT_EQ(spawn_download_inspect(client, content, {}).error(), 3);
}

TEST(AccountJobs, OnePollOfAGenerationAtATime) {
    JobsRig rig;
    store::LinkStart start;
    start.user_code = "ABCD-EFGH";
    const std::uint64_t g = rig.link.generation->load();
    // Another generation: given back at once, the worker hears nothing.
    auto stale = submit_link_poll(rig.link, start, g + 1);
    EXPECT_EQ(stale.error().error.kind, LinkErrorKind::Superseded);
    EXPECT_EQ(stale.error().link.user_code, "ABCD-EFGH");
    EXPECT_FALSE(rig.link.commands->try_receive());

    auto first = submit_link_poll(rig.link, start, g);
    ASSERT_TRUE(first);
    EXPECT_EQ(submit_link_poll(rig.link, start, g).error().error.kind, LinkErrorKind::WorkerUnavailable);
    // The worker's answer gives the slot back; the next poll is taken. The first's handle is
    // dropped meanwhile: the answer goes nowhere and blocks nobody.
    auto command = rig.link.commands->try_receive();
    ASSERT_TRUE(command && std::holds_alternative<store::PollDeviceLink>(*command));
    first->reply.reset();
    auto& poll = std::get<store::PollDeviceLink>(*command);
    EXPECT_EQ(poll.reply->try_send(store::LinkPollReply(link_error(LinkErrorKind::Expired))), base::SendStatus::Sent);
    std::uint64_t claimed = g + 1;
    (*rig.link.running)[store::kRunningCompletion].compare_exchange_strong(claimed, 0);
    EXPECT_TRUE(submit_link_poll(rig.link, start, g));
    (void)rig.link.commands->try_receive();
    (*rig.link.running)[store::kRunningCompletion] = 0;

    (*rig.link.running)[store::kRunningDeletion] = g + 1;
    EXPECT_EQ(submit_link_poll(rig.link, start, g).error().error.kind, LinkErrorKind::WorkerUnavailable);
    (*rig.link.running)[store::kRunningDeletion] = 0;
    rig.link.commands->close();  // the worker is gone
    auto gone = submit_link_poll(rig.link, start, g);
    EXPECT_EQ(gone.error().error.kind, LinkErrorKind::WorkerUnavailable);
    EXPECT_EQ(gone.error().link.user_code, "ABCD-EFGH");
    EXPECT_EQ((*rig.link.running)[store::kRunningCompletion].load(), 0u);
}

TEST(AccountJobs, TheLinkProbeSendsOneResult) {
    auto service = testing::start_loopback_service();
    auto result = std::make_shared<base::Channel<LinkProbeResult>>(std::size_t{1});
    LinkProbes probes;
    ASSERT_TRUE(probes.spawn(service->address(), result));
    const auto got = result->receive();
    ASSERT_TRUE(got && *got);
    EXPECT_TRUE(**got);
}

}  // namespace
}  // namespace velqa::storenet
