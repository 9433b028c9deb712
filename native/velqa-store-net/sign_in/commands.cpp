/*
 * Turns a worker command into either a pending browser sign-in or an installed, device-bound
 * account. begin_sign_in gathers start times, an access token where the purpose needs one and a
 * checked challenge, and returns them as one value. complete_sign_in takes the tokens that came
 * out of the browser leg, writes them under the identity lock in a fixed order, then updates the
 * worker's memory and flags, and only then enrolls the device and runs the first bound refresh.
 * Both carry the command's generation into their checks, so that work for an older generation can
 * stop part-way.
 */
#include "velqa-store-net/sign_in/commands.hpp"

#include "velqa-base/json_writer.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-content/id.hpp"
#include "velqa-store-net/account/removal.hpp"
#include "velqa-store-net/device/refresh.hpp"
#include "velqa-store-net/sign_in/google.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/device/token_refresh.hpp"

namespace velqa::storenet {

namespace fs = std::filesystem;

namespace {

// A start time up to this value leaves 600,000 ms of room below the largest signed 64-bit number.
constexpr std::uint64_t kLatestStartMs = 9'223'372'036'854'775'807ULL - 600'000;
// 2^53 - 1, the largest value up to which a double holds each whole number exactly.
constexpr std::int64_t kLargestServerMs = 9'007'199'254'740'991;

store::BeginSignInError begin_error(std::uint32_t group, std::uint32_t code, std::uint32_t detail = 0) {
    return {group, code, detail};
}

// True when the text is 32 bytes in unpadded base64url: 256 bits at 6 bits a character need 43
// characters. The decoded bytes serve the check alone and are wiped whatever the outcome.
bool sign_in_b64url32(std::string_view text) {
    std::array<std::uint8_t, 32> out{};
    const bool ok = text.size() == 43 && content::decode_b64url_into(text, out);
    base::secure_wipe(out.data(), out.size());
    return ok;
}

// The account the purpose needs: plain for "upgrade", device-bound for "reauth" and "link".
bool sign_in_account_fits(const AccountWorker& worker, const store::BeginSignIn& c) {
    if (!worker.account || !c.user_id || worker.account->account.user_id != *c.user_id) return false;
    // Upgrade is the one purpose that wants an account without a device session. Any other number
    // falls to the bound side, so the caller has to refuse unknown purposes and skip plain sign-in
    // before asking.
    const bool bound = worker.account->account.secure.has_value();
    return c.purpose == store::kPurposeUpgrade ? !bound : bound;
}

// Stages as used below: 2 for local state, keys and files, 3 for the enrollment, 4 for the closing
// refresh, and kSignInCompleted. The kind is read within its stage, so the same number can mean
// different things in 2 and 3.
store::SignInFinished finished(std::uint32_t stage, std::uint32_t kind, std::uint32_t detail = 0,
                               std::uint16_t status = 0) {
    return store::SignInFinished{stage, kind, detail, status};
}

// A view over the caller's string without a copy; the string has to outlive it.
std::span<const std::uint8_t> sign_in_bytes(std::string_view s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

}  // namespace

// With a server time the window is the service's own difference and the local wall clock plays no
// part: server 1,000,000 and expiry 1,060,000 give 60,000 ms, if kMaxChallengeLifeMs allows that
// much. Without one, the local clock has to stand in and is checked more closely.
std::optional<std::uint64_t> challenge_window_ms(std::optional<std::int64_t> server_ms, std::int64_t expires_ms,
                                                 std::uint64_t started_ms, std::uint64_t now_ms) {
    if (server_ms) {
        // The tests run left to right: once server_ms is at least 1 and expires_ms is larger, the
        // subtraction can neither overflow nor go negative.
        if (*server_ms < 1 || *server_ms > kLargestServerMs || expires_ms <= *server_ms ||
            expires_ms - *server_ms > kMaxChallengeLifeMs)
            return std::nullopt;
        return std::uint64_t(expires_ms - *server_ms);
    }
    // Has to come before the cast below, which would turn a negative expiry into a huge unsigned
    // one.
    if (expires_ms <= 0) return std::nullopt;
    const auto expires = std::uint64_t(expires_ms);
    // Refuses a wall clock that went back during the call, a challenge already over, and an expiry
    // further ahead than the longest life allowed.
    if (now_ms < started_ms || now_ms >= expires || now_ms + std::uint64_t(kMaxChallengeLifeMs) < expires)
        return std::nullopt;
    // Counted from the start and not from now, because the caller adds it to the monotonic time
    // taken at the start. Started 1,000, now 1,400, expiry 61,000 gives 60,000, not 59,600, unless
    // the cap is lower.
    return std::min(expires - started_ms, std::uint64_t(kMaxChallengeLifeMs));
}

store::BeginSignInReply begin_sign_in(AccountWorker& worker, const store::BeginSignIn& c) {
    worker.current_generation = c.generation;
    if (!worker.credentials || !worker.credentials->key_provider) return std::unexpected(begin_error(2, 7));
    // The lock is local to this lambda, so it is not held over the service calls that lie between
    // the two checks. The second check catches identity files or a generation that changed in the
    // meantime.
    const auto check_files = [&]() -> std::optional<store::BeginSignInError> {
        auto lock = lock_identity_digests(worker.state_root, *worker.generation, c.generation, c.digests);
        if (!lock) return begin_error(2, lock.error().kind);
        return std::nullopt;
    };
    if (auto e = check_files()) return std::unexpected(*e);
    const auto purpose = sign_in_purpose_text(c.purpose);
    const std::string_view provider = c.provider == store::kProviderGoogle ? "google" : c.provider == 1 ? "apple" : "";
    if (!purpose || provider.empty()) return std::unexpected(begin_error(1, 1));

    std::optional<std::string> token;
    // Declared after the token, so it is destroyed first and still finds the string alive. It
    // covers the error returns below, which therefore need no wipe of their own.
    struct WipeToken {
        std::optional<std::string>& t;
        ~WipeToken() {
            if (t) base::secure_wipe(*t);
        }
    } wipe_token{token};
    // A plain sign-in sends no bearer token. The other purposes concern the account the worker
    // holds, so the command's user must be that account.
    if (c.purpose != store::kPurposeSignIn) {
        if (!sign_in_account_fits(worker, c)) return std::unexpected(begin_error(2, kAccountFileMissing));
        if (!content::parse_ulid(*c.user_id)) return std::unexpected(begin_error(2, kAccountInvalid));
        if (c.purpose == store::kPurposeLink) {
            // Link takes the token already held for the bound account and gives up with 0, 0 when
            // there is none; upgrade and reauth go through a refresh first.
            token = cached_bound_access_token(worker);
            if (!token) return std::unexpected(begin_error(0, 0));
        } else {
            auto t = refresh_access_token(worker);
            if (!t) return std::unexpected(begin_error(1, 0, 13));
            token = std::move(*t);
        }
    }
    const auto endpoint = service_endpoint_for_base_url(worker.base_url);
    if (!endpoint) return std::unexpected(begin_error(1, 0, std::uint32_t(endpoint.error().kind)));
    // Token and purpose must agree: a bearer for the three account purposes, none for plain
    // sign-in.
    if (token.has_value() != (c.purpose != store::kPurposeSignIn)) return std::unexpected(begin_error(1, 1));

    const std::uint64_t started = worker.clock.wall_ms();
    if (started < 1 || started > kLatestStartMs) return std::unexpected(begin_error(1, 3));
    // Wall and monotonic time are both taken before the request, so the time the service takes to
    // answer counts against the window.
    const auto started_mono = worker.clock.monotonic();
    auto verifier = pkce_random_b64url();
    if (!verifier) return std::unexpected(begin_error(1, 4));
    store::PendingSignIn pending;
    pending.code_verifier = std::move(*verifier);
    const auto challenge = begin_oidc_sign_in(*endpoint, provider, *purpose, pkce_s256(pending.code_verifier),
                                              token ? std::optional<std::string_view>(*token) : std::nullopt);
    if (!challenge) return std::unexpected(begin_error(1, 0, std::uint32_t(challenge.error().kind)));
    const auto window = challenge_window_ms(challenge->server_ms, challenge->expires_ms, started, worker.clock.wall_ms());
    if (!window) return std::unexpected(begin_error(1, 3));
    if (!sign_in_b64url32(challenge->challenge_id) || !sign_in_b64url32(challenge->nonce))
        return std::unexpected(begin_error(1, 2));
    // From here on the monotonic clock decides, and a later change of the wall clock does not move
    // the deadline. A 60,000 ms window and a reply after 2 s leave 58 s.
    const auto deadline = started_mono + std::chrono::milliseconds(*window);
    if (worker.clock.monotonic() >= deadline) return std::unexpected(begin_error(1, 3));
    if (auto e = check_files()) return std::unexpected(*e);
    // Ties the pending sign-in to one user, for reauth and link. Plain sign-in and upgrade leave
    // this field as it was built.
    if (c.purpose == store::kPurposeReauth || c.purpose == store::kPurposeLink) {
        if (!worker.account) return std::unexpected(begin_error(2, kAccountFileMissing));
        const auto user = content::parse_ulid(*c.user_id);
        if (!user) return std::unexpected(begin_error(2, kAccountInvalid));
        pending.user = user->bytes;
    }
    pending.challenge_id = challenge->challenge_id;
    pending.nonce = challenge->nonce;
    pending.expires_ms = challenge->expires_ms;
    pending.deadline = deadline;
    pending.started_ms = started;
    pending.window_ms = *window;
    pending.provider = c.provider;
    pending.purpose = c.purpose;
    pending.generation = c.generation;
    pending.digests = c.digests;
    pending.access_token = std::move(token);
    // A moved-from optional still reports a value; the reset empties it, so the guard has nothing
    // left to visit.
    token.reset();
    return pending;
}

// Works on a copy of the account: checks it against the disk, adds the registration, writes it,
// and then puts it in the worker. A failure at any step leaves the worker's account as it was.
std::expected<void, AccountError> record_device_registration(AccountWorker& worker, const EnrolledDevice& enrolled) {
    auto lock = open_account_lock(worker.state_root);
    if (!lock) return std::unexpected(AccountError{kAccountIo, 0});
    std::optional<Account> selected;
    if (worker.account) selected = worker.account->account;
    if (!worker.credentials) return std::unexpected(AccountError{7, 0});
    if (auto ok = verify_account_selection(*worker.credentials, selected); !ok) return std::unexpected(ok.error());
    if (!selected->secure) return std::unexpected(AccountError{kAccountInvalid, 0});
    // The registration must be for the device this account is bound to, or it would be stored with
    // another device's session.
    const auto device = content::decode_b64url_id16(selected->secure->device);
    if (!device || *device != enrolled.device_id) return std::unexpected(AccountError{kAccountInvalid, 0});
    selected->secure->registration = enrolled.registration;
    // Called for its verdict alone; the labels themselves are not used here.
    if (auto labels = device_session_key_labels(*selected->secure, selected->user_id); !labels)
        return std::unexpected(labels.error());
    if (auto written = write_account_after_refresh(worker.state_root, *selected); !written)
        return std::unexpected(written.error());
    worker.account->account = std::move(*selected);
    return {};
}

store::SignInFinished complete_sign_in(AccountWorker& worker, const store::CompleteSignIn& c) {
    worker.current_generation = c.generation;
    const fs::path& root = worker.state_root;
    const fs::path identity = root / std::string(kIdentityDirName);
    // Asked again after the slow steps, since another thread can raise the shared generation while
    // this one waits on keys or the network.
    const auto generation_moved = [&] { return shared_generation(worker) != c.generation; };
    if (!worker.credentials || !worker.credentials->key_provider) return finished(2, 7);
    const DeviceKeyProvider& provider = *worker.credentials->key_provider;
    if (worker.clock.monotonic() >= c.access_deadline) return finished(2, 13);
    if (c.service_id != worker.credentials->service_id) return finished(2, kAccountOtherService);
    const std::string user_text = content::format_ulid(content::Ulid{c.user_id});

    Account installed;
    {
        // Held to the end of this block, which covers each identity file written below. The
        // digests prove that the files are still those seen when the sign-in began.
        auto lock = lock_identity_digests(root, *worker.generation, c.generation, c.digests_before);
        if (!lock) return finished(2, lock.error().kind);
        // A sign-out that was marked but not finished is completed first, so its clean-up cannot
        // later hit the account installed here.
        if (signed_out_marker_exists(root)) {
            if (!complete_sign_out(root, worker.credentials.get()) || clear_signed_out_marker(root) != 255)
                return finished(2, kAccountIo);
        }

        // The device record: this user's device id on this machine, reused by later sign-ins.
        const fs::path record_path = device_file_path(root, c.service_id, user_text);
        DeviceRecord record;
        {
            auto bytes = read_private_file_capped(record_path);
            if (!bytes) return finished(2, bytes.error().kind);
            // Three outcomes: an error ends the command, an empty result means no file yet, and
            // bytes are an existing record to check.
            if (!*bytes) {
                const auto id = random_nonzero_u128();
                if (!id) return finished(2, id.error().kind);
                record = DeviceRecord{1, c.service_id, user_text, content::encode_b64url(*id), std::nullopt};
                // Written before any key is made. The key scope is built from this id, so an
                // attempt that stops later finds the same id, and with it the same keys, next
                // time.
                if (auto w = write_identity_file_atomic(record_path, serialize_device_record(record)); !w)
                    return finished(2, w.error().kind);
            } else {
                // The record must name this service and user, and its ids must decode, because the
                // code below dereferences those decodes without a further test.
                auto parsed = deserialize_device_record((*bytes)->view());
                if (!parsed || parsed->version != 1 || parsed->service != c.service_id || parsed->user != user_text ||
                    !content::decode_b64url_id16(parsed->device) ||
                    (parsed->key_owner && !content::decode_b64url_id16(*parsed->key_owner)))
                    return finished(2, kAccountInvalid);
                record = std::move(*parsed);
            }
        }
        const Id16 device_id = *content::decode_b64url_id16(record.device);
        const auto scope = record.key_owner ? device_key_label_pair(c.service_id, c.user_id, device_id,
                                                                    *content::decode_b64url_id16(*record.key_owner))
                                            : build_key_scope(c.service_id, c.user_id, device_id);
        if (!scope) return finished(2, scope.error().kind);
        auto handle = provider.open_credential_keys(*scope);
        if (!handle) return finished(2, account_error_from_key(handle.error()).kind);
        const auto lock_scope = refresh_lock_scope_new(identity, handle->credential_label());
        if (!lock_scope) return finished(2, kAccountIo);
        // Taken while the identity lock is held. Code that needs both should keep this order, or
        // two holders could wait for each other.
        auto refresh_lock = open_refresh_lock(*lock_scope, handle->credential_label());
        if (!refresh_lock) return finished(2, kAccountIo);

        auto keys = handle->public_keys();
        if (!keys) {
            // Only a clear "not found" leads to new keys; any other error, such as a key store
            // that does not answer, ends the command and leaves existing keys alone.
            if (keys.error().kind != DeviceKeyKind::NotFound) return finished(2, account_error_from_key(keys.error()).kind);
            // New keys are refused while a device file or a stored credential still exists under
            // this label, as those would belong to keys that are gone.
            if (scene_device_file_present(root, handle->credential_label()).has_value()) return finished(2, 14);
            if (handle->load_credential()) return finished(2, 4);
            keys = provider.create_device_keys(*scope);
            if (!keys) return finished(2, account_error_from_key(keys.error()).kind);
        }
        const auto new_generation = random_nonzero_u128();
        if (!new_generation) return finished(2, new_generation.error().kind);
        DeviceSession session;
        session.version = 1;
        session.service = c.service_id;
        session.device = record.device;
        // A fresh random value for each completed sign-in, so two sessions on the same device and
        // keys can be told apart.
        session.generation = content::encode_b64url(*new_generation);
        session.signing_fingerprint = sha256_b64url(keys->signing_public_key);
        session.wrapping_fingerprint = sha256_b64url(keys->wrapping_public_key);
        session.key_owner = record.key_owner;
        if (auto labels = device_session_key_labels(session, user_text); !labels) return finished(2, labels.error().kind);
        // Reads the public keys a second time and compares, so the fingerprints above describe
        // what the store really returns.
        const auto again = handle->public_keys();
        if (!again || *again != *keys) return finished(2, kAccountKeysMismatch);
        if (generation_moved()) return finished(2, 13);

        const PublicAccount selection{user_text, c.display_name, session};
        // The pending file goes first and holds a hash of the refresh token, not the token. If the
        // run stops after the next step, the disk still says which credential was being put in
        // place.
        if (auto w = write_identity_file_atomic(identity / std::string(kPendingFileName),
                                                serialize_refresh_binding(selection, sha256_b64url(c.refresh_token)));
            !w)
            return finished(2, w.error().kind);
        if (auto stored = handle->store_credential(sign_in_bytes(c.refresh_token)); !stored)
            return finished(2, account_error_from_key(stored.error()).kind);
        {
            // Read back and compared before the account file can refer to it; the small block ends
            // the life of this second copy at once.
            const auto back = handle->load_credential();
            if (!back || !std::ranges::equal(back->bytes(), sign_in_bytes(c.refresh_token)))
                return finished(2, kAccountKeysMismatch);
        }
        if (generation_moved()) return finished(2, 13);

        std::string owner;
        base::append_json_string(owner, user_text);
        if (!write_private_state_file(root / std::string(kSnapshotOwnerName), owner) ||
            !remove_account_deleted_marker(root))
            return finished(2, kAccountIo);
        // Flushes the owner file and the removal of the deleted marker before the account file
        // appears, so a power loss cannot keep the account and lose those two.
        if (auto f = full_fsync_path(root); !f) return finished(2, f.error().kind);
        if (auto w = write_identity_file_atomic(root / std::string(kAccountFileName), public_account_to_json(selection));
            !w)
            return finished(2, w.error().kind);
        if (signed_out_marker_exists(root)) return finished(2, kAccountIo);
        if (auto f = full_fsync_path(identity); !f) return finished(2, f.error().kind);

        installed.user_id = user_text;
        installed.display_name = c.display_name;
        installed.secure = session;
    }

    // Memory follows once the files are in place and the locks are gone; a return from the block
    // above leaves the worker's old account standing.
    WorkerAccount held(std::move(installed));
    held.access_token = c.access_token;
    // Clamped before the cast: -5 becomes 0, an expiry long past, instead of a huge unsigned time.
    held.access_expires_ms = std::uint64_t(std::max<std::int64_t>(0, c.access_expires_ms));
    worker.account = std::move(held);
    worker.bound_session.reset();
    worker.access_deadline = c.access_deadline;
    worker.guest_generation.reset();
    worker.deletion_requested = 0;
    // The phase is stored before signed_in, both with release order, so a thread that sees
    // signed_in through an acquire load also sees the normal phase. The event follows both.
    worker.account_phase->store(kPhaseNormal, std::memory_order_release);
    worker.signed_in->store(true, std::memory_order_release);
    post_account_event(worker, store::AccountReady{user_text});

    // Enrollment: no lock held over the calls.
    if (!worker.account) return finished(2, kAccountFileMissing);
    // The account is installed and announced by now. A failure from here on is reported with its
    // stage but takes nothing back.
    const auto handle = check_device_session_keys(*worker.credentials, worker.account->account);
    if (!handle) return finished(2, handle.error().kind);
    const auto endpoint = service_endpoint_for_base_url(worker.base_url);
    if (!endpoint) return finished(3, std::uint32_t(endpoint.error().kind));
    if (handle->key_scope().service != endpoint->service_id) return finished(3, kAccountInvalid);
    const auto enrolled = enroll_device(*endpoint, *worker.account->access_token, *handle, std::nullopt, worker.clock);
    if (!enrolled) {
        const auto& e = enrolled.error();
        // A transcript other than the device's is the proof transcript failing.
        const std::uint32_t kind = e.kind == 17 ? 12 : e.kind;
        // Kind 0 is a failed service call, with its own kind and HTTP status; for the other kinds
        // the detail comes from the key error and the status stays 0.
        const std::uint32_t detail = e.kind == 0 ? std::uint32_t(e.service.kind) : std::uint32_t(e.key.kind);
        return finished(3, kind, detail, e.kind == 0 ? e.service.status : std::uint16_t(0));
    }
    // The enrollment was a network call without a lock, so its result counts only if the
    // generation is still the same.
    if (generation_moved()) return finished(2, 13);
    if (!worker.account) return finished(2, kAccountFileMissing);
    if (auto recorded = record_device_registration(worker, *enrolled); !recorded)
        return finished(2, recorded.error().kind);
    if (auto refreshed = run_device_bound_refresh(worker); !refreshed)
        return finished(4, refreshed.error().kind, refreshed.error().detail);
    return finished(store::kSignInCompleted, 0);
}

}  // namespace velqa::storenet
