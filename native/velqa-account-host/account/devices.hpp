// The account's learning devices in the host: the list the account section shows (at most
// three devices), registering this machine, removing or replacing another one, and approving
// or denying a new machine by the 8-character code it shows. Requests go to the account
// worker; their results come back over one-result channels that `poll_devices`, step 4 of the
// host pass, takes without waiting. Every action echoes the list's or the form's revision, so
// a click on a list or form that has since changed does nothing. A device action the service
// refuses for want of a fresh sign-in waits for one (`flow_guard`) and goes on when it ends.
// Main thread only; the state is reset whole when the account owner changes or is lost.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-account-host/host.hpp"
#include "velqa-store-net/account/jobs.hpp"
#include "velqa-store/device_commands.hpp"

namespace velqa::accounthost {

// One row of the list: the device's label, when its entry was last updated, whether it is
// this machine, and the slot and registration epoch that name the entry in actions.
struct DeviceRow {
    std::string label;
    std::uint64_t stamp = 0;
    bool is_this_device = false;
    std::uint8_t slot = 0;
    std::int64_t epoch = 0;
    std::int64_t registered_ms = 0;  // when the service enrolled the device
    friend bool operator==(const DeviceRow&, const DeviceRow&) = default;
};

// A lookup of a typed code, or the approval or denial of the request it found.
struct ApprovalRequest {
    store::LinkRequestKind kind = store::LinkRequestKind::Lookup;
    std::string code;                      // the 8 normalised characters
    std::optional<store::LinkLookup> lookup;  // approve and deny
};

struct ApprovalJob {
    std::shared_ptr<base::Channel<store::LinkRequestReply>> reply;
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::uint64_t captured = 0;
    bool done = false;
};

struct DeviceState {
    // List side.
    std::optional<storenet::DeviceJobTicket> list_job;  // list, register, replace, remove
    std::optional<ApprovalJob> action_job;               // lookup, approve, deny
    std::optional<ApprovalRequest> pending_action;
    std::optional<store::DeviceJobKind> retry_request;  // for a retry after a fresh sign-in
    std::optional<store::DeviceJobKind> follow_up;
    std::vector<DeviceRow> rows;
    std::optional<std::vector<store::DeviceEntry>> devices;  // the last list as received
    bool this_device_listed = false;
    std::uint8_t list_state = 0;  // 0 nothing shown, 1 listing, 2 shown, 3 an action (or its sign-in)
    std::uint64_t list_revision = 0;
    std::optional<std::string> error_text;
    bool list_changed = false;
    std::optional<std::string> owner;

    // Approval side: 0 closed, 1 code entry, 2 lookup, 3 confirm, 4 approve or deny (or its
    // sign-in), 5 approved, 6 denied.
    std::uint8_t approval_state = 0;
    std::string code_text, device_label, platform_name;
    std::optional<std::string> approval_message;
    std::uint64_t form_revision = 0;
    std::uint32_t request_age_s = 0, time_left_s = 0;
    std::optional<ApprovalRequest> lookup;  // the last lookup, approve and deny need it

    std::optional<content::SessionGuard> flow_guard;  // the fresh sign-in of a device action
    std::optional<ApprovalRequest> flow_action;       // the approval waiting for it
};

// One action of the account section: 9 refresh, 10 register this machine (`revision` the list
// revision), 11 remove and 12 replace (`slot`, `epoch`, `revision`), 15 open the approval,
// 16 look a code up (`text`), 17 approve and 18 deny (`revision` the form revision),
// 19 close the approval.
struct DeviceAction {
    std::uint8_t code = 0;
    std::uint8_t slot = 0;
    std::int64_t epoch = 0;
    std::uint64_t revision = 0;
    std::string text;
};

inline constexpr std::string_view kBadCodeText = "Mã gồm 8 ký tự như trên thiết bị mới, dạng ABCD-EFGH.";
inline constexpr std::string_view kApprovedText =
    "Đã cho phép. Thiết bị mới sẽ tự đăng nhập trong vài giây; bạn có thể gỡ máy đó trong danh sách thiết bị bất "
    "cứ lúc nào.";
inline constexpr std::string_view kDeniedText = "Đã từ chối. Thiết bị kia không được đăng nhập.";
inline constexpr std::string_view kUnverifiedText =
    "Chưa xác minh được khóa thiết bị. Hãy tạo mã mới và thử lại; dữ liệu trên máy vẫn được giữ.";
inline constexpr std::string_view kNoServerText = "Chưa kết nối được máy chủ. Hãy kiểm tra kết nối và thử lại.";
inline constexpr std::string_view kDevicesReauthText = "Hãy xác minh lại tài khoản trước khi thay hoặc gỡ thiết bị.";
inline constexpr std::string_view kOwnDeviceText = "Đây là thiết bị đang dùng. Hãy dùng thiết bị khác để gỡ máy này.";
inline constexpr std::string_view kAlreadyRegisteredText =
    "Máy này đã được đăng ký với tài khoản. Hãy làm mới danh sách thiết bị.";
inline constexpr std::string_view kBusyText = "Đang có nhiều yêu cầu. Hãy chờ một lát rồi thử lại.";
inline constexpr std::string_view kListChangedText =
    "Danh sách thiết bị đã thay đổi hoặc đã đủ 3 máy. Hãy làm mới danh sách và chọn lại máy cần thay.";
inline constexpr std::string_view kDevicesUncheckedText =
    "Chưa kiểm tra được danh sách thiết bị. Tiến độ học vẫn được giữ; hãy kiểm tra kết nối và thử lại.";
// A job stopped by this machine's key store (job error 17), not by the network.
inline constexpr std::string_view kDeviceKeysLockedText =
    "Chưa đọc được khóa thiết bị trong kho bảo mật. Tiến độ học vẫn được giữ; hãy mở khóa kho bảo mật của máy "
    "rồi thử lại.";

DeviceState& device_state(AccountHost& host);

// "iPhone / iPad", "Android", "Mac", "Windows", "Linux", else "Thiết bị khác".
std::string_view device_platform_label(std::uint8_t platform);

// An operation of the worker holds the account (a deletion, or changes it is writing);
// progress uploads and a sign-in's completion do not count.
bool account_held_by_operation(const AccountHost& host);
// The account is one whose devices may be shown: nothing holds it, it is signed in with this
// device bound to it and its owner is known.
bool devices_usable(const AccountHost& host);
// The device area is offered: devices usable and the Google client configuration enabled.
bool devices_offered(const AccountHost& host);

void device_action(AccountHost& host, const DeviceAction& action);
// Resets the state when the owner changed or the account is no longer usable; ends a device
// action's fresh sign-in whose guard no longer holds.
void check_device_account(AccountHost& host);
void submit_approval(AccountHost& host, ApprovalRequest request);
// True: the approval needs a fresh sign-in first.
bool approval_result(AccountHost& host, const ApprovalRequest& request, const store::LinkRequestReply& reply);
void set_device_error(DeviceState& state, const store::DeviceJobError& error);
// Sends a device request; its failure shows in the list's text.
void submit_device_request(AccountHost& host, store::DeviceJobKind request);
// Sends a request that follows another one (the list after a change, a request again after a
// fresh sign-in); it stays as `follow_up` until its job delivers.
void submit_follow_up(AccountHost& host, store::DeviceJobKind request);
// Ends a device action that waited for a fresh sign-in.
void end_device_flow(AccountHost& host);
void reset_device_state(DeviceState& state);

// Step 4 of the pass: the account check, both jobs, the link runner. True when the dialog's
// list, form or link changed.
bool poll_devices(AccountHost& host);

}  // namespace velqa::accounthost
