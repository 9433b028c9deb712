/*
 * Records on disk why an account leaves the machine, then removes its credential and file, and can
 * take up again what was left half done. Each path for a live worker takes the account lock,
 * checks that the file still holds the account the worker has in memory, adopts the old snapshot,
 * writes a marker and only then removes things. Sign-out work goes through complete_sign_out,
 * which trusts the marker on disk rather than memory, so the refusal path and start-up recovery
 * share it. The worker's fields and the shared phase change along with the files.
 */
#include "velqa-store-net/account/removal.hpp"

#include "velqa-base/json_writer.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-content/id.hpp"
#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/identity/store.hpp"

namespace velqa::storenet {

std::string deletion_marker_bytes(DeletionState state, std::uint64_t at_ms, bool confirmed,
                                  const std::optional<std::string>& user_id) {
    // Indexed by the enum's numeric value with no bounds check, so the order must follow
    // DeletionState. Value 1, time 1700, confirmed and no user id give
    // {"state":"deleted","at_ms":1700,"confirmed":true}.
    static constexpr std::string_view kStates[] = {"pending", "deleted", "unconfirmed"};
    std::string out = "{\"state\":\"";
    out += kStates[std::size_t(state)];
    out += "\",\"at_ms\":" + std::to_string(at_ms) + ",\"confirmed\":" + (confirmed ? "true" : "false");
    // Without an id the key is left out, not written as null. An empty but present id is still
    // written.
    if (user_id) {
        out += ",\"user_id\":";
        base::append_json_string(out, *user_id);
    }
    out += '}';
    return out;
}

std::expected<void, std::string> write_deletion_marker(const std::filesystem::path& root, DeletionState state,
                                                       bool confirmed, const std::optional<std::string>& user_id,
                                                       std::uint64_t at_ms) {
    return write_private_state_file(root / std::string(kDeletedMarkerName),
                                    deletion_marker_bytes(state, at_ms, confirmed, user_id));
}

bool deletion_marker_present(const std::filesystem::path& root) { return read_account_deleted_marker(root).has_value(); }

namespace {

namespace fs = std::filesystem;

// Writes the bytes as decimal JSON integers, not hex: bytes 0, 255, 7 begin the text as [0,255,7.
void removal_digest_array(std::string& out, const std::array<std::uint8_t, 32>& digest) {
    out += '[';
    for (std::size_t i = 0; i < digest.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(digest[i]);
    }
    out += ']';
}

std::array<std::uint8_t, 32> removal_sha256(std::string_view bytes) {
    base::Sha256 h;
    h.update(bytes);
    const auto d = h.digest();
    std::array<std::uint8_t, 32> out{};
    std::copy(d.begin(), d.end(), out.begin());
    return out;
}

// Gives every local failure the same form: kind Failed, the message, and a last field of true
// where the finished outcomes pass false.
store::DeletionOutcome removal_failed(std::string_view message) {
    return store::DeletionOutcome{store::DeletionOutcome::Kind::Failed, std::string(message), true};
}

// Returns a copy, so callers can still read the user id and device session after
// removal_forget_account has reset the worker's account.
std::optional<Account> removal_selected(const AccountWorker& worker) {
    if (!worker.account) return std::nullopt;
    return worker.account->account;
}

// The worker lets go of the account it held.
void removal_forget_account(AccountWorker& worker) {
    // The resets run the destructors of WorkerAccount and BoundSession, which wipe the access
    // tokens they hold.
    worker.account.reset();
    worker.bound_session.reset();
    worker.access_deadline.reset();
    worker.signed_in->store(false);
}

fs::path removal_account_file(const fs::path& root) { return root / std::string(kAccountFileName); }

}  // namespace

// Ties a marker to one exact sign-in: a new refresh token or device session for the same user
// gives another digest. A plain account "u1" is hashed as ["u1",null,[...]]. The text is hashed
// byte for byte, so changing its form would stop markers already on disk from matching.
std::array<std::uint8_t, 32> account_selection_digest(const Account& account) {
    std::string text = "[";
    base::append_json_string(text, account.user_id);
    text += ',';
    text += account.secure ? serialize_device_session(*account.secure) : std::string("null");
    text += ',';
    removal_digest_array(text, removal_sha256(account.refresh_token));
    text += ']';
    return removal_sha256(text);
}

// Parses and formats again, then compares, so text that parses but is spelled differently counts
// as different, as does text that doesn't parse.
bool ulid_text_differs(std::string_view text) {
    const auto id = content::parse_ulid(text);
    return !id || content::format_ulid(*id) != text;
}

// The marker carries the user id and device session itself, so the sign-out can be finished after
// the account file is gone. The refresh token enters only through the selection digest.
std::string signed_out_marker_bytes(const SignedOutMarker& marker) {
    std::string out = "{\"version\":" + std::to_string(marker.version) + ",\"user_id\":";
    base::append_json_string(out, marker.user_id);
    out += ",\"secure\":";
    out += marker.secure ? serialize_device_session(*marker.secure) : std::string("null");
    out += ",\"selection_sha256\":";
    removal_digest_array(out, marker.selection_sha256);
    out += ",\"credential_removed\":";
    out += marker.credential_removed ? "true" : "false";
    out += '}';
    return out;
}

std::expected<void, std::string> write_signed_out_marker(const fs::path& root, const SignedOutMarker& marker) {
    return write_private_state_file(root / std::string(kSignedOutMarkerName), signed_out_marker_bytes(marker));
}

// Checks what needs no key store first, then opens the keys and takes the refresh lock, and
// deletes last. Every error return comes before or from the deletion itself, so an error from an
// earlier step means no deletion was tried.
std::expected<void, std::uint8_t> remove_account_credential(const CredentialContext& context, const Account& account) {
    if (!account.secure) return std::unexpected(kAccountInvalid);
    // A session of another service is turned away before its key labels are derived or the
    // provider is asked for anything.
    if (account.secure->service != context.service_id) return std::unexpected(kAccountOtherService);
    const auto scope = device_session_key_labels(*account.secure, account.user_id);
    if (!scope) return std::unexpected(scope.error().kind);
    if (!context.key_provider) return std::unexpected(kAccountIo);
    const auto handle = context.key_provider->open_credential_keys(*scope);
    if (!handle) return std::unexpected(std::uint8_t(handle.error().kind));
    const fs::path identity = context.state_root / std::string(kIdentityDirName);
    if (!identity.is_absolute()) return std::unexpected(kAccountIo);
    const auto lock_scope = refresh_lock_scope_new(identity, handle->credential_label());
    if (!lock_scope) return std::unexpected(kAccountIo);
    // Held by this local until the function returns, so the deletion below runs entirely under the
    // refresh lock.
    auto lock = open_refresh_lock(*lock_scope, handle->credential_label());
    if (!lock) return std::unexpected(kAccountIo);
    if (const auto deleted = handle->delete_credential(); !deleted) return std::unexpected(std::uint8_t(deleted.error().kind));
    return {};
}

std::expected<void, std::string> complete_sign_out(const fs::path& root, const CredentialContext* credentials) {
    auto marker = parse_signed_out_marker(root);
    // Error 0 means the marker could not be read; every other value is reported as invalid
    // content.
    if (!marker) return std::unexpected(std::string(marker.error() == 0 ? "signed-out marker unreadable" : "signed-out marker invalid"));
    if (marker->credential_removed) return {};
    const auto on_disk = read_account_json(root);
    if (!on_disk) return std::unexpected(std::string("account file unreadable"));
    // A missing account file passes, since an earlier run may have stopped after removing it but
    // before rewriting the marker. A file with another digest belongs to a different selection and
    // must not be touched.
    if (*on_disk && account_selection_digest(**on_disk) != marker->selection_sha256)
        return std::unexpected(std::string("another account is selected"));
    if (marker->secure) {
        if (!credentials) return std::unexpected(std::string("no device key store"));
        // Built from the marker because the account file may already be gone; the user id and
        // device session are all that remove_account_credential reads.
        Account signed_out;
        signed_out.user_id = marker->user_id;
        signed_out.secure = marker->secure;
        // The credential goes before the account file, so a failure here leaves the file in place
        // and the marker still open for another try.
        if (!remove_account_credential(*credentials, signed_out)) return std::unexpected(std::string("credential not removed"));
    }
    if (!remove_file_synced(removal_account_file(root))) return std::unexpected(std::string("account file not removed"));
    // The folder is flushed before the marker says the work is done. Otherwise a crash could keep
    // the finished marker yet bring the account file back, and the early return above would then
    // skip it for good.
    if (!full_fsync_path(root)) return std::unexpected(std::string("state folder not flushed"));
    marker->credential_removed = true;
    return write_signed_out_marker(root, *marker);
}

// Up to the marker write, every failure returns with the worker and account file still in place.
// After it the outcome is Deleted even when a removal fails, because start-up recovery acts again
// on the confirmed marker.
store::DeletionOutcome finish_account_deletion(AccountWorker& worker) {
    const fs::path& root = worker.state_root;
    auto lock = open_account_lock(root);
    if (!lock) return removal_failed("Máy chủ đã xác nhận xóa. Chưa khóa được trạng thái trên máy; hãy thử lại.");
    const auto selected = removal_selected(worker);
    // Another process may have switched the account since the worker loaded it; the check holds
    // for the rest of the function because the lock is kept.
    if (!account_file_matches_selection(root, selected))
        return removal_failed("Tài khoản trên máy đã thay đổi. Không gỡ phiên của tài khoản khác.");
    if (!adopt_legacy_snapshot(root))
        return removal_failed("Không lưu được tiến độ cũ trên máy; chưa gỡ tài khoản cục bộ.");
    if (!write_deletion_marker(root, DeletionState::Deleted, true, std::nullopt, worker.clock.wall_ms()))
        return removal_failed("Không ghi được trạng thái xóa trên máy này. Tài khoản chưa bị gỡ, hãy thử lại.");
    // A device-bound account's file is removed only once its credential is gone. If that fails the
    // file stays, and with it the session details that recovery needs to try again.
    if (!selected || !selected->secure) {
        (void)remove_file_synced(removal_account_file(root));
    } else if (worker.credentials && remove_account_credential(*worker.credentials, *selected)) {
        (void)remove_file_synced(removal_account_file(root));
    }
    removal_forget_account(worker);
    worker.deletion_requested = 0;
    // Stored last with release ordering, so a reader that acquires this phase also sees signed_in
    // as false.
    worker.account_phase->store(kPhaseDeleted, std::memory_order_release);
    return store::DeletionOutcome{store::DeletionOutcome::Kind::Deleted, "", false};
}

store::DeletionOutcome end_session_locally(AccountWorker& worker) {
    const fs::path& root = worker.state_root;
    auto lock = open_account_lock(root);
    if (!lock) return removal_failed("Không ghi được trạng thái phiên trên máy; tài khoản được giữ nguyên.");
    const auto selected = removal_selected(worker);
    if (!account_file_matches_selection(root, selected))
        return removal_failed("Tài khoản đã thay đổi; giữ nguyên phiên đang được chọn trên máy.");
    if (!adopt_legacy_snapshot(root)) return removal_failed("Không lưu được tiến độ theo tài khoản; giữ nguyên phiên trên máy.");
    // With no account in memory, the id is carried over from the marker about to be replaced, so
    // the new one still names the user.
    std::optional<std::string> user_id;
    if (selected)
        user_id = selected->user_id;
    else if (const auto old = read_account_deleted_marker(root))
        user_id = old->user_id;
    // If the marker can't be written the account stays in memory and on disk, but the phase still
    // becomes session-ended. The set flag is also what run_current_store_request passes on with
    // later requests.
    if (!write_deletion_marker(root, DeletionState::Unconfirmed, false, user_id, worker.clock.wall_ms())) {
        worker.deletion_requested = 1;
        worker.account_phase->store(kPhaseSessionEnded, std::memory_order_release);
        return removal_failed(
            "Phiên đăng nhập không còn hiệu lực và không lưu được trạng thái. Chưa xác nhận dữ liệu máy chủ đã xóa. "
            "Hãy kiểm tra lại hoặc liên hệ hỗ trợ.");
    }
    worker.account_phase->store(kPhaseSessionEnded, std::memory_order_release);
    (void)remove_file_synced(removal_account_file(root));
    removal_forget_account(worker);
    worker.deletion_requested = 0;
    return store::DeletionOutcome{store::DeletionOutcome::Kind::SessionEnded, "", false};
}

// An empty result means the session was not ended here: the phase is untouched or put back to
// normal, and the worker keeps its account.
std::optional<store::SignOutFinished> end_refused_session(AccountWorker& worker) {
    const fs::path& root = worker.state_root;
    auto lock = open_account_lock(root);
    if (!lock) return std::nullopt;
    const auto selected = removal_selected(worker);
    if (!selected || !account_file_matches_selection(root, selected)) return std::nullopt;
    if (!adopt_legacy_snapshot(root)) return std::nullopt;
    // The phase first: the host never reads the marker as a sign-out of its own.
    worker.account_phase->store(kPhaseSignedOut, std::memory_order_release);
    // A marker already on disk is kept as it is, and complete_sign_out below then works from that
    // marker's user and digest.
    if (!signed_out_marker_exists(root)) {
        SignedOutMarker marker;
        marker.version = 1;
        marker.user_id = selected->user_id;
        marker.secure = selected->secure;
        marker.selection_sha256 = account_selection_digest(*selected);
        if (!write_signed_out_marker(root, marker)) {
            worker.account_phase->store(kPhaseNormal, std::memory_order_release);
            return std::nullopt;
        }
    }
    removal_forget_account(worker);
    worker.deletion_requested = 0;
    // The worker has let go of the account by now, so a failed clean-up is only reported as 0 in
    // place of 1. The marker stays unfinished and start-up recovery runs the same completion.
    const bool cleaned = complete_sign_out(root, worker.credentials.get()).has_value();
    return store::SignOutFinished{false, std::uint8_t(cleaned ? 1 : 0),
                                  selected->secure ? store::SignOutReason::DeviceRefused
                                                   : store::SignOutReason::SessionRefused};
}

// Failures here are dropped on purpose of the markers: each stays on disk, so a later start can
// try again.
void run_start_up_recovery(AccountWorker& worker) {
    const fs::path& root = worker.state_root;
    const auto confirmed = [&] {
        const auto m = read_account_deleted_marker(root);
        return m && m->state == DeletionState::Deleted && m->confirmed;
    };
    if (confirmed()) {
        // Checked once without the lock to avoid taking it needlessly, then again under it, since
        // the marker may have changed in between.
        if (auto lock = open_account_lock(root); lock && confirmed()) {
            if (const auto account = read_account_json(root); account && *account) {
                const auto marker = read_account_deleted_marker(root);
                // The account is kept only when the marker names a different user. A marker
                // without an id, as finish_account_deletion writes, doesn't hold back the removal.
                const bool other_user = marker && marker->user_id && *marker->user_id != (*account)->user_id;
                if (!other_user) {
                    if (!(*account)->secure) {
                        (void)remove_file_synced(removal_account_file(root));
                    } else if (worker.credentials && remove_account_credential(*worker.credentials, **account)) {
                        (void)remove_file_synced(removal_account_file(root));
                    }
                }
            }
        }
    }
    // The deletion branch has released its lock by here, as that lock lives only inside its if
    // statement, so this one can be taken anew.
    if (signed_out_marker_exists(root)) {
        if (auto lock = open_account_lock(root)) (void)complete_sign_out(root, worker.credentials.get());
    }
}

}  // namespace velqa::storenet
