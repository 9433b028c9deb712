// What the settings page needs of the account: the shell's read-only view of it, the one
// action a frame may yield, and the drawer of the account section the page hosts under
// "TÀI KHOẢN VÀ DỮ LIỆU". The section itself (sign-in, devices, deletion) plugs in as that
// drawer, so the page does not depend on it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velqa-ui/colour.hpp"

namespace velqa::ui {

class Ui;

enum class AccountState : std::uint8_t {
    NoGuest = 0,
    Guest = 1,
    SignedIn = 2,
    SigningOut = 3,
    SignedOut = 4,
    Deleting = 5,
    DeletionPending = 6,
    Deleted = 7,
    DeletionUnconfirmed = 8,
};

enum class AuthProgress : std::uint8_t {
    None = 0,
    NeedsVerification = 1,
    Preparing = 2,
    InBrowser = 3,
    OnDevice = 4,
    Verifying = 5,
    Opening = 6,
};

// One learning device of the account.
struct DeviceRow {
    std::string label;
    std::uint64_t epoch = 0;
    bool this_device = false;
    std::uint8_t slot = 0;
    std::string since;  // "đăng ký 30/12/2026 19:40": two machines of one label told apart
};

// The device-link sign-in of this machine: 0 Idle, 1 Creating, 2 Waiting, 3 Expired, 4+ Failed.
struct LinkView {
    std::string user_code;  // "ABCD-EFGH"
    std::string qr_text;    // "tarsu://link?code=ABCD-EFGH"
    std::vector<std::string> devices_in_use;
    std::optional<std::string> message;
    std::uint32_t remaining_s = 0;
    std::uint8_t state = 0;
};

// Approving a new machine by code: 0 Idle, 1 Entering, 2 LookingUp, 3 RequestFound,
// 4 Approving, 5 and 6 Ended; other values count as Idle.
struct ApprovalView {
    std::string code, machine_label, machine_detail;
    std::optional<std::string> message;
    std::uint64_t request = 0;
    std::uint32_t age_s = 0, remaining_s = 0;
    std::uint8_t state = 0;
};

// The shell's account view, filled every frame.
struct AccountView {
    std::vector<DeviceRow> device_rows;
    LinkView link;
    ApprovalView approval;
    std::optional<std::string> device_message;
    std::uint64_t device_list_version = 0;
    bool devices_enabled = false;
    bool this_device_registered = false;
    std::uint8_t device_list_state = 0;
    bool link_enabled = false;
    std::optional<std::string> delete_message;
    std::optional<std::string> account_message;
    std::optional<std::string> account_id;
    bool google_available = false;
    bool apple_available = false;
    bool can_link_guest = false;
    bool show_save_progress = false;
    std::uint8_t auth_progress = 0;  // AuthProgress
    std::uint8_t account_state = 0;  // AccountState
    // After a sign-in: the account's name and how many lessons' progress this machine holds
    // apart from it; the person is asked before that progress joins the account.
    std::optional<std::string> progress_offer_account;
    std::size_t progress_offer_lessons = 0;
};

// One account request: its code (0 SaveProgress ... 22 RecreateGuest, 23 TakeLocalProgress,
// 24 KeepLocalProgressApart) and the payload the
// code carries: numbers (device list version, epoch, request number), a slot, the code
// characters or a page address as text.
struct AccountAction {
    std::uint8_t code = 0;
    std::uint8_t slot = 0;
    std::uint64_t numbers[2] = {0, 0};
    std::string text;
    bool operator==(const AccountAction&) const = default;
};

// Draws the account section into the current layout; `delete_confirm_open` is the
// caller's, kept across frames; `accent` the colour of accent texts.
using AccountSectionFn = std::function<std::optional<AccountAction>(Ui& ui, const AccountView& view,
                                                                    bool& delete_confirm_open, Color32 accent)>;

}  // namespace velqa::ui
