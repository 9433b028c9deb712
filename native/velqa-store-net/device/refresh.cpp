/*
 * Trades the stored device credential for a new one and a short-lived access token, then commits
 * both. The exchange has a begin and a complete call: the device signs a transcript it rebuilt
 * itself, and the new credential comes out of a receipt opened with an agreed secret. Nothing is
 * stored during the exchange; its result goes to a second step that replaces the credential under
 * a lock and reads it back. A shared generation counter is compared around the slow steps, so work
 * for a superseded selection is dropped. The last function drives both steps for the worker and
 * holds the account lock before and after the exchange, but not during it.
 */
#include "velqa-store-net/device/refresh.hpp"

#include <algorithm>

#include "velqa-base/json.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-content/id.hpp"
#include "velqa-store-net/device/enrollment.hpp"
#include "velqa-store-net/identity/checks.hpp"
#include "velqa-store-net/service/call.hpp"

namespace velqa::storenet {

namespace {

// The largest integer below which doubles have no gaps, 9007199254740991. Epochs and millisecond
// times above it are refused.
constexpr std::int64_t kRefreshMaxSafe = (std::int64_t{1} << 53) - 1;
constexpr std::uint64_t kBeginReplyLimit = 4096;
constexpr std::uint64_t kCompleteReplyLimit = 8192;
// Counted on the monotonic clock from before the begin call, so that round trip uses up part of
// it: a begin that takes 30 seconds leaves 90 for the rest.
constexpr auto kExchangeLife = std::chrono::seconds(120);

using RefreshFailed = std::unexpected<RefreshFailure>;

// In the code below, kind 4 means another service, 7 a time out of bounds, 9 a lock that could not
// be taken, and 10 a moved generation or a commit that did not go through. Kinds 0 and 1 have
// their own helpers, which also keep the underlying error.
RefreshFailed refresh_fail(std::uint8_t kind, std::uint32_t detail = 0, std::string reason = {}) {
    RefreshFailure f;
    f.kind = kind;
    f.detail = detail;
    f.reason = std::move(reason);
    return RefreshFailed(std::move(f));
}
RefreshFailed refresh_key_fail(const DeviceKeyError& e) {
    RefreshFailure f;
    f.kind = 1;
    f.key = e;
    f.detail = static_cast<std::uint32_t>(e.kind);
    return RefreshFailed(std::move(f));
}
RefreshFailed refresh_service_fail(const ServiceCallError& e) {
    RefreshFailure f;
    f.kind = 0;
    f.service = e;
    f.detail = e.status;
    return RefreshFailed(std::move(f));
}

// The destructor does the wipe, so the many early returns below need no cleanup of their own for
// text held here.
struct WipedText {
    std::string text;
    ~WipedText() { base::secure_wipe(text); }
};
struct WipedSecret {
    SharedSecret32 bytes{};
    ~WipedSecret() { base::secure_wipe(bytes.data(), bytes.size()); }
};

const base::Json* refresh_member(const base::Json::Object& o, std::string_view key) {
    const auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
}
// Leaves out untouched when the member is missing or not a string, and the result tells the two
// cases from a successful read. This lets the parsers chain reads with && and stop at the first
// failure.
bool refresh_text(const base::Json::Object& o, std::string_view key, std::string& out) {
    const auto* v = refresh_member(o, key);
    const auto* s = v ? v->if_string() : nullptr;
    if (s) out = *s;
    return s != nullptr;
}
bool refresh_int(const base::Json::Object& o, std::string_view key, std::int64_t& out) {
    const auto* v = refresh_member(o, key);
    const auto n = v ? proof_json_i64(*v) : std::nullopt;
    if (n) out = *n;
    return n.has_value();
}
// An action outside these three names gives nullopt, which makes both parsers refuse the whole
// reply.
std::optional<RefreshAction> refresh_action(const base::Json::Object& o) {
    std::string a;
    if (!refresh_text(o, "action", a)) return std::nullopt;
    if (a == "rotate") return RefreshAction::Rotate;
    if (a == "recover") return RefreshAction::Recover;
    if (a == "reauth") return RefreshAction::Reauth;
    return std::nullopt;
}
// Overwrites strings in place and descends through object members. The parsed tree has its own
// copies of the reply's text, so wiping the reply buffer alone would leave token text behind in
// it.
void refresh_wipe_json(base::Json& value) {
    if (auto* s = value.if_string()) base::secure_wipe(*s);
    if (auto* o = value.if_object())
        for (auto& [k, e] : *o) refresh_wipe_json(e);
}

content::Sha256Digest refresh_sha(std::span<const std::uint8_t> bytes) { return content::sha256_digest(bytes); }
content::Sha256Digest refresh_sha(std::string_view text) {
    return content::sha256_digest(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
template <std::size_t N>
bool refresh_zero(const std::array<std::uint8_t, N>& b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}
// Any difference counts as moved, not just a larger value.
bool refresh_moved(const std::atomic<std::uint64_t>& g, std::uint64_t value) {
    return g.load(std::memory_order_acquire) != value;
}
// Borrows the vector's bytes, so the view must be read before the reply is wiped.
std::string_view refresh_view(const std::vector<std::uint8_t>& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace

RefreshCompleted::~RefreshCompleted() {
    base::secure_wipe(access_token);
    base::secure_wipe(refresh_receipt);
}

BoundRefreshResult::~BoundRefreshResult() {
    base::secure_wipe(old_credential);
    base::secure_wipe(new_credential);
    base::secure_wipe(access_token);
}

// Checks shape only: members present, types right, action known. Whether the values fit this
// device, service and time is decided by device_bound_refresh.
std::optional<RefreshBegin> parse_refresh_begin(std::string_view text) {
    auto parsed = base::parse_json(text);
    if (!parsed) return std::nullopt;
    std::optional<RefreshBegin> out;
    if (const auto* o = parsed->if_object()) {
        RefreshBegin b;
        const auto action = refresh_action(*o);
        bool ok = action && refresh_text(*o, "user_id", b.user_id) && refresh_text(*o, "service_id", b.service_id) &&
                  refresh_int(*o, "expires_ms", b.expires_ms) &&
                  refresh_text(*o, "ephemeral_public_key", b.ephemeral_public_key) &&
                  refresh_text(*o, "challenge_id", b.challenge_id) && refresh_int(*o, "server_ms", b.server_ms) &&
                  refresh_text(*o, "transcript_b64url", b.transcript_b64url);
        // An absent candidate and an explicit null both leave the optional empty. Any other
        // non-string refuses the reply.
        if (const auto* c = refresh_member(*o, "candidate_sha256"); ok && c && !c->is_null()) {
            if (const auto* s = c->if_string())
                b.candidate_sha256 = *s;
            else
                ok = false;
        }
        if (ok) {
            b.action = *action;
            out = std::move(b);
        }
    }
    // Comes after the needed texts were copied out, and is reached for refused replies too, since
    // the branches above set out instead of returning.
    refresh_wipe_json(*parsed);
    return out;
}

std::optional<RefreshCompleted> parse_refresh_completed(std::string_view text) {
    auto parsed = base::parse_json(text);
    if (!parsed) return std::nullopt;
    std::optional<RefreshCompleted> out;
    if (const auto* o = parsed->if_object()) {
        RefreshCompleted c;
        const auto action = refresh_action(*o);
        if (action && refresh_text(*o, "user_id", c.user_id) && refresh_text(*o, "refresh_receipt", c.refresh_receipt) &&
            refresh_text(*o, "service_id", c.service_id) && refresh_int(*o, "refresh_expires_ms", c.refresh_expires_ms) &&
            refresh_text(*o, "access_token", c.access_token) && refresh_int(*o, "server_ms", c.server_ms) &&
            refresh_int(*o, "access_expires_in", c.access_expires_in)) {
            c.action = *action;
            out = std::move(c);
        }
    }
    refresh_wipe_json(*parsed);
    return out;
}

// Accepts "v1." followed by exactly two non-empty base64url parts. For "v1.ab.cd" the dot makes
// parts 1 and the last run is 2, so it passes. "v1.ab" ends with parts 0, "v1.ab.cd.ef" with parts
// 2, and "v1..cd" fails at its first dot because the run is still 0.
bool bound_access_token_ok(std::string_view token) {
    if (token.size() < 3 || token.size() > kMaxBearerToken || !token.starts_with("v1.")) return false;
    std::size_t parts = 0;
    std::size_t run = 0;
    for (const unsigned char c : token.substr(3)) {
        if (c == '.') {
            if (run == 0) return false;
            ++parts;
            run = 0;
            continue;
        }
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) return false;
        ++run;
    }
    return run > 0 && parts + 1 == 2;
}

// The length is compared first, so only text that fills the fixed-size receipt exactly reaches the
// decoder.
std::optional<content::RefreshReceiptBytes> decode_receipt_b64url(std::string_view text) {
    if (text.size() != content::b64url_length(content::kRefreshReceiptSize)) return std::nullopt;
    content::RefreshReceiptBytes out{};
    if (!content::decode_b64url_into(text, out)) return std::nullopt;
    return out;
}

std::expected<RefreshBegin, ServiceCallError> begin_device_refresh(const ServiceEndpoint& endpoint,
                                                                   std::string_view refresh_token,
                                                                   std::string_view binding) {
    WipedText body;
    body.text = "{\"refresh_token\":";
    // Both values go through the JSON writer, so a quote or backslash in them cannot break the
    // body.
    base::append_json_string(body.text, refresh_token);
    body.text += ",\"device_binding\":";
    base::append_json_string(body.text, binding);
    body.text += '}';
    auto reply = proof_post(endpoint, "/v1/auth/device-refresh/begin", std::nullopt, body.text, kBeginReplyLimit);
    if (!reply) return std::unexpected(reply.error());
    auto begin = parse_refresh_begin(refresh_view(*reply));
    base::secure_wipe(*reply);
    if (!begin) return std::unexpected(ServiceCallError{ServiceCallKind::BadResponse});
    return std::move(*begin);
}

std::expected<RefreshCompleted, ServiceCallError> complete_device_refresh(const ServiceEndpoint& endpoint,
                                                                          std::string_view body) {
    auto reply = proof_post(endpoint, "/v1/auth/device-refresh/complete", std::nullopt, body, kCompleteReplyLimit);
    if (!reply) return std::unexpected(reply.error());
    auto done = parse_refresh_completed(refresh_view(*reply));
    base::secure_wipe(*reply);
    if (!done) return std::unexpected(ServiceCallError{ServiceCallKind::BadResponse});
    return std::move(*done);
}

// Runs the whole exchange and returns what the commit step needs, without changing the stored
// credential. g0 is the generation the caller read before it verified the selection. The order
// matters: local checks come before the first call, the transcript is compared before it is
// signed, and the receipt is matched before it is opened.
std::expected<BoundRefreshResult, RefreshFailure> device_bound_refresh(
    const ServiceEndpoint& endpoint, const DeviceKeyHandle& handle, const RefreshExpectation& expected,
    const std::atomic<std::uint64_t>& generation, std::uint64_t g0, const WorkerClock& clock,
    const RefreshHook& before_complete) {
    if (refresh_moved(generation, g0)) return refresh_fail(10);
    const KeyScope& scope = handle.key_scope();
    if (scope.service != endpoint.service_id) return refresh_fail(4);
    if (scope.second != expected.device_id) return refresh_fail(5);
    // This first read is the reference. The keys are read twice more below and must still be
    // equal, because the binding digests are built from these.
    const auto keys = handle.public_keys();
    if (!keys) return refresh_key_fail(keys.error());
    content::DeviceBindingFields fields;
    fields.service_digest = refresh_sha(endpoint.service_id);
    fields.device_id = expected.device_id;
    fields.slot = expected.slot;
    fields.epoch = expected.epoch;
    fields.signing_digest = refresh_sha(keys->signing_public_key);
    fields.wrapping_digest = refresh_sha(keys->wrapping_public_key);
    // A leading 4 marks an uncompressed elliptic curve point. Equal digests would mean one key in
    // both roles. An epoch of 0, which the caller also passes for a negative one, stops here
    // before anything is sent.
    if (expected.epoch < 1 || expected.epoch > std::uint64_t(kRefreshMaxSafe) || expected.slot < 1 ||
        expected.slot > 3 || refresh_zero(expected.device_id) || fields.signing_digest == fields.wrapping_digest ||
        keys->signing_public_key[0] != 4 || keys->wrapping_public_key[0] != 4)
        return refresh_fail(2);

    const auto loaded = handle.load_credential();
    if (!loaded) return refresh_key_fail(loaded.error());
    WipedText old_text;
    old_text.text.assign(reinterpret_cast<const char*>(loaded->bytes().data()), loaded->bytes().size());
    if (!base::is_valid_utf8(old_text.text)) return refresh_fail(2);
    // The stored credential is base64url text for 32 bytes. The text is what gets sent, while the
    // hash is taken over the decoded bytes and later has to match the one inside the receipt.
    auto source = content::decode_b64url_key32(old_text.text);
    if (!source || refresh_zero(*source)) return refresh_fail(2);
    const content::Sha256Digest source_hash = refresh_sha(*source);
    base::secure_wipe(source->data(), source->size());

    const auto binding = content::build_device_binding(fields);
    if (!binding) return refresh_fail(2, 0, binding.error());
    const std::string binding_text = content::encode_b64url(*binding);
    // Read before the request goes out, so the time spent waiting for the reply counts against the
    // deadline.
    const auto t0 = clock.monotonic();
    const auto begin = begin_device_refresh(endpoint, old_text.text, binding_text);
    if (!begin) return refresh_service_fail(begin.error());
    // The call may have taken long enough for the selection to change, so the reply is not looked
    // at until the generation is known to be the same.
    if (refresh_moved(generation, g0)) return refresh_fail(10);
    const auto deadline = t0 + kExchangeLife;

    // The scope holds the user id as raw bytes and the reply gives it as text, so it is formatted
    // once and used to check both replies.
    const std::string user_text = content::format_ulid(content::Ulid{scope.first});
    if (begin->service_id != endpoint.service_id) return refresh_fail(4);
    if (begin->user_id != user_text) return refresh_fail(5);
    // The expiry must be exactly the challenge life after the server's own time, not merely later.
    // server_ms is bounded first, so the addition works on a value already in range.
    if (begin->server_ms < 1 || begin->server_ms > kRefreshMaxSafe ||
        begin->expires_ms != begin->server_ms + std::int64_t(content::kChallengeLifeMs) ||
        begin->expires_ms > kRefreshMaxSafe)
        return refresh_fail(7);
    if (clock.monotonic() >= deadline) return refresh_fail(7);
    const auto challenge = content::decode_b64url_key32(begin->challenge_id);
    const auto ephemeral = content::decode_p256_public_b64url(begin->ephemeral_public_key);
    if (!challenge || !ephemeral) return refresh_fail(3);
    // Built from the local binding and source hash plus the reply's challenge, expiry and key. The
    // server's copy serves only for comparison, and one differing byte ends the exchange with kind
    // 6, so the device signs nothing it did not assemble itself.
    const auto transcript = content::build_bound_refresh_transcript(fields, source_hash, scope.first, *challenge,
                                                                    std::uint64_t(begin->expires_ms), *ephemeral);
    if (!transcript) return refresh_fail(3, 0, transcript.error());
    const auto sent = content::decode_transcript_b64url(begin->transcript_b64url);
    if (!sent) return refresh_fail(3);
    if (*sent != *transcript) return refresh_fail(6);

    std::optional<content::Key32> candidate;
    // Rotate and Recover must announce the hash of the receipt to come, and Reauth must not.
    // Either mismatch counts as a malformed reply.
    if (begin->action == RefreshAction::Reauth) {
        if (begin->candidate_sha256) return refresh_fail(3);
    } else {
        if (!begin->candidate_sha256) return refresh_fail(3);
        const auto c = content::decode_b64url_key32(*begin->candidate_sha256);
        if (!c || refresh_zero(*c)) return refresh_fail(3);
        candidate = *c;
    }

    // The begin call left time for the keys behind the handle to be replaced. A proof made with
    // other keys would not fit the binding already sent.
    const auto again = handle.public_keys();
    if (!again) return refresh_key_fail(again.error());
    if (*again != *keys) return refresh_key_fail(DeviceKeyError{DeviceKeyKind::InvalidData});
    auto agreed = handle.agree(*ephemeral);
    if (!agreed) return refresh_key_fail(agreed.error());
    WipedSecret secret;
    secret.bytes = *agreed;
    // The secret now lives in the wrapper, so this copy is cleared at once instead of staying
    // until the function returns.
    base::secure_wipe(agreed->data(), agreed->size());
    auto proof = content::derive_device_wrap_proof(secret.bytes, *transcript, content::kProofKindBoundRefresh);
    if (!proof) return refresh_key_fail(DeviceKeyError{DeviceKeyKind::InvalidArgument});
    // The proof has no wiping wrapper, so it is cleared by hand on the failure path here and again
    // once it is in the body.
    const auto signature = handle.sign(*transcript);
    if (!signature) {
        base::secure_wipe(proof->data(), proof->size());
        return refresh_key_fail(signature.error());
    }

    WipedText body;
    body.text = "{\"refresh_token\":";
    base::append_json_string(body.text, old_text.text);
    body.text += ",\"device_binding\":\"" + binding_text + "\",\"challenge_id\":";
    base::append_json_string(body.text, begin->challenge_id);
    body.text += ",\"signature\":\"" + content::encode_b64url(*signature) + "\",\"wrapping_proof\":\"" +
                 content::encode_b64url(*proof) + "\",\"candidate_sha256\":";
    base::secure_wipe(proof->data(), proof->size());
    // By this point the candidate is empty only for Reauth, so that is the one case that sends
    // null.
    if (begin->candidate_sha256)
        base::append_json_string(body.text, *begin->candidate_sha256);
    else
        body.text += "null";
    body.text += '}';

    // Runs before the generation test, so a change made during the hook still stops the complete
    // call.
    if (before_complete) before_complete();
    if (refresh_moved(generation, g0)) return refresh_fail(10);
    // One reading serves two ends: the deadline test here, and the start of the access token's
    // life further down.
    const auto before_call = clock.monotonic();
    if (before_call >= deadline) return refresh_fail(7);
    const auto done = complete_device_refresh(endpoint, body.text);
    if (!done) return refresh_service_fail(done.error());

    if (refresh_moved(generation, g0)) return refresh_fail(10);
    if (clock.monotonic() >= deadline) return refresh_fail(7);
    if (done->service_id != endpoint.service_id) return refresh_fail(4);
    if (done->user_id != user_text) return refresh_fail(5);
    // The action must repeat the one from begin and may not be Reauth, so an exchange that began
    // as Reauth ends in a failure even if this call is answered. The server time must lie from
    // begin's server_ms up to, but not including, its expiry, and the token life from 1 to 900
    // seconds.
    if (done->action == RefreshAction::Reauth || done->action != begin->action ||
        done->server_ms < begin->server_ms || done->server_ms >= begin->expires_ms || done->access_expires_in < 1 ||
        done->access_expires_in > 900 || !bound_access_token_ok(done->access_token))
        return refresh_fail(3);
    const auto receipt_bytes = decode_receipt_b64url(done->refresh_receipt);
    if (!receipt_bytes) return refresh_fail(3);

    const content::Sha256Digest receipt_digest = refresh_sha(*receipt_bytes);
    // The digest was announced before the device sent its proof, so the receipt cannot be
    // exchanged for another one in between.
    if (!candidate || receipt_digest.bytes != *candidate) return refresh_fail(6);
    const auto receipt = content::parse_refresh_receipt(*receipt_bytes);
    if (!receipt) return refresh_fail(8, 0);
    // Ties the receipt to the credential that was sent, this device binding, this user and the
    // expiry stated outside it.
    if (receipt->source_hash != source_hash || receipt->binding != fields || receipt->user_id != scope.first ||
        std::int64_t(receipt->expires_ms) != done->refresh_expires_ms)
        return refresh_fail(6);
    // A Rotate receipt must come from this very exchange. A Recover receipt may carry a different
    // transcript and is held to the other checks.
    if (begin->action == RefreshAction::Rotate && receipt->transcript != *transcript) return refresh_fail(6);

    const auto third = handle.public_keys();
    if (!third) return refresh_key_fail(third.error());
    if (*third != *keys) return refresh_key_fail(DeviceKeyError{DeviceKeyKind::InvalidData});
    // The secret agreed above fits only this exchange's ephemeral key. A receipt made with another
    // one needs a second agreement, which replaces the first secret in the same wiped holder.
    if (receipt->ephemeral_key != *ephemeral) {
        auto other = handle.agree(receipt->ephemeral_key);
        if (!other) return refresh_key_fail(other.error());
        secret.bytes = *other;
        base::secure_wipe(other->data(), other->size());
    }
    const auto opened = content::open_refresh_receipt(*receipt, secret.bytes, fields, source_hash, scope.first,
                                                      receipt_digest, std::uint64_t(done->server_ms));
    if (!opened) return refresh_fail(8, opened.error());
    // For server_ms 1000000 and a life of 900 seconds this gives 1900000. Both inputs were bounded
    // above, so the unsigned arithmetic cannot wrap.
    const std::uint64_t end_ms = std::uint64_t(done->server_ms) + 1000 * std::uint64_t(done->access_expires_in);
    if (end_ms > std::uint64_t(kRefreshMaxSafe)) return refresh_fail(3);

    BoundRefreshResult r;
    r.service_id = std::string(endpoint.service_id);
    r.label_prefix = scope.prefix;
    // Kept so that the commit step can tell whether the store still holds the credential this
    // exchange started from.
    r.old_credential = old_text.text;
    r.new_credential = content::encode_b64url(opened->credential);
    r.access_token = done->access_token;
    // Counted from before the call, so the local deadline does not run past the server's. With a
    // life of 900 seconds and a call of 3, 897 remain when the reply arrives.
    r.access_deadline = before_call + std::chrono::seconds(done->access_expires_in);
    r.user_id = scope.first;
    r.binding = fields;
    r.access_end_ms = end_ms;
    r.refresh_expires_ms = receipt->expires_ms;
    r.generation = g0;
    r.keys = *keys;
    return r;
}

// Replaces the old credential with the new one and hands out the session only after the store was
// read back. Superseded means the generation moved, and Stale that the store holds neither
// credential or none at all. Both are returned as values; only real failures use the error side.
std::expected<CommittedRefresh, RefreshFailure> lock_refresh_for_session(
    BoundRefreshResult result, const DeviceKeyHandle& handle, const RefreshLockScope& scope,
    const std::atomic<std::uint64_t>& generation, const WorkerClock& clock, const RefreshHook& in_flight) {
    const auto superseded = [] { return CommittedRefresh{CommitOutcome::Superseded, std::nullopt}; };
    // The fail helpers return an unexpected, so .error() takes the plain failure out and the
    // caller wraps it again. An empty optional means the keys are unchanged.
    const auto same_keys = [&]() -> std::optional<RefreshFailure> {
        const auto keys = handle.public_keys();
        if (!keys) return refresh_key_fail(keys.error()).error();
        if (*keys != result.keys) return refresh_fail(5).error();
        return std::nullopt;
    };
    if (refresh_moved(generation, result.generation)) return superseded();
    if (clock.monotonic() >= result.access_deadline) return refresh_fail(7);
    if (handle.key_scope().prefix != result.label_prefix) return refresh_fail(5);
    if (auto f = same_keys()) return std::unexpected(std::move(*f));
    auto lock = open_refresh_lock(scope, handle.credential_label());
    if (!lock) return refresh_fail(lock.error().kind, lock.error().detail);

    // The same tests as before the lock, since the generation, the time and the keys could all
    // have changed while it was being taken.
    if (refresh_moved(generation, result.generation)) return superseded();
    if (clock.monotonic() >= result.access_deadline) return refresh_fail(7);
    if (auto f = same_keys()) return std::unexpected(std::move(*f));
    const auto bytes_of = [](const std::string& s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    {
        const auto loaded = handle.load_credential();
        if (!loaded) {
            // With no credential stored there is nothing to replace, so the new one is not
            // written.
            if (loaded.error().kind == DeviceKeyKind::NotFound) return CommittedRefresh{CommitOutcome::Stale, {}};
            return refresh_key_fail(loaded.error());
        }
        const auto stored = loaded->bytes();
        // Finding the new credential already stored counts as done. A repeated commit of the same
        // result then skips the write and goes on to the read-back.
        const bool is_new = std::ranges::equal(stored, bytes_of(result.new_credential));
        if (!is_new) {
            // A third value came from some other writer and is left in place.
            if (!std::ranges::equal(stored, bytes_of(result.old_credential)))
                return CommittedRefresh{CommitOutcome::Stale, {}};
            if (in_flight) in_flight();
            // The last test before the store changes; after the write the old credential is gone.
            if (refresh_moved(generation, result.generation)) return superseded();
            if (auto put = handle.store_credential(bytes_of(result.new_credential)); !put)
                return refresh_key_fail(put.error());
        }
    }
    // Reads the credential again instead of relying on the store call's result, so the session is
    // handed out only when the new bytes are really there.
    const auto check = handle.load_credential();
    if (!check) return refresh_key_fail(check.error());
    if (!std::ranges::equal(check->bytes(), bytes_of(result.new_credential)))
        return refresh_key_fail(DeviceKeyError{DeviceKeyKind::InvalidData});
    // A move noticed here withholds the session, but the new credential stays stored.
    if (refresh_moved(generation, result.generation)) return superseded();
    CommittedRefresh out{CommitOutcome::Committed, BoundSession{}};
    out.session->access_token = std::move(result.access_token);
    out.session->deadline = result.access_deadline;
    out.session->generation = result.generation;
    return out;
}

// Needs an account with a secure part. Everything is checked before the file is touched, so a
// refused account leaves the existing file as it was.
std::expected<void, AccountError> write_account_after_refresh(const std::filesystem::path& state_root,
                                                              const Account& account) {
    if (!account.secure) return std::unexpected(AccountError{kAccountInvalid, 0});
    // The labels are derived only to see that the account's device data yields them; their values
    // are not used.
    if (auto labels = device_session_key_labels(*account.secure, account.user_id); !labels)
        return std::unexpected(labels.error());
    PublicAccount record{account.user_id, account.display_name, *account.secure};
    std::string bytes;
    bytes.reserve(128);
    bytes = public_account_to_json(record);
    return write_identity_file_atomic(state_root / std::string(kAccountFileName), bytes);
}

}  // namespace velqa::storenet

namespace velqa::storenet {

// Takes the run lock first, then the account lock, then the refresh lock inside the commit. Other
// code that takes several of them must keep this order, or two holders could wait for each other.
// The worker's bound session changes only after a committed outcome.
std::expected<void, RefreshFailure> run_device_bound_refresh(AccountWorker& worker) {
    if (!worker.credentials) return refresh_fail(2);
    const CredentialContext& context = *worker.credentials;
    if (!worker.account || !worker.account->account.secure || !worker.account->account.secure->registration)
        return refresh_fail(5);
    // A copy, so the checks before and after the exchange compare against the same account. The
    // session reference below points into this copy and not into the worker.
    const Account selected_account = worker.account->account;
    const std::optional<Account> selected(selected_account);
    const DeviceSession& session = *selected_account.secure;
    const auto device_id = content::decode_b64url_id16(session.device);
    if (!device_id) return refresh_fail(5);
    // A negative epoch would turn into a huge unsigned number, so it is raised to 0, which
    // device_bound_refresh refuses.
    const RefreshExpectation expected{*device_id, std::uint64_t(std::max<std::int64_t>(session.registration->epoch, 0)),
                                      session.registration->slot};
    auto handle = check_device_session_keys(context, selected);
    if (!handle) return refresh_fail(2, handle.error().kind);
    const std::filesystem::path identity = context.state_root / std::string(kIdentityDirName);
    // The name is derived from the credential label, so runs for different credentials use
    // different files. It is held until the function returns and so covers the exchange and the
    // commit.
    auto run_lock = open_private_lock_file(identity, "run-" + sha256_b64url(handle->credential_label()) + ".lock");
    if (!run_lock) return refresh_fail(9, run_lock.error().kind);

    // Read before the selection is verified. A change that comes after the verification then shows
    // up as a different generation in the later tests.
    const std::uint64_t g = shared_generation(worker);
    {
        // The inner block releases the account lock before the network calls, so a slow service
        // does not hold up others that need it.
        auto lock = open_account_lock(context.state_root);
        if (!lock) return refresh_fail(9, lock.error().kind);
        if (!verify_account_selection(context, selected)) return refresh_fail(5);
    }
    const auto endpoint = service_endpoint_for_base_url(worker.base_url);
    if (!endpoint) return refresh_service_fail(endpoint.error());
    auto result = device_bound_refresh(*endpoint, *handle, expected, *worker.generation, g, worker.clock);
    if (!result) return std::unexpected(std::move(result.error()));

    // Taken again because the account may have changed during the exchange. This time it stays
    // held through the commit and the account write.
    auto lock = open_account_lock(context.state_root);
    if (!lock) return refresh_fail(9, lock.error().kind);
    if (!verify_account_selection(context, selected)) return refresh_fail(5);
    const auto scope = refresh_lock_scope_new(identity, handle->credential_label());
    if (!scope) return refresh_fail(scope.error().kind, scope.error().detail);
    auto committed = lock_refresh_for_session(std::move(*result), *handle, *scope, *worker.generation, worker.clock);
    if (!committed) return std::unexpected(std::move(committed.error()));
    // Superseded and Stale are treated alike here, and no session is set for either.
    if (committed->outcome != CommitOutcome::Committed) return refresh_fail(10);
    // Set before the account file is written, so the result of that write has no bearing on the
    // session.
    worker.bound_session = std::move(committed->session);
    (void)write_account_after_refresh(context.state_root, selected_account);  // the new session serves either way
    return {};
}

}  // namespace velqa::storenet
