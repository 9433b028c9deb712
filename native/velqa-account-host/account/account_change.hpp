// What the host does when the account in use changes or ends: one reset drops everything the
// previous learner had open (downloads, study, lessons, the sign-in job), the outgoing store
// state is saved for its owner, and the host continues from what recovery reads back, never
// with another learner's progress. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "velqa-account-host/host.hpp"

namespace velqa::accounthost {

inline constexpr std::string_view kSignOutFailedNotice = "Chưa hoàn tất đăng xuất. Tiến độ vẫn được giữ; hãy thử lại.";
inline constexpr std::string_view kSignOutKeptCredentialNotice =
    "Đã chặn phiên trên thiết bị này; chưa dọn xong thông tin đăng nhập trong kho bảo mật. Hãy thử lại sau khi mở "
    "khóa thiết bị. Phiên máy chủ chưa được xác nhận thu hồi.";
inline constexpr std::string_view kSignedOutNotice =
    "Bạn đã đăng xuất trên thiết bị này; tiến độ học vẫn được giữ. Máy chủ chưa xác nhận đã thu hồi phiên đăng nhập.";
inline constexpr std::string_view kSessionRefusedNotice =
    "Phiên đăng nhập trên máy này đã hết hiệu lực nên máy đã đăng xuất. Tiến độ học trên máy vẫn được giữ; hãy "
    "đăng nhập lại để tiếp tục.";
inline constexpr std::string_view kDeviceRefusedNotice =
    "Máy chủ không còn nhận thiết bị này: máy đã bị gỡ khỏi tài khoản hoặc phiên đăng nhập đã kết thúc. Máy đã "
    "đăng xuất; tiến độ học trên máy vẫn được giữ. Hãy đăng nhập lại hoặc liên kết lại máy này.";
inline constexpr std::string_view kAccountChangedNotice =
    "Tài khoản trên máy đã thay đổi. Phiên học trước đã dừng; dữ liệu vẫn được giữ. Hãy mở lại ứng dụng hoặc đăng "
    "nhập tài khoản muốn dùng.";
inline constexpr std::string_view kDeletionAcceptedNotice =
    "Máy chủ đã nhận yêu cầu, chưa hoàn tất. Bấm Kiểm tra lại sau.";
inline constexpr std::string_view kNothingToDeleteNotice = "Không có tài khoản khách nào trên máy này để xóa.";

// Downloads stopped, study closed and its events dropped, every lesson closed.
void reset_learner_state(AccountHost& host);
// Keeps the outgoing owner's state on disk (or in `profiles` until the disk takes it).
void save_outgoing_store_state(AccountHost& host);
// The store view rebuilt from what recovery reads back, stripped of progress when that
// belongs to someone other than `owner`.
void continue_with_owner(AccountHost& host, const std::optional<std::string>& owner);

// A new owner that signed in with a provider, coming after nobody or a guest, may be offered
// the progress that owner held (`progress_offer`); any later change of owner drops the offer.
void on_account_owner_changed(AccountHost& host, const std::string& user_id);
// The person's answer to `progress_offer`: taken, the progress joins the account; either way
// the offer ends.
void answer_progress_offer(AccountHost& host, bool take);
void on_sign_out_finished(AccountHost& host, const store::SignOutFinished& finished);
void on_account_changed_on_machine(AccountHost& host);
void on_account_deletion_finished(AccountHost& host, const store::DeletionOutcome& outcome);

// The handler for an event of the pass, if it is one of the four.
void handle_account_change(AccountHost& host, const HostEvent& event);

}  // namespace velqa::accounthost
