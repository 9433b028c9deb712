// The guest account and the plain token refresh against the development service: what each
// reply, fault and change on disk gives, what is written, and what is never sent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/sign_in/guest.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/service/call.hpp"
#include "velqa-store-net/service_client.hpp"
#include "velqa-store-net/device/token_refresh.hpp"
#include "worker_rig.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;
using testing::reply;
using testing::WorkerRig;

const std::string kGuestPath = "/v1/auth/guest";
const std::string kRefreshPath = "/v1/auth/refresh";

// extra is placed inside the user object right after the id, so it has to begin with its own comma
// or be empty.
std::string guest_body(std::string_view id, std::string_view extra) {
    return "{\"user\":{\"id\":\"" + std::string(id) + "\"" + std::string(extra) + "},\"refresh_token\":\"rt-1\"}";
}

TEST(GuestAccount, AnEmptyFolderGetsAGuestThatTheNextStartSelects) {
    WorkerRig rig;
    const auto id = rig.make_guest();
    ASSERT_TRUE(id);
    EXPECT_TRUE(content::parse_canonical_ulid(*id));
    EXPECT_EQ(rig.requests_to(kGuestPath), 1u);
    // The running mark must be back at 0 once the job has ended, whatever its outcome; the failure
    // tests check the same.
    EXPECT_EQ((*rig.link.running)[store::kRunningGuest].load(), 0u);
    // The file holds the refresh token, so its owner alone may read it.
    EXPECT_EQ(testing::mode_text(rig.account_path()), "600");
    const std::string file = testing::read_bytes(rig.account_path());
    const auto user = file.find("\"user_id\""), name = file.find("\"display_name\""), token = file.find("\"refresh_token\"");
    // npos is the largest value, so a missing token would still satisfy name < token; that is why
    // token needs its own check. A missing user or name already breaks the chain of comparisons.
    EXPECT_TRUE(user < name && name < token && token != std::string::npos) << file;
    EXPECT_TRUE(file.starts_with("{\n  \"user_id\": \"" + *id + "\",\n  \"display_name\": \"Khách\",\n")) << file;
    EXPECT_EQ(rig.worker.guest_generation, 0u);
    // The 900 seconds of the token less a margin of 30: 900'000 - 30'000 = 870'000 ms from now.
    // The token counts as stale before the service would refuse it.
    EXPECT_EQ(rig.worker.account->access_expires_ms, rig.wall + 870'000);

    // A second EnsureGuest with the account held asks nothing.
    EXPECT_FALSE(rig.make_guest());
    EXPECT_EQ(rig.requests_to(kGuestPath), 1u);
    // The next start selects it.
    const auto start = read_startup_account(rig.dir.path, 1);
    EXPECT_EQ(start.phase, 0);
    ASSERT_TRUE(start.account);
    EXPECT_EQ(start.account->user_id, *id);
    EXPECT_EQ(start.user_id, *id);
}

TEST(GuestAccount, RepliesAndWhatStandsInTheWay) {
    const std::string id(testing::kUserId);
    // The user id and the refresh token are required, and without a usable one there is no
    // account. The display name and the access token are not: a name of the wrong type gives way
    // to "Khách", and an access token outside the rule is dropped while the account is still made.
    const struct {
        const char* name;
        // Prepares the folder or the worker, before the file is read for comparison.
        std::function<void(WorkerRig&)> before;
        std::optional<std::string> body;  // the service's reply instead of its own
        // 0 means the obstacle was seen before anything was sent. The broken account file has 1:
        // the request goes out, and the file then stops the write.
        std::size_t requests;
        bool made;
        std::string display_name;
        bool access_token;
    } rows[] = {
        {"numeric display name", {}, guest_body(id, ",\"display_name\":7"), 1, true, "Khách", false},
        {"display name kept", {}, guest_body(id, ",\"display_name\":\"Lan\""), 1, true, "Lan", false},
        {"no refresh token", {}, "{\"user\":{\"id\":\"" + id + "\"}}", 1, false, "", false},
        {"empty refresh token", {}, "{\"user\":{\"id\":\"" + id + "\"},\"refresh_token\":\"\"}", 1, false, "", false},
        {"lower-case user id", {}, guest_body("01hv6z3m8q4w9x2b7c5d0e1f2g", ""), 1, false, "", false},
        {"not JSON", {}, std::string("{\"user\":"), 1, false, "", false},
        {"access token outside the bearer rule",
         {},
         "{\"user\":{\"id\":\"" + id + "\"},\"refresh_token\":\"rt\",\"access_token\":\"a+b\"}",
         1,
         true,
         "Khách",
         false},
        {"access token kept",
         {},
         "{\"user\":{\"id\":\"" + id + "\"},\"refresh_token\":\"rt\",\"access_token\":\"at-1.x_y\"}",
         1,
         true,
         "Khách",
         true},
        {"pending record", [](WorkerRig& r) { testing::write_bytes(r.dir.path / "identity/pending.json", "{}"); },
         std::nullopt, 0, false, "", false},
        {"signed-out marker", [](WorkerRig& r) { testing::write_bytes(r.dir.path / "account-signed-out.json", "{}"); },
         std::nullopt, 0, false, "", false},
        {"deletion marker", [](WorkerRig& r) { testing::write_bytes(r.dir.path / "account-deleted.json", "?"); },
         std::nullopt, 0, false, "", false},
        {"an address that names no environment",
         [](WorkerRig& r) {
             // The same service on the same port, so it would answer; the form of the address
             // alone holds the request back.
             r.worker.base_url = "http://localhost:" + std::to_string(r.service->port());
         },
         std::nullopt, 0, false, "", false},
        {"an unreadable account file is not written over",
         [](WorkerRig& r) { testing::write_bytes(r.account_path(), "{broken"); }, std::nullopt, 1, false, "", false},
    };
    for (const auto& row : rows) {
        // A new rig for each row, so that no marker, fault or account carries over to the next.
        WorkerRig rig;
        if (row.before) row.before(rig);
        if (row.body) rig.service->add_fault(reply(kGuestPath, 200, *row.body));
        // Taken after the row's preparation, so a broken file put there counts as content that
        // must survive unchanged.
        const std::string before = testing::read_bytes(rig.account_path());
        const auto made = rig.make_guest();
        EXPECT_EQ(rig.requests_to(kGuestPath), row.requests) << row.name;
        EXPECT_EQ(made.has_value(), row.made) << row.name;
        EXPECT_EQ((*rig.link.running)[store::kRunningGuest].load(), 0u) << row.name;
        if (row.made) {
            EXPECT_EQ(rig.worker.account->account.display_name, row.display_name) << row.name;
            EXPECT_EQ(rig.worker.account->access_token.has_value(), row.access_token) << row.name;
        } else {
            // A reply that cannot be used leaves no trace in memory or on disk.
            EXPECT_FALSE(rig.worker.account) << row.name;
            EXPECT_EQ(testing::read_bytes(rig.account_path()), before) << row.name;
        }
    }
}

TEST(GuestAccount, AFailedRequestPostsNothingAndALaterOneSucceeds) {
    WorkerRig rig;
    // The fault serves one request, as does the next one, so the third call gets the service's own
    // reply. Three calls and three requests also show that a failed guest request is not repeated
    // within one call.
    rig.service->add_fault(reply(kGuestPath, 503, "{}", 1));
    EXPECT_FALSE(rig.make_guest());
    EXPECT_EQ((*rig.link.running)[store::kRunningGuest].load(), 0u);
    EXPECT_FALSE(fs::exists(rig.account_path()));
    // A cut body is no account either.
    devservice::Fault cut = reply(kGuestPath, 200, guest_body(testing::kUserId, ""), 1);
    // The body is a complete, valid account; the early close is the sole reason to refuse it.
    cut.early_close = true;
    rig.service->add_fault(cut);
    EXPECT_FALSE(rig.make_guest());
    EXPECT_TRUE(rig.make_guest());
    EXPECT_EQ(rig.requests_to(kGuestPath), 3u);
}

// A plain account made as a guest of the service, then refreshed.
struct RefreshRig : WorkerRig {
    std::string user_id;
    RefreshRig() {
        user_id = make_guest().value_or("");
        // A constructor cannot use ASSERT, so a failed guest shows up here as an empty id and the
        // test goes on.
        EXPECT_FALSE(user_id.empty());
    }
    // Gives a copy of the token held in memory, so a value taken before a refresh can be compared
    // with the one after it.
    std::string refresh_token() const { return worker.account->account.refresh_token; }
    // 900 seconds is past the 870 after which a token of the usual lifetime counts as stale, so
    // the next refresh has to ask the service.
    void expire() { wall += 900'000; }
};

TEST(TokenRefresh, AFreshTokenNeedsNoRequestAndAStaleOneRotates) {
    RefreshRig rig;
    const std::string first_access = *rig.worker.account->access_token;
    const std::string first_refresh = rig.refresh_token();
    // The token was issued at the current wall time, so it is handed back as it is.
    const auto cached = refresh_access_token(rig.worker);
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, first_access);
    EXPECT_EQ(rig.requests_to(kRefreshPath), 0u);
    // The lock file is there after a call that sent nothing, so the lock is part of the path of a
    // cached token too.
    EXPECT_TRUE(fs::exists(rig.dir.path / "identity" / ("legacy-" + sha256_b64url(rig.user_id) + ".lock")));

    rig.expire();
    const auto fresh = refresh_access_token(rig.worker);
    ASSERT_TRUE(fresh);
    EXPECT_NE(*fresh, first_access);
    EXPECT_EQ(rig.requests_to(kRefreshPath), 1u);
    EXPECT_NE(rig.refresh_token(), first_refresh);  // rotated, and written
    const auto on_disk = read_account_json(rig.dir.path);
    // Two layers are checked, the read itself and the account within it, before the account is
    // used.
    ASSERT_TRUE(on_disk && *on_disk);
    EXPECT_EQ((*on_disk)->refresh_token, rig.refresh_token());
    EXPECT_EQ(rig.worker.account->access_expires_ms, rig.wall + 870'000);

    // A fresh token is still checked against the disk first.
    PublicAccount other = testing::sample_public_account();
    testing::write_bytes(rig.account_path(), public_account_to_json(other));
    EXPECT_EQ(refresh_access_token(rig.worker).error(), AccessTokenError::Unavailable);
}

TEST(TokenRefresh, RepliesAndStatuses) {
    // A lifetime that is missing, negative or fractional is taken as 900 seconds, giving 870'000
    // ms after the margin; one of 60 gives 60'000 - 30'000 = 30'000. Of the failing statuses here,
    // 401 alone is Unauthorized; 403 and 500 are Unavailable and say nothing final about the
    // session.
    const struct {
        const char* name;
        std::uint16_t status;
        std::string body;
        std::optional<AccessTokenError> error;
        std::optional<std::string> token;
        // True where the reply brings no refresh token of its own: the old one is then kept and
        // not emptied.
        bool refresh_kept;
        std::uint64_t lifetime_ms;
    } rows[] = {
        {"no lifetime", 200, R"({"access_token":"at-a"})", std::nullopt, "at-a", true, 870'000},
        {"negative lifetime", 200, R"({"access_token":"at-b","access_expires_in":-5})", std::nullopt, "at-b", true,
         870'000},
        {"fractional lifetime", 200, R"({"access_token":"at-c","access_expires_in":1.5})", std::nullopt, "at-c", true,
         870'000},
        {"lifetime given", 200, R"({"access_token":"at-d","access_expires_in":60,"refresh_token":"rt-new"})",
         std::nullopt, "at-d", false, 30'000},
        {"not JSON", 200, "nope", AccessTokenError::Unavailable, std::nullopt, true, 0},
        {"token outside the bearer rule", 200, R"({"access_token":"a/b"})", AccessTokenError::Unavailable,
         std::nullopt, true, 0},
        {"refused", 401, "{}", AccessTokenError::Unauthorized, std::nullopt, true, 0},
        {"forbidden", 403, "{}", AccessTokenError::Unavailable, std::nullopt, true, 0},
        {"server error", 500, "{}", AccessTokenError::Unavailable, std::nullopt, true, 0},
    };
    for (const auto& row : rows) {
        RefreshRig rig;
        rig.expire();
        const std::string refresh_before = rig.refresh_token();
        const std::string file_before = testing::read_bytes(rig.account_path());
        // The inode shows a write that the bytes may not, since a new file takes the old one's
        // place even when its content is the same.
        const ino_t inode_before = testing::inode_of(rig.account_path());
        rig.service->add_fault(reply(kRefreshPath, row.status, row.body, 1));
        const auto got = refresh_access_token(rig.worker);
        // One request for each row: a reply that arrived whole is not asked for again, whatever
        // its status.
        EXPECT_EQ(rig.requests_to(kRefreshPath), 1u) << row.name;
        if (row.error) {
            ASSERT_FALSE(got) << row.name;
            EXPECT_EQ(got.error(), *row.error) << row.name;
        } else {
            ASSERT_TRUE(got) << row.name;
            EXPECT_EQ(*got, *row.token) << row.name;
            EXPECT_EQ(rig.worker.account->access_expires_ms, rig.wall + row.lifetime_ms) << row.name;
        }
        EXPECT_EQ(rig.refresh_token() == refresh_before, row.refresh_kept) << row.name;
        // Split by status and not by outcome: the 200 replies without a usable token return an
        // error, and the file is written again all the same.
        if (row.status == 200) {
            EXPECT_NE(testing::inode_of(rig.account_path()), inode_before) << row.name;  // written again
        } else {
            EXPECT_EQ(testing::read_bytes(rig.account_path()), file_before) << row.name;
        }
    }
}

TEST(TokenRefresh, FaultsLeaveTheFileAloneAndTheNextCallRefreshes) {
    RefreshRig rig;
    // Limits of one and two seconds, so that the stalled reply fails quickly and does not hold up
    // the test.
    rig.worker.http = std::make_shared<HttpAgent>(
        AgentLimits{std::chrono::seconds(2), std::chrono::seconds(1), std::chrono::seconds(1), std::chrono::seconds(1)});
    devservice::Fault unavailable = reply(kRefreshPath, 503, "{}", 1);
    devservice::Fault stall;
    stall.path = kRefreshPath;
    stall.stall = true;
    for (const auto& fault : {unavailable, stall}) {
        // Needed in each round, because the successful refresh that ends the previous round leaves
        // a fresh token.
        rig.expire();
        const std::string before = testing::read_bytes(rig.account_path());
        rig.service->add_fault(fault);
        EXPECT_EQ(refresh_access_token(rig.worker).error(), AccessTokenError::Unavailable);
        EXPECT_EQ(testing::read_bytes(rig.account_path()), before);
        // Drops whatever is left of the fault, so that the next call reaches the service itself.
        // Its success shows that the failure cost neither the account nor its refresh token.
        rig.service->clear_faults();
        EXPECT_TRUE(refresh_access_token(rig.worker));
    }
    // A revoked token: refused, and nothing written.
    rig.expire();
    // The service's own refusal this time, not a scripted one, and it must be told apart from the
    // passing failures above.
    rig.service->revoke_user(rig.user_id);
    const std::string before = testing::read_bytes(rig.account_path());
    EXPECT_EQ(refresh_access_token(rig.worker).error(), AccessTokenError::Unauthorized);
    EXPECT_EQ(testing::read_bytes(rig.account_path()), before);
}

TEST(TokenRefresh, ACutReplyKeepsTheAccount) {
    RefreshRig rig;
    rig.expire();
    const std::string first = rig.refresh_token();
    // The fault sets a path and the early close, with no status or body of its own. The client
    // cannot know whether the service has already rotated the token, so it sends the same one
    // again.
    devservice::Fault cut;
    cut.path = kRefreshPath;
    cut.early_close = true;
    rig.service->add_fault(cut);
    const auto got = refresh_access_token(rig.worker);
    ASSERT_TRUE(got);
    EXPECT_EQ(rig.requests_to(kRefreshPath), 2u);  // the cut one, and the same token again
    const std::string second = rig.refresh_token();
    EXPECT_NE(second, first);
    const auto on_disk = read_account_json(rig.dir.path);
    ASSERT_TRUE(on_disk && *on_disk);
    EXPECT_EQ((*on_disk)->refresh_token, second);

    // The successor works; once it has been used the first token is dead, and the second,
    // within the grace, gets the successor the client already holds, not a second line.
    rig.expire();
    // Uses the second token and receives a third, which the rig now holds: the chain is first,
    // second, third.
    ASSERT_TRUE(refresh_access_token(rig.worker));
    auto endpoint = service_endpoint_for_base_url(rig.service->address());
    ASSERT_TRUE(endpoint);
    // Sends a token straight to the service, past the worker, so neither the account in memory nor
    // the file changes.
    auto replay = [&](const std::string& token) {
        const std::string body = "{\"refresh_token\":\"" + token + "\"}";
        return service_json_call(*endpoint, "POST", kRefreshPath, std::nullopt,
                                 std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()), 4096);
    };
    const auto dead = replay(first);
    ASSERT_FALSE(dead);
    EXPECT_EQ(dead.error(), (ServiceCallError{ServiceCallKind::HttpStatus, 401}));
    const auto again = replay(second);
    ASSERT_TRUE(again);
    // Replaying the second token has to give the third again. A different successor would mean
    // that the service had opened another line beside the client's.
    EXPECT_EQ(parse_refresh_reply(std::string(again->begin(), again->end())).refresh_token, rig.refresh_token());
}

TEST(TokenRefresh, ChangesOnDiskWhileTheRequestIsOut) {
    {
        // Another process rewrites account.json while the request is in flight.
        RefreshRig rig;
        rig.expire();
        // Made before the hook is set, as the hook runs while the request is out and writes this
        // text as it stands.
        const std::string rewritten = testing::plain_account_json("rt-from-another-process");
        rig.service->set_in_flight_hook([&](const devservice::LoggedRequest& r) {
            if (r.target == kRefreshPath) testing::write_bytes(rig.account_path(), rewritten);
        });
        const std::string access_before = *rig.worker.account->access_token;
        // The service did answer, but the file is no longer the one the request was based on, so
        // the reply is dropped and the other process's token is not overwritten.
        EXPECT_EQ(refresh_access_token(rig.worker).error(), AccessTokenError::Unavailable);
        // The hook refers to this block's locals, so it is taken off before they go out of scope.
        rig.service->set_in_flight_hook({});
        EXPECT_EQ(testing::read_bytes(rig.account_path()), rewritten);
        EXPECT_EQ(*rig.worker.account->access_token, access_before);  // nothing applied
    }
    {
        // Signed out on this machine: no request.
        RefreshRig rig;
        rig.expire();
        testing::write_bytes(rig.dir.path / "account-signed-out.json", "{}");
        // NoSession and not Unavailable: the marker says there is no account to refresh, so trying
        // later would not help.
        EXPECT_EQ(refresh_access_token(rig.worker).error(), AccessTokenError::NoSession);
        EXPECT_EQ(rig.requests_to(kRefreshPath), 0u);
    }
    {
        // The refresh token goes only to an address that names an environment.
        RefreshRig rig;
        rig.expire();
        rig.worker.base_url = "http://localhost:" + std::to_string(rig.service->port());
        EXPECT_EQ(refresh_access_token(rig.worker).error(), AccessTokenError::Unavailable);
        EXPECT_EQ(rig.requests_to(kRefreshPath), 0u);
    }
    {
        // The generation moved while the request was out: the reply is dropped.
        RefreshRig rig;
        rig.expire();
        // Moves the counter after the worker has started the refresh and before it has the reply,
        // which is the moment the check has to cover.
        rig.service->set_in_flight_hook([&](const devservice::LoggedRequest&) { rig.link.generation->fetch_add(1); });
        const std::string before = testing::read_bytes(rig.account_path());
        EXPECT_EQ(refresh_access_token(rig.worker).error(), AccessTokenError::Unavailable);
        rig.service->set_in_flight_hook({});
        EXPECT_EQ(testing::read_bytes(rig.account_path()), before);
    }
}

TEST(TokenRefresh, WaitsWhileAnotherProcessHoldsTheLegacyLock) {
    RefreshRig rig;
    rig.expire();
    // One pipe for each direction: the child reports that it holds the lock, and the parent later
    // tells it to let go.
    int to_child[2], from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    const fs::path identity = rig.dir.path / "identity";
    const std::string name = "legacy-" + sha256_b64url(rig.user_id) + ".lock";
    const pid_t child = ::fork();
    // The child takes the lock, reports, waits for one byte and leaves through _exit, which runs
    // no destructors and so does not take down the rig it shares a copy of. The end of the process
    // releases the lock.
    if (child == 0) {
        auto held = open_private_lock_file(identity, name);
        // Reporting a failure as 'n' lets the parent stop at once instead of waiting for a lock
        // that was not taken.
        char c = held ? 'y' : 'n';
        (void)!::write(from_child[1], &c, 1);
        (void)!::read(to_child[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child has answered; without this the refresh could get to the lock first
    // and the test would show nothing.
    ASSERT_EQ(::read(from_child[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    std::atomic<bool> done{false};
    std::optional<std::expected<std::string, AccessTokenError>> got;
    std::thread t([&] {
        // Stored before done is set, and read by the test after the join, so the two threads do
        // not touch it at the same time.
        got = refresh_access_token(rig.worker);
        done = true;
    });
    // Gives a refresh that ignored the lock time to finish or to send its request, either of which
    // the next two checks would catch.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done.load());
    EXPECT_EQ(rig.requests_to(kRefreshPath), 0u);
    (void)!::write(to_child[1], "x", 1);
    // Returns once the child has let go and the waiting refresh has run to its end.
    t.join();
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(rig.requests_to(kRefreshPath), 1u);
}

TEST(TokenRefresh, ExpiryArithmeticSaturates) {
    // 1'000'000 + 900 × 1000 - 30'000 = 1'870'000.
    EXPECT_EQ(access_expiry_ms(1'000'000, 900), 1'870'000u);
    // 10 ms less the 30'000 of margin stops at 0 and does not wrap to a huge time, so such a token
    // is stale at once.
    EXPECT_EQ(access_expiry_ms(10, 0), 0u);
    // Seconds that overflow when turned into milliseconds give the largest value, and so does a
    // sum that overflows in the next check; no margin is taken off either.
    EXPECT_EQ(access_expiry_ms(1'000'000, std::numeric_limits<std::uint64_t>::max()),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(access_expiry_ms(std::numeric_limits<std::uint64_t>::max() - 5, 1),
              std::numeric_limits<std::uint64_t>::max());
}

// Seeded mutations of a guest and a refresh reply: each read gives an account (or a token)
// or nothing, never a crash; both outcomes must be seen. Run under ASan/UBSan too.
TEST(GuestAccount, MutatedRepliesReadAsAnAccountOrNothing) {
    const std::string guest = "{\"user\":{\"id\":\"" + std::string(testing::kUserId) +
                              "\",\"display_name\":\"Khách\"},\"refresh_token\":\"rt-0123\",\"access_token\":"
                              "\"at-45\",\"access_expires_in\":900}";
    const std::string refresh = R"({"access_token":"at-9","access_expires_in":120,"refresh_token":"rt-10"})";
    // The seed is fixed and the generator's sequence is set by the standard, so a failure comes
    // back on the next run.
    std::mt19937_64 rng(158);
    int guests = 0, none = 0, tokens = 0, no_token = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string g = guest, r = refresh;
        for (std::string* s : {&g, &r}) {
            // One to three edits to each text. Few enough that some replies still parse, which the
            // counts at the end depend on.
            const int edits = 1 + int(rng() % 3);
            for (int e = 0; e < edits; ++e) {
                const std::size_t at = rng() % s->size();
                switch (rng() % 4) {
                    // May be any byte, so broken UTF-8 and zero bytes are among the inputs.
                    case 0: (*s)[at] = char(rng()); break;
                    // at lies inside the text, and erase stops at its end if fewer characters are
                    // left than asked for.
                    case 1: s->erase(at, 1 + rng() % 4); break;
                    // The ten characters are those that shape JSON, with a digit, a letter and a
                    // backslash, so an insertion tends to break the structure or an escape.
                    case 2: s->insert(at, 1, "{}[]\",:0a\\"[rng() % 10]); break;
                    default: break;
                }
                // An empty text would make the next edit take a remainder by zero.
                if (s->empty()) *s = "{";
            }
        }
        // A damaged reply may still be read as an account, but then it must keep the rules: a
        // canonical id, a refresh token that is not empty, and an access token that is either
        // absent or fit for a bearer header.
        if (const auto parsed = parse_guest_reply(g)) {
            ++guests;
            EXPECT_TRUE(content::parse_canonical_ulid(parsed->user_id));
            EXPECT_FALSE(parsed->refresh_token.empty());
            if (parsed->access_token) {
                EXPECT_TRUE(bearer_token_ok(*parsed->access_token));
            }
        } else {
            ++none;
        }
        const auto parsed = parse_refresh_reply(r);
        // This parser returns its fields whether or not the reply could be read, so a missing
        // access token is what stands for failure.
        if (parsed.access_token) {
            ++tokens;
            EXPECT_TRUE(bearer_token_ok(*parsed.access_token));
        } else {
            ++no_token;
        }
    }
    std::cout << "guest replies: " << guests << " accounts, " << none << " none; refresh replies: " << tokens
              << " tokens, " << no_token << " none\n";
    // Guards the test itself: if one outcome did not occur, the checks on that side would have
    // passed without running.
    EXPECT_GT(guests, 0);
    EXPECT_GT(none, 0);
    EXPECT_GT(tokens, 0);
    EXPECT_GT(no_token, 0);
}

}  // namespace
}  // namespace velqa::storenet
