/*
 * Drives Google sign-ins through the account worker against a loopback service, with a script as
 * the browser. The steps hand data on: the begin command gives a pending challenge, the browser
 * leg turns it into a result on its own thread, and the completion command has the worker write
 * the account and register the device. Digests of the identity files, taken before completion,
 * travel with that command, which is refused when the files no longer match. The tests bring in
 * faulty replies, changed files and crashes, and check the errors or events that come back and
 * what is left on disk.
 */
#include "velqa-store-net/sign_in/commands.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "auth_routes.hpp"
#include "crash_child.hpp"
#include "oidc_routes.hpp"
#include "velqa-content/id.hpp"
#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/disk/durable_io.hpp"
#include "velqa-store-net/sign_in/google.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/identity/key_bridge_linux.hpp"
#include "velqa-store-net/service_client.hpp"
#include "worker_rig.hpp"

namespace velqa::storenet {
namespace {

using testing::reply;

TEST(SignInStart, ChallengeTimes) {
    constexpr std::uint64_t start = 1'000'000'000'000;
    struct Case {
        // Empty when the service sent no time of its own; the window is then measured from the
        // client's `start`.
        std::optional<std::int64_t> server_ms;
        std::int64_t expires_ms;
        std::uint64_t now;
        std::optional<std::uint64_t> window;
    };
    // With a server time the window is the difference of the two: 601,000 - 1,000 = 600,000 ms is
    // accepted, one more is refused, and so is an empty window (1,000 to 1,000). Server times of 0
    // and 2^53 are refused too, with differences of 600,000 and 8. Without a server time, `start`
    // + 300,000 gives 300,000 even at `start` + 10, so time already spent is not taken off.
    const std::array<Case, 8> cases{{
        {1000, 601'000, start, 600'000},
        {1000, 601'001, start, std::nullopt},
        {0, 600'000, start, std::nullopt},
        {1000, 1000, start, std::nullopt},
        {9'007'199'254'740'992, 9'007'199'254'741'000, start, std::nullopt},
        {std::nullopt, std::int64_t(start) + 300'000, start + 10, 300'000},
        {std::nullopt, std::int64_t(start) + 700'000, start, std::nullopt},
        {std::nullopt, std::int64_t(start) + 300'000, start - 1, std::nullopt},  // clock went back
    }};
    for (const auto& c : cases)
        EXPECT_EQ(challenge_window_ms(c.server_ms, c.expires_ms, start, c.now), c.window)
            << (c.server_ms ? *c.server_ms : -1) << " " << c.expires_ms;
}

// A worker on the loopback service with file-store device keys, the browser played by a
// test thread with curl behind an `xdg-open` on PATH.
struct SignInRig : testing::WorkerRig {
    std::shared_ptr<DeviceKeyProvider> provider;
    testing::ScratchDir bin;
    // Copied before the constructor changes PATH, since a later `setenv` may invalidate the
    // pointer from `getenv`; the destructor puts this value back.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";

    // `auto_sign_in` decides what the sign-in page does unasked: 1 signs in the first sample
    // learner, 0 leaves the page without a redirect. `refusal` makes it send back that error in
    // place of a code.
    explicit SignInRig(int auto_sign_in = 1, std::optional<std::string> refusal = std::nullopt) {
        devservice::Options o;
        o.auto_sign_in = auto_sign_in;
        o.sign_in_refusal = std::move(refusal);
        service = testing::start_loopback_service(o);
        worker = new_account_worker(link, service->address(), dir.path, nullptr);
        worker.clock = system_worker_clock();
        provider = new_linux_key_provider(dir.path, KeyStoreChoice::Files);
        // The credentials and the key provider are given the rig's own directory, which lets the
        // crash test save and restore the whole state with one copy.
        worker.credentials = std::make_shared<CredentialContext>(
            CredentialContext{dir.path, std::string(kLocalServiceId), provider});
        {
            // The inner block closes the script before anything runs it: Linux refuses to execute
            // a file that is still open for writing. `curl -L` follows the redirects to the
            // client's loopback callback, as a browser would.
            std::ofstream f(bin.path / "xdg-open");
            // Like a browser, the opener hands the page over and returns.
            f << "#!/bin/sh\ncurl -sL -o /dev/null \"$1\" </dev/null >/dev/null 2>&1 &\n";
        }
        std::filesystem::permissions(bin.path / "xdg-open", std::filesystem::perms::owner_all);
        ::setenv("PATH", (bin.path.string() + ":" + old_path).c_str(), 1);
    }
    ~SignInRig() override { ::setenv("PATH", old_path.c_str(), 1); }

    store::IdentityDigests digests() { return *compute_identity_digests(dir.path); }

    store::BeginSignInReply begin(std::uint8_t purpose = store::kPurposeSignIn,
                                  std::optional<std::string> user = std::nullopt) {
        auto channel = std::make_shared<base::Channel<store::BeginSignInReply>>();
        store::BeginSignIn c{channel, std::move(user), link.generation->load(), digests(), store::kProviderGoogle,
                             purpose};
        handle_account_command(worker, std::move(c));
        // The command is handled on this thread, so the reply is already in the channel when the
        // call returns. No reply at all becomes 99/99/99, which no test expects.
        auto r = channel->try_receive();
        if (!r) return std::unexpected(store::BeginSignInError{99, 99, 99});
        return std::move(*r);
    }

    // Carries a pending sign-in over to the browser leg. The deadline is passed apart from it so
    // that a test can shorten it; the window runs from `started_ms` for `window_ms`, and the
    // generation goes along both as the live counter and as the value at begin.
    SignInAttempt attempt(store::PendingSignIn& p, std::chrono::steady_clock::time_point deadline) {
        SignInAttempt a;
        a.endpoint = *service_endpoint_for_base_url(service->address());
        a.challenge_id = p.challenge_id;
        a.service_verifier = p.code_verifier;
        a.nonce = p.nonce;
        a.deadline = deadline;
        a.window_start_ms = p.started_ms;
        a.window_end_ms = p.started_ms + p.window_ms;
        a.expected_user = p.user;
        a.generation = link.generation;
        a.generation_value = p.generation;
        return a;
    }

    // The browser leg on its own thread, as the host runs it.
    std::expected<SignInResult, AuthorizeFailure> browser_leg(const SignInAttempt& a,
                                                              BrowserOpener opener = open_with_xdg_open) {
        std::optional<std::expected<SignInResult, AuthorizeFailure>> out;
        std::thread t([&] {
            out.emplace(run_google_authorize_leg(a, parse_google_client_config(service->address()), opener,
                                                 system_worker_clock()));
        });
        t.join();
        return std::move(*out);
    }

    store::CompleteSignIn completion(SignInResult& r, const store::IdentityDigests& before) {
        return complete_sign_in_command(r, before);
    }

    // Begin, browser, completion; the events the worker posted.
    std::vector<store::AccountEvent> sign_in() {
        // Must come before `begin`: a change to the identity files during the browser leg then
        // shows as a mismatch at completion.
        const auto before = digests();
        auto pending = begin();
        // `EXPECT` and not `ASSERT`, which cannot be used in a function that returns a value. The
        // empty list makes the caller's check for two events fail.
        EXPECT_TRUE(pending) << pending.error().group << "/" << pending.error().code;
        if (!pending) return {};
        auto result = browser_leg(attempt(*pending, pending->deadline));
        EXPECT_TRUE(result) << int(result.error().kind);
        if (!result) return {};
        const std::uint64_t g = link.generation->load();
        // The completion slot is claimed with the current generation before the command is
        // handled; it is free again afterwards, which the end-to-end test sees as 0.
        store::claim_running(link, store::kRunningCompletion, g);
        handle_account_command(worker, completion(*result, before));
        return drain();
    }
};

TEST(SignInEndToEnd, BrowserToDeviceBoundAccount) {
    SignInRig rig;
    const auto events = rig.sign_in();
    // Exactly two, and in this order: the account is announced first, then the outcome, for which
    // a default `SignInFinished` means no error.
    ASSERT_EQ(events.size(), 2u);
    const auto* ready = std::get_if<store::AccountReady>(&events[0].event);
    ASSERT_TRUE(ready);
    const std::string learner = devservice::sample_learners()[0].id;
    EXPECT_EQ(ready->user_id, learner);
    EXPECT_EQ(std::get<store::SignInFinished>(events[1].event), store::SignInFinished{});
    EXPECT_EQ((*rig.link.running)[store::kRunningCompletion].load(), 0u);
    EXPECT_TRUE(rig.link.signed_in->load());

    // account.json: the public account with its registration; the credential in the key store.
    const auto bytes = read_private_file_capped(rig.account_path());
    ASSERT_TRUE(bytes && *bytes);
    const auto account = deserialize_public_account((*bytes)->view());
    ASSERT_TRUE(account);
    EXPECT_EQ(account->user_id, learner);
    EXPECT_EQ(account->display_name, "Học viên Lan");
    ASSERT_TRUE(account->secure.registration);
    // The account file alone is not enough: its device keys must pass this check before the
    // credential can be loaded through the handle.
    const auto handle = check_device_session_keys(*rig.worker.credentials, rig.worker.account->account);
    ASSERT_TRUE(handle);
    const auto credential = handle->load_credential();
    ASSERT_TRUE(credential);
    const auto live = rig.service->auth_routes().device_credential_for(learner);
    ASSERT_TRUE(live);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(credential->bytes().data()), credential->bytes().size()), *live);
    EXPECT_EQ(rig.requests_to("/v1/devices/enroll/complete") + rig.requests_to("/v1/auth/device-refresh/complete"), 2u)
        << "enrolled, then refreshed with the binding";

    // Signing in again on this machine reuses the device record and its keys.
    const auto device = account->secure.device;
    const auto signing = account->secure.signing_fingerprint;
    const auto again = rig.sign_in();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(std::get<store::SignInFinished>(again[1].event), store::SignInFinished{});
    const auto second = deserialize_public_account((*read_private_file_capped(rig.account_path()))->view());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->secure.device, device);
    EXPECT_EQ(second->secure.signing_fingerprint, signing);
}

TEST(SignInStart, RefusedReplies) {
    SignInRig rig;
    const std::string id(43, 'A');
    // The window of the first is 601,001 - 1,000 = 600,001 ms, one too long; the second has a
    // server time of 0; the third has a nonce of 44 characters instead of 43. The last does not
    // parse as a challenge and is reported as a bad response.
    const std::array<std::pair<std::string, store::BeginSignInError>, 4> cases{{
        {R"({"server_ms":1000,"challenge_id":")" + id + R"(","nonce":")" + id + R"(","expires_ms":601001})", {1, 3, 0}},
        {R"({"server_ms":0,"challenge_id":")" + id + R"(","nonce":")" + id + R"(","expires_ms":600000})", {1, 3, 0}},
        {R"({"server_ms":1000,"challenge_id":")" + id + R"(","nonce":")" + id + R"(A","expires_ms":601000})", {1, 2, 0}},
        {R"({"challenge_id":1})", {1, 0, std::uint32_t(ServiceCallKind::BadResponse)}},
    }};
    for (const auto& [body, error] : cases) {
        rig.service->clear_faults();
        rig.service->add_fault(reply("/v1/auth/oidc/begin", 200, body));
        const auto got = rig.begin();
        ASSERT_FALSE(got) << body;
        EXPECT_EQ(got.error(), error) << body;
    }
    rig.service->clear_faults();
    rig.service->add_fault(reply("/v1/auth/oidc/begin", 200,
                                 R"({"server_ms":1000,"challenge_id":")" + id + R"(","nonce":")" + id +
                                     R"(","expires_ms":601000})"));
    const auto accepted = rig.begin();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->window_ms, 600'000u);
    EXPECT_EQ(accepted->code_verifier.size(), 43u);

    // No key provider: nothing asked of the service.
    rig.worker.credentials.reset();
    EXPECT_EQ(rig.begin().error(), (store::BeginSignInError{2, 7, 0}));
}

TEST(SignInStart, AccountChecks) {
    SignInRig rig;
    ASSERT_TRUE(rig.sign_in().size() == 2);
    const std::string user = rig.worker.account->account.user_id;
    const std::size_t begun = rig.requests_to("/v1/auth/oidc/begin");
    // "link" with the cached token expired: group 0, no token asked for, nothing begun.
    rig.worker.bound_session.reset();
    // A deadline one second in the past makes the token count as expired while the account stays
    // selected.
    rig.worker.access_deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    EXPECT_EQ(rig.begin(store::kPurposeLink, user).error(), (store::BeginSignInError{0, 0, 0}));
    EXPECT_EQ(rig.requests_to("/v1/auth/oidc/begin"), begun);
    // "upgrade" needs a plain account; another user is the account changed.
    EXPECT_EQ(rig.begin(store::kPurposeUpgrade, user).error().code, kAccountFileMissing);
    EXPECT_EQ(rig.begin(store::kPurposeReauth, "01HZY3K6N8Q2W5T7V9X1B3D5G8").error().code, kAccountFileMissing);
    // "reauth" sends the account's bearer token and names the user in the reply.
    const auto reauth = rig.begin(store::kPurposeReauth, user);
    ASSERT_TRUE(reauth) << reauth.error().group << "/" << reauth.error().code;
    EXPECT_TRUE(reauth->access_token);
    EXPECT_EQ(content::format_ulid(content::Ulid{*reauth->user}), user);
    bool bearer = false;
    // The last matching request decides, as each one overwrites the flag; the plain sign-in begun
    // earlier is in the same list.
    for (const auto& r : rig.service->requests())
        if (r.target == "/v1/auth/oidc/begin") bearer = r.authorization_sha256.has_value();
    EXPECT_TRUE(bearer);

    // account.json changed by another process after the host took its digests.
    auto channel = std::make_shared<base::Channel<store::BeginSignInReply>>();
    store::BeginSignIn c{channel, std::nullopt, rig.link.generation->load(), rig.digests()};
    ASSERT_TRUE(write_identity_file_atomic(rig.account_path(), R"({"user_id":"X"})"));
    handle_account_command(rig.worker, std::move(c));
    // The digests are compared when the command is handled, not when it is built; 12 is also the
    // code a completion gives for a mismatch.
    EXPECT_EQ(channel->try_receive()->error(), (store::BeginSignInError{2, 12, 0}));
}

TEST(SignInEndToEnd, BrowserFaults) {
    struct Case {
        const char* name;
        int auto_sign_in;
        std::optional<std::string> refusal;
        BrowserOpener opener;
        // Long for the cases that end by themselves, so that expiry cannot hide their real
        // outcome; 300 ms where no redirect comes and expiry is the outcome.
        std::chrono::milliseconds deadline;
        SignInLegFailure failure;
    };
    const std::array<Case, 4> cases{{
        {"deny", 1, "access_denied", open_with_xdg_open, std::chrono::seconds(30), SignInLegFailure::Cancelled},
        {"other error", 1, "server_error", open_with_xdg_open, std::chrono::seconds(30),
         SignInLegFailure::NotPermitted},
        {"opener fails", 1, std::nullopt, [](const std::string&) { return 1; }, std::chrono::seconds(30),
         SignInLegFailure::Browser},
        {"no redirect", 0, std::nullopt, open_with_xdg_open, std::chrono::milliseconds(300),
         SignInLegFailure::Expired},
    }};
    for (const auto& c : cases) {
        SignInRig rig(c.auto_sign_in, c.refusal);
        auto pending = rig.begin();
        ASSERT_TRUE(pending) << c.name;
        const auto got = rig.browser_leg(rig.attempt(*pending, std::chrono::steady_clock::now() + c.deadline), c.opener);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().kind, c.failure) << c.name;
    }
    EXPECT_EQ(*sign_in_leg_message(SignInLegFailure::NotPermitted),
              "Bạn chưa cho phép đăng nhập Google. Dữ liệu đã có vẫn được giữ.");
    EXPECT_FALSE(sign_in_leg_message(SignInLegFailure::Cancelled));
}

TEST(SignInEndToEnd, ServiceErrorOnCompleteKeepsTheOldAccount) {
    SignInRig rig;
    ASSERT_EQ(rig.sign_in().size(), 2u);
    const std::string before((*read_private_file_capped(rig.account_path()))->view());
    auto pending = rig.begin();
    ASSERT_TRUE(pending);
    // This path is called during the browser leg, so the failure comes back from the leg and no
    // completion command reaches the worker. The account file must therefore stay the same to the
    // byte.
    rig.service->add_fault(reply("/v1/auth/oidc/complete", 503, R"({"error":{"code":"unavailable"}})"));
    const auto got = rig.browser_leg(rig.attempt(*pending, pending->deadline));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, SignInLegFailure::Completion);
    EXPECT_EQ(got.error().completion.service, (ServiceCallError{ServiceCallKind::HttpStatus, 503}));
    EXPECT_EQ(std::string((*read_private_file_capped(rig.account_path()))->view()), before);
    EXPECT_TRUE(rig.worker.account);
}

TEST(SignInProvider, TakesACodeOnceWithItsVerifier) {
    SignInRig rig;
    auto& provider = rig.service->oidc_routes();
    const std::string self = rig.service->address();
    const std::string client = parse_google_client_config(self)->desktop_client_id;
    const std::string verifier(43, 'v');
    const std::string redirect = "http%3A%2F%2F127.0.0.1%3A9%2Fcb";
    // Gets a fresh code by playing the page's choice of learner, then cuts it out of the
    // redirect's first header: from five characters past the start of "code=" up to the next "&".
    // The challenge is the S256 hash of `verifier`, so that verifier is the one that redeems it.
    const auto code = [&] {
        const auto a = provider.answer("GET",
                                       "/oidc/choose?client_id=" + client + "&redirect_uri=" + redirect +
                                           "&state=s&nonce=n&code_challenge=" + pkce_s256(verifier) + "&learner=1",
                                       "", self);
        EXPECT_TRUE(a && a->status == 302 && !a->headers.empty());
        const std::string& location = a->headers.at(0).second;
        const std::size_t at = location.find("code=") + 5;
        return location.substr(at, location.find('&', at) - at);
    };
    const auto token = [&](const std::string& c, const std::string& v) {
        return provider
            .answer("POST", "/oidc/token", "grant_type=authorization_code&code=" + c + "&code_verifier=" + v +
                                               "&client_id=" + client + "&redirect_uri=" + redirect, self)
            ->status;
    };
    const std::string first = code();
    EXPECT_EQ(token(first, verifier), 200);
    EXPECT_EQ(token(first, verifier), 400) << "a code is taken once";
    // A new code is used here, so the refusal comes from the verifier and not from a code already
    // taken.
    EXPECT_EQ(token(code(), std::string(43, 'w')), 400) << "another verifier";
    // The authorization page refuses what a loopback desktop client must not send.
    EXPECT_EQ(provider.answer("GET", "/oidc/authorize?client_id=" + client +
                                         "&redirect_uri=https%3A%2F%2Fevil.test%2Fcb&response_type=code&state=s"
                                         "&nonce=n&code_challenge_method=S256&code_challenge=" + pkce_s256(verifier),
                              "", self)->status, 400);
}

TEST(SignInCompletion, RefusedBeforeAnyFileChanges) {
    SignInRig rig;
    auto pending = rig.begin();
    ASSERT_TRUE(pending);
    const auto before = rig.digests();
    auto result = rig.browser_leg(rig.attempt(*pending, pending->deadline));
    ASSERT_TRUE(result);
    const auto run = [&](store::CompleteSignIn c) {
        handle_account_command(rig.worker, std::move(c));
        const auto events = rig.drain();
        return events.empty() ? store::SignInFinished{0, 0, 0} : std::get<store::SignInFinished>(events.back().event);
    };
    auto other = rig.completion(*result, before);
    other.service_id = std::string(kProductionServiceId);
    EXPECT_EQ(run(std::move(other)), (store::SignInFinished{2, 15, 0}));
    EXPECT_FALSE(std::filesystem::exists(rig.account_path()));

    auto changed = rig.completion(*result, before);
    // Slot 0 gets a digest of 1 followed by zeros, so the digests sent no longer match the files,
    // although no file has changed.
    changed.digests_before.slots[0] = std::array<std::uint8_t, 32>{1};
    EXPECT_EQ(run(std::move(changed)), (store::SignInFinished{2, 12, 0}));

    // A device record of another service where this user's should be.
    const std::string user = content::format_ulid(content::Ulid{result->user_id});
    const auto record_path = device_file_path(rig.dir.path, kLocalServiceId, user);
    // The record sits at the path of the local service but names the staging one, so its content
    // has to be checked and not just its place.
    ASSERT_TRUE(write_identity_file_atomic(
        record_path, serialize_device_record({1, std::string(kStagingServiceId), user, std::string(22, 'A'), {}})));
    EXPECT_EQ(run(rig.completion(*result, before)), (store::SignInFinished{2, 11, 0}));
    EXPECT_FALSE(std::filesystem::exists(rig.account_path()));
}

TEST(SignInCompletion, EnrollmentReplyOutOfRangeAfterTheAccountIsReady) {
    SignInRig rig;
    auto pending = rig.begin();
    ASSERT_TRUE(pending);
    const auto before = rig.digests();
    auto result = rig.browser_leg(rig.attempt(*pending, pending->deadline));
    ASSERT_TRUE(result);
    // This user's device record is already here, so the device id the reply must name is known.
    const std::string user = content::format_ulid(content::Ulid{result->user_id});
    const std::string device = content::encode_b64url(*random_nonzero_u128());
    ASSERT_TRUE(write_identity_file_atomic(device_file_path(rig.dir.path, kLocalServiceId, user),
                                           serialize_device_record({1, std::string(kLocalServiceId), user, device, {}})));
    // The device id matches the record, so the refusal falls on the numbers in the reply and not
    // on the device it names.
    rig.service->add_fault(
        reply("/v1/devices/enroll/complete", 200, R"({"epoch":1,"device_id":")" + device + R"(","slot":4})"));
    handle_account_command(rig.worker, rig.completion(*result, before));
    const auto events = rig.drain();
    ASSERT_EQ(events.size(), 2u);
    // A failed registration does not undo the sign-in: the account is written and announced, and
    // the failure follows in the second event with stage 3.
    EXPECT_TRUE(std::holds_alternative<store::AccountReady>(events[0].event));
    const auto& finished = std::get<store::SignInFinished>(events[1].event);
    EXPECT_EQ(finished.stage, 3u);
    EXPECT_EQ(finished.kind, 15u);
    // Signed in on this machine without a registration.
    const auto account = deserialize_public_account((*read_private_file_capped(rig.account_path()))->view());
    ASSERT_TRUE(account);
    EXPECT_EQ(account->secure.device, device);
    EXPECT_FALSE(account->secure.registration);
}

// The registration refused with an HTTP status: the event carries it, after the account is ready.
TEST(SignInCompletion, ARefusedRegistrationCarriesItsStatus) {
    for (const std::uint16_t status : {409, 503, 429}) {
        SCOPED_TRACE(status);
        SignInRig rig;
        rig.service->add_fault(reply("/v1/devices/enroll/begin", status, R"({"error":{"code":"refused"}})"));
        const auto events = rig.sign_in();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<store::AccountReady>(events[0].event));
        // Stage 3 again, since the failure comes after the account is ready; the status goes
        // through unchanged, so a 503 ends up as 503 in the event.
        EXPECT_EQ(std::get<store::SignInFinished>(events[1].event), (store::SignInFinished{3, 0, 14, status}));
    }
}

TEST(SignInCompletion, CrashAtEachDurableStepLeavesOneAccountSelected) {
    namespace fs = std::filesystem;
    SignInRig rig;
    ASSERT_EQ(rig.sign_in().size(), 2u);
    const std::string old_user = rig.worker.account->account.user_id;
    // The second sign-in is the other learner's.
    rig.service->oidc_routes().configure(
        {parse_google_client_config(rig.service->address())->desktop_client_id, 2, std::nullopt});
    const auto before = rig.digests();
    auto pending = rig.begin();
    ASSERT_TRUE(pending);
    auto result = rig.browser_leg(rig.attempt(*pending, pending->deadline));
    ASSERT_TRUE(result);
    const std::string new_user = content::format_ulid(content::Ulid{result->user_id});
    ASSERT_NE(new_user, old_user);

    testing::ScratchDir saved;
    // Saved after the browser leg and before any completion, so each pass starts from the old
    // account's files and the same result.
    fs::copy(rig.dir.path, saved.path / "root", fs::copy_options::recursive);
    std::uint64_t n = 1;
    // Each pass stops the completion at its n-th durable step, until a pass runs through with no
    // crash. `n` is raised once more after that: with 7 steps, passes 1 to 8 run and `n` ends at
    // 9. So the final `n > 5` asks for at least 4 steps.
    for (bool fired = true; fired; ++n) {
        fs::remove_all(rig.dir.path);
        fs::copy(saved.path / "root", rig.dir.path, fs::copy_options::recursive);
        fired = testing::crash_at_step(n, [&] { (void)complete_sign_in(rig.worker, rig.completion(*result, before)); });
        // Reads the directory as the next start would, so that what counts is the files alone and
        // not the worker's memory.
        const auto start = read_startup_account(rig.dir.path, rig.wall);
        ASSERT_TRUE(start.account) << "step " << n;
        const std::string& selected = start.account->user_id;
        EXPECT_TRUE(selected == old_user || selected == new_user) << "step " << n;
        if (selected == new_user) {
            // Selecting the new account is not enough; what it depends on must already be in
            // place, so it has to be stored before the account file is switched.
            EXPECT_TRUE(verify_account_selection(*rig.worker.credentials, start.account)) << "step " << n;
        }
        ASSERT_LT(n, 200u);
    }
    EXPECT_GT(n, 5u) << "the completion made its durable steps";
}

}  // namespace
}  // namespace velqa::storenet
