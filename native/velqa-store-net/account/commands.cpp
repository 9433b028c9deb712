/*
 * Carries out sign-out and account deletion against the worker's state, the marker files under its
 * state root and, for deletion, the service. Both commands first compare the command's generation
 * and user with what the worker holds, so a request made for an earlier account is turned away
 * before anything is changed. Sign-out writes its marker first, then clears memory, then cleans up
 * the disk. Deletion loops over a token refresh and a DELETE request until the reply settles on
 * one outcome. Progress is published through worker.account_phase, which the job gates in jobs.cpp
 * read.
 */
#include "velqa-store-net/account/commands.hpp"

#include "velqa-base/json.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/account/removal.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/service/call.hpp"
#include "velqa-store-net/device/token_refresh.hpp"

namespace velqa::storenet {

namespace fs = std::filesystem;

namespace {

using Outcome = store::DeletionOutcome;

constexpr std::string_view kM1 = "Tài khoản đã thay đổi. Hãy kiểm tra lại trước khi xóa.";
// The texts for a failed request say that the result is unconfirmed: an error reply doesn't show
// whether an earlier request was carried out.
constexpr std::string_view kM3 =
    "Bạn đã yêu cầu xóa quá nhiều lần hôm nay. Chưa xác nhận được kết quả xóa; hãy kiểm tra lại sau.";
constexpr std::string_view kM4 =
    "Máy chủ chưa hỗ trợ yêu cầu này. Chưa xác nhận được kết quả xóa; hãy cập nhật ứng dụng hoặc kiểm tra lại sau.";
constexpr std::string_view kM5 = "Máy chủ đang bận. Chưa xác nhận được kết quả xóa; hãy kiểm tra lại sau.";
constexpr std::string_view kM6 = "Phiên đăng nhập chưa được máy chủ chấp nhận. Hãy thử lại sau.";
constexpr std::string_view kM7 = "Máy chủ trả lời không như mong đợi. Chưa xác nhận được kết quả xóa; hãy kiểm tra lại.";
constexpr std::string_view kM8 =
    "Máy chủ đã nhận yêu cầu nhưng không lưu được trạng thái trên máy này. Hãy kiểm tra lại; chưa xác nhận đã xóa.";

// The notice flag stays true except for a 4xx status with no branch of its own, which passes
// false.
Outcome command_failed(std::string_view message, bool notice = true) {
    return Outcome{Outcome::Kind::Failed, std::string(message), notice};
}

// The phase goes back to normal only while the generation still matches; after a change it belongs
// to a newer account and is left alone.
store::SignOutFinished sign_out_refused(AccountWorker& worker, const store::SignOut& command, std::uint8_t detail) {
    if (command.generation == shared_generation(worker)) worker.account_phase->store(kPhaseNormal);
    return store::SignOutFinished{true, detail};
}

}  // namespace

// A 403, for example, has no branch of its own in delete_account and ends here as "(mã 403)".
std::string deletion_refused_message(std::uint16_t status) {
    return "Máy chủ từ chối yêu cầu xóa lần này (mã " + std::to_string(status) +
           "). Chưa xác nhận được kết quả xóa trước đó.";
}

// Never fails: malformed JSON, a missing key or a value of another type just leaves the field
// empty. So {"error":{"code":"account_deleted"}} fills error_code alone, and the caller's
// comparisons with an empty field are false.
DeletionReply parse_deletion_reply(std::string_view text) {
    DeletionReply out;
    const auto parsed = base::parse_json(text);
    const auto* o = parsed ? parsed->if_object() : nullptr;
    if (!o) return out;
    if (auto it = o->find("status"); it != o->end())
        if (const auto* s = it->second.if_string()) out.status = *s;
    if (auto it = o->find("error"); it != o->end())
        if (const auto* e = it->second.if_object())
            if (auto c = e->find("code"); c != e->end())
                if (const auto* s = c->second.if_string()) out.error_code = *s;
    return out;
}

// The signed-out marker is the point of no return. Each exit before it keeps the account in
// memory; once it exists the command reports success, even if the cleanup fails.
store::SignOutFinished sign_out(AccountWorker& worker, const store::SignOut& command) {
    const fs::path& root = worker.state_root;
    // With no account loaded this is empty, so a command that names a user counts as stale.
    const auto held_id = worker.account ? std::optional(worker.account->account.user_id) : std::nullopt;
    if (command.generation != shared_generation(worker) || command.user_id != held_id)
        return store::SignOutFinished{true, 2};  // stale: the phase stays as it is
    // Stays in scope to the end, so the comparison with the disk, the marker write and the cleanup
    // form one step for others who take this lock.
    auto lock = open_account_lock(root);
    if (!lock) return sign_out_refused(worker, command, 0);
    if (!worker.account) return sign_out_refused(worker, command, 2);
    const Account held = worker.account->account;
    if (held.secure) {
        if (!worker.credentials || !worker.credentials->key_provider) return sign_out_refused(worker, command, 3);
        if (!verify_account_selection(*worker.credentials, held)) return sign_out_refused(worker, command, 2);
    }
    // A marker that already exists means an earlier sign-out got this far; the checks are skipped
    // and the cleanup runs again.
    if (!signed_out_marker_exists(root)) {
        std::uint8_t detail = 0;
        // Two layers: the outer one is empty when the read failed, the inner one when there is no
        // account on disk.
        const auto on_disk = read_account_json(root);
        if (on_disk && !*on_disk) {
            detail = 1;
        } else if (!on_disk || account_selection_digest(**on_disk) != account_selection_digest(held)) {
            detail = 2;
        } else if (ulid_text_differs(held.user_id)) {
            detail = 1;
        } else {
            SignedOutMarker marker;
            marker.version = 1;
            marker.user_id = held.user_id;
            marker.secure = held.secure;
            marker.selection_sha256 = account_selection_digest(held);
            if (!write_signed_out_marker(root, marker)) detail = kAccountIo;
        }
        // The disk decides, not the write's result: a write that reported an error but left the
        // marker still counts as signed out.
        if (!signed_out_marker_exists(root)) return sign_out_refused(worker, command, detail);
    }
    worker.account_phase->store(kPhaseSignedOut);
    worker.account.reset();
    worker.bound_session.reset();
    worker.access_deadline.reset();
    worker.deletion_requested = 0;
    worker.signed_in->store(false);
    const bool cleaned = complete_sign_out(root, worker.credentials.get()).has_value();
    return store::SignOutFinished{false, std::uint8_t(cleaned ? 1 : 0)};
}

store::DeletionOutcome delete_account(AccountWorker& worker, const store::DeleteAccount& command) {
    if (command.generation != shared_generation(worker)) return command_failed(kM1);
    if (worker.account && command.user_id != worker.account->account.user_id) return command_failed(kM1);
    if (worker.account_phase->load(std::memory_order_acquire) == kPhaseSessionEnded)
        return Outcome{Outcome::Kind::SessionEnded, "", false};
    // With nothing in memory, the marker of an earlier deletion decides the answer.
    if (!worker.account) {
        const auto marker = read_account_deleted_marker(worker.state_root);
        if (!marker) {
            worker.account_phase->store(kPhaseNormal);
            return Outcome{Outcome::Kind::NothingToDelete, "", false};
        }
        // Both conditions are needed to report a deletion; a pending or unconfirmed marker only
        // ends the session here.
        if (marker->state == DeletionState::Deleted && marker->confirmed) {
            worker.account_phase->store(kPhaseDeleted);
            return Outcome{Outcome::Kind::Deleted, "", false};
        }
        return end_session_locally(worker);
    }
    // Copied now because the marker after the loop needs it, whatever the refresh does to
    // worker.account.
    const std::string user_id = worker.account->account.user_id;
    // Allows one retry: the first 401 drops the token and loops, a second one returns kM6, so at
    // most two DELETE requests go out.
    bool renewed = false;
    for (;;) {
        auto token = refresh_access_token(worker);
        if (!token) {
            if (token.error() == AccessTokenError::Unauthorized) return end_session_locally(worker);
            return command_failed(kDeletionUnconfirmedMessage);
        }
        // The token goes only to an address that names a known environment.
        if (!service_endpoint_for_base_url(worker.base_url)) {
            base::secure_wipe(*token);
            return command_failed(kDeletionUnconfirmedMessage);
        }
        std::string auth = "Authorization: Bearer " + *token;
        base::secure_wipe(*token);
        const HttpRequest request{"DELETE", worker.base_url + "/v1/me", {auth}, std::nullopt};
        const CappedText reply = read_capped_body_text(*worker.http, request);
        base::secure_wipe(auth);
        const std::uint16_t status = reply.status;
        // Status 0 is treated as no usable answer; the request may still have arrived, so nothing
        // is claimed.
        if (status == 0) return command_failed(kDeletionUnconfirmedMessage);
        if (status >= 400) {
            if (status == 410) return finish_account_deletion(worker);
            if (status == 429) return command_failed(kM3);
            if (status == 404 || status == 405) return command_failed(kM4);
            if (status == 401) {
                // Checked before the retry, because this 401 confirms the deletion and a new token
                // would not help.
                if (parse_deletion_reply(reply.text).error_code == "account_deleted") return finish_account_deletion(worker);
                if (renewed) return command_failed(kM6);
                renewed = true;
                // Everything tied to the rejected token is dropped, so the next refresh doesn't
                // hand it out again.
                if (worker.account) {
                    if (worker.account->access_token) base::secure_wipe(*worker.account->access_token);
                    worker.account->access_token.reset();
                    worker.account->access_expires_ms = 0;
                }
                worker.access_deadline.reset();
                worker.bound_session.reset();
                continue;
            }
            if (status >= 500) return command_failed(kM5);
            return command_failed(deletion_refused_message(status), false);
        }
        const auto body = parse_deletion_reply(reply.text);
        if (status == 200 && body.status == "deleted") return finish_account_deletion(worker);
        // A 202 counts as accepted whatever its body says, a 200 only with "accepted". A 200 with
        // an unreadable body, or a 204, falls through to kM7.
        if (((status == 200 || status == 202) && body.status == "accepted") || status == 202) break;
        return command_failed(kM7);
    }
    // Memory is set before the disk, so the pending phase holds for this run even when the marker
    // can't be written and kM8 is returned.
    worker.deletion_requested = 1;
    worker.account_phase->store(kPhaseDeletionPending);
    if (!write_deletion_marker(worker.state_root, DeletionState::Pending, false, user_id, worker.clock.wall_ms()))
        return command_failed(kM8);
    return Outcome{Outcome::Kind::DeletionPending, "", false};
}

}  // namespace velqa::storenet
