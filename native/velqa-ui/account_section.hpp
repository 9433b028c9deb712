// The account section of the settings page ("TÀI KHOẢN VÀ DỮ LIỆU"): drawn every frame from
// the shell's read-only AccountView, it shows the account in each of its states, the
// provider sign-in buttons, the device-link sign-in with its QR code, the learning devices
// and the approval of a new device by code, and yields at most one AccountAction a frame
// (the control drawn last wins). Its only memory between frames: the caller's
// delete-confirmation flag, the device change awaiting confirmation (keyed by the account
// id, so it never carries over to another account) and the code field's text, both in the
// toolkit's per-id storage. Main thread only.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-ui/account_view.hpp"
#include "velqa-ui/context.hpp"

namespace velqa::ui {

inline constexpr std::size_t kAccountDeviceLimit = 3;
inline constexpr std::string_view kLinkPrefix = "tarsu://link?code=";

// The pages the section's web buttons open (settings of the build).
std::string account_support_page();
std::string account_deletion_page();
std::string account_privacy_page();

std::optional<AccountAction> account_section(Ui& ui, const AccountView& view, bool& delete_confirm_open,
                                             Color32 accent);

// A spinner and a label.
void busy_row(Ui& ui, std::string_view text);
std::string_view auth_progress_text(std::uint8_t progress);
void auth_progress_row(Ui& ui, std::uint8_t progress);
// "Mã tài khoản:", the id, and "Sao chép mã" (which copies the id, yielding no action).
void account_id_row(Ui& ui, std::string_view account_id);

// Provider buttons: at most 400 points wide, 44 tall; true when clicked.
bool google_signin_button(Ui& ui);
bool apple_signin_button(Ui& ui);
float signin_button_width(float available);
Vec2 apple_artwork_size(float button_width);

// Device-link sign-in (state of view.link) and its QR code.
void device_link_signin(Ui& ui, const AccountView& view, Color32 accent, std::optional<AccountAction>& slot);
float link_qr_side(float available);  // clamped to 160..240
struct QrSymbol {
    int size = 0;            // modules per side
    std::vector<bool> dark;  // size * size, row by row
};
// ECC M raised while it fits, smallest version, automatic mask; none when it cannot encode.
std::optional<QrSymbol> encode_link_qr(std::string_view text);
float qr_module_size(float side, int modules);  // max(floor(side / (n + 8)), 1)
void link_qr_code(Ui& ui, const LinkView& link, float side);
std::string countdown_text(std::uint32_t seconds);  // "2:05"

// The learning devices (codes 9 to 12) and, when linking is on, the approval area.
std::optional<AccountAction> device_area(Ui& ui, const AccountView& view, Color32 accent);
// Stores a removal (11) or replacement (12) of the row (slot, epoch) as if its button was clicked.
void set_pending_device_change(Context& ctx, const AccountView& view, std::uint8_t kind, std::uint8_t slot,
                               std::uint64_t epoch);
// Approving a new device by code (codes 15 to 19).
std::optional<AccountAction> approval_area(Ui& ui, const AccountView& view, Color32 accent);
// The typed or pasted code as 8 characters: trimmed, the link prefix dropped, normalised.
std::optional<std::string> read_approval_code(std::string_view field);
std::string approval_age_text(std::uint32_t age_s);  // "vừa xong", "{} phút trước"

}  // namespace velqa::ui
