/*
 * Gets a bearer token for the worker's account, from memory while it is in time and otherwise over
 * the network. A plain refresh works in two spells under the account lock with the request between
 * them: the first takes the refresh token and a digest of the file it came from, the second
 * applies the reply only if that digest, the generation and the signed-in state still hold. A
 * device-bound account branches off early and gets its token from the session that
 * run_device_bound_refresh leaves in the worker. Buffers that carried tokens are wiped on the way
 * out.
 */
#include "velqa-store-net/device/token_refresh.hpp"

#include <limits>

#include "velqa-base/json.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/device/refresh.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/service/call.hpp"

namespace velqa::storenet {

namespace fs = std::filesystem;

namespace {

using Refused = std::unexpected<AccessTokenError>;

// Copied into a plain std::array so that two digests compare with == and fit in an optional.
std::array<std::uint8_t, 32> refresh_file_digest(std::string_view bytes) {
    base::Sha256 h;
    h.update(bytes);
    const auto d = h.digest();
    std::array<std::uint8_t, 32> out{};
    std::copy(d.begin(), d.end(), out.begin());
    return out;
}

// The digest of account.json as it is now; none when it cannot be read or is absent.
std::optional<std::array<std::uint8_t, 32>> account_file_digest(const fs::path& root) {
    // Two layers are tested: the read itself may fail, or succeed with no file there.
    const auto bytes = read_private_file_capped(root / std::string(kAccountFileName));
    if (!bytes || !*bytes) return std::nullopt;
    return refresh_file_digest((*bytes)->view());
}

fs::path refresh_identity_dir(const AccountWorker& worker) { return worker.state_root / std::string(kIdentityDirName); }

// Wipes every text of a parsed reply before it goes.
void wipe_json_texts(base::Json& value) {
    // Descends through arrays and objects to the strings; numbers and member names are left as
    // they are.
    if (auto* s = value.if_string()) base::secure_wipe(*s);
    if (auto* a = value.if_array())
        for (auto& e : *a) wipe_json_texts(e);
    if (auto* o = value.if_object())
        for (auto& [k, e] : *o) wipe_json_texts(e);
}

}  // namespace

RefreshReply::~RefreshReply() {
    if (access_token) base::secure_wipe(*access_token);
    if (refresh_token) base::secure_wipe(*refresh_token);
}

// The 30,000 ms taken off make a token count as expired before the service drops it. With now
// 1,000,000 and 900 s the result is 1,870,000; with now 0 and 20 s it is 0, not a wrapped huge
// value.
std::uint64_t access_expiry_ms(std::uint64_t now_ms, std::uint64_t expires_in_s) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Divides rather than multiplies, so the test cannot overflow; past it, the product and the
    // sum below both fit.
    if (expires_in_s > (kMax - now_ms) / 1000) return kMax;
    const std::uint64_t until = now_ms + expires_in_s * 1000;
    return until < 30'000 ? 0 : until - 30'000;
}

// Each member is judged alone: one that is absent or of the wrong type leaves its default and does
// not spoil the others, so callers must check access_token themselves.
RefreshReply parse_refresh_reply(std::string_view text) {
    RefreshReply out;
    auto parsed = base::parse_json(text);
    if (!parsed) return out;
    if (const auto* o = parsed->if_object()) {
        if (auto it = o->find("access_token"); it != o->end())
            if (const auto* s = it->second.if_string(); s && bearer_token_ok(*s)) out.access_token = *s;
        if (auto it = o->find("access_expires_in"); it != o->end())
            if (const auto* n = it->second.if_uint()) out.access_expires_in = *n;
        if (auto it = o->find("refresh_token"); it != o->end())
            if (const auto* s = it->second.if_string(); s && !s->empty()) out.refresh_token = *s;
    }
    // `out` holds its own copies by now, so wiping the tree does not touch them.
    wipe_json_texts(*parsed);
    return out;
}

// Having nothing to write counts as success, so an empty result does not prove that the file was
// written.
std::expected<void, std::string> write_account_json(const AccountWorker& worker) {
    if (!worker.account || worker.account->account.secure || signed_out_marker_exists(worker.state_root)) return {};
    const Account& a = worker.account->account;
    std::string out = "{\n  \"user_id\": ";
    base::append_json_string(out, a.user_id);
    out += ",\n  \"display_name\": ";
    base::append_json_string(out, a.display_name);
    if (!a.refresh_token.empty()) {
        out += ",\n  \"refresh_token\": ";
        base::append_json_string(out, a.refresh_token);
    }
    out += "\n}\n";
    // The outcome is kept until after the wipe, so the text is cleared when the write fails too.
    auto written = write_private_state_file(worker.state_root / std::string(kAccountFileName), out);
    base::secure_wipe(out);
    return written;
}

std::optional<std::string> cached_bound_access_token(const AccountWorker& worker) {
    // Measured on the monotonic clock, unlike a plain account's expiry, which is in wall time; at
    // the deadline itself the token is already refused.
    if (!worker.access_deadline || worker.clock.monotonic() >= *worker.access_deadline) return std::nullopt;
    if (!worker.account || !worker.account->access_token) return std::nullopt;
    return *worker.account->access_token;
}

// The block limits the account lock to the checks and the look at held tokens. It is released
// before run_device_bound_refresh, which does its own locking.
std::expected<std::string, AccessTokenError> device_bound_access_token(AccountWorker& worker) {
    if (!worker.credentials) return Refused(AccessTokenError::Unavailable);
    {
        auto lock = open_account_lock(worker.credentials->state_root);
        if (!lock) return Refused(AccessTokenError::Unavailable);
        if (!worker.account) return Refused(AccessTokenError::NoSession);
        const std::optional<Account> selected(worker.account->account);
        if (!verify_account_selection(*worker.credentials, selected)) return Refused(AccessTokenError::Unavailable);
        const auto now = worker.clock.monotonic();
        // A session counts only for the generation it was made under, so raising the shared
        // generation retires it before its deadline.
        if (worker.bound_session && worker.bound_session->generation == shared_generation(worker) &&
            now < worker.bound_session->deadline)
            return worker.bound_session->access_token;
        if (auto cached = cached_bound_access_token(worker)) return std::move(*cached);
    }
    // A device revoked on the service answers 401: the session ends, not retried forever.
    if (auto ran = run_device_bound_refresh(worker); !ran)
        return Refused(ran.error().kind == 0 && ran.error().service.kind == ServiceCallKind::HttpStatus &&
                               ran.error().service.status == 401
                           ? AccessTokenError::Unauthorized
                           : AccessTokenError::Unavailable);
    if (!worker.bound_session) return Refused(AccessTokenError::Unavailable);
    return worker.bound_session->access_token;
}

std::expected<std::string, AccessTokenError> refresh_access_token(AccountWorker& worker) {
    if (signed_out_marker_exists(worker.state_root) || !worker.account) return Refused(AccessTokenError::NoSession);
    if (worker.account->account.secure) return device_bound_access_token(worker);
    const std::string user_id = worker.account->account.user_id;
    // Noted before any lock is waited for, so a change during the waits is also noticed when the
    // reply is applied.
    const std::uint64_t g0 = shared_generation(worker);
    // Named by a hash, so a user id with any characters gives a usable file name. It stays held to
    // the end of the function, or two processes could spend the same refresh token.
    auto legacy = open_private_lock_file(refresh_identity_dir(worker), "legacy-" + sha256_b64url(user_id) + ".lock");
    if (!legacy) return Refused(AccessTokenError::Unavailable);
    std::array<std::uint8_t, 32> d0{};
    std::string refresh_token;
    {
        auto lock = open_account_lock(worker.state_root);
        if (!lock) return Refused(AccessTokenError::Unavailable);
        // Read again under the lock: while this call waited, another process may have signed in a
        // different user or made the account device-bound.
        const auto stored = read_account_json(worker.state_root);
        if (!stored || !*stored || (*stored)->secure || (*stored)->user_id != user_id)
            return Refused(AccessTokenError::Unavailable);
        if (!worker.account) return Refused(AccessTokenError::NoSession);
        WorkerAccount& held = *worker.account;
        // The expiry already has its margin taken off, so a plain comparison with the present is
        // enough.
        if (held.access_token && worker.clock.wall_ms() < held.access_expires_ms) return *held.access_token;
        held.account.refresh_token = (*stored)->refresh_token;
        // Taken under the same lock as the read above, so d0 describes the very content the
        // refresh token came from.
        const auto digest = account_file_digest(worker.state_root);
        if (!digest) return Refused(AccessTokenError::Unavailable);
        d0 = *digest;
        refresh_token = held.account.refresh_token;
    }
    // The refresh token goes only to an address that names a known environment.
    const auto endpoint = service_endpoint_for_base_url(worker.base_url);
    if (!endpoint) {
        base::secure_wipe(refresh_token);
        return Refused(AccessTokenError::Unavailable);
    }
    std::string body = "{\"refresh_token\":";
    base::append_json_string(body, refresh_token);
    body += '}';
    base::secure_wipe(refresh_token);
    // The request only points into `body`, which must therefore stay unchanged until the possible
    // second send is over.
    HttpRequest request{"POST", worker.base_url + "/v1/auth/refresh", {"Content-Type: application/json"},
                        std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size())};
    CappedText reply = read_capped_body_text(*worker.http, request);
    // A success whose body broke off: the service has rotated the token, and the successor
    // is lost. It answers the same token once more within a short grace, with the same
    // successor; without this the old token would be refused at the next call.
    if (reply.broken && reply.status / 100 == 2 && shared_generation(worker) == g0) {
        base::secure_wipe(reply.text);
        reply = read_capped_body_text(*worker.http, request);
    }
    base::secure_wipe(body);
    // Clears the reply on every return below. It is declared after `reply`, so it runs while that
    // still exists.
    struct WipeReply {
        CappedText& r;
        ~WipeReply() { base::secure_wipe(r.text); }
    } wipe_reply{reply};

    auto lock = open_account_lock(worker.state_root);
    if (!lock) return Refused(AccessTokenError::Unavailable);
    // These checks come before the status, so a 401 for an outdated token is reported as
    // Unavailable and not as Unauthorized. A file that cannot be read gives no digest, which
    // compares unequal to d0 and counts as changed.
    if (shared_generation(worker) != g0 || signed_out_marker_exists(worker.state_root) ||
        account_file_digest(worker.state_root) != d0)
        return Refused(AccessTokenError::Unavailable);
    if (reply.status == 401) return Refused(AccessTokenError::Unauthorized);
    if (reply.status != 200 && reply.status != 201) return Refused(AccessTokenError::Unavailable);
    RefreshReply fresh = parse_refresh_reply(reply.text);
    if (!worker.account) return Refused(AccessTokenError::NoSession);
    WorkerAccount& held = *worker.account;
    if (held.access_token) base::secure_wipe(*held.access_token);
    // A reply without a usable token empties the held one as well.
    held.access_token = std::move(fresh.access_token);
    // A moved-from optional still has a value, so it is emptied explicitly.
    fresh.access_token.reset();
    held.access_expires_ms = access_expiry_ms(worker.clock.wall_ms(), fresh.access_expires_in);
    if (fresh.refresh_token) {
        base::secure_wipe(held.account.refresh_token);
        // Copied, not moved; the destructor of `fresh` wipes the other copy.
        held.account.refresh_token = *fresh.refresh_token;
    }
    (void)write_account_json(worker);  // the fresh tokens serve this run either way
    // Tested only after the write, so a rotated refresh token is kept even when the reply brought
    // no usable access token.
    if (!held.access_token) return Refused(AccessTokenError::Unavailable);
    return *held.access_token;
}

}  // namespace velqa::storenet
