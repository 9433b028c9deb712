// Device enrollment and the device-bound refresh against the development service, which
// writes its transcripts and receipts from its own code: what each exchange gives, what the
// faults give, and what the commit stores.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "device_rig.hpp"
#include "velqa-store-net/device/token_refresh.hpp"

namespace velqa::storenet {
namespace {

using testing::DeviceRig;

// Runs enrollment and refresh against a service that answers for real, and replaces single replies
// or receipt bytes where a rule needs a bad value. Tests enter at several depths:
// device_bound_access_token for a token, run_device_bound_refresh for a worker's whole refresh, or
// device_bound_refresh for the exchange followed by lock_refresh_for_session for the commit.
// Service and credential store are shared state: an exchange can rotate the service's credential
// while the store still holds the old one, so the order of exchange, change and commit matters. A
// generation counter passed by reference tells a running refresh that it has been superseded.
ServiceEndpoint rig_endpoint(const DeviceRig& rig) { return *service_endpoint_for_base_url(rig.service->address()); }
// CompletedRules dates its scripted replies from this clock, so they carry a current time and not
// a constant.
std::int64_t DevServiceNow() { return devservice::DevService::now_ms(); }

TEST(DeviceEnrollment, AGuestEnrollsAndGetsASlotAndAnEpoch) {
    DeviceRig rig(false);
    ASSERT_TRUE(rig.enrolled);
    EXPECT_EQ(rig.enrolled->registration.slot, 1);
    EXPECT_GE(rig.enrolled->registration.epoch, 1);
    EXPECT_EQ(rig.enrolled->device_id, rig.handle->key_scope().second);
    // A second device of the same account takes the next slot; "replace" of itself is refused
    // once the transcript is built, after the begin call.
    const auto endpoint = rig_endpoint(rig);
    const auto& token = *rig.worker.account->access_token;
    // Names the device itself as the one to replace, with its true epoch, so the refusal is about
    // the identity of the two devices and not about a stale registration.
    const auto self = enroll_device(endpoint, token, *rig.handle,
                                    PreviousRegistration{rig.enrolled->device_id,
                                                         std::uint64_t(rig.enrolled->registration.epoch)},
                                    rig.worker.clock);
    ASSERT_FALSE(self);
    EXPECT_EQ(self.error().kind, 15);
    EXPECT_EQ(self.error().reason, content::kOldDeviceError);
    // Two begins are the rig's own enrollment and this attempt; the single complete is the rig's.
    // The refused attempt stopped between the two calls.
    EXPECT_EQ(rig.requests_to("/v1/devices/enroll/begin"), 2u);
    EXPECT_EQ(rig.requests_to("/v1/devices/enroll/complete"), 1u);
    // Without the access token nothing is enrolled.
    const auto refused = enroll_device(endpoint, "at-wrong", *rig.handle, std::nullopt, rig.worker.clock);
    ASSERT_FALSE(refused);
    // With kind 0 the cause is found in `service`, here the 401 for the wrong token.
    EXPECT_EQ(refused.error().kind, 0);
    EXPECT_EQ(refused.error().service.status, 401);
}

TEST(DeviceRefresh, RotatesTheCredentialAndRewritesTheAccountFile) {
    DeviceRig rig;
    ASSERT_TRUE(rig.enrolled);
    const std::string before = rig.stored_credential();
    // 43 base64url characters carry 32 bytes without padding.
    ASSERT_EQ(before.size(), 43u);
    const std::string file_before = testing::read_bytes(rig.account_path());
    auto token = device_bound_access_token(rig.worker);
    ASSERT_TRUE(token) << int(token.error());
    EXPECT_TRUE(token->starts_with("v1."));
    const std::string after = rig.stored_credential();
    EXPECT_EQ(after.size(), 43u);
    EXPECT_NE(after, before);
    // The comparison is of bytes, so a rewrite that reordered or reformatted the record would fail
    // here too.
    EXPECT_EQ(testing::read_bytes(rig.account_path()), file_before);  // rewritten, same record
    // The fresh token is reused without another exchange; the next refresh rotates again.
    EXPECT_EQ(device_bound_access_token(rig.worker), token);
    EXPECT_EQ(rig.requests_to("/v1/auth/device-refresh/begin"), 1u);
    // Dropping the bound session removes the reusable token, so the next call has to run a second
    // exchange. The credential must then differ from the one the first exchange stored.
    rig.worker.bound_session.reset();
    ASSERT_TRUE(device_bound_access_token(rig.worker));
    EXPECT_NE(rig.stored_credential(), after);
}

TEST(DeviceRefresh, TwoWorkersOnOneFolderAreSerialisedByTheRunLock) {
    DeviceRig rig;
    ASSERT_TRUE(rig.enrolled);
    store::ClientLink other_link = store::new_client_link();
    // The second worker has its own link but the same folder, service and credential store, so the
    // two compete for one stored credential.
    AccountWorker other = new_account_worker(other_link, rig.service->address(), rig.dir.path, rig.worker.credentials);
    other.account.emplace(rig.worker.account->account);
    // Both start out as success and are overwritten by their threads. Each thread writes its own
    // variable, and the results are read after both joins, so they need no lock.
    std::expected<void, RefreshFailure> a, b;
    std::thread first([&] { a = run_device_bound_refresh(rig.worker); });
    std::thread second([&] { b = run_device_bound_refresh(other); });
    first.join();
    second.join();
    ASSERT_TRUE(a) << int(a.error().kind);
    ASSERT_TRUE(b) << int(b.error().kind);
    // Each began from the credential the other had committed (no "recover", no stale
    // commit): the store holds the last one issued, the one the service holds live.
    EXPECT_EQ(rig.requests_to("/v1/auth/device-refresh/complete"), 2u);
    // Had one worker committed over the other's newer credential, the store and the service would
    // now disagree.
    EXPECT_EQ(rig.routes().device_credential_for(rig.user), rig.stored_credential());
}

TEST(DeviceRefresh, RecoverTakesTheEarlierReceiptNamedByItsDigest) {
    DeviceRig rig;
    ASSERT_TRUE(rig.enrolled);
    const std::string old = rig.stored_credential();
    const auto endpoint = rig_endpoint(rig);
    // The counter and the starting generation passed with it are both 0, so neither exchange
    // counts as superseded.
    std::atomic<std::uint64_t> g{0};
    // An exchange whose commit never happens: the service has rotated, the store has not.
    auto first = device_bound_refresh(endpoint, *rig.handle, rig.expectation(), g, 0, rig.worker.clock);
    ASSERT_TRUE(first) << int(first.error().kind);
    const std::string issued = first->new_credential;
    // The store still holds the old credential, so this begins from the same source as the first
    // exchange. The service hands back the credential it already issued and does not rotate a
    // second time; otherwise `issued` would not match.
    auto second = device_bound_refresh(endpoint, *rig.handle, rig.expectation(), g, 0, rig.worker.clock);
    ASSERT_TRUE(second) << int(second.error().kind);
    EXPECT_EQ(second->new_credential, issued);
    EXPECT_EQ(second->old_credential, old);
    // The lock scope is made from the identity folder and the credential label, the two things
    // that tell which stored credential a commit may touch.
    const auto scope = refresh_lock_scope_new(rig.dir.path / "identity", rig.handle->credential_label());
    // The result is moved into the commit, so its fields are compared above, before this call.
    auto committed = lock_refresh_for_session(std::move(*second), *rig.handle, *scope, g, rig.worker.clock);
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed->outcome, CommitOutcome::Committed);
    EXPECT_EQ(rig.stored_credential(), issued);
}

TEST(DeviceRefresh, CommitOutcomes) {
    DeviceRig rig;
    ASSERT_TRUE(rig.enrolled);
    const auto endpoint = rig_endpoint(rig);
    const auto scope = *refresh_lock_scope_new(rig.dir.path / "identity", rig.handle->credential_label());
    std::atomic<std::uint64_t> g{0};
    // Writes credential text straight into the store, past the exchange and its commit, to set up
    // what a case should find there.
    const auto put = [&](std::string_view s) {
        (void)rig.handle->store_credential(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    };
    std::string old = rig.stored_credential();
    struct Case {
        const char* name;
        // Runs after the exchange and before the commit, the gap in which another writer could
        // change the store.
        std::function<void(const BoundRefreshResult&)> before;
        // Raises the generation from the callback handed to the commit, later than `before` could.
        bool raise_in_flight;
        CommitOutcome outcome;
        // True if the store must end with the newly issued credential; false if it must keep what
        // `before` left there.
        bool stored_new;
    };
    // The commit compares the store with both ends of the exchange. The old credential is
    // replaced, the new one counts as committed already, and anything else, or nothing at all, is
    // stale and left alone. A generation raised on the way wins even though the old credential is
    // still in place.
    const std::vector<Case> cases = {
        {"old stored: stored", [](const BoundRefreshResult&) {}, false, CommitOutcome::Committed, true},
        {"new stored: nothing to write", [&](const BoundRefreshResult& r) { put(r.new_credential); }, false,
         CommitOutcome::Committed, true},
        {"another stored: stale", [&](const BoundRefreshResult&) { put("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"); },
         false, CommitOutcome::Stale, false},
        {"none stored: stale", [&](const BoundRefreshResult&) { (void)rig.handle->delete_credential(); }, false,
         CommitOutcome::Stale, false},
        {"generation raised in flight", [](const BoundRefreshResult&) {}, true, CommitOutcome::Superseded, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case leaves the counter at 1 and the exchange is started with 0, so the counter
        // is set back before each run.
        g.store(0);
        auto r = device_bound_refresh(endpoint, *rig.handle, rig.expectation(), g, 0, rig.worker.clock);
        ASSERT_TRUE(r) << int(r.error().kind);
        // Copied now because `r` is moved into the commit below, and both the check and the clean
        // start of the next case need it.
        const std::string fresh = r->new_credential;
        c.before(*r);
        // Read after `before` has run: for a stale or superseded commit this, and not the
        // credential from before the exchange, is what must still be there.
        const std::string seen = rig.stored_credential();
        auto done = lock_refresh_for_session(std::move(*r), *rig.handle, scope, g, rig.worker.clock, [&] {
            if (c.raise_in_flight) g.store(1);
        });
        ASSERT_TRUE(done);
        EXPECT_EQ(done->outcome, c.outcome);
        // A session comes back with Committed and with no other outcome, so a caller cannot take a
        // token from a stale or superseded refresh.
        EXPECT_EQ(done->session.has_value(), c.outcome == CommitOutcome::Committed);
        EXPECT_EQ(rig.stored_credential(), c.stored_new ? fresh : seen);
        // The service rotated either way: the next case starts from its live credential.
        put(fresh);
    }
}

TEST(DeviceRefresh, FaultsLeaveTheStoreAndAccountFileAlone) {
    DeviceRig rig;
    ASSERT_TRUE(rig.enrolled);
    const std::string cred = rig.stored_credential();
    const std::string file = testing::read_bytes(rig.account_path());
    // Covers the three places a refresh leaves its results: the credential store, the account file
    // and the worker's session in memory.
    const auto unchanged = [&] {
        EXPECT_EQ(rig.stored_credential(), cred);
        EXPECT_EQ(testing::read_bytes(rig.account_path()), file);
        EXPECT_FALSE(rig.worker.bound_session);
    };
    // The clock runs 121 s while begin is answered: past the exchange's deadline (7).
    auto offset = std::make_shared<std::atomic<std::int64_t>>(0);
    // The offset is read at each call, so a change made by the service's hook is seen by an
    // exchange already under way. Both closures share ownership of it, and it is atomic because
    // one side adds while the other reads.
    rig.worker.clock.monotonic = [offset] {
        return std::chrono::steady_clock::now() + std::chrono::seconds(offset->load());
    };
    rig.service->set_in_flight_hook([offset](const devservice::LoggedRequest& r) {
        if (r.target == "/v1/auth/device-refresh/begin") *offset += 121;
    });
    auto ran = run_device_bound_refresh(rig.worker);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().kind, 7);
    // Without this, later begins would also gain 121 s and fail with 7. The offset itself stays at
    // 121, which does no harm: a later exchange starts and ends on the same shifted clock.
    rig.service->set_in_flight_hook({});
    unchanged();
    // 503 on begin: Unavailable, and the next refresh succeeds.
    rig.service->add_fault(testing::reply("/v1/auth/device-refresh/begin", 503, "{}", 1));
    // The queued 503 is used up by this call; the refreshes below reach the service's own begin
    // again.
    EXPECT_EQ(device_bound_access_token(rig.worker), std::unexpected(AccessTokenError::Unavailable));
    unchanged();
    // A flipped byte in each region of the receipt, its digest announced to match.
    struct Flip {
        // Position in the 486-byte receipt. In the order of the regions named below: 0, 54, 272
        // and 337, then 400 for the issued time, 412 for the expiry, and 369, 414, 440 and 480 for
        // the sealed part.
        std::size_t offset;
        std::uint8_t kind;
        // Compared with the failure's `detail`, which separates a parse failure from a seal
        // failure when both have kind 8.
        std::uint32_t reason;
    };
    // Magic, embedded transcript, binding and source hash fail the parse (8, reason 0); the
    // issued time too, now after the transcript's; an expiry other than the reply's is 6; the
    // new credential's hash, nonce, sealed bytes and tag fail the seal (8, reason 4).
    for (const Flip f : {Flip{0, 8, 0}, Flip{4 + 50, 8, 0}, Flip{212 + 60, 8, 0}, Flip{334 + 3, 8, 0},
                         Flip{400, 8, 0}, Flip{412, 6, 0}, Flip{366 + 3, 8, 4}, Flip{414, 8, 4}, Flip{440, 8, 4},
                         Flip{480, 8, 4}}) {
        SCOPED_TRACE(f.offset);
        // Set on the service before the refresh starts, so the receipt arrives already altered and
        // its announced digest fits the altered bytes. A digest check alone would let it through;
        // the field checks and the seal have to refuse it.
        rig.routes().flip_receipt_byte(f.offset);
        const auto r = run_device_bound_refresh(rig.worker);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, f.kind);
        EXPECT_EQ(r.error().detail, f.reason);
        unchanged();
        // Cleared at the end of each round, so the refresh after the loop gets an unaltered
        // receipt.
        rig.routes().flip_receipt_byte(std::nullopt);
    }
    // The service rotated at the first flip; "recover" hands the same receipt again, whole.
    EXPECT_TRUE(device_bound_access_token(rig.worker));
    EXPECT_NE(rig.stored_credential(), cred);
    // A device revoked on the service: Unauthorized, not Unavailable.
    rig.worker.bound_session.reset();
    // Revoked on the service alone. The local keys and credential are still there, so the refusal
    // comes from the service's answer.
    rig.routes().revoke_device(content::encode_b64url(rig.enrolled->device_id));
    EXPECT_EQ(device_bound_access_token(rig.worker), std::unexpected(AccessTokenError::Unauthorized));
}

TEST(DeviceRefreshReplies, AccessTokenAndReceiptTextRules) {
    struct Token {
        std::string text;
        bool ok;
    };
    // A token is "v1" and exactly two non-empty parts of base64url characters, with no '='
    // padding. The last two rows mark the length limit: "v1.a." is 5 characters, so 8187 more make
    // 8192, which passes, and 8193 is refused.
    const std::vector<Token> tokens = {
        {"v1.abc.DEF-_9", true},       {"v1.a.b", true},       {"v1.abc", false},     {"v2.abc.def", false},
        {"v1.abc..def", false},        {"v1..abc", false},     {"v1.abc.", false},    {"v1.a.b.c", false},
        {"v1.ab+c.def", false},        {"v1.abc.d=f", false},  {"v1.", false},        {"", false},
        {"v1.a." + std::string(8187, 'b'), true}, {"v1.a." + std::string(8188, 'b'), false},
    };
    for (const auto& t : tokens) EXPECT_EQ(bound_access_token_ok(t.text), t.ok) << t.text.size() << " " << t.text.substr(0, 20);
    // The values start at 250, wrap to 1 and go on in steps of 7. As 7 is odd, all 256 byte values
    // occur before any repeats, and 486 bytes are enough to hold them all, so the round trip
    // covers the whole alphabet.
    const content::RefreshReceiptBytes bytes = [] {
        content::RefreshReceiptBytes b{};
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(i * 7 + 250);
        return b;
    }();
    const std::string text = content::encode_b64url(bytes);
    // 486 bytes are 162 groups of three, and each group gives four characters: 648 with no
    // padding.
    ASSERT_EQ(text.size(), 648u);
    EXPECT_EQ(decode_receipt_b64url(text), bytes);
    EXPECT_FALSE(decode_receipt_b64url(text.substr(0, 647)));
    EXPECT_FALSE(decode_receipt_b64url(text + "A"));
    for (const char c : {'+', '/', '='}) {
        std::string bad = text;
        // The length stays at 648, so the refusal comes from the character: '+' and '/' belong to
        // the standard base64 alphabet and '=' is padding.
        bad[100] = c;
        EXPECT_FALSE(decode_receipt_b64url(bad)) << c;
    }
}

TEST(DeviceRefreshReplies, BeginReaderTakesSignedIntegersAndRefusesOtherTypes) {
    // The members stand in mixed order with an unknown one at the end, so the reader must go by
    // name. The negative server_ms passes the reader; BeginRules shows the exchange refusing it
    // later.
    const std::string good =
        R"({"user_id":"U","candidate_sha256":null,"service_id":"S","expires_ms":119999,"ephemeral_public_key":"E",)"
        R"("action":"reauth","challenge_id":"C","server_ms":-1,"transcript_b64url":"T","extra":[1]})";
    const auto b = parse_refresh_begin(good);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->server_ms, -1);
    EXPECT_EQ(b->action, RefreshAction::Reauth);
    EXPECT_FALSE(b->candidate_sha256);
    // Each pair replaces the first match in the good body: an unknown action, a fraction and a
    // string where an integer belongs, a number for a text, a missing member, a number for the
    // null candidate, and a second user_id made by renaming the extra member.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {R"("reauth")", R"("renew")"}, {"-1", "1.5"}, {"-1", R"("1")"}, {R"("user_id":"U")", R"("user_id":7)"},
             {R"("service_id":"S",)", ""}, {"null", "3"}, {R"("extra")", R"("user_id")"}}) {
        std::string bad = good;
        bad.replace(bad.find(from), from.size(), to);
        EXPECT_FALSE(parse_refresh_begin(bad)) << bad;
    }
    // A seeded mutation loop: both outcomes occur and nothing faults.
    std::mt19937 rng(160);
    std::size_t accepted = 0, refused = 0;
    // Sized by the view, so the zero byte is one of the choices and nothing past it is read.
    constexpr std::string_view alphabet{"{}[]\":,0-9aZ \x00", 14};
    for (int i = 0; i < 2000; ++i) {
        std::string m = good;
        // One to three bytes are overwritten in place. The length stays the same, and some edits
        // fall inside a string value and leave the body valid, which is why both counters are
        // expected to move.
        const int edits = 1 + int(rng() % 3);
        // The right side of an assignment is evaluated first, so the new character is drawn before
        // its position. With the fixed seed, the same 2000 bodies come up on each run.
        for (int k = 0; k < edits; ++k) m[rng() % m.size()] = alphabet[rng() % alphabet.size()];
        (parse_refresh_begin(m) ? accepted : refused)++;
        (void)parse_refresh_completed(m);
        (void)parse_enrollment_challenge(m);
    }
    EXPECT_GT(accepted, 0u);
    EXPECT_GT(refused, 0u);
}

// The exchange against a scripted begin reply whose transcript is the device's own.
struct ScriptedBegin {
    DeviceRig rig;
    std::atomic<std::uint64_t> g{0};

    // Builds a reply that agrees with the device in everything the caller does not vary, so a
    // refusal points to the argument under test. It reads the rig's registration and stored
    // credential, so the rig must have enrolled before this is called.
    std::string begin_body(std::int64_t server_ms, std::int64_t expires_ms, std::string_view action,
                           std::optional<std::string> candidate) {
        const auto keys = rig.handle->public_keys();
        const std::string_view service = rig.handle->key_scope().service;
        content::DeviceBindingFields f;
        f.service_digest = content::sha256_digest(std::span(reinterpret_cast<const std::uint8_t*>(service.data()), service.size()));
        f.device_id = rig.enrolled->device_id;
        f.slot = rig.enrolled->registration.slot;
        f.epoch = std::uint64_t(rig.enrolled->registration.epoch);
        f.signing_digest = content::sha256_digest(keys->signing_public_key);
        f.wrapping_digest = content::sha256_digest(keys->wrapping_public_key);
        // The transcript takes the hash of the 32 decoded bytes, not of the 43-character text that
        // is stored.
        const auto source = content::decode_b64url_key32(rig.stored_credential());
        content::Key32 challenge;
        challenge.fill(9);
        // The device's own wrapping key is used as the ephemeral key because it is a real curve
        // point already at hand.
        content::P256PublicKey eph = keys->wrapping_public_key;
        // The time goes into the transcript unsigned. The floor of 1 keeps a zero or negative
        // expiry from wrapping to a huge value.
        const auto t = build_bound_refresh_transcript(f, content::sha256_digest(*source), rig.handle->key_scope().first,
                                                      challenge, std::uint64_t(std::max<std::int64_t>(expires_ms, 1)), eph);
        // The JSON repeats the values just put into the transcript, so the two agree and the
        // checks that compare them pass.
        return "{\"user_id\":\"" + rig.user + "\",\"candidate_sha256\":" +
               (candidate ? "\"" + *candidate + "\"" : std::string("null")) + ",\"service_id\":\"" +
               std::string(service) + "\",\"expires_ms\":" + std::to_string(expires_ms) +
               ",\"ephemeral_public_key\":\"" + content::encode_b64url(eph) + "\",\"action\":\"" +
               std::string(action) + "\",\"challenge_id\":\"" + content::encode_b64url(challenge) +
               "\",\"server_ms\":" + std::to_string(server_ms) + ",\"transcript_b64url\":\"" +
               content::encode_b64url(*t) + "\"}";
    }
    std::expected<BoundRefreshResult, RefreshFailure> run(std::string body) {
        // Drops a reply that an earlier run may have left unused, so this run meets its own body
        // first.
        rig.service->clear_faults();
        rig.service->add_fault(testing::reply("/v1/auth/device-refresh/begin", 200, std::move(body), 1));
        return device_bound_refresh(rig_endpoint(rig), *rig.handle, rig.expectation(), g, 0, rig.worker.clock);
    }
};

TEST(DeviceRefresh, BeginRules) {
    ScriptedBegin s;
    // Must come before the table: begin_body dereferences the enrollment while the rows are being
    // built.
    ASSERT_TRUE(s.rig.enrolled);
    // The digest of one arbitrary byte, well-formed and not zero, so it passes the candidate's own
    // checks without belonging to a real receipt.
    const std::string cand = content::encode_b64url(content::sha256_digest(std::vector<std::uint8_t>{1}).bytes);
    const std::int64_t now = 1'800'000'000'000;
    struct Case {
        const char* name;
        std::string body;
        std::uint8_t kind;
    };
    // The first two rows share a kind for different reasons. 119,999 ms of life is one short of
    // what passes below. With server_ms -1 and expiry 119,999 the difference is exactly 120,000,
    // so it is the negative time that is refused. The unknown action gives kind 0 because the
    // reader already rejects the reply, before the exchange can judge its rules.
    const std::vector<Case> cases = {
        {"119,999 ms of life", s.begin_body(now, now + 119'999, "rotate", cand), 7},
        {"server_ms -1", s.begin_body(-1, 119'999, "rotate", cand), 7},
        {"reauth with a candidate", s.begin_body(now, now + 120'000, "reauth", cand), 3},
        {"rotate without a candidate", s.begin_body(now, now + 120'000, "rotate", std::nullopt), 3},
        {"zero candidate", s.begin_body(now, now + 120'000, "rotate", std::string(42, 'A') + "A"), 3},
        {"an unknown action", s.begin_body(now, now + 120'000, "renew", cand), 0},
    };
    for (const auto& c : cases) {
        const auto r = s.run(c.body);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind, c.kind) << c.name;
    }
    // The rotate case that passes the begin checks goes on to complete (which the service
    // refuses: it issued no such challenge).
    const auto passed = s.run(s.begin_body(now, now + 120'000, "rotate", cand));
    ASSERT_FALSE(passed);
    EXPECT_EQ(passed.error().kind, 0);
    // One complete in the whole test, from the passing case, so none of the table's rows got as
    // far as that call.
    EXPECT_EQ(s.rig.requests_to("/v1/auth/device-refresh/complete"), 1u);
}

TEST(DeviceRefresh, AStoredCredentialOf44CharactersIsRefusedBeforeAnythingIsSent) {
    DeviceRig rig;
    ASSERT_TRUE(rig.enrolled);
    // One character more than a credential's 43, and still made of valid characters, so the length
    // is what is wrong.
    const std::string bad = rig.stored_credential() + "A";
    (void)rig.handle->store_credential(std::span(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()));
    std::atomic<std::uint64_t> g{0};
    const auto r = device_bound_refresh(rig_endpoint(rig), *rig.handle, rig.expectation(), g, 0, rig.worker.clock);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, 2);
    EXPECT_EQ(rig.requests_to("/v1/auth/device-refresh/begin"), 0u);
    // A generation moved before the start: superseded, nothing sent either.
    g.store(1);
    // The 44-character credential is still stored, yet the answer is 10 and not 2: the generation
    // is checked before the credential is read.
    EXPECT_EQ(device_bound_refresh(rig_endpoint(rig), *rig.handle, rig.expectation(), g, 0, rig.worker.clock).error().kind, 10);
}

TEST(DeviceEnrollment, ChallengeTimeRules) {
    content::DeviceEnrollmentRequest request;
    request.device_id.bytes = testing::id16(0x41);
    request.label = std::string(kDeviceLabel);
    request.signing_public_key.fill(0x11);
    // 4 is the leading byte of an uncompressed P-256 point. The remaining bytes are filler, which
    // the accepted rows below show to be enough for this check.
    request.signing_public_key[0] = 4;
    request.wrapping_public_key.fill(0x22);
    request.wrapping_public_key[0] = 4;
    const Id16 user = testing::id16(0x21);
    const std::string service(testing::kService);
    content::Key32 challenge;
    challenge.fill(3);
    const auto service_hash =
        content::sha256_digest(std::span(reinterpret_cast<const std::uint8_t*>(service.data()), service.size()));
    // Builds a challenge whose transcript matches its fields, so the rows differ in time alone.
    // The floor of 1 applies to the transcript's expiry, while `expires_ms` keeps the value given.
    const auto make = [&](std::int64_t expires, std::optional<std::int64_t> server) {
        EnrollmentChallenge c;
        c.challenge_id = content::encode_b64url(challenge);
        c.ephemeral_public_key = content::encode_b64url(request.wrapping_public_key);
        c.expires_ms = expires;
        c.service_id = service;
        c.server_ms = server;
        const auto t = content::build_enrollment_proof_transcript(request, user, service_hash, challenge,
                                                                  std::max<std::int64_t>(expires, 1),
                                                                  request.wrapping_public_key);
        c.transcript_b64url = content::encode_b64url(*t);
        return c;
    };
    // The same instant twice: unsigned for the function under test, signed for the arithmetic on
    // the reply's fields.
    const std::uint64_t now = 1'800'000'000'000;
    const std::int64_t n = std::int64_t(now);
    struct Case {
        const char* name;
        EnrollmentChallenge c;
        std::optional<std::uint8_t> kind;  // none: accepted
    };
    // With a server time the expiry may lie up to 120,000 ms after it. Without one the device's
    // clock is used and the limit is 150,000. No life left is refused both ways. In the "server_ms
    // 0" row the life is an allowed 120,000, so it is the zero server time itself that is refused.
    const std::vector<Case> cases = {
        {"server 120,000", make(n + 120'000, n), std::nullopt},
        {"server 120,001", make(n + 120'001, n), 16},
        {"server 0", make(n, n), 16},
        {"server_ms 0", make(120'000, 0), 16},
        {"device clock 150,000", make(n + 150'000, std::nullopt), std::nullopt},
        {"device clock 150,001", make(n + 150'001, std::nullopt), 16},
        {"device clock past", make(n, std::nullopt), 16},
    };
    for (const auto& c : cases) {
        const auto r = check_enrollment_challenge(c.c, request, user, service, now);
        if (!c.kind) {
            EXPECT_TRUE(r) << c.name << " " << (r ? 0 : int(r.error().kind));
        } else {
            // An accepted challenge is compared as 0, so a row that should fail is reported
            // without calling error() on a result that holds a value.
            EXPECT_EQ(r ? 0 : r.error().kind, *c.kind) << c.name;
        }
    }
    // The expiry of one second is well inside the limits for this and the next two challenges, so
    // their refusals are not about time.
    auto other = make(n + 1000, n);
    other.service_id = "tarsu-content-staging-v1";
    EXPECT_EQ(check_enrollment_challenge(other, request, user, service, now).error().kind, 11);
    auto changed = make(n + 1000, n);
    changed.expires_ms += 1;  // the service's transcript names another time
    EXPECT_EQ(check_enrollment_challenge(changed, request, user, service, now).error().kind, 17);
    auto undecodable = make(n + 1000, n);
    undecodable.challenge_id += "A";
    EXPECT_EQ(check_enrollment_challenge(undecodable, request, user, service, now).error().kind, 15);
    // The device object of "register" names no old device.
    EXPECT_EQ(enrollment_device_json(request).find("old_"), std::string::npos);
}

TEST(DeviceEnrollment, CompletionRules) {
    DeviceRig rig(false);
    ASSERT_TRUE(rig.enrolled);
    const std::string mine = content::encode_b64url(rig.enrolled->device_id);
    const std::string other = testing::b64url16(0x70);
    // The good row has an unknown member and the highest slot, 3. The others break one rule each:
    // slot 0 and slot 4 lie outside 1 to 3, epoch 0 is below 1, epoch 9007199254740992 is 2 to the
    // power 53, one past the largest integer below which a double is exact, and the last names
    // another device.
    const std::vector<std::pair<std::string, bool>> bodies = {
        {R"({"epoch":4,"device_id":")" + mine + R"(","slot":3,"more":1})", true},
        {R"({"epoch":4,"device_id":")" + mine + R"(","slot":0})", false},
        {R"({"epoch":4,"device_id":")" + mine + R"(","slot":4})", false},
        {R"({"epoch":0,"device_id":")" + mine + R"(","slot":1})", false},
        {R"({"epoch":9007199254740992,"device_id":")" + mine + R"(","slot":1})", false},
        {R"({"epoch":4,"device_id":")" + other + R"(","slot":1})", false},
    };
    for (const auto& [body, ok] : bodies) {
        rig.service->clear_faults();
        rig.service->add_fault(testing::reply("/v1/devices/enroll/complete", 200, body, 1));
        // Begin is answered by the service itself and only complete is scripted, so a real
        // challenge is checked and signed before the body is judged.
        const auto r = enroll_device(rig_endpoint(rig), *rig.worker.account->access_token, *rig.handle, std::nullopt,
                                     rig.worker.clock);
        EXPECT_EQ(r.has_value(), ok) << body;
        if (!ok && !r) {
            EXPECT_EQ(r.error().kind, 15) << body;
        }
    }
}

TEST(DeviceRefresh, CompletedRules) {
    DeviceRig rig;
    ASSERT_TRUE(rig.enrolled);
    // Right in length and alphabet, so it passes the text rules, and a row can break them by
    // changing a single character.
    const std::string receipt(648, 'A');
    // `expires_in` is text because it is written into the JSON as it stands; the table passes
    // numbers such as "-1" and "901".
    const auto body = [&](std::string_view action, std::string_view token, std::string_view expires_in,
                          std::string_view rcpt) {
        return "{\"user_id\":\"" + rig.user + "\",\"refresh_receipt\":\"" + std::string(rcpt) +
               "\",\"service_id\":\"tarsu-content-local-v1\",\"refresh_expires_ms\":1,\"action\":\"" +
               std::string(action) + "\",\"access_token\":\"" + std::string(token) + "\",\"server_ms\":" +
               std::to_string(DevServiceNow() + 5000) + ",\"access_expires_in\":" + std::string(expires_in) + "}";
    };
    struct Case {
        const char* name;
        std::string body;
        std::uint8_t kind;
    };
    // Kind 3 covers the rules on the reply's fields: the action must be the one begin gave, the
    // lifetime may be 0 to 900 at most, and token and receipt must have the right form. The '+'
    // row swaps the first character and keeps the length at 648, so it tests the alphabet and not
    // the length.
    const std::vector<Case> cases = {
        {"reauth", body("reauth", "v1.a.b", "900", receipt), 3},
        {"another action", body("recover", "v1.a.b", "900", receipt), 3},
        {"access_expires_in -1", body("rotate", "v1.a.b", "-1", receipt), 3},
        {"access_expires_in 901", body("rotate", "v1.a.b", "901", receipt), 3},
        {"a token of one part", body("rotate", "v1.ab", "900", receipt), 3},
        {"a token of another version", body("rotate", "v2.a.b", "900", receipt), 3},
        {"a receipt of 647", body("rotate", "v1.a.b", "900", receipt.substr(1)), 3},
        {"a receipt of 649", body("rotate", "v1.a.b", "900", receipt + "A"), 3},
        {"a receipt with +", body("rotate", "v1.a.b", "900", "+" + receipt.substr(1)), 3},
        // Every rule kept: the receipt is then judged, and it is not the announced one.
        {"a receipt other than the candidate", body("rotate", "v1.a.b", "900", receipt), 6},
    };
    std::atomic<std::uint64_t> g{0};
    for (const auto& c : cases) {
        rig.service->clear_faults();
        rig.service->add_fault(testing::reply("/v1/auth/device-refresh/complete", 200, c.body, 1));
        // The begin call is not scripted, so the service announces a real candidate digest. That
        // is what the last row's receipt fails to match.
        const auto r = device_bound_refresh(rig_endpoint(rig), *rig.handle, rig.expectation(), g, 0, rig.worker.clock);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind, c.kind) << c.name;
    }
}

TEST(DeviceEnrollment, TheIdentityLockHoldsOnlyOverUnchangedFiles) {
    DeviceRig rig;
    ASSERT_TRUE(rig.enrolled);
    const auto digests = compute_identity_digests(rig.dir.path);
    ASSERT_TRUE(digests);
    std::atomic<std::uint64_t> g{4};
    // The result is a temporary that ends with this statement, so the calls below do not meet a
    // lock still held by it.
    EXPECT_TRUE(lock_identity_digests(rig.dir.path, g, 4, *digests));
    // The files are unchanged here; the expected generation 3 against the current 4 is enough to
    // refuse.
    EXPECT_EQ(lock_identity_digests(rig.dir.path, g, 3, *digests).error().kind, 13);
    // Now the generation matches and a file differs from its recorded digest, the other half of
    // the condition.
    testing::write_bytes(rig.account_path(), "{}");
    EXPECT_EQ(lock_identity_digests(rig.dir.path, g, 4, *digests).error().kind, kAccountFileMissing);
}

// Writes two lowercase digits per byte, high half first: 0x6c becomes "6c". The python script gets
// its binary arguments in this form.
std::string exchange_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}
// Reads whole pairs and leaves out a single character at the end, such as a newline after 130
// digits. A pair that does not start with a hex digit makes stoi throw, which fails the test.
std::vector<std::uint8_t> exchange_unhex(std::string_view text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(std::uint8_t(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

// One enrollment and one refresh written out: python rebuilds each transcript from its byte
// table, checks the signature and wrapping proof, and seals a receipt the program opens.
TEST(DeviceProofs, PythonRebuildsBothExchangesAndSealsAReceiptTheProgramOpens) {
    testing::ScratchDir dir;
    const auto provider = new_linux_key_provider(dir.path, KeyStoreChoice::Files);
    // Fixed ids, so the transcripts differ between runs only through the device's keys.
    const Id16 user = testing::id16(0x21), device = testing::id16(0x41);
    const auto scope = build_key_scope(testing::kService, user, device);
    ASSERT_TRUE(scope && provider->create_device_keys(*scope));
    const auto handle = provider->open_credential_keys(*scope);
    const auto keys = handle->public_keys();
    // Debian's python, where python3-cryptography and python3-nacl are installed.
    const std::string script = "/usr/bin/python3 '" + std::string(VELQA_TEST_DATA) + "/device_exchange_check.py' ";
    // A fixed private value for the service's side of the key agreement. Python gets its public
    // point from it here, and takes it again in the two later calls to reach the same secret as
    // handle->agree.
    const std::string scalar = "5a17c3d2e1f0a9b8c7d6e5f40312a1b0c9d8e7f6a5b4c3d2e1f0a9b8c7d6e5f4";
    const auto peer = testing::run_shell(script + "peer " + scalar);
    ASSERT_EQ(peer.status, 0);
    content::P256PublicKey eph{};
    const auto eph_bytes = exchange_unhex(peer.out);
    // An uncompressed P-256 point is one leading byte and two coordinates of 32. The size must be
    // checked before the copy, because the target array is fixed.
    ASSERT_EQ(eph_bytes.size(), 65u);
    std::copy(eph_bytes.begin(), eph_bytes.end(), eph.begin());
    content::Key32 challenge;
    challenge.fill(0x6c);
    const std::uint64_t expires = 1'800'000'120'000;
    const auto service_hash = content::sha256_digest(
        std::span(reinterpret_cast<const std::uint8_t*>(testing::kService.data()), testing::kService.size()));

    content::DeviceEnrollmentRequest request;
    request.device_id.bytes = device;
    request.label = std::string(kDeviceLabel);
    request.signing_public_key = keys->signing_public_key;
    request.wrapping_public_key = keys->wrapping_public_key;
    const auto enroll_t = content::build_enrollment_proof_transcript(request, user, service_hash, challenge,
                                                                     std::int64_t(expires), eph);
    // Agreed once and used for both proofs and for opening the receipt, since the device key and
    // the ephemeral key stay the same throughout.
    auto secret = handle->agree(eph);
    const auto enroll_proof = content::derive_device_wrap_proof(*secret, *enroll_t);
    const auto enroll_sig = handle->sign(*enroll_t);
    // The arguments are joined into a shell command without quotes, so each has to remain a single
    // word: hex, digits, the service id and the label. Their order is the script's interface.
    const auto enrolled = testing::run_shell(
        script + "enroll " + scalar + " " + std::string(testing::kService) + " " + exchange_hex(user) + " " +
        exchange_hex(device) + " " + exchange_hex(keys->signing_public_key) + " " +
        exchange_hex(keys->wrapping_public_key) + " " + std::string(kDeviceLabel) + " " + exchange_hex(challenge) + " " +
        std::to_string(expires) + " " + exchange_hex(*enroll_sig) + " " + exchange_hex(*enroll_proof));
    ASSERT_EQ(enrolled.status, 0) << enrolled.out;
    // Python builds its transcript from the separate fields, not from these bytes, so equality
    // shows that both sides lay them out alike.
    EXPECT_EQ(exchange_unhex(enrolled.out), std::vector<std::uint8_t>(enroll_t->begin(), enroll_t->end()));

    content::DeviceBindingFields f;
    f.service_digest = service_hash;
    f.device_id = device;
    // Slot 3 and epoch 12 are written again as "3 12" in the refresh command below; change them
    // together or the transcripts will differ.
    f.slot = 3;
    f.epoch = 12;
    f.signing_digest = content::sha256_digest(keys->signing_public_key);
    f.wrapping_digest = content::sha256_digest(keys->wrapping_public_key);
    content::Key32 source_credential;
    source_credential.fill(0x33);
    const auto source = content::sha256_digest(source_credential);
    const auto t = content::build_bound_refresh_transcript(f, source, user, challenge, expires, eph);
    // The proof kind is given here and left at its default for enrollment, although secret and
    // derivation are the same.
    const auto proof = content::derive_device_wrap_proof(*secret, *t, content::kProofKindBoundRefresh);
    const auto sig = handle->sign(*t);
    // The new credential that python seals into the receipt. It is known beforehand, so the opened
    // value can be compared at the end.
    content::Key32 next;
    next.fill(0x99);
    // 120,000 ms before the challenge expires, which is 1,800,000,000,000. The refresh expiry
    // passed below is one day, 86,400,000 ms, after it.
    const std::uint64_t issued = expires - 120'000;
    const auto checked = testing::run_shell(
        script + "refresh " + scalar + " " + std::string(testing::kService) + " " + exchange_hex(user) + " " +
        exchange_hex(device) + " 3 12 " + exchange_hex(keys->signing_public_key) + " " +
        exchange_hex(keys->wrapping_public_key) + " " + exchange_hex(source.bytes) + " " + exchange_hex(challenge) +
        " " + std::to_string(expires) + " " + exchange_hex(*sig) + " " + exchange_hex(*proof) + " " +
        exchange_hex(next) + " " + std::to_string(issued) + " " + std::to_string(issued + 86'400'000) + " " +
        std::string(48, 'a'));
    ASSERT_EQ(checked.status, 0) << checked.out;
    // The script prints the transcript on the first line and the receipt on the second. If there
    // were no newline, npos + 1 would wrap to 0, both parts would be the whole output, and the
    // size check below would catch it.
    const auto newline = checked.out.find('\n');
    EXPECT_EQ(exchange_unhex(checked.out.substr(0, newline)), std::vector<std::uint8_t>(t->begin(), t->end()));
    const auto receipt_bytes = exchange_unhex(checked.out.substr(newline + 1));
    ASSERT_EQ(receipt_bytes.size(), 486u);
    content::RefreshReceiptBytes bytes{};
    std::copy(receipt_bytes.begin(), receipt_bytes.end(), bytes.begin());
    const auto receipt = content::parse_refresh_receipt(bytes);
    ASSERT_TRUE(receipt);
    // Opening takes the same secret, binding fields, source digest and user that python sealed
    // under, together with the digest of the received bytes and a time 1 ms after issue.
    const auto opened = content::open_refresh_receipt(*receipt, *secret, f, source, user, content::sha256_digest(bytes),
                                                      issued + 1);
    ASSERT_TRUE(opened) << int(opened.error());
    EXPECT_EQ(opened->credential, next);
}

}  // namespace
}  // namespace velqa::storenet
