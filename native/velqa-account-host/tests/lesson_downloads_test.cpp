#include "lesson_fixtures.hpp"

#include <algorithm>
#include <fstream>

namespace velqa::accounthost {
namespace {

using namespace lessontest;

// Lessons in the catalog, a preparer that answers at once, a storing double the test
// releases per item, and an inspect double whose channels the test fills.
struct Downloads : LessonHost {
    // Shared with the workers, so a late one never touches a later fixture.
    struct StoreState {
        std::mutex m;
        std::condition_variable cv;
        std::map<std::string, DownloadResult> answers;
        std::vector<DownloadProgress> progress_to_report;
        bool woken = false;  // a closed session is seen only once the test says so
    };
    std::shared_ptr<StoreState> store = std::make_shared<StoreState>();
    std::map<std::string, std::shared_ptr<base::Channel<InspectResult>>> inspections;
    std::optional<std::uint8_t> inspect_refusal;  // the code the inspect job is refused with

    Downloads() {
        preparer.set_immediate();
        for (int n = 1; n <= 3; ++n) {
            const app::LessonOpenRequest r = lesson_request(n);
            store::CatalogItem it;
            it.item_id = r.item_id;
            it.kind = "lesson";
            it.parent_id = r.product_id;
            it.rev = 1;
            it.title = "Bài " + std::to_string(n);
            it.assets = {store::AssetMeta{r.asset_id, r.asset_rev, "hls", 60'000, std::nullopt}};
            host.store_view.items[r.item_id] = it;
        }
        host.lessons.services.store = [st = store](storenet::MediaSession& s, bool, const ProgressReporter& report,
                                                   std::uint64_t) -> DownloadResult {
            const std::string item = content::format_ulid(s.identity().item_id);
            std::vector<DownloadProgress> steps;
            {
                std::lock_guard lock(st->m);
                steps = st->progress_to_report;
            }
            for (const DownloadProgress& p : steps) report(p);
            std::unique_lock lock(st->m);
            // A closed session ends the store as a cut connection would, when the test wakes it:
            // a job that ended on its own before the test's poll would skip what it checks.
            st->cv.wait_for(lock, std::chrono::seconds(20),
                            [&] { return st->answers.contains(item) || (s.closed() && st->woken); });
            if (!st->answers.contains(item)) return std::unexpected(MediaJobError{kJobStoring, 7});
            return st->answers.at(item);
        };
        host.lessons.services.inspect = [this](const MediaPrepareContext&, const content::CanonicalLessonIds& ids)
            -> std::expected<InspectJob, std::uint8_t> {
            if (inspect_refusal) return std::unexpected(*inspect_refusal);
            auto [ch, job] = base::new_job_channel<InspectResult>(
                base::new_job_token(host.service.generation, host.service.shutdown));
            inspections[content::format_ulid(ids.item_id)] = ch;
            return std::move(job);
        };
    }
    ~Downloads() { wake_store(); }
    // Under the lock: a waiter between its check and its sleep would miss a bare notify.
    void wake_store() {
        {
            std::lock_guard lock(store->m);
            store->woken = true;
        }
        store->cv.notify_all();
    }
    void finish(int n, DownloadResult r) {
        {
            std::lock_guard lock(store->m);
            store->answers.insert_or_assign(lesson_id(n), std::move(r));
        }
        store->cv.notify_all();
    }
    const DownloadEntry* entry(int n) {
        auto it = host.lessons.downloads.entries.find(lesson_id(n));
        return it == host.lessons.downloads.entries.end() ? nullptr : &it->second;
    }
    std::uint8_t state(int n) { return entry(n) ? entry(n)->state : 255; }
    StoredCopy copy(int n, std::uint32_t rev, std::string folder = "") {
        return StoredCopy{lesson_id(n), folder.empty() ? "copy-" + std::to_string(rev) : folder, rev, 100};
    }
};

TEST(LessonDownloads, OneDownloadAtATimeTheSecondWaits) {
    Downloads f;
    EXPECT_EQ(queue_lesson_download(f.host, lesson_id(1)), std::nullopt);
    EXPECT_EQ(queue_lesson_download(f.host, lesson_id(2)), std::nullopt);
    EXPECT_EQ(f.state(1), 2);
    ASSERT_TRUE(f.pass_until([&] { return f.host.lessons.downloads.download_job.has_value(); }));
    EXPECT_EQ(f.state(2), 2);
    f.finish(1, f.copy(1, 2));
    ASSERT_TRUE(f.pass_until([&] { return f.state(1) == 0; }));
    EXPECT_EQ(f.entry(1)->verified_copy, f.copy(1, 2));
    ASSERT_TRUE(f.pass_until([&] { return f.host.lessons.downloads.download_job &&
                                          f.host.lessons.downloads.download_job->item_id == lesson_id(2); }));
    // Asking again while it runs changes nothing.
    f.host.lessons.downloads.entries[lesson_id(2)].state = 4;
    EXPECT_EQ(queue_lesson_download(f.host, lesson_id(2)), std::nullopt);
    EXPECT_TRUE(f.host.lessons.downloads.download_queue.empty());
}

TEST(LessonDownloads, SignOutRetiresTheJobAndEmptiesEverything) {
    Downloads f;
    queue_lesson_download(f.host, lesson_id(1));
    queue_lesson_download(f.host, lesson_id(2));
    queue_lesson_check(f.host, lesson_id(3));
    ASSERT_TRUE(f.pass_until([&] { return f.host.lessons.downloads.download_job.has_value(); }));
    auto session = f.host.lessons.downloads.download_job->session;
    f.sign_out();
    EXPECT_TRUE(poll_lesson_downloads(f.host, false));
    const LessonDownloads& d = f.host.lessons.downloads;
    EXPECT_FALSE(d.download_job);
    EXPECT_TRUE(d.retired_job);
    EXPECT_TRUE(d.download_queue.empty());
    EXPECT_TRUE(d.check_queue.empty());
    EXPECT_TRUE(d.entries.empty());
    EXPECT_TRUE(session->closed());
    // The retired job goes once its thread has reported (its session closed, it stops).
    f.wake_store();
    ASSERT_TRUE(f.pass_until([&] { return !f.host.lessons.downloads.retired_job; }));
}

TEST(LessonDownloads, ProgressMovesTheStateUnlessTheSlotIsBusy) {
    Downloads f;
    f.store->progress_to_report = {{1'000, 4'000, 250.0, 1}};
    queue_lesson_download(f.host, lesson_id(1));
    ASSERT_TRUE(f.pass_until([&] { return f.host.lessons.downloads.download_job.has_value(); }));
    auto slot = f.host.lessons.downloads.download_job->progress;
    // Wait until the worker has reported (no pass meanwhile, which would take the report),
    // then hold the lock as a busy worker would.
    for (bool reported = false; !reported; std::this_thread::yield()) {
        std::lock_guard lock(slot->mutex);
        reported = slot->value.phase == 1;
    }
    {
        std::lock_guard lock(slot->mutex);
        poll_lesson_downloads(f.host, false);
        EXPECT_EQ(f.state(1), 3);
    }
    poll_lesson_downloads(f.host, false);
    EXPECT_EQ(f.state(1), 5);
    EXPECT_EQ(f.entry(1)->done_bytes, 1'000u);
    EXPECT_EQ(f.entry(1)->total_bytes, 4'000u);
    // A stop: state 7 with its message, the session closed, the later report ignored.
    stop_lesson_download(f.host, lesson_id(1));
    f.wake_store();  // the storing double sees its session closed
    EXPECT_EQ(f.state(1), 7);
    EXPECT_EQ(f.entry(1)->message, std::string(kDownloadStopped));
    ASSERT_TRUE(f.pass_until([&] { return !f.host.lessons.downloads.download_job; }));
    EXPECT_EQ(f.state(1), 8);  // the worker's cut connection once its session closed
    EXPECT_EQ(f.entry(1)->message, std::string(kDownloadInterrupted));
}

TEST(LessonDownloads, FailedDownloadsByKindAndCode) {
    struct Case {
        MediaJobError error;
        std::uint8_t state;
        std::string_view message;
    };
    for (const Case& c : {Case{{kJobStopped}, 7, kDownloadStopped}, Case{{kJobNoVerification}, 8, kNoVerificationData},
                          Case{{kJobStoring, 7}, 8, kDownloadInterrupted}, Case{{kJobStoring, 8}, 8, kDownloadUnverified},
                          Case{{kJobStoring, 11}, 8, kDownloadUnwritten}, Case{{kJobStoring, 2}, 8, kOpenFailed},
                          Case{{1}, 8, kOpenFailed}}) {
        Downloads f;
        queue_lesson_download(f.host, lesson_id(1));
        ASSERT_TRUE(f.pass_until([&] { return f.host.lessons.downloads.download_job.has_value(); }));
        f.finish(1, std::unexpected(c.error));
        ASSERT_TRUE(f.pass_until([&] { return !f.host.lessons.downloads.download_job; }));
        EXPECT_EQ(f.state(1), c.state) << int(c.error.kind) << "/" << int(c.error.code);
        EXPECT_EQ(f.entry(1)->message, std::string(c.message)) << int(c.error.kind) << "/" << int(c.error.code);
    }
}

TEST(LessonDownloads, ChecksKeepTheHighestRevisionAndSayWhyTheyFailed) {
    struct Case {
        InspectResult result;
        std::optional<StoredCopy> copy;
        std::optional<std::string_view> message;
    };
    // Copies of equal revision told apart by their size.
    const auto c = [](std::uint32_t rev, std::uint64_t bytes) {
        return storenet::StoredCopy{lesson_id(1), lesson_id(51), rev, 1, {}, bytes};
    };
    const auto kept = [](std::uint32_t rev, std::uint64_t bytes) { return StoredCopy{lesson_id(1), {}, rev, bytes}; };
    const std::vector<Case> cases = {
        {std::vector<storenet::StoredCopy>{c(2, 10), c(5, 11), c(5, 12), c(1, 13)}, kept(5, 11), std::nullopt},
        {std::vector<storenet::StoredCopy>{}, std::nullopt, std::nullopt},
        {std::unexpected(MediaJobError{kJobStopped}), std::nullopt, kCheckFailed},
        {std::unexpected(MediaJobError{kJobNoVerification}), std::nullopt, kNoVerificationData},
        {std::unexpected(MediaJobError{kJobNoCopy, 0, 13}), std::nullopt, kNoVerifiedCopy},
        {std::unexpected(MediaJobError{kJobNoCopy, 0, 12}), std::nullopt, kOpenFailed},
    };
    for (const Case& k : cases) {
        Downloads f;
        EXPECT_EQ(queue_lesson_check(f.host, lesson_id(1)), std::nullopt);
        EXPECT_EQ(f.state(1), 1);
        poll_lesson_downloads(f.host, false);
        ASSERT_TRUE(f.inspections.contains(lesson_id(1)));
        f.inspections[lesson_id(1)]->try_send(k.result);
        poll_lesson_downloads(f.host, false);
        EXPECT_EQ(f.state(1), 0);
        EXPECT_EQ(f.entry(1)->verified_copy, k.copy);
        EXPECT_EQ(f.entry(1)->message, k.message ? std::optional<std::string>(*k.message) : std::nullopt);
    }
    // A check whose job ends without a result is the general failure; a check of an item
    // that has an entry is not queued.
    Downloads f;
    queue_lesson_check(f.host, lesson_id(1));
    poll_lesson_downloads(f.host, false);
    f.inspections[lesson_id(1)]->close();
    poll_lesson_downloads(f.host, false);
    EXPECT_EQ(f.entry(1)->message, std::string(kOpenFailed));
    queue_lesson_check(f.host, lesson_id(1));
    EXPECT_TRUE(f.host.lessons.downloads.check_queue.empty());
    // A check the service client refuses to start says so by its code: busy (3) says nothing,
    // no signed-in account (1) the general failure.
    for (const auto& [code, message] : {std::pair<std::uint8_t, std::optional<std::string>>{3, std::nullopt},
                                        {1, std::string(kOpenFailed)}}) {
        Downloads g;
        g.inspect_refusal = code;
        queue_lesson_check(g.host, lesson_id(1));
        poll_lesson_downloads(g.host, false);
        EXPECT_FALSE(g.host.lessons.downloads.check_job) << int(code);
        EXPECT_EQ(g.state(1), 0) << int(code);
        EXPECT_EQ(g.entry(1)->message, message) << int(code);
    }
}

TEST(LessonDownloads, ReopeningTheHubKeepsQueuedAndRunningStatesOnly) {
    Downloads f;
    for (std::uint8_t s = 0; s <= 8; ++s) f.host.lessons.downloads.entries["item" + std::to_string(s)].state = s;
    poll_lesson_downloads(f.host, false);
    EXPECT_TRUE(poll_lesson_downloads(f.host, true));
    std::vector<std::uint8_t> kept;
    for (const auto& [id, e] : f.host.lessons.downloads.entries) kept.push_back(e.state);
    EXPECT_EQ(kept, (std::vector<std::uint8_t>{2, 3, 4, 5, 6}));
    EXPECT_FALSE(poll_lesson_downloads(f.host, true));  // still shown: nothing cleared again
}

TEST(LessonDownloads, ASuspectCopyNeedsCheckingUnlessItsDownloadRuns) {
    Downloads f;
    const auto r = lesson_request(1);
    // A session served from a local copy whose segment is not the indexed one.
    const std::string good = "good bytes";
    const content::Ulid object = content::parse_ulid(lesson_id(90)).value();
    storenet::MediaSources sources;
    sources.release = storenet::ReleaseIndex{
        {content::sha256_digest({reinterpret_cast<const std::uint8_t*>(good.data()), good.size()}), object,
         std::uint32_t(good.size())}};
    sources.object_reader = [](const content::IndexedObject&) { return std::optional<std::vector<std::uint8_t>>{}; };
    sources.local_copy = storenet::MediaLocalCopy{f.dir, r.item_id, r.asset_rev};
    sources.network_disabled = true;
    const std::string name = storenet::object_name_of(object);
    const auto file = f.dir / "store" / r.item_id / std::to_string(r.asset_rev) / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "bad bytes!";
    storenet::MediaIdentity id;
    id.item_id = content::parse_ulid(r.item_id).value();
    auto session = storenet::MediaSession::make("#EXTM3U\n" + name + "\n", std::move(sources), id).value();
    f.host.lessons.downloads.lesson_media_sessions[r.item_id] = {session, false};
    f.host.lessons.downloads.entries[r.item_id] = DownloadEntry{f.copy(1, 3), std::nullopt, 0, 0, 0, 0};
    f.host.lessons.downloads.check_queue.push_back(r);
    poll_lesson_downloads(f.host, false);
    EXPECT_EQ(f.state(1), 0);  // not suspect yet
    EXPECT_FALSE(storenet::read_media_segment(*session, 0));
    ASSERT_TRUE(session->copy_failed());
    EXPECT_TRUE(poll_lesson_downloads(f.host, false));
    EXPECT_EQ(f.state(1), 8);
    EXPECT_EQ(f.entry(1)->message, std::string(kSuspectCopy));
    EXPECT_FALSE(f.entry(1)->verified_copy);
    EXPECT_TRUE(f.host.lessons.downloads.check_queue.empty());
    // Handled once; a running download keeps its state.
    f.host.lessons.downloads.entries[r.item_id].state = 4;
    poll_lesson_downloads(f.host, false);
    EXPECT_EQ(f.state(1), 4);
    storenet::close_media_session(*session);
    poll_lesson_downloads(f.host, false);
    EXPECT_TRUE(f.host.lessons.downloads.lesson_media_sessions.empty());
}

TEST(LessonDownloads, ACutOrWronglyDigestedStoreGivesStateEight) {
    for (std::uint8_t code : {std::uint8_t(7), std::uint8_t(8)}) {
        Downloads f;
        queue_lesson_download(f.host, lesson_id(1));
        ASSERT_TRUE(f.pass_until([&] { return f.host.lessons.downloads.download_job.has_value(); }));
        f.finish(1, std::unexpected(MediaJobError{kJobStoring, code}));
        ASSERT_TRUE(f.pass_until([&] { return f.state(1) == 8; }));
        EXPECT_EQ(f.entry(1)->message, std::string(code == 7 ? kDownloadInterrupted : kDownloadUnverified));
    }
}

}  // namespace
}  // namespace velqa::accounthost
