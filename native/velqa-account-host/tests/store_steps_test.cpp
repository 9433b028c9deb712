// The host's account and catalog steps over a temporary state root: the account facts and
// their refresh, the intake of catalog and progress replies, the store core's schedule, the
// routing of requests and the snapshot saves that never mix two learners' progress.
#include "velqa-account-host/store_steps.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "velqa-account-host/account/sign_in.hpp"
#include "velqa-store-net/release/cache_objects.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/account/profiles.hpp"

namespace velqa::accounthost {
namespace {

namespace fs = std::filesystem;

// The two ids differ only in their last character, 9 against A, so a comparison that stops short
// of the whole string would take one learner for the other.
constexpr std::string_view kLearner = "01HZX8Q4M1N2P3R4S5T6V7W8X9";
constexpr std::string_view kOtherLearner = "01HZX8Q4M1N2P3R4S5T6V7W8XA";

// The text is joined without escaping, so an id or kind must hold no quote or backslash. The title
// carries a non-ASCII letter, so the replies built from it also take the reader through multi-byte
// text.
std::string course_json(std::string_view id, std::string_view kind = "course") {
    return R"({"item_id":")" + std::string(id) + R"(","kind":")" + std::string(kind) + R"(","title":"Khoá )" +
           std::string(id) + R"(","rev":1})";
}
// The tail goes in after the closing bracket of items and before the closing brace, so it must
// begin with a comma, as in ,"next":{...}. Without a tail the reply names no refresh_minutes and
// no next page, which the tests of the defaults and of the last page rely on.
std::string catalog_json(std::uint64_t rev, const std::vector<std::string>& items, std::string tail = "") {
    std::string out = R"({"rev":)" + std::to_string(rev) + R"(,"store_enabled":true,"items":[)";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out + "]" + tail + "}";
}

// A host over its own state root, clocks the test sets and an unserved link; the store steps
// installed.
struct StoreHostRig {
    // Process id and object address together name the directory, so two rigs alive at once, or two
    // test processes, do not share files.
    fs::path dir;
    AccountHost host;
    // Two clocks that move apart: the catalog's fetches and retries follow this one in
    // milliseconds, while the account refresh and the snapshot retry follow mono. A test moves
    // just the one its rule depends on.
    std::uint64_t wall_ms = 1'700'000'000'000;
    content::Instant mono{1000, 0};

    StoreHostRig() {
        dir = fs::temp_directory_path() /
              ("velqa-store-steps-" + std::to_string(::getpid()) + "-" +
               std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(dir);
        host.store_dir = dir;
        // The clocks capture this and read the fields at each call, so a test changes the time by
        // assigning to them. The rig must therefore stay where it was built: a copied or moved one
        // would go on reading the first one's fields.
        host.clocks = {[this] { return wall_ms; }, [this] { return mono; }};
        host.covers.emplace();
        host.covers->requests = std::make_shared<base::Channel<std::string>>(kCoverChannelRoom);
        host.covers->results = std::make_shared<base::Channel<CoverReply>>(kCoverChannelRoom);
        install_store_steps(host);
    }
    ~StoreHostRig() {
        // With the error_code overload a directory that cannot be removed is ignored instead of
        // throwing out of a destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // One turn of the host: posted events and due work take effect here and not before. The
    // argument says whether the learning page is in view, and going from false to true is itself a
    // reason to fetch the catalog. The strings returned are the notices of that turn.
    std::vector<std::string> pass(bool hub = true) { return handle_host_event(host, hub); }
    // This only queues the event; the next pass handles it. ASSERT_TRUE leaves this helper alone
    // when it fails, so the test would run on with the failure recorded.
    void post(store::AccountEventKind e, std::optional<std::uint64_t> generation = std::nullopt) {
        ASSERT_TRUE(host.service.events->send(store::AccountEvent{generation, std::move(e)}));
    }
    void write(std::string_view name, std::string_view text) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    // An absent file gives nullopt and an empty one an empty string, so a test can tell "never
    // written" from "written empty". Callers that parse use value_or("") and let the parse fail
    // instead.
    std::optional<std::string> read(std::string_view name) const {
        std::ifstream in(dir / name, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Files written for the two learners have the same length and the same display name and differ
    // in one byte of user_id, so a change of owner cannot be seen from the file's size.
    void write_account(std::string_view user) {
        write("account.json", R"({"user_id":")" + std::string(user) + R"(","display_name":"Lan","refresh_token":"r-1"})");
    }
    // Empties the channel, so each call returns what was sent since the call before. The counts in
    // the tests are therefore per step, not totals, and a forgotten drain would add an earlier
    // step's commands to the next count.
    std::vector<store::AccountCommand> commands() {
        std::vector<store::AccountCommand> out;
        while (auto c = host.service.commands->try_receive()) out.push_back(std::move(*c));
        return out;
    }
    std::vector<store::StoreRequest> catalog_requests() {
        std::vector<store::StoreRequest> out;
        while (auto c = host.service.catalog->try_receive()) out.push_back(std::move(*c));
        return out;
    }
    // No account worker runs in the rig, so a slot taken for a guest request stays taken until a
    // test plays the worker's answer with this call.
    void give_back_guest_slot() { (*host.service.running)[store::kRunningGuest].store(0); }
};

std::size_t count_guest_requests(const std::vector<store::AccountCommand>& commands) {
    return std::size_t(std::count_if(commands.begin(), commands.end(),
                                     [](const auto& c) { return std::holds_alternative<store::EnsureGuest>(c); }));
}

// --- account facts ---------------------------------------------------------------------------

TEST(StoreAccountFacts, RefreshAtMostOnceAMinuteAGenerationAndAtOnceInANewOne) {
    // The refresh is held back by two separate things, the running slot and the minute since the
    // last one. The steps free the slot first where the minute is to be tested, and move the
    // generation without moving the clock where the generation is.
    StoreHostRig r;
    r.pass();
    r.mono.seconds += 30;
    r.give_back_guest_slot();  // the worker answered: no owner came of it
    // At 1030 s the slot is free again, so only the minute can hold the second request back; the
    // count over both passes stays 1.
    r.pass();
    EXPECT_EQ(count_guest_requests(r.commands()), 1u);
    // Now 1060 s, exactly 60 s after the first request at 1000 s: the limit itself already counts
    // as due.
    r.mono.seconds += 30;
    r.pass();
    EXPECT_EQ(count_guest_requests(r.commands()), 1u);
    r.give_back_guest_slot();
    // The clock still stands at 1060 s, where a request has just gone out. A new generation does
    // not wait for the old one's minute, and the request carries the new number, 1.
    r.host.service.generation->fetch_add(1);
    r.pass();
    auto sent = r.commands();
    ASSERT_EQ(count_guest_requests(sent), 1u);
    EXPECT_EQ(std::get<store::EnsureGuest>(sent.back()).generation, 1u);

    // A closed channel: the slot is given back, the minute still waits.
    r.give_back_guest_slot();
    r.host.service.commands->close();
    // A new generation makes a refresh due, and its send into the closed channel fails. A slot
    // left taken would block later refreshes, since no worker will answer a command that was never
    // sent.
    r.host.service.generation->fetch_add(1);
    r.pass();
    EXPECT_EQ((*r.host.service.running)[store::kRunningGuest].load(), 0u);
    ASSERT_TRUE(r.host.last_refresh);
    const auto kept = *r.host.last_refresh;
    // At 59 s the recorded time is unchanged: the failed try counts as the last refresh, so a
    // closed channel is not tried again on each pass.
    r.mono.seconds += 59;
    r.pass();
    EXPECT_EQ(r.host.last_refresh->first.seconds, kept.first.seconds);
}

TEST(StoreAccountFacts, TheAccountFileChangingOrGoingDropsTheOwnerOnce) {
    for (const bool removed : {false, true}) {
        StoreHostRig r;
        r.write_account(kLearner);
        r.post(store::AccountReady{std::string(kLearner)});
        r.pass(false);
        ASSERT_TRUE(r.host.owner_known);
        EXPECT_EQ(r.host.owner_id, std::string(kLearner));
        ASSERT_TRUE(r.host.owner_name);  // the lessons' watermark names the learner
        EXPECT_EQ(*r.host.owner_name, "Lan");
        if (removed)
            fs::remove(r.dir / "account.json");
        else
            r.write_account(kOtherLearner);
        // The counter goes in after the sign-in pass, so it sees only what the change of the file
        // causes. Replacing dispatch also means that the event goes no further than this lambda.
        int changed = 0;
        r.host.steps.dispatch = [&](AccountHost&, const HostEvent& e) {
            changed += std::holds_alternative<AccountChangedOnMachine>(e);
        };
        // The first pass finds the change and drops the owner; the second sees the same file again
        // and must stay silent, since there is no longer an owner to drop.
        r.pass(false);
        r.pass(false);
        EXPECT_EQ(changed, 1) << removed;
        EXPECT_FALSE(r.host.owner_known);
        EXPECT_FALSE(r.host.owner_name);
        // Dropping the owner moves the generation on, which sets work begun for the former owner
        // apart from what follows. The phase it leaves, 5, is the one that keeps take_start_owner
        // from taking an owner out of the file in the next test.
        EXPECT_EQ(r.host.service.generation->load(), 1u);
        EXPECT_EQ(r.host.service.account_phase->load(), 5);
    }
}

TEST(StoreAccountFacts, AtStartTheAccountFileNamesTheOwnerUnlessAPhaseHoldsIt) {
    StoreHostRig r;
    // Three tries, each changing one thing: no file at all, a file while the phase is 5, then the
    // same file at phase 0. Only the last takes the owner, and it does so from the file alone,
    // leaving device_session unset.
    take_start_owner(r.host);
    EXPECT_FALSE(r.host.owner_known);
    r.write_account(kLearner);
    r.host.service.account_phase->store(5);
    take_start_owner(r.host);
    EXPECT_FALSE(r.host.owner_known);
    r.host.service.account_phase->store(0);
    take_start_owner(r.host);
    EXPECT_TRUE(r.host.owner_known);
    EXPECT_EQ(r.host.owner_id, std::string(kLearner));
    EXPECT_FALSE(r.host.device_session);
}

TEST(StoreAccountFacts, ASignedOutMarkerWaitsForPhaseZero) {
    StoreHostRig r;
    r.write_account(kLearner);
    r.post(store::AccountReady{std::string(kLearner)});
    r.pass();
    r.host.service.account_phase->store(2);  // an operation holds the account
    r.write("account-signed-out.json", "{}");
    // The marker stays on disk while phase 2 lasts, so nothing is lost by waiting: the pass after
    // the phase returns to 0 finds it and drops the owner then.
    r.pass();
    EXPECT_TRUE(r.host.owner_known);
    r.host.service.account_phase->store(0);
    r.pass();
    EXPECT_FALSE(r.host.owner_known);
    EXPECT_EQ(r.host.service.account_phase->load(), 5);
}

// --- intake ----------------------------------------------------------------------------------

TEST(StoreIntake, CatalogRepliesAndWhatTheyLeave) {
    struct Case {
        const char* name;
        std::uint16_t status;
        std::string body;
        bool cut;
        bool accepted;
        std::size_t items;
    };
    // Both kinds here are kept, so the good reply counts 2 items, whereas the podcast below is
    // dropped without refusing its reply. The accepted rows all use rev 4, which lets one check
    // serve them all.
    const std::string two = catalog_json(4, {course_json("A"), course_json("B", "free_video")});
    const std::vector<Case> cases = {
        {"good", 200, two, false, true, 2},
        {"spaces around", 200, " \r\n\t" + two + "\n ", false, true, 2},
        {"other kinds dropped", 200, catalog_json(4, {course_json("A", "podcast")}), false, true, 0},
        {"array form", 200, R"([4,true,15,[)" + course_json("A") + R"(],[],null])", false, true, 1},
        {"rev twice", 200, R"({"rev":1,"rev":2,"store_enabled":true,"items":[]})", false, false, 0},
        {"empty object", 200, "{}", false, false, 0},
        {"trailing letter", 200, two + "x", false, false, 0},
        {"cut short", 200, two, true, false, 0},
        {"server error", 503, two, false, false, 0},
        {"no reply", 0, "", false, false, 0},
    };
    for (const Case& c : cases) {
        // A new rig for each row keeps failures from adding up: each refused reply is the first
        // one, so it counts 1 and waits the first step of 2000 ms.
        StoreHostRig r;
        // The pass starts the fetch that the reply answers, and the drain takes that request out
        // of the channel.
        r.pass();
        r.catalog_requests();
        // The cut flag refuses a reply even when its body reads as complete JSON, as in the "cut
        // short" row, since the text alone cannot show that something is missing.
        on_catalog_fetched(r.host, c.status, c.body, c.cut);
        if (c.accepted) {
            EXPECT_FALSE(r.host.catalog_notice) << c.name;
            EXPECT_EQ(r.host.store_view.items.size(), c.items) << c.name;
            EXPECT_TRUE(r.host.store_view.catalog_loaded) << c.name;
            EXPECT_EQ(r.host.store_view.rev, 4u) << c.name;
        } else {
            EXPECT_EQ(r.host.catalog_notice, std::string(kCatalogNotice)) << c.name;
            EXPECT_EQ(r.host.store_core.failures, 1u) << c.name;
            EXPECT_EQ(r.host.store_core.retry_at_ms, r.wall_ms + 2000) << c.name;
        }
    }
    // Defaults, and a 304 clears the notice.
    StoreHostRig r;
    r.pass();
    // catalog_json writes no refresh_minutes, so the 15 expected here is the default and not a
    // value from the reply.
    on_catalog_fetched(r.host, 200, catalog_json(1, {}), false);
    EXPECT_EQ(r.host.store_core.refresh_minutes, 15u);
    on_catalog_fetched(r.host, 503, "", false);
    ASSERT_TRUE(r.host.catalog_notice);
    // A 304 has an empty body, which under status 200 would not read as a catalog. It is taken as
    // success without being read: the notice goes and the core counts as current.
    on_catalog_fetched(r.host, 304, "", false);
    EXPECT_FALSE(r.host.catalog_notice);
    EXPECT_TRUE(store_core_current(r.host.store_core));
}

TEST(StoreIntake, ProgressRowsMergeNewerOnlyAndBadRepliesAreDropped) {
    StoreHostRig r;
    // The local row stands at 5000 ms, updated at 900 and not yet saved. The service's row for L1
    // is from 800, so it must lose, while L2 has no local row and is simply added.
    r.host.store_view.progress["L1"] = store::StoreProgress{5000, 0, false, 900, true, 0};
    const std::string rows =
        R"({"items":[{"item_id":"L1","position_ms":1,"completed":false,"updated_ms":800},)"
        R"({"item_id":"L2","position_ms":7000,"completed":true,"updated_ms":1000}]})";
    on_progress_fetched(r.host, 200, rows, true);  // cut: dropped
    on_progress_fetched(r.host, 500, rows, false);
    on_progress_fetched(r.host, 200, rows + "x", false);
    // Had one of the three bad replies been merged, L2 would be here as a second row.
    EXPECT_EQ(r.host.store_view.progress.size(), 1u);
    on_progress_fetched(r.host, 200, rows, false);
    EXPECT_EQ(r.host.store_view.progress.at("L1").position_ms, 5000u);  // the newer local one stays
    EXPECT_EQ(r.host.store_view.progress.at("L2").position_ms, 7000u);
    // A confirmation counts only for the update it names. The one for 899 answers an older save,
    // so the row of 900 stays unsaved; clearing it there would lose the newer position on the
    // service.
    on_progress_saved(r.host, "L1", 899, true);
    EXPECT_TRUE(r.host.store_view.progress.at("L1").dirty);
    on_progress_saved(r.host, "L1", 900, true);
    EXPECT_FALSE(r.host.store_view.progress.at("L1").dirty);
}

// A quit during a lesson leaves its position unsaved on the service: the next run sends it
// after the first progress reply, unless the service's row is newer; once per owner.
TEST(StoreIntake, APositionLeftUnsavedGoesUpAfterTheFirstProgressReply) {
    StoreHostRig r;
    r.host.store_view.progress["L1"] = store::StoreProgress{5'521, 11'800, false, 900, true, 0};
    r.host.store_view.progress["L2"] = store::StoreProgress{2'000, 0, false, 700, true, 0};
    r.host.store_view.progress["L3"] = store::StoreProgress{4'000, 0, false, 600, false, 0};
    // Takes the requests out while reading them, so each call shows only what was asked since the
    // last one. Requests other than progress saves are dropped.
    const auto sent = [&] {
        std::vector<std::pair<std::string, std::uint32_t>> out;
        for (const AccountRequest& q : std::exchange(r.host.account_requests, {}))
            if (const auto* kind = std::get_if<store::StoreRequestKind>(&q))
                if (const auto* save = std::get_if<store::SaveProgress>(kind)) out.emplace_back(save->item_id, save->position_ms);
        return out;
    };
    // L2's row on the service is newer than what this machine kept.
    const std::string rows =
        R"({"items":[{"item_id":"L1","position_ms":3000,"completed":false,"updated_ms":800},)"
        R"({"item_id":"L2","position_ms":9000,"completed":false,"updated_ms":800}]})";
    // L1 is newer here, 900 against 800, so its own 5,521 ms goes up and not the service's 3,000.
    // L2 is older, 700 against 800, so the service's row replaces it and nothing is left to send.
    // L3 was already saved and is not sent.
    on_progress_fetched(r.host, 200, rows, false);
    EXPECT_EQ(sent(), (std::vector<std::pair<std::string, std::uint32_t>>{{"L1", 5'521}}));
    on_progress_fetched(r.host, 200, rows, false);
    EXPECT_TRUE(sent().empty());
    // Another owner: its own left-overs go up after its first reply.
    store_core_account_changed(r.host);
    // The view still holds L1 unsaved, and the change of account allows one more round. An empty
    // reply is enough to start it, since it shows that the service has nothing newer.
    on_progress_fetched(r.host, 200, R"({"items":[]})", false);
    EXPECT_EQ(sent(), (std::vector<std::pair<std::string, std::uint32_t>>{{"L1", 5'521}}));
}

TEST(StoreIntake, PlayerReportsFeedProgressAndAClosedPlayerEndsItsSession) {
    StoreHostRig r;
    const auto ticket = r.host.player_slot->begin_job_ticket();
    ASSERT_TRUE(ticket);
    r.host.player_ticket = *ticket;
    r.host.player_item_id = "L1";
    r.host.player_slot->on_player_state_report(*ticket, 5000, 60000, 1);
    ::testing::internal::CaptureStderr();
    take_player_reports(r.host);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // TARSU_STORE_LOG unset
    // A report of kind 1 shows as status 2. The item id comes from player_item_id, not from the
    // report, which knows only its ticket.
    EXPECT_EQ(r.host.player_status, (PlayerStatus{2, 5000, std::string("L1")}));
    EXPECT_EQ(r.host.store_view.progress.at("L1").position_ms, 5000u);
    EXPECT_TRUE(r.host.store_view.progress.at("L1").dirty);
    // Closed without a position: the last one recorded for the ticket.
    r.host.player_slot->on_player_state_report(*ticket, 0, 0, 2);
    take_player_reports(r.host);
    EXPECT_EQ(r.host.player_status, (PlayerStatus{3, 5000, std::string("L1")}));
    // The session is cleared only after its last position has been taken, because the progress row
    // is keyed by player_item_id. From here a new lesson can take a ticket of its own.
    EXPECT_EQ(r.host.player_ticket, 0u);
    EXPECT_FALSE(r.host.player_item_id);
}

// At quit the open lesson's last position and every other unsaved one go up, and the answers
// are awaited until the deadline: what the service confirmed is written as saved, what it
// refused or did not answer in time stays unsaved for the next start; signed out, nothing goes.
TEST(StoreExit, UnsavedPositionsGoUpAtQuitAndWhatIsNotConfirmedStaysUnsaved) {
    enum class Service { Confirms, Refuses, Silent };
    // left is the number the exit call returns. It counts L1 and L3 when nothing is confirmed; L2
    // was never unsaved. Signed out it is 0 although positions remain unsaved, so 0 does not by
    // itself mean that everything reached the service.
    struct Row {
        const char* name;
        bool signed_in;
        Service service;
        std::size_t left;
    };
    const Row rows[] = {
        {"confirmed", true, Service::Confirms, 0},
        {"refused", true, Service::Refuses, 2},
        {"no answer within the wait", true, Service::Silent, 2},
        {"signed out", false, Service::Confirms, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StoreHostRig r;
        if (row.signed_in) {
            r.write_account(kLearner);
            r.post(store::AccountReady{std::string(kLearner)});
            r.pass(false);
            (void)r.commands();
        }
        r.host.store_view.progress["L1"] = store::StoreProgress{2'000, 11'800, false, 900, true, 0};
        r.host.store_view.progress["L2"] = store::StoreProgress{4'000, 9'000, false, 800, false, 0};
        // L3 plays in the player: its last report is 5,521 ms, not yet in the view.
        const auto ticket = r.host.player_slot->begin_job_ticket();
        ASSERT_TRUE(ticket);
        r.host.player_ticket = *ticket;
        r.host.player_item_id = "L3";
        // No take_player_reports follows, so the report still waits in the slot. The exit call has
        // to take it before it gathers the unsaved rows, or L3 would be missing from the upload.
        r.host.player_slot->on_player_state_report(*ticket, 5'521, 11'800, 0);

        // Written by the service thread and read by the test only after join, so it needs no lock.
        // It is declared before the thread, which must not outlive it.
        std::vector<store::SaveProgress> sent;
        std::jthread service([&](std::stop_token stop) {
            while (!stop.stop_requested()) {
                store::AccountCommand c;
                // The 20 ms limit lets the loop look at the stop token even when no command comes;
                // a plain blocking receive could keep join waiting for ever.
                if (r.host.service.commands->receive_for(std::chrono::milliseconds(20), c) != base::ReceiveStatus::Item)
                    continue;
                const auto* q = std::get_if<store::StoreRequest>(&c);
                const auto* save = q ? std::get_if<store::SaveProgress>(&q->request) : nullptr;
                // Other commands may share the channel and are passed over unanswered; only
                // progress saves count as sent.
                if (!save) continue;
                sent.push_back(*save);
                if (row.service != Service::Silent)
                    (void)r.host.service.events->send(store::AccountEvent{
                        q->generation, store::ProgressSaved{save->item_id, save->updated_ms,
                                                            row.service == Service::Confirms}});
            }
        });
        // The silent service makes the call run out its time, so that row gets a short 300 ms. The
        // others get 20 s, so that a slow machine is not mistaken for a service that does not
        // answer.
        const auto wait = row.service == Service::Silent ? std::chrono::milliseconds(300) : std::chrono::seconds(20);
        const std::size_t left = send_progress_at_exit(r.host, std::chrono::steady_clock::now() + wait);
        service.request_stop();
        service.join();

        EXPECT_EQ(left, row.left);
        EXPECT_EQ(r.host.player_ticket, 0u);
        std::vector<std::pair<std::string, std::uint32_t>> positions;
        for (const store::SaveProgress& s : sent) positions.emplace_back(s.item_id, s.position_ms);
        if (!row.signed_in) {
            EXPECT_TRUE(positions.empty());
            // Signed out, the last report still reaches the view and stays marked unsaved; only
            // the sending is left out.
            EXPECT_TRUE(r.host.store_view.progress.at("L3").dirty);
            continue;
        }
        // Silent and refusing services receive the same two saves as a confirming one. The rows
        // differ only in what is recorded afterwards.
        EXPECT_EQ(positions, (std::vector<std::pair<std::string, std::uint32_t>>{{"L1", 2'000}, {"L3", 5'521}}));
        // Read back from disk, because the next start has only the file to go by.
        // profile_file_path gives a full path, and read() puts the directory in front, so the path
        // is made relative first.
        const auto profile = store::parse_store_snapshot(
            r.read(fs::relative(storenet::profile_file_path(r.dir, kLearner), r.dir).string()).value_or(""));
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->progress.at("L3").position_ms, 5'521u);
        EXPECT_EQ(profile->progress.at("L1").dirty, row.left != 0);
        EXPECT_EQ(profile->progress.at("L3").dirty, row.left != 0);
        EXPECT_FALSE(profile->progress.at("L2").dirty);
    }
}

// Playback that reaches the end finishes the lesson, and the upload says so; a position short
// of the end does not, and watching a finished lesson again keeps it finished.
TEST(StoreIntake, PlaybackToTheEndFinishesTheLesson) {
    StoreHostRig r;
    const auto ticket = r.host.player_slot->begin_job_ticket();
    ASSERT_TRUE(ticket);
    r.host.player_ticket = *ticket;
    r.host.player_item_id = "L1";
    r.host.owner_known = true;
    r.host.owner_id = std::string(kLearner);
    // One whole round: the report, its intake, a tick that turns the unsaved row into a request,
    // and the drain that keeps the last save found. Moving the clock on by a second gives the next
    // report a later time than the one before.
    const auto report = [&](std::uint32_t position, std::uint32_t kind) {
        r.host.player_slot->on_player_state_report(*ticket, position, 11'800, kind);
        take_player_reports(r.host);
        store_core_tick(r.host, StoreTick{r.host.player_status, r.wall_ms, false, true});
        std::optional<store::SaveProgress> sent;
        for (const AccountRequest& q : std::exchange(r.host.account_requests, {}))
            if (const auto* kind_ = std::get_if<store::StoreRequestKind>(&q))
                if (const auto* save = std::get_if<store::SaveProgress>(kind_)) sent = *save;
        r.wall_ms += 1'000;
        return sent;
    };
    // 11,721 of 11,800 ms is 79 ms short. The report has the same kind as the one that finishes
    // the lesson below, so it is the position that decides and not the kind.
    const auto at_last_picture = report(11'721, 1);
    ASSERT_TRUE(at_last_picture);
    EXPECT_FALSE(at_last_picture->completed);
    EXPECT_FALSE(r.host.store_view.progress.at("L1").completed);
    (void)report(5'000, 0);
    const auto at_end = report(11'800, 1);
    ASSERT_TRUE(at_end);
    EXPECT_TRUE(at_end->completed);
    EXPECT_EQ(at_end->position_ms, 11'800u);
    (void)report(3'000, 0);
    EXPECT_TRUE(r.host.store_view.progress.at("L1").completed);
}

// The media server could not deliver the second of three 4 s segments and the player skipped
// it: playback that goes on to the end counts only up to the gap, the lesson is not finished,
// and the learner is told once; whether the player ends by itself or the lesson is closed.
TEST(StoreIntake, PlaybackPastASegmentThatNeverArrivedStopsCountingAtIt) {
    for (const bool player_ends : {true, false}) {
        SCOPED_TRACE(player_ends ? "player ends" : "lesson closed");
        StoreHostRig r;
        // Three segments of 4 s make 12 s, matching the 12,000 ms in the reports. Counted from 0,
        // segment 1 covers 4,000 to 8,000 ms.
        auto media = storenet::MediaSession::make("#EXTM3U\n#EXTINF:4,\na.ts\n#EXTINF:4,\nb.ts\n#EXTINF:4,\nc.ts\n", {});
        ASSERT_TRUE(media) << media.error();
        const auto ticket = r.host.player_slot->begin_job_ticket();
        ASSERT_TRUE(ticket);
        r.host.player_ticket = *ticket;
        r.host.player_item_id = "L1";
        r.host.player_media = *media;
        // Returns a copy of the row, so at_end keeps the values of its moment while later steps
        // change the view.
        const auto report = [&](std::uint32_t position, std::uint32_t kind) {
            r.host.player_slot->on_player_state_report(*ticket, position, 12'000, kind);
            take_player_reports(r.host);
            return r.host.store_view.progress.at("L1");
        };
        EXPECT_EQ(report(1'000, 0).position_ms, 1'000u);
        // Nothing serves the media here, so the read fails. That failure is how the session learns
        // of the gap; the player's reports carry only positions and cannot show it.
        EXPECT_EQ(read_media_segment(**media, 1).error(), storenet::MediaReadError::Unavailable);
        EXPECT_EQ(report(3'500, 0).position_ms, 3'500u);  // short of the gap: as reported
        EXPECT_TRUE(r.host.notices.empty());
        // 8,000 ms lies beyond the gap, so the position is held at 4,000, where the lost segment
        // begins. A learner who opens the lesson again starts at the part that was missed. The
        // player status shows the same held value.
        EXPECT_EQ(report(8'000, 0).position_ms, 4'000u);
        EXPECT_EQ(r.host.player_status, (PlayerStatus{1, 4'000, std::string("L1")}));
        const store::StoreProgress at_end = report(12'000, 1);
        EXPECT_EQ(at_end.position_ms, 4'000u);
        EXPECT_FALSE(at_end.completed);
        // Still a single notice after two reports beyond the gap, and the last check shows that
        // closing adds none.
        EXPECT_EQ(r.host.notices, std::vector<std::string>{std::string(kOpenFailed)});
        if (player_ends) {
            r.host.player_slot->on_player_state_report(*ticket, 0, 0, 2);  // the last position, as watched
            take_player_reports(r.host);
        } else {
            // Closing from the host's side goes through take_scene_reports instead of
            // take_player_reports. Both ways must end alike: media released, 4,000 ms kept, lesson
            // not finished, status 3.
            close_lesson_player(r.host);
            take_scene_reports(r.host);
        }
        EXPECT_FALSE(r.host.player_media);
        EXPECT_EQ(r.host.store_view.progress.at("L1").position_ms, 4'000u);
        EXPECT_FALSE(r.host.store_view.progress.at("L1").completed);
        EXPECT_EQ(r.host.player_status, (PlayerStatus{3, 4'000, std::string("L1")}));
        EXPECT_EQ(r.host.notices.size(), 1u);
    }
}

// Mutated replies never crash the intake; some still read and some do not.
TEST(StoreIntake, MutatedCatalogRepliesEitherReadOrLeaveTheNotice) {
    const std::string seed = catalog_json(3, {course_json("A"), course_json("B", "lesson")},
                                          R"(,"retired_ids":["C"],"refresh_minutes":5)");
    // The fixed seed makes the generator repeat its numbers, so a reply that fails here will fail
    // again on the next run.
    std::mt19937 rng(20261228);
    int accepted = 0, refused = 0;
    StoreHostRig r;
    r.pass();
    for (int i = 0; i < 2000; ++i) {
        std::string body = seed;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // The position may equal the length: inserting there appends, while erasing and
            // overwriting check for it first. Inserted characters stay below 128, but overwriting
            // uses any byte value, so some replies also stop being valid UTF-8.
            const std::size_t at = rng() % (body.size() + 1);
            switch (rng() % 3) {
                case 0: body.insert(body.begin() + std::ptrdiff_t(at), char(rng() % 128)); break;
                case 1: if (at < body.size()) body.erase(at, 1); break;
                default: if (at < body.size()) body[at] = char(rng() % 256); break;
            }
        }
        // One rig takes all 2000 replies, so the notice of a refused reply would still stand for
        // the next. Clearing it makes the count below speak for this reply alone.
        r.host.catalog_notice.reset();
        on_catalog_fetched(r.host, 200, body, false);
        (r.host.catalog_notice ? refused : accepted) += 1;
    }
    // Both counts must be above 0: if each mutation were refused, or each accepted, the loop would
    // exercise only one side of the intake.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

// --- store core ------------------------------------------------------------------------------

TEST(StoreCoreSchedule, TriggersPagesBackOffAndAClockGoingBack) {
    StoreHostRig r;
    // The page is kept out of view until later, so that its coming into view can be tested as a
    // trigger of its own.
    r.pass(false);  // the first tick fetches, in full
    auto sent = r.catalog_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<store::FetchCatalog>(sent[0].request), store::FetchCatalog{});
    // A first page names the next; the last completes the catalog.
    r.post(store::CatalogFetched{catalog_json(7, {course_json("A")}, R"(,"next":{"since":7,"after":"A"})"), 200});
    r.pass(false);
    sent = r.catalog_requests();
    ASSERT_EQ(sent.size(), 1u);
    // The request takes since and after from the reply's next, 7 and "A". The view is complete
    // only once a reply without next has come, which the two items below show.
    EXPECT_EQ(std::get<store::FetchCatalog>(sent[0].request), (store::FetchCatalog{7, "A", {}}));
    r.post(store::CatalogFetched{catalog_json(7, {course_json("B")}), 200});
    r.pass(false);
    EXPECT_EQ(r.host.store_view.items.size(), 2u);
    EXPECT_TRUE(r.catalog_requests().empty());
    // The learning page coming into view fetches at once, incrementally.
    r.wall_ms += 1000;
    r.pass(true);
    sent = r.catalog_requests();
    ASSERT_EQ(sent.size(), 1u);
    // An incremental fetch asks from the revision held, 7, and puts the greatest cursor in after,
    // which sets it apart from a full fetch, where the request is empty.
    EXPECT_EQ(std::get<store::FetchCatalog>(sent[0].request), (store::FetchCatalog{7, std::string(kGreatestCursor), {}}));
    // Failures wait 2, 4, 8, 15, 15 s.
    std::vector<std::uint64_t> waits;
    for (int i = 0; i < 5; ++i) {
        r.post(store::CatalogFetched{"", 503});
        r.pass(true);
        // Measured before the clock moves, so it is the wait just chosen. One millisecond before
        // its end nothing is sent and at its end exactly one request is; that request is the one
        // the next round's 503 answers.
        waits.push_back(*r.host.store_core.retry_at_ms - r.wall_ms);
        r.wall_ms += waits.back() - 1;
        r.pass(true);
        EXPECT_TRUE(r.catalog_requests().empty());
        r.wall_ms += 1;
        r.pass(true);
        EXPECT_EQ(r.catalog_requests().size(), 1u);
    }
    EXPECT_EQ(waits, (std::vector<std::uint64_t>{2000, 4000, 8000, 15000, 15000}));
    EXPECT_EQ(r.host.store_view.items.size(), 2u);  // the catalog held stays
    // A full refresh removes what its pages did not name; a clock going back asks for one.
    r.post(store::CatalogFetched{catalog_json(8, {course_json("A")}), 200});
    r.pass(true);
    // The reply names only A, yet B stays, because the fetch it answers was incremental and a
    // missing item only means that it did not change.
    EXPECT_EQ(r.host.store_view.items.size(), 2u);  // incremental: nothing removed
    r.wall_ms -= 60'000;
    // With the clock 60 s back, the times already recorded lie in the future and waiting for them
    // could hold the catalog up. The core starts over in full, and the reply naming only A now
    // does remove B.
    r.pass(true);
    sent = r.catalog_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<store::FetchCatalog>(sent[0].request), store::FetchCatalog{});
    r.post(store::CatalogFetched{catalog_json(9, {course_json("A")}), 200});
    r.pass(true);
    EXPECT_EQ(r.host.store_view.items.size(), 1u);
    // An announced newer revision fetches 2 s after the last start.
    r.host.service.catalog_events->announce(10);
    // The last fetch started at the moment the clock went back. After 1000 ms the announcement
    // still waits, and after 2000 ms it goes out, so a burst of announcements cannot become a
    // burst of fetches.
    r.wall_ms += 1000;
    r.pass(true);
    EXPECT_TRUE(r.catalog_requests().empty());
    r.wall_ms += 1000;
    r.pass(true);
    EXPECT_EQ(r.catalog_requests().size(), 1u);
    // The announced revision is known before its catalog arrives; the one held is still from the
    // reply of revision 9.
    EXPECT_EQ(r.host.store_view.known_rev, 10u);
}

// --- requests and snapshot saves -------------------------------------------------------------

TEST(StoreAccountState, ProgressIsAskedOnceAGenerationAndASaveFailureGivesTheMarkBack) {
    StoreHostRig r;
    apply_account_request(r.host, store::StoreRequestKind(store::FetchProgress{}));
    // The second request in the same generation is swallowed: the mark left by the first shows
    // that this generation has already asked.
    apply_account_request(r.host, store::StoreRequestKind(store::FetchProgress{}));
    EXPECT_EQ(r.commands().size(), 1u);
    EXPECT_EQ((*r.host.service.running)[store::kRunningProgress].load(), 1u);
    r.host.service.generation->fetch_add(1);
    // Asked again in the new generation although the test never gave the slot back, so an answer
    // still outstanding for the former account does not hold up the next one.
    apply_account_request(r.host, store::StoreRequestKind(store::FetchProgress{}));
    EXPECT_EQ(r.commands().size(), 1u);
    r.host.service.commands->close();
    r.host.service.generation->fetch_add(1);
    apply_account_request(r.host, store::StoreRequestKind(store::FetchProgress{}));
    // Both must return to 0 when the send fails. A mark left behind would mean that this
    // generation counts as asked, and its progress would never be fetched.
    EXPECT_EQ(r.host.request_mark_2->load(), 0u);
    EXPECT_EQ((*r.host.service.running)[store::kRunningProgress].load(), 0u);
}

// One catalog item and one unsaved progress row, so a test can see which part went where: the item
// belongs in the shared snapshot, the row only in a learner's profile.
store::StoreSnapshot learner_snapshot() {
    store::StoreSnapshot s;
    s.rev = 3;
    s.store_enabled = true;
    s.items["A"] = store::CatalogItem{.item_id = "A", .kind = "course", .title = "Khoá A"};
    s.progress["L1"] = store::StoreProgress{4000, 9000, false, 1234, true, 0};
    return s;
}

TEST(StoreAccountState, SnapshotSavesKeepLearnersApart) {
    const store::StoreSnapshot s = learner_snapshot();
    {  // Signed in: the profile, the snapshot stripped, then the owner file.
        StoreHostRig r;
        r.write_account(kLearner);
        r.post(store::AccountReady{std::string(kLearner)});
        r.pass(false);
        ASSERT_TRUE(persist_store_snapshot(r.host, s));
        auto shared = store::parse_store_snapshot(r.read("store-snapshot.json").value_or(""));
        ASSERT_TRUE(shared);
        EXPECT_TRUE(shared->progress.empty());
        EXPECT_EQ(shared->items.size(), 1u);
        // The owner file holds a JSON string, so the quotes are part of its content.
        EXPECT_EQ(r.read("store-snapshot-owner.json"), "\"" + std::string(kLearner) + "\"");
        auto profile = store::parse_store_snapshot(
            r.read(fs::relative(storenet::profile_file_path(r.dir, kLearner), r.dir).string()).value_or(""));
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->progress.size(), 1u);
        // Nobody's state never replaces the learner's snapshot.
        drop_account_facts(r.host);
        // With no owner the call still reports success, but the progress row in s does not reach
        // the shared file.
        ASSERT_TRUE(persist_store_snapshot(r.host, s));
        EXPECT_TRUE(store::parse_store_snapshot(r.read("store-snapshot.json").value_or(""))->progress.empty());
    }
    {  // Another user in account.json: refused, nothing written, the progress kept aside.
        StoreHostRig r;
        r.write_account(kLearner);
        r.post(store::AccountReady{std::string(kLearner)});
        r.pass(false);
        r.write_account(kOtherLearner);
        apply_account_request(r.host, SnapshotSave{s});
        // The host holds one learner and account.json names the other, so it is not certain whose
        // progress this is. The save fails as a whole rather than writing the shared file under
        // the wrong name.
        EXPECT_TRUE(r.host.save_failed);
        EXPECT_FALSE(r.read("store-snapshot.json"));
        // Reconciled: the learner's progress went to the learner's own profile.
        EXPECT_TRUE(fs::exists(storenet::profile_file_path(r.dir, kLearner)));
        EXPECT_TRUE(r.host.profiles.unmerged.empty());
    }
    {  // The signed-out marker blocks every write.
        StoreHostRig r;
        r.write("account-signed-out.json", "{}");
        // The result is true although nothing is written: a signed-out machine is not a failed
        // save, so no notice should come of it.
        ASSERT_TRUE(persist_store_snapshot(r.host, s));
        EXPECT_FALSE(r.read("store-snapshot.json"));
    }
}

// "Lưu lại tiến độ": recovery read back and merged into what the view holds (another owner's
// profile stripped first), the snapshot written again, the notice and the failure cleared.
TEST(StoreAccountState, AReloadMergesWhatRecoveryReadsBackAndWritesTheSnapshotAgain) {
    struct Row {
        const char* name;
        std::string_view on_disk;
        bool merged;
    };
    const Row rows[] = {
        {"the learner's own profile", kLearner, true},
        {"another owner's profile is stripped first", kOtherLearner, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StoreHostRig r;
        r.write_account(row.on_disk);
        store::StoreSnapshot saved;
        saved.items["B"] = store::CatalogItem{.item_id = "B", .kind = "course", .title = "Khoá B"};
        saved.progress["L9"] = store::StoreProgress{.position_ms = 9'000, .updated_ms = 5};
        ASSERT_TRUE(storenet::save_user_profile(r.dir, row.on_disk, saved));
        // Says whose progress the view holds. It is the same learner in both rows; only the owner
        // on disk changes, and that alone decides whether L9 may come in.
        r.host.store_user_id = std::string(kLearner);
        r.host.store_view.items["A"] = store::CatalogItem{.item_id = "A", .kind = "course", .title = "Khoá A"};
        r.host.store_view.progress["L1"] = store::StoreProgress{.position_ms = 4'000, .updated_ms = 1};
        r.host.recovery_notice = true;
        r.host.save_failed = true;
        reload_account_state(r.host);
        EXPECT_TRUE(r.host.store_view.progress.contains("L1"));
        EXPECT_EQ(r.host.store_view.progress.contains("L9"), row.merged);
        EXPECT_TRUE(r.host.store_view.items.contains("A"));
        // Item B comes back in both rows: the catalog is the same for everyone, and only the
        // progress is stripped from another owner's profile.
        EXPECT_TRUE(r.host.store_view.items.contains("B"));
        EXPECT_FALSE(r.host.recovery_notice);
        EXPECT_FALSE(r.host.save_failed);
        const auto written = store::parse_store_snapshot(r.read("store-snapshot.json").value_or(""));
        ASSERT_TRUE(written);
        EXPECT_TRUE(written->progress.contains("L1"));
        EXPECT_EQ(written->progress.contains("L9"), row.merged);
    }
}

// A save that succeeds after one that failed: the learner's progress held in memory goes to
// the learner's profile and comes back into the view.
TEST(StoreAccountState, ASuccessfulSaveMergesWhatWasHeldBackIntoTheView) {
    StoreHostRig r;
    r.write_account(kLearner);
    r.host.store_user_id = std::string(kLearner);
    store::StoreSnapshot held;
    held.progress["L7"] = store::StoreProgress{.position_ms = 7'000, .updated_ms = 3};
    r.host.profiles.unmerged[std::string(kLearner)] = held;
    // The saved snapshot carries only L1, so L7 can reach the view only from the held progress.
    // Emptying unmerged shows that it was also handed on, and is not merged a second time later.
    apply_account_request(r.host, SnapshotSave{learner_snapshot()});
    EXPECT_FALSE(r.host.save_failed);
    EXPECT_TRUE(r.host.profiles.unmerged.empty());
    EXPECT_TRUE(r.host.store_view.progress.contains("L7"));
}

TEST(StoreAccountState, ALessonCopyHoldingTheLockAMomentDelaysTheSaveWithoutANotice) {
    StoreHostRig r;
    r.host.account_state_status = 2;
    // The returned lock ends with this statement, so the directory is prepared and the lock is
    // free again for the thread below.
    ASSERT_TRUE(storenet::take_account_state_lock(r.dir));  // makes identity/ private
    // The lock as a lesson's offline copy takes it around each object it stores.
    storenet::CacheAccount account{r.dir, std::make_shared<std::atomic<std::uint64_t>>(0), 0,
                                   [] { return std::expected<void, storenet::IdentityError>(); }};
    // The two promises fix the order: the save runs after the thread has the lock and before it
    // lets go. Without them the save might find the lock free and the test would prove nothing.
    std::promise<void> taken, release;
    std::thread copy([&] {
        auto held = storenet::lock_identity_checked(account);
        taken.set_value();
        release.get_future().wait();
    });
    taken.get_future().wait();
    apply_account_request(r.host, SnapshotSave{learner_snapshot()});
    release.set_value();
    copy.join();
    EXPECT_FALSE(r.host.save_failed);
    EXPECT_FALSE(r.host.recovery_notice);
    // The save was put off and not done, and the missing file proves it; the two flags alone would
    // look the same after a success.
    EXPECT_FALSE(r.read("store-snapshot.json"));
    const content::Instant retry{r.mono.seconds, 100'000'000};
    // The retry also sets the host's wake deadline, so a host with no other event still comes back
    // for the waiting snapshot.
    EXPECT_EQ(host_wake_deadline(r.host), std::optional(retry));
    r.pass();  // not yet due
    EXPECT_FALSE(r.read("store-snapshot.json"));
    r.mono = retry;
    for (const std::string& notice : r.pass()) EXPECT_EQ(notice.find("Chưa lưu xong"), std::string::npos) << notice;
    EXPECT_FALSE(r.host.save_failed);
    // Cleared once written; otherwise the same snapshot would be saved again and could replace a
    // later one.
    EXPECT_FALSE(r.host.snapshot_retry);
    EXPECT_EQ(store::parse_store_snapshot(r.read("store-snapshot.json").value_or(""))->progress.count("L1"), 1u);
}

TEST(StoreAccountState, AnotherProcessHoldingTheLockFailsTheSaveOnceItStaysBusy) {
    StoreHostRig r;
    ASSERT_TRUE(storenet::take_account_state_lock(r.dir));  // makes identity/ private
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    // The child leaves through _exit, which runs no destructors; otherwise its copy of the rig
    // would delete the directory the parent is still using. The sleep bounds how long it holds the
    // lock if the parent stops early.
    if (child == 0) {
        auto lock = storenet::take_account_state_lock(r.dir);
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        ::sleep(5);
        ::_exit(0);
    }
    char c = 0;
    // The read blocks until the child has written, which it does only after its try for the lock,
    // so the save below comes after it.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    r.host.account_state_status = 2;
    apply_account_request(r.host, SnapshotSave{learner_snapshot()});
    // The first busy try only starts the grace and reports nothing, just as with a lock held for a
    // moment.
    EXPECT_FALSE(r.host.save_failed);
    r.mono.seconds += 2;  // the grace is over: the next try reports it
    const auto notices = r.pass();
    EXPECT_TRUE(r.host.save_failed);
    EXPECT_TRUE(std::ranges::any_of(notices, [](const std::string& n) { return n.starts_with("Chưa lưu xong"); }));
    EXPECT_FALSE(r.read("store-snapshot.json"));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Tried again a second later, it is written and the failure is over.
    r.mono.seconds += 1;
    // The failed save kept its snapshot, so this pass writes it without a new request and clears
    // the failure itself.
    r.pass();
    EXPECT_FALSE(r.host.save_failed);
    EXPECT_TRUE(r.read("store-snapshot.json"));
}

TEST(StoreAccountState, ARetriedSnapshotIsDroppedWhenTheAccountMovesOn) {
    StoreHostRig r;
    ASSERT_TRUE(storenet::take_account_state_lock(r.dir));
    std::promise<void> taken, release;
    // A second thread taking the lock in the same way is enough to make the save busy; no other
    // process is needed here.
    std::thread other([&] {
        auto held = storenet::take_account_state_lock(r.dir);
        taken.set_value();
        release.get_future().wait();
    });
    taken.get_future().wait();
    apply_account_request(r.host, SnapshotSave{learner_snapshot()});
    release.set_value();
    other.join();
    // Without a waiting retry the checks at the end would pass for the wrong reason, so the test
    // stops here if the save was not put off.
    ASSERT_TRUE(r.host.snapshot_retry);
    // The waiting snapshot belongs to the former generation. Written now, it could put one
    // account's state under another, so the pass drops it although its time has come and the lock
    // is free.
    r.host.service.generation->fetch_add(1);
    r.mono.seconds += 1;
    r.pass();
    EXPECT_FALSE(r.host.snapshot_retry);
    EXPECT_FALSE(r.read("store-snapshot.json"));
}

}  // namespace
}  // namespace velqa::accounthost
