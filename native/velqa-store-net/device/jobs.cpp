/*
 * Carries out the account worker's device commands: listing, revoking and registering devices,
 * starting and polling a link on a new device, and looking up, approving or denying another
 * device's code. A device job matches its user and generation against the worker, gets a token,
 * makes its call and matches again before acting on the reply, since the account can change while
 * the call runs. A link goes from a start, which settles the device's identity and keys, through
 * polls to an approved reply, which commit_linked_session writes out and poll_device_link then
 * installs in the worker.
 */
#include "velqa-store-net/device/jobs.hpp"

#include "velqa-base/json_writer.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-content/link_code.hpp"
#include "velqa-store-net/account/removal.hpp"
#include "velqa-store-net/device/enrollment.hpp"
#include "velqa-store-net/device/refresh.hpp"
#include "velqa-store-net/identity/checks.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/device/token_refresh.hpp"

namespace velqa::storenet {

namespace {

using store::DeviceJobReply;

std::string_view dj_text(const std::vector<std::uint8_t>& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// The access token held in memory, with no lock or call: the device-bound session's while its
// deadline lies ahead in this generation, else the account's cached one.
std::optional<std::string> dj_cached_token(const AccountWorker& worker) {
    // A session left from an earlier generation, or one whose deadline is exactly now, is passed
    // over and the account's cached token is asked for instead.
    if (worker.bound_session && worker.bound_session->generation == shared_generation(worker) &&
        worker.clock.monotonic() < worker.bound_session->deadline)
        return worker.bound_session->access_token;
    return cached_bound_access_token(worker);
}

DeviceJobReply dj_fail(std::uint8_t kind, std::uint32_t detail = 0) { return DeviceJobError{kind, detail}; }
// A failed call: its kind, and the status the host's texts tell apart.
DeviceJobReply dj_call_failed(const ServiceCallError& e) {
    // The detail holds the ServiceCallKind number and the status is filled for HttpStatus alone: a
    // 503 reply gives that kind with status 503, a transport failure gives its own kind with
    // status 0.
    return DeviceJobError{kDeviceJobService, std::uint32_t(e.kind), e.kind == ServiceCallKind::HttpStatus ? e.status
                                                                                                        : std::uint16_t{0}};
}

// The device job of a device-bound account; its answer.
DeviceJobReply dj_run(AccountWorker& worker, const store::DeviceJob& job) {
    // The job is pinned to the user and generation it was issued for. The same check runs again
    // around the calls below, so a reply that arrives after the account has changed becomes an
    // error instead of being applied.
    const JobSelection selection{job.user_id, job.generation};
    if (auto ok = check_selection_unchanged(worker, selection); !ok) return ok.error();
    const auto endpoint = service_endpoint_for_base_url(worker.base_url);
    if (!endpoint) return dj_fail(kDeviceJobService, std::uint32_t(endpoint.error().kind));
    const Account& account = worker.account->account;
    if (!account.secure) return dj_fail(kDeviceJobNoSession);
    // The labels are derived from the secure session. The second of the pair is this machine's
    // device id, which the revoke branch compares and the list answer carries.
    const auto labels = device_session_key_labels(*account.secure, account.user_id);
    if (!labels) return dj_fail(kDeviceJobLocalIdentity, labels.error().kind);
    const Id16 this_device = labels->second;

    if (std::holds_alternative<store::ListDevices>(job.job)) {
        // Listing asks device_bound_access_token, whereas revoking and enrolling take a token
        // already in memory and stop with kDeviceJobNoFreshToken when there is none.
        auto token = device_bound_access_token(worker);
        if (!token && token.error() == AccessTokenError::Unavailable && worker.credentials) {
            // The key store refusing (locked, or the store that holds the pair not there) is
            // this machine's to mend, not the connection's.
            if (auto keys = check_device_session_keys(*worker.credentials, account);
                !keys && (keys.error().kind == std::uint8_t(DeviceKeyKind::Unavailable) ||
                          keys.error().kind == std::uint8_t(DeviceKeyKind::AccessDenied)))
                return dj_fail(kDeviceJobLocalIdentity, keys.error().kind);
        }
        if (!token) return dj_fail(kDeviceJobNoSession);
        if (auto ok = check_selection_unchanged(worker, selection); !ok) return ok.error();
        auto list = list_devices(*endpoint, *token);
        base::secure_wipe(*token);
        if (!list) return dj_call_failed(list.error());
        if (auto ok = check_selection_unchanged(worker, selection); !ok) return ok.error();
        return store::DevicesListed{std::move(*list), this_device, worker.account->account.secure->registration.has_value()};
    }
    if (const auto* r = std::get_if<store::RevokeDevice>(&job.job)) {
        // Revoking this machine's own device is refused before a token is looked up or a call is
        // made.
        if (r->device_id == this_device) return dj_fail(kDeviceJobOwnDevice);
        auto token = dj_cached_token(worker);
        if (!token) return dj_fail(kDeviceJobNoFreshToken);
        if (auto ok = check_selection_unchanged(worker, selection); !ok) return ok.error();
        // The epoch goes with the id and both come back in the answer, so the requester can tell
        // which registration of the device was meant.
        const auto done = revoke_device(*endpoint, r->device_id, r->epoch, *token);
        base::secure_wipe(*token);
        if (!done) return dj_call_failed(done.error());
        if (auto ok = check_selection_unchanged(worker, selection); !ok) return ok.error();
        return store::DeviceRevoked{r->device_id, r->epoch};
    }
    // Register or Replace: only an account without a registration.
    if (account.secure->registration) return dj_fail(kDeviceJobRegistration);
    auto token = dj_cached_token(worker);
    if (!token) return dj_fail(kDeviceJobNoFreshToken);
    // The key pair is opened and checked against the account before anything is sent, because
    // enroll_device signs with this handle.
    auto handle = check_device_session_keys(*worker.credentials, std::optional<Account>(account));
    if (!handle) return dj_fail(kDeviceJobLocalIdentity, handle.error().kind);
    if (auto ok = check_selection_unchanged(worker, selection); !ok) return ok.error();
    // Register leaves this empty. Replace fills in the old device and its epoch, which turns the
    // enrollment into a replacement.
    std::optional<PreviousRegistration> previous;
    if (const auto* r = std::get_if<store::ReplaceDevice>(&job.job))
        previous = PreviousRegistration{r->old_device_id, std::uint64_t(r->old_epoch)};
    const auto enrolled = enroll_device(*endpoint, *token, *handle, previous, worker.clock);
    base::secure_wipe(*token);
    if (!enrolled) {
        // An HTTP refusal keeps its status, with detail 0. Other failures give the enrollment's
        // own kind as the detail, for example 17 for a transcript other than the device's.
        if (enrolled.error().kind == 0 && enrolled.error().service.kind == ServiceCallKind::HttpStatus)
            return DeviceJobError{kDeviceJobService, 0, enrolled.error().service.status};
        return dj_fail(kDeviceJobService, enrolled.error().kind);
    }
    if (auto ok = check_selection_unchanged(worker, selection); !ok) return ok.error();
    if (!worker.account) return dj_fail(kDeviceJobNoSession);
    // The registration goes into a copy. The worker's account is replaced after the file has been
    // written, so a failed lock, check or write leaves memory as it was.
    Account updated = worker.account->account;
    updated.secure->registration = enrolled->registration;
    {
        // Taken after the network call, in a block that ends before the refresh below, so the lock
        // is held for the check and the write and not while the refresh runs.
        auto lock = open_account_lock(worker.state_root);
        if (!lock) return dj_fail(kDeviceJobLocalIdentity, kAccountIo);
        if (auto ok = verify_account_selection(*worker.credentials, std::optional<Account>(worker.account->account)); !ok)
            return dj_fail(kDeviceJobLocalIdentity, ok.error().kind);
        if (auto w = write_account_after_refresh(worker.state_root, updated); !w)
            return dj_fail(kDeviceJobLocalIdentity, w.error().kind);
    }
    worker.account->account = std::move(updated);
    // The held session dates from before the registration. Dropping it keeps dj_cached_token from
    // handing it out, and the refresh that follows is there to obtain a new one. The registration
    // is already stored at this point, so a refresh failure is reported without undoing it.
    worker.bound_session.reset();
    if (auto ran = run_device_bound_refresh(worker); !ran) return dj_fail(kDeviceJobService, ran.error().kind);
    return store::DeviceEnrolled{enrolled->device_id, enrolled->registration.epoch, enrolled->registration.slot};
}

LinkError dj_endpoint_error(const ServiceCallError& e) { return link_request_error(e); }

// Tells failures worth another poll from final ones. Transport counts with detail 13 alone, the
// ServiceCallKind number that link_request_error put there. A plain HTTP 500 is retried and a 400
// is not; a 503 whose code maps to Unavailable is final as well, since it no longer arrives here
// as HttpStatus.
bool dj_poll_retryable(const LinkError& e) {
    using K = LinkErrorKind;
    return e.kind == K::DeviceLimit || e.kind == K::RateLimited || e.kind == K::WorkerUnavailable ||
           (e.kind == K::Transport && e.detail == 13) || (e.kind == K::HttpStatus && e.status >= 500);
}

// An unconfirmed deletion marker stops a link.
bool dj_deletion_unconfirmed(const std::filesystem::path& root) {
    // No marker, or a confirmed one, lets the link go on. The start and the identity snapshot both
    // ask this with the account lock held.
    const auto marker = read_account_deleted_marker(root);
    return marker && !marker->confirmed;
}

}  // namespace

// Covers the copy left behind once poll_device_link has copied the token into the worker's
// account. The type can be moved but not copied, because it declares its move operations.
LinkedSession::~LinkedSession() { base::secure_wipe(access_token); }

void run_device_job(AccountWorker& worker, const store::DeviceJob& job) {
    DeviceJobReply reply = dj_run(worker, job);
    // The result of try_send is dropped: what the job did stands whether or not the answer gets
    // through.
    if (job.reply) (void)job.reply->try_send(std::move(reply));
}

store::LinkStartReply start_device_link_job(AccountWorker& worker, const store::StartDeviceLink& command) {
    using K = LinkErrorKind;
    const auto fail = [](K kind, std::uint32_t detail = 0) { return std::unexpected(link_error(kind, detail)); };
    // A start names no account, so the generation alone says whether the request is still current.
    // It is compared again once the service has replied.
    if (command.generation != shared_generation(worker)) return fail(K::Superseded);
    if (!worker.credentials) return fail(K::Unsupported);
    const CredentialContext& c = *worker.credentials;
    LinkDevice record;
    std::optional<DeviceKeyHandle> handle;
    DevicePublicKeys keys;
    {
        // The lock covers the identity file and the key pair together, so another holder of it
        // cannot write a second record or create keys in between. The block ends before the
        // network call.
        auto lock = open_account_lock(c.state_root);
        if (!lock) return fail(K::IdentityCheck, kAccountIo);
        if (dj_deletion_unconfirmed(c.state_root)) return fail(K::IdentityCheck, 14);
        const auto path = link_device_file_path(c.state_root, c.service_id);
        const auto bytes = read_private_file_capped(path);
        if (!bytes) return fail(K::IdentityCheck, bytes.error().kind);
        // A stored record is used again, so repeated starts offer the same device id and keys. One
        // that does not parse stops the start; writing over it would lose the owner and device ids
        // under which the pair is kept.
        if (*bytes) {
            const auto read = parse_link_device((*bytes)->view(), c.service_id);
            if (!read) return fail(K::IdentityCheck, kAccountInvalid);
            record = *read;
        } else {
            const auto device = random_nonzero_u128();
            if (!device) return fail(K::IdentityCheck, device.error().kind);
            const auto owner = random_nonzero_u128();
            if (!owner) return fail(K::IdentityCheck, owner.error().kind);
            // Both ids are random and non-zero, and the record is on disk before keys are created
            // under them. A stop between the two steps leaves a record whose keys the next start
            // finds missing and creates.
            record = LinkDevice{1, c.service_id, *owner, *device};
            if (auto w = write_identity_file_atomic(path, serialize_link_device(record)); !w)
                return fail(K::IdentityCheck, w.error().kind);
        }
        const auto scope = build_key_scope(c.service_id, record.owner, record.device);
        if (!scope) return fail(K::IdentityCheck, scope.error().kind);
        auto opened = c.key_provider->open_device_keys(*scope);
        if (!opened) return fail(K::IdentityCheck, std::uint32_t(opened.error().kind));
        handle.emplace(std::move(*opened));
        auto first = handle->public_keys();
        // Keys are created on NotFound alone. With another error, such as Unavailable or
        // AccessDenied, a pair may well exist, so the start fails rather than make a different
        // one.
        if (!first && first.error().kind == DeviceKeyKind::NotFound) first = c.key_provider->create_device_keys(*scope);
        if (!first) return fail(K::IdentityCheck, std::uint32_t(first.error().kind));
        // The handle signs later while these public keys go into the request, so the handle must
        // report the same pair that the first read or the creation gave.
        const auto again = handle->public_keys();
        if (!again || *first != *again) return fail(K::IdentityCheck, kAccountKeysMismatch);
        keys = *first;
    }
    const auto endpoint = service_endpoint_for_base_url(worker.base_url);
    if (!endpoint) return std::unexpected(dj_endpoint_error(endpoint.error()));
    content::DeviceLinkRequest target;
    target.device_id.bytes = record.device;
    target.label = std::string(kDeviceLabel);
    target.signing_public_key = keys.signing_public_key;
    target.wrapping_public_key = keys.wrapping_public_key;
    target.platform = kDevicePlatform;
    if (!content::check_device_link_keys(target.device_id, target.signing_public_key, target.wrapping_public_key,
                                         target.label))
        return fail(K::Identity, kAccountKeysMismatch);
    // Taken before the request is sent, so the time the reply spends on its way counts against the
    // link's lifetime instead of extending it.
    const auto started = worker.clock.monotonic();
    auto reply = device_link_request(*endpoint, kLinkStartPath, std::nullopt, link_start_body(target));
    if (!reply) return std::unexpected(reply.error());
    auto start = start_device_link(endpoint->service_id, target, dj_text(*reply), *handle, keys, started, worker.clock);
    base::secure_wipe(*reply);
    if (command.generation != shared_generation(worker)) return fail(K::Superseded);
    return start;
}

// Reads the digests and the generation under one lock, which lets commit_linked_session tell later
// whether either has moved. An unconfirmed deletion gives kAccountChanged in place of a snapshot.
std::expected<IdentitySnapshot, AccountError> read_identity_digests_locked(
    const std::filesystem::path& state_root, const std::atomic<std::uint64_t>& generation) {
    auto lock = open_account_lock(state_root);
    if (!lock) return std::unexpected(AccountError{kAccountIo, 0});
    if (dj_deletion_unconfirmed(state_root)) return std::unexpected(AccountError{kAccountChanged, 0});
    auto digests = compute_identity_digests(state_root);
    if (!digests) return std::unexpected(digests.error());
    return IdentitySnapshot{generation.load(std::memory_order_acquire), *digests};
}

// Turns an approved link into the signed-in account, in the key store and on disk. The checks come
// first; the writes then run in an order that keeps the pending file in place from before the
// credential is stored until after the account file is written. A failure partway returns its
// error and leaves the earlier writes where they are.
std::expected<LinkedSession, AccountError> commit_linked_session(
    const CredentialContext& c, const LinkCompletion& completion, const LinkDevice& record,
    const IdentitySnapshot& snapshot, const std::atomic<std::uint64_t>& generation, const WorkerClock& clock) {
    const auto fail = [](std::uint8_t kind) { return std::unexpected(AccountError{kind, 0}); };
    // Holding the lock does not stop an atomic from changing, so this is asked right after
    // locking, before the pending file is written and again once the credential is stored.
    const auto current = [&] { return generation.load(std::memory_order_acquire) == snapshot.generation; };
    if (clock.monotonic() >= completion.access_deadline) return fail(13);
    auto lock = open_account_lock(c.state_root);
    if (!lock) return fail(kAccountIo);
    if (!current()) return fail(13);
    const auto digests = compute_identity_digests(c.state_root);
    // Digests that differ from the snapshot mean the identity files changed since it was taken,
    // and going on would write over that change. Digests that cannot be computed are treated
    // alike.
    if (!digests || !identity_digests_eq(*digests, snapshot.digests)) return fail(kAccountFileMissing);
    // A sign-out that was marked but not finished is completed before the new account is written.
    // It comes after the digest comparison, since finishing it may itself change the identity
    // files.
    if (signed_out_marker_exists(c.state_root) && !complete_sign_out(c.state_root, &c)) return fail(kAccountIo);
    const Id16 user = completion.user_id.bytes;
    if (record.owner == user) return fail(kAccountInvalid);
    const auto scope = device_key_label_pair(c.service_id, user, record.device, record.owner);
    if (!scope) return fail(kAccountIo);
    auto handle = c.key_provider->open_credential_keys(*scope);
    if (!handle) return fail(kAccountIo);
    // The refresh lock for this credential is taken while the account lock is held, and both stay
    // in scope to the end. Taking the two in the opposite order elsewhere could leave two holders
    // waiting for each other.
    const auto refresh_scope = refresh_lock_scope_new(c.state_root / std::string(kIdentityDirName),
                                                      handle->credential_label());
    if (!refresh_scope) return fail(kAccountIo);
    auto refresh_lock = open_refresh_lock(*refresh_scope, handle->credential_label());
    if (!refresh_lock) return fail(kAccountIo);
    const auto keys = handle->public_keys();
    // Opens the pair a second way, by the link record's owner and device, and requires both public
    // keys to agree. This ties the account to the keys the link was started with.
    const auto link_scope = build_key_scope(c.service_id, record.owner, record.device);
    auto link_handle = link_scope ? c.key_provider->open_device_keys(*link_scope)
                                  : std::unexpected(DeviceKeyError{DeviceKeyKind::InvalidData});
    const auto link_keys = link_handle ? link_handle->public_keys() : std::unexpected(link_handle.error());
    if (!keys || !link_keys || keys->signing_public_key != link_keys->signing_public_key ||
        keys->wrapping_public_key != link_keys->wrapping_public_key)
        return fail(kAccountKeysMismatch);

    // A random id that names this session. It is separate from the worker's generation counter,
    // which current() tests.
    const auto generation_id = random_nonzero_u128();
    if (!generation_id) return fail(generation_id.error().kind);
    DeviceSession session;
    session.version = 1;
    session.service = c.service_id;
    session.device = content::encode_b64url(record.device);
    session.generation = content::encode_b64url(*generation_id);
    session.signing_fingerprint = sha256_b64url(keys->signing_public_key);
    session.wrapping_fingerprint = sha256_b64url(keys->wrapping_public_key);
    session.registration = Registration{completion.slot, completion.epoch};
    session.key_owner = content::encode_b64url(record.owner);
    Account account;
    account.user_id = content::format_ulid(completion.user_id);
    account.display_name = completion.display_name;
    account.secure = session;
    // Later device jobs derive their labels from the session in this same way, so a session they
    // could not use is refused before it is written.
    if (auto labels = device_session_key_labels(session, account.user_id); !labels) return fail(labels.error().kind);
    if (!current()) return fail(13);

    const std::filesystem::path identity = c.state_root / std::string(kIdentityDirName);
    const PublicAccount selection{account.user_id, account.display_name, session};
    // Ties the account to the SHA-256 of its refresh token before the key store changes. If the
    // process stops between storing the credential and writing the account, the file still tells
    // which token belonged to which account.
    if (auto w = write_identity_file_atomic(identity / std::string(kPendingFileName),
                                            serialize_refresh_binding(selection, sha256_b64url(completion.refresh_token)));
        !w)
        return std::unexpected(w.error());
    const auto token = std::span(reinterpret_cast<const std::uint8_t*>(completion.refresh_token.data()),
                                 completion.refresh_token.size());
    if (!handle->store_credential(token)) return fail(kAccountKeysMismatch);
    // Reads the credential back and compares it byte for byte, so a store that accepted it but
    // returns something else is caught before the account file is written.
    const auto stored = handle->load_credential();
    if (!stored || !std::ranges::equal(stored->bytes(), token)) return fail(kAccountKeysMismatch);
    if (!current()) return fail(13);
    // The file holds the user id as a JSON string, quotes included. A ULID consists of letters and
    // digits, so nothing in it needs escaping.
    std::string owner = "\"";
    owner += account.user_id;
    owner += "\"";
    if (!write_private_state_file(c.state_root / std::string(kSnapshotOwnerName), owner)) return fail(kAccountIo);
    if (!remove_account_deleted_marker(c.state_root)) return fail(kAccountIo);
    // Flushes the owner file and the marker's removal before the account file is written, so the
    // account does not reach the disk ahead of them.
    if (auto f = full_fsync_path(c.state_root); !f) return std::unexpected(f.error());
    if (auto w = write_account_after_refresh(c.state_root, account); !w) return std::unexpected(w.error());
    // Cleared after the account file is written. In the other order, a stop in between would leave
    // neither the new account nor the sign-out on record. 255 is the result taken as success here.
    if (clear_signed_out_marker(c.state_root) != 255) return fail(kAccountIo);
    if (auto r = remove_file_synced(identity / std::string(kPendingFileName)); !r) return std::unexpected(r.error());
    const auto device_path = device_file_path(c.state_root, c.service_id, account.user_id);
    // The outer result tells a failed read, the inner one a missing file. A device record that is
    // already there is kept.
    const auto existing = read_private_file_capped(device_path);
    if (!existing) return std::unexpected(existing.error());
    if (!*existing) {
        const DeviceRecord device{1, c.service_id, account.user_id, session.device, session.key_owner};
        if (auto w = write_identity_file_atomic(device_path, serialize_device_record(device)); !w)
            return std::unexpected(w.error());
    }
    // The link identity goes last, so a failure in an earlier step leaves it on disk and the next
    // start finds the same owner, device and keys.
    if (auto r = remove_file_synced(link_device_file_path(c.state_root, c.service_id)); !r)
        return std::unexpected(r.error());
    LinkedSession out;
    out.account = std::move(account);
    out.access_token = completion.access_token;
    out.access_deadline = completion.access_deadline;
    // Held at 0 or above because the poll converts this to an unsigned number, where a negative
    // time would turn into a huge one.
    out.access_expires_ms = std::max<std::int64_t>(0, completion.access_expires_ms);
    return out;
}

// Sends one poll and, when the reply is an approval, commits the session and installs it in the
// worker. A retryable failure or a pending reply hands the link back for another poll, while a
// final error returns without it.
store::LinkPollReply poll_device_link(AccountWorker& worker, const store::PollDeviceLink& command) {
    using K = LinkErrorKind;
    if (command.generation != shared_generation(worker)) return link_error(K::Superseded);
    if (!worker.credentials) return link_error(K::Unsupported);
    const auto endpoint = service_endpoint_for_base_url(worker.base_url);
    if (!endpoint) return dj_endpoint_error(endpoint.error());
    if (worker.clock.monotonic() >= command.link.deadline) return link_error(K::Expired);
    // Token lifetimes are counted from this moment, not from the reply. Sent at second 100 with
    // 900 seconds granted and answered at second 130, the token has its deadline at second 1000,
    // 870 seconds away.
    const auto sent = worker.clock.monotonic();
    auto reply = device_link_poll_request(*endpoint, content::encode_b64url(command.link.link_id),
                                          command.link.signature, command.link.wrapping_proof);
    if (!reply) {
        if (dj_poll_retryable(reply.error())) return store::LinkRetry{reply.error(), command.link};
        return reply.error();
    }
    auto poll = parse_link_poll_reply(dj_text(*reply), worker.clock.wall_ms(), sent, worker.clock.monotonic());
    base::secure_wipe(*reply);
    if (!poll) {
        if (dj_poll_retryable(poll.error())) return store::LinkRetry{poll.error(), command.link};
        return poll.error();
    }
    // The parser fills exactly one of pending and approved, so approved is set from here on.
    if (poll->pending) return store::LinkPending{command.link, poll->pending->poll_ms};

    const CredentialContext& c = *worker.credentials;
    // Taken after the approval and before the commit, which compares it again under its own lock.
    // Its generation must be the command's, or the commit would be measured against an account
    // state this link does not belong to.
    const auto snapshot = read_identity_digests_locked(c.state_root, *worker.generation);
    if (!snapshot) return link_error(K::IdentityCheck, snapshot.error().kind);
    if (snapshot->generation != command.generation) return link_error(K::Superseded);
    const auto record_bytes = read_private_file_capped(link_device_file_path(c.state_root, c.service_id));
    const auto record = record_bytes && *record_bytes ? parse_link_device((*record_bytes)->view(), c.service_id)
                                                      : std::nullopt;
    if (!record) return link_error(K::IdentityCheck, kAccountInvalid);
    auto linked = commit_linked_session(c, *poll->approved, *record, *snapshot, *worker.generation, worker.clock);
    if (!linked) return link_error(K::IdentityCheck, linked.error().kind);

    WorkerAccount installed(std::move(linked->account));
    installed.access_token = linked->access_token;
    installed.access_expires_ms = std::uint64_t(linked->access_expires_ms);
    // The id and name are copied before installed is moved into the worker, as the event and the
    // answer below still need them.
    const std::string user_id = installed.account.user_id;
    const std::string name = installed.account.display_name;
    worker.account.emplace(std::move(installed));
    // The bound session, deadline and deletion request belonged to the previous account state, so
    // they are cleared along with it.
    worker.bound_session.reset();
    worker.access_deadline.reset();
    worker.deletion_requested = 0;
    worker.account_phase->store(kPhaseNormal, std::memory_order_release);
    worker.signed_in->store(true, std::memory_order_release);
    worker.current_generation = command.generation;
    post_account_event(worker, store::AccountReady{user_id});
    store::LinkLinked out{user_id, name, store::kLinkRefreshCompleted, 0};
    // The link stands even when this first refresh fails: the answer is still LinkLinked, with
    // stage 4 and the refresh error's kind as the detail, and the finish event carries the same
    // two values.
    if (auto ran = run_device_bound_refresh(worker); !ran) {
        out.stage = 4;
        out.detail = ran.error().kind;
    }
    post_account_event(worker, store::SignInFinished{out.stage, out.detail, 0});
    return out;
}

// Handles a code shown by another device, for the signed-in account. The selection is checked on
// entry and again after a token is obtained, since getting one can take long enough for the
// account to change.
store::LinkRequestReply run_link_request(AccountWorker& worker, const store::LinkRequest& request) {
    using K = LinkErrorKind;
    const JobSelection selection{request.user_id, request.generation};
    if (auto ok = check_link_selection(worker, selection); !ok) return ok.error();
    const auto endpoint = service_endpoint_for_base_url(worker.base_url);
    if (!endpoint) return dj_endpoint_error(endpoint.error());
    if (request.request == store::LinkRequestKind::Approve) {
        // Only a token already in memory: an approval never runs on a renewed session.
        auto token = dj_cached_token(worker);
        if (!token) return link_error(K::ReauthRequired);
        if (auto ok = check_link_selection(worker, selection); !ok) return ok.error();
        auto done = approve_device_link(*endpoint, *token, request.link_id, request.user_code);
        base::secure_wipe(*token);
        if (!done) return done.error();
        return store::CodeApproved{};
    }
    // Unlike an approval, a lookup or denial may use a token that had to be obtained first.
    auto token = device_bound_access_token(worker);
    if (!token) return link_error(K::WorkerUnavailable);
    if (auto ok = check_link_selection(worker, selection); !ok) {
        base::secure_wipe(*token);
        return ok.error();
    }
    // The code goes out in the form format_link_user_code gives, not as it was typed; one it
    // cannot format ends here with nothing sent.
    const auto code = content::format_link_user_code(request.user_code);
    if (!code) {
        base::secure_wipe(*token);
        return link_error(K::InvalidCode);
    }
    std::string body;
    if (request.request == store::LinkRequestKind::Deny)
        body = "{\"link_id\":\"" + content::encode_b64url(request.link_id) + "\",\"user_code\":\"" + *code + "\"}";
    else
        body = "{\"user_code\":\"" + *code + "\"}";
    auto reply = device_link_request(*endpoint, request.request == store::LinkRequestKind::Deny ? kLinkDenyPath
                                                                                                 : kLinkLookupPath,
                                     *token, body);
    base::secure_wipe(*token);
    if (!reply) return reply.error();
    store::LinkRequestReply out;
    if (request.request == store::LinkRequestKind::Deny) {
        // A denial counts when the reply says "denied" and repeats this link's id; a reply about
        // another link is an error.
        auto ok = parse_link_status(dj_text(*reply), "denied", request.link_id);
        out = ok ? store::LinkRequestReply(store::CodeDenied{}) : store::LinkRequestReply(ok.error());
    } else {
        auto found = parse_link_lookup(dj_text(*reply));
        out = found ? store::LinkRequestReply(store::CodeLookup{std::move(*found)})
                    : store::LinkRequestReply(found.error());
    }
    base::secure_wipe(*reply);
    return out;
}

}  // namespace velqa::storenet
