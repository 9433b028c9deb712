/*
 * Drives the account host's per-frame pass by hand and checks what each pass calls, drops, returns
 * and leaves in the host. A test swaps entries of `host.steps` for recorders, posts events into
 * the service's channel, moves the fixture's two clocks and then runs `pass`, so that time stands
 * still between passes unless the test moves it. Order is the main subject: host-built events,
 * posted events, account requests, then the later steps. The study tests start from a signed-in
 * owner and check when the daily refresh runs. The last two cover how recovered state is taken
 * over and which notices a pass returns.
 */
#include "velqa-account-host/host.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <thread>

namespace velqa::accounthost {
namespace {

// A host over its own state folder with clocks the test sets and an unserved link.
struct HostFixture {
    std::filesystem::path dir;
    AccountHost host;
    // The two clocks drive different rules: the store tick and the learner's study day follow
    // `wall_ms`, while the spacing of account refreshes follows `mono`. Moving one does not move
    // the other.
    std::uint64_t wall_ms = 1'700'000'000'000;
    content::Instant mono{1000, 0};
    std::vector<std::string> calls;

    HostFixture() {
        // The process id and the fixture's own address keep folders apart, both between test
        // processes and between fixtures alive together, so a marker file written by one test is
        // not picked up by another.
        dir = std::filesystem::temp_directory_path() /
              ("velqa-host-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(dir);
        host.store_dir = dir;
        // The clocks capture `this`, so a fixture has to stay where it was built. A copy or a move
        // would leave its host reading the clocks of the first object.
        host.clocks = {[this] { return wall_ms; }, [this] { return mono; }};
        host.covers.emplace();
        host.covers->requests = std::make_shared<base::Channel<std::string>>(kCoverChannelRoom);
        host.covers->results = std::make_shared<base::Channel<CoverReply>>(kCoverChannelRoom);
    }
    ~HostFixture() {
        // The error_code overload keeps a failed removal from throwing, which inside a destructor
        // would end the whole test program.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::vector<std::string> pass(bool hub = true) { return handle_host_event(host, hub); }
    // An event without a generation belongs to no sign-in and gets through whatever the current
    // generation is. A failed ASSERT_TRUE returns from this helper alone, so the calling test
    // carries on.
    void post(std::optional<std::uint64_t> generation, store::AccountEventKind e) {
        ASSERT_TRUE(host.service.events->send(store::AccountEvent{generation, std::move(e)}));
    }
    // Every hook notes its name; dispatch notes the event's kind.
    void record_hooks() {
        HostSteps& s = host.steps;
        // The inner lambda copies `name`, because the outer parameter is gone by the time the pass
        // calls the hook.
        auto note = [this](std::string name) { return [this, name](AccountHost&) { calls.push_back(name); }; };
        s.sign_in = note("sign_in");
        s.devices = [this](AccountHost&) { calls.push_back("devices"); return false; };
        s.account_refresh = note("account_refresh");
        s.player_reports = note("player_reports");
        s.store_tick = [this](AccountHost&, const StoreTick&) { calls.push_back("store_tick"); };
        // Answering true means the account still agrees with the disk, so the pass adds no
        // AccountChangedOnMachine event. A test that wants that event replaces this hook with one
        // answering false.
        s.account_matches_disk = [this](AccountHost&) { calls.push_back("account_check"); return true; };
        s.dispatch = [this](AccountHost&, const HostEvent& e) { calls.push_back(kind_of(e)); };
        s.poll_study_session = [this](AccountHost&) { calls.push_back("study_poll"); return std::vector<StudyEvent>{}; };
        s.download_poll = [this](AccountHost&, bool) { calls.push_back("download_poll"); return false; };
        s.scene_step = note("scene_step");
        s.lesson_opening = note("lesson_opening");
        s.player_open = note("player_open");
        s.board_data = note("board_data");
    }
    // The body is added for CatalogFetched so that two of them can be told apart in `calls`. The
    // std::get throws if the event is none of the three alternatives handled here, which would
    // show up as a failing test.
    static std::string kind_of(const HostEvent& e) {
        if (std::holds_alternative<CatalogRevision>(e)) return "CatalogRevision";
        if (std::holds_alternative<AccountChangedOnMachine>(e)) return "AccountChangedOnMachine";
        const auto& k = std::get<store::AccountEventKind>(e);
        if (const auto* f = std::get_if<store::CatalogFetched>(&k)) return "CatalogFetched:" + f->body;
        if (std::holds_alternative<store::SignOutFinished>(k)) return "SignOutFinished";
        if (std::holds_alternative<store::SignInFinished>(k)) return "SignInFinished";
        if (std::holds_alternative<store::AccountReady>(k)) return "AccountReady";
        return "other";
    }
};

// The store tick has to run even with no events and the hub hidden, carrying the wall time and the
// hub flag. An idle pass must not mark the view dirty either, since nothing changed.
TEST(HostPass, EmptyPassReturnsNothingAndTicksOnce) {
    HostFixture f;
    int ticks = 0;
    StoreTick seen;
    f.host.steps.store_tick = [&](AccountHost&, const StoreTick& t) {
        ++ticks;
        seen = t;
    };
    f.host.steps.dispatch = [&](AccountHost&, const HostEvent&) { ADD_FAILURE() << "no event was there"; };
    EXPECT_TRUE(f.pass(false).empty());
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(seen.now_ms, f.wall_ms);
    EXPECT_FALSE(seen.learn_hub_visible);
    EXPECT_FALSE(f.host.view_dirty);
    EXPECT_EQ(f.host.service.account_phase->load(), 0u);
}

TEST(HostPass, StepsRunInTheirOrder) {
    HostFixture f;
    f.record_hooks();
    // The request is queued before the event is posted, yet the expected list has the event first:
    // a pass dispatches its events before it applies the queued requests.
    f.host.account_requests.push_back(store::FetchProgress{});
    f.host.steps.apply_account_request = [&](AccountHost&, AccountRequest) { f.calls.push_back("request"); };
    f.post(std::nullopt, store::CatalogFetched{"a", 200});
    // The hub is shown, no owner is known and no refresh has run yet, which together let
    // `account_refresh` appear in the list. With `pass(false)` that entry would be absent.
    f.pass(true);
    const std::vector<std::string> want = {"sign_in",      "devices",        "account_refresh", "player_reports",
                                           "store_tick",   "account_check",  "CatalogFetched:a", "request",
                                           "study_poll",   "download_poll",  "scene_step",      "lesson_opening",
                                           "player_open",  "board_data"};
    EXPECT_EQ(f.calls, want);
}

TEST(HostPass, HostBuiltEventsComeFirstAndTheMachineCheckLast) {
    HostFixture f;
    f.record_hooks();
    f.host.owner_known = true;
    f.host.owner_id = "01HZZZZZZZZZZZZZZZZZZZZZZZ";
    // The marker file, together with a known owner, is what makes the host build SignOutFinished
    // itself. Nobody posts that event here.
    std::ofstream(f.dir / "account-signed-out.json") << "{}";
    f.host.service.catalog_events->announce(41);
    f.post(std::nullopt, store::CatalogFetched{"first", 200});
    f.post(std::nullopt, store::CatalogFetched{"second", 200});
    f.host.steps.account_matches_disk = [](AccountHost&) { return false; };
    f.calls.clear();
    // Emptied hooks have to be skipped by the pass, since calling an empty std::function throws.
    // Clearing them leaves just the dispatched events in `calls`, so the comparison is about event
    // order alone.
    f.host.steps.sign_in = f.host.steps.account_refresh = f.host.steps.player_reports = {};
    f.host.steps.devices = {};
    f.host.steps.store_tick = {};
    f.host.steps.poll_study_session = {};
    f.host.steps.download_poll = {};
    f.host.steps.scene_step = f.host.steps.lesson_opening = f.host.steps.player_open = f.host.steps.board_data = {};
    f.pass();
    const std::vector<std::string> want = {"SignOutFinished", "CatalogRevision", "CatalogFetched:first",
                                           "CatalogFetched:second", "AccountChangedOnMachine"};
    EXPECT_EQ(f.calls, want);
    EXPECT_FALSE(f.host.owner_known);
    EXPECT_EQ(f.host.service.account_phase->load(), 5u);
    // The phase now says signed out: the marker is not read into another event.
    f.calls.clear();
    // The disk check would otherwise answer false again and add an AccountChangedOnMachine, hiding
    // what this second pass is for.
    f.host.steps.account_matches_disk = {};
    f.pass();
    EXPECT_TRUE(f.calls.empty());
}

TEST(HostPass, OlderGenerationsEventsAreDroppedAndAFailedSignInGivesItsMarkBack) {
    HostFixture f;
    f.record_hooks();
    int facts = 0;
    f.host.steps.account_facts = [&](AccountHost&, const store::AccountEventKind&) { ++facts; };
    f.host.service.generation->store(5);
    // A mark holds the generation plus one, which leaves 0 to mean free. Claimed for generation 4
    // it reads 5, and claimed for generation 5 it reads 6, the value expected at the end.
    store::claim_running(f.host.service, store::kRunningCompletion, 4);
    f.post(4, store::AccountReady{"old"});
    // This failure is too old to be dispatched, but it must still free the mark claimed for
    // generation 4. Otherwise the mark would stay taken with nobody left to release it.
    f.post(4, store::SignInFinished{2, 13, 0});
    f.post(5, store::CatalogFetched{"now", 200});
    f.post(std::nullopt, store::CatalogFetched{"any", 200});
    f.calls.clear();
    f.pass();
    std::vector<std::string> dispatched;
    // The recorders also note steps such as "sign_in", so the event kinds of interest are picked
    // out before comparing.
    for (const std::string& c : f.calls)
        if (c.starts_with("CatalogFetched") || c == "AccountReady" || c == "SignInFinished") dispatched.push_back(c);
    EXPECT_EQ(dispatched, (std::vector<std::string>{"CatalogFetched:now", "CatalogFetched:any"}));
    // Events of generation 4 must not reach `account_facts`, or an old sign-in could change the
    // facts of the current one. The two catalog events that do get through are not counted there.
    EXPECT_EQ(facts, 0);
    EXPECT_EQ((*f.host.service.running)[store::kRunningCompletion].load(), 0u);

    // A newer sign-in's mark survives the old one's failure; a completed one gives nothing back.
    store::claim_running(f.host.service, store::kRunningCompletion, 5);
    f.post(4, store::SignInFinished{2, 13, 0});
    f.post(5, store::SignInFinished{});
    f.pass();
    EXPECT_EQ((*f.host.service.running)[store::kRunningCompletion].load(), 6u);
}

TEST(HostPass, ManyRevisionsMakeOneCatalogRevision) {
    HostFixture f;
    std::vector<std::uint64_t> revisions;
    f.host.steps.dispatch = [&](AccountHost&, const HostEvent& e) {
        if (const auto* r = std::get_if<CatalogRevision>(&e)) revisions.push_back(r->revision);
    };
    // The largest revision wins, not the latest: 3, 9, 5 gives 9. The second pass finds nothing
    // new, so the list keeps its single entry.
    for (std::uint64_t r : {3u, 9u, 5u}) f.host.service.catalog_events->announce(r);
    f.pass();
    f.pass();
    EXPECT_EQ(revisions, std::vector<std::uint64_t>{9});
}

TEST(HostPass, AccountRefreshOnlyOnTheHubWithNoOwnerAndAtMostOnceAMinute) {
    HostFixture f;
    int refreshes = 0;
    f.host.steps.account_refresh = [&](AccountHost&) { ++refreshes; };
    for (int i = 0; i < 3; ++i) {
        // Each step is twice the minute needed, so the hidden hub is the one thing left that can
        // hold the refresh back.
        f.mono.seconds += 120;
        f.pass(false);
    }
    EXPECT_EQ(refreshes, 0);
    f.pass(true);
    // The first refresh ran at 1360 seconds (1000 + 3 × 120). At 1419 it is one second too early,
    // and at 1420 the full minute has passed and the second one runs.
    f.mono.seconds += 59;
    f.pass(true);
    EXPECT_EQ(refreshes, 1);
    f.mono.seconds += 1;
    f.pass(true);
    EXPECT_EQ(refreshes, 2);
    f.mono.seconds += 60;
    store::claim_running(f.host.service, store::kRunningProgress, 0);  // an operation holds the account
    f.pass(true);
    // The owner becomes known before the running mark is released, so no pass sees both conditions
    // open. The refresh is due by time in both passes, which shows that each condition blocks it
    // alone.
    f.host.owner_known = true;
    (*f.host.service.running)[store::kRunningProgress].store(0);
    f.pass(true);
    EXPECT_EQ(refreshes, 2);
}

// A worker thread posts while the main thread runs passes; every event arrives once, in order.
TEST(HostPass, EventsFromAnotherThreadArriveInOrder) {
    HostFixture f;
    std::vector<std::string> bodies;
    f.host.steps.dispatch = [&](AccountHost&, const HostEvent& e) {
        bodies.push_back(std::get<store::CatalogFetched>(std::get<store::AccountEventKind>(e)).body);
    };
    std::atomic<int> wakes{0};
    f.host.service.repaint->install(std::make_shared<const std::function<void()>>([&] { ++wakes; }));
    // The worker takes its own copies of the two handles and touches neither the fixture nor
    // `bodies`, which stays on the main thread. Just the channel, the repaint slot and the atomic
    // count are shared.
    std::jthread worker([events = f.host.service.events, repaint = f.host.service.repaint] {
        for (int i = 0; i < 200; ++i) {
            events->send(store::AccountEvent{std::nullopt, store::CatalogFetched{std::to_string(i), 200}});
            (*repaint)();
        }
    });
    while (bodies.size() < 200) f.pass();
    // The last event can be taken before its repaint call has been made, so `wakes` may still read
    // 199 here. Joining first makes the count final, and the pass after it would expose an event
    // delivered twice.
    worker.join();
    f.pass();
    ASSERT_EQ(bodies.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(bodies[i], std::to_string(i));
    EXPECT_EQ(wakes.load(), 200);
}

// --- after the events ---------------------------------------------------------------------

struct StudyFixture : HostFixture {
    std::vector<std::string> refreshed;
    std::uint8_t answer = kStudyOk;
    StudyFixture() {
        // These are the conditions for a refresh: a known owner, a service id and a signed-in
        // account. A test then takes one away to see the refresh held back.
        host.owner_known = true;
        host.owner_id = "owner-a";
        host.service_id = "tarsu-content-local-v1";
        host.service.signed_in->store(true);
        // The owner passed in is recorded, not just a count, so a test can see for whom the
        // refresh ran. `answer` is read at call time and can be changed between passes.
        host.steps.refresh_study_session = [this](AccountHost&, const std::string& owner) {
            refreshed.push_back(owner);
            return answer;
        };
    }
    // Day 0 is 2024-01-01. For example `at_utc(0, 17, 0, 0)` gives 1,704,067,200 + 61,200 =
    // 1,704,128,400 seconds, stored as milliseconds.
    void at_utc(int day, int h, int m, int s) {
        // 2024-01-01 00:00:00 UTC is 1,704,067,200.
        wall_ms = (1'704'067'200ull + std::uint64_t(day) * 86'400 + h * 3600 + m * 60 + s) * 1000;
    }
};

TEST(DailyStudyRefresh, TheLearnersDayTurnsAtSeventeenHundredUtc) {
    struct Case {
        const char* name;
        int first[4], second[4];
        std::size_t refreshes;
    };
    // 17:00 UTC is midnight at UTC+7. Seen there, the first pair is 23:59:59 and 00:00:00 of the
    // next day, hence two refreshes, while the second pair is 00:00 and 23:59 of one day, hence
    // one although the UTC date changes.
    const Case cases[] = {
        {"16:59:59 and 17:00:00 are two days", {0, 16, 59, 59}, {0, 17, 0, 0}, 2},
        {"17:00 and 16:59 the next day are one", {0, 17, 0, 0}, {1, 16, 59, 0}, 1},
        {"the same minute", {0, 9, 0, 0}, {0, 9, 0, 30}, 1},
    };
    for (const Case& c : cases) {
        StudyFixture f;
        f.at_utc(c.first[0], c.first[1], c.first[2], c.first[3]);
        f.pass();
        f.at_utc(c.second[0], c.second[1], c.second[2], c.second[3]);
        f.pass();
        EXPECT_EQ(f.refreshed.size(), c.refreshes) << c.name;
    }
}

TEST(DailyStudyRefresh, ANewOwnerRefreshesAndTheHubMustShow) {
    StudyFixture f;
    f.at_utc(0, 8, 0, 0);
    // A pass with the hub hidden must not use up the day: the next one, at the same time of day,
    // still refreshes.
    f.pass(false);
    EXPECT_TRUE(f.refreshed.empty());
    f.pass();
    f.host.owner_id = "owner-b";
    f.pass();
    f.pass();
    EXPECT_EQ(f.refreshed, (std::vector<std::string>{"owner-a", "owner-b"}));
    EXPECT_TRUE(f.host.study_events.empty());  // success adds no event
}

TEST(DailyStudyRefresh, WaitsForAReadyAccountAndReportsAFailure) {
    StudyFixture f;
    // Each blocker is lifted before the next is set, so each of the three passes shows that one
    // condition is enough to hold the refresh back. None of them may count as the day's refresh,
    // or the last pass would do nothing.
    f.host.service.account_phase->store(6);
    f.pass();
    f.host.service.account_phase->store(0);
    f.host.grade_in_flight = true;
    f.pass();
    f.host.grade_in_flight = false;
    f.host.service_id.reset();
    f.pass();
    EXPECT_TRUE(f.refreshed.empty());
    f.host.service_id = "tarsu-content-local-v1";
    // Any value other than kStudyOk will do. It comes back as the last field of the
    // StudyCommandResult.
    f.answer = 13;
    f.pass();
    ASSERT_EQ(f.host.study_events.size(), 1u);
    EXPECT_EQ(std::get<StudyCommandResult>(f.host.study_events[0]), (StudyCommandResult{false, 0, 13}));
}

TEST(HostRecovery, ContinuesFromTheRecoveredStateAndRaisesTheNoticeOnce) {
    struct Case {
        const char* name;
        bool damaged, pending_before, snapshot;
        bool notice, pending_after;
    };
    // The pending flag afterwards equals `damaged`, whatever it was before. The notice is raised
    // just on the change from not pending to damaged, so repeated damage does not raise it again.
    const Case cases[] = {
        {"clean, with a snapshot", false, false, true, false, false},
        {"damaged, nothing pending yet", true, false, false, true, true},
        {"damaged again while pending", true, true, true, false, true},
        {"clean after a pending one", false, true, false, false, false},
    };
    for (const Case& c : cases) {
        HostFixture f;
        f.host.recovery_pending = c.pending_before;
        // Revision 1 stands for the state held before recovery. It has to survive when no snapshot
        // was recovered, while a snapshot replaces it with revision 7 and its own items and
        // progress.
        f.host.store_view.rev = 1;
        store::AccountProfiles p;
        p.owner = "u";
        p.damaged = c.damaged;
        if (c.snapshot) {
            p.snapshot.emplace();
            p.snapshot->rev = 7;
            p.snapshot->store_enabled = true;
            p.snapshot->items["L"].item_id = "L";
            p.snapshot->progress["L"].position_ms = 9;
        }
        continue_from_recovery(f.host, p);
        EXPECT_EQ(f.host.recovery_notice, c.notice) << c.name;
        EXPECT_EQ(f.host.recovery_pending, c.pending_after) << c.name;
        EXPECT_EQ(f.host.recovered.owner, "u") << c.name;
        EXPECT_EQ(f.host.store_view.rev, c.snapshot ? 7u : 1u) << c.name;
        EXPECT_EQ(f.host.store_view.items.size(), c.snapshot ? 1u : 0u) << c.name;
        EXPECT_EQ(f.host.store_view.progress.size(), c.snapshot ? 1u : 0u) << c.name;
    }
}

TEST(HostNotices, StoreThenPassThenOneProgressNotice) {
    struct Case {
        const char* name;
        bool save_failed, unsaved_items;
        std::uint8_t status;
        bool has_profile, recovery_pending;
        const char* progress;  // null: none
    };
    const char* unsaved =
        "Chưa lưu xong tiến độ trên máy. Dữ liệu mới đang được giữ trong ứng dụng; hãy lưu lại trước khi đóng ứng "
        "dụng.";
    const char* unread =
        "Có tệp tiến độ chưa đọc hoặc khôi phục được. Bản gốc vẫn được giữ; hãy kiểm tra bộ nhớ và thử lại.";
    // The first row differs from the third in `save_failed` alone, and the text changes from
    // `unread` to `unsaved`: unsaved progress goes first and just one of the two is shown. In the
    // fourth row nothing is reported, even though `recovery_notice` is set for every row.
    const Case cases[] = {
        {"save failed", true, false, 0, true, false, unsaved},
        {"items not saved", false, true, 0, true, false, unsaved},
        {"unread files", false, false, 0, true, false, unread},
        {"nothing to recover", false, false, 2, false, false, nullptr},
        {"recovery pending", false, false, 2, false, true, unread},
    };
    for (const Case& c : cases) {
        HostFixture f;
        f.host.store_view.store_notices = {"store"};
        f.host.steps.dispatch = [](AccountHost& h, const HostEvent&) { h.notices.push_back("pass"); };
        f.post(std::nullopt, store::CatalogFetched{});
        f.host.recovery_notice = true;
        f.host.save_failed = c.save_failed;
        // "x" is held in memory but is missing from `copied`, which is what counts as unsaved. The
        // "u" profile below is in both.
        if (c.unsaved_items) f.host.profiles.unmerged["x"] = {};
        f.host.account_state_status = c.status;
        if (c.has_profile) {  // held and copied to disk: nothing unsaved
            f.host.profiles.unmerged["u"] = {};
            f.host.profiles.copied.insert("u");
        }
        f.host.recovery_pending = c.recovery_pending;
        std::vector<std::string> want = {"store", "pass"};
        if (c.progress) want.emplace_back(c.progress);
        EXPECT_EQ(f.pass(), want) << c.name;
        EXPECT_TRUE(f.host.view_dirty) << c.name;
        EXPECT_TRUE(f.pass().empty()) << c.name;  // each text once
    }
}

}  // namespace
}  // namespace velqa::accounthost
