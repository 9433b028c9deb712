/*
 * Draws the account part of the settings page from an AccountView and hands back at most one
 * action per frame. account_section calls the areas in a fixed order and they share one `out`, so
 * a later area's click replaces an earlier one. Signing in, linking and deleting are only asked
 * for here, as action codes that the caller carries out; the next view shows the result. The one
 * state kept between frames is the caller's delete_confirm_open, which state_tail sets and
 * delete_confirmation reads and clears.
 */
#include "velqa-ui/account_section.hpp"

#include <fmt/format.h>
#include <cmath>

#include "velqa-ui/account_widgets.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/settings_dialog.hpp"

namespace velqa::ui {

using namespace account_ui;

namespace {

using State = AccountState;

State state_of(const AccountView& v) { return State(v.account_state); }
bool any_of(State s, std::initializer_list<State> set) {
    for (State x : set)
        if (s == x) return true;
    return false;
}
// Whether signing in through another device may be offered. SignedIn is left out, and so are the
// states where a sign-out or a deletion is running or unconfirmed.
bool may_link(State s) { return any_of(s, {State::NoGuest, State::Guest, State::SignedOut, State::Deleted}); }

// The numbers are the contract with the caller and must change on both sides together. 0 is a real
// action (save the progress again), so "nothing clicked" has to be an empty optional, never code
// 0.
AccountAction code(std::uint8_t c) { return AccountAction{c}; }
// Action 20 carries its page address in `text`; the other codes built here leave that field alone.
AccountAction open_link(std::string page) {
    AccountAction a{20};
    a.text = std::move(page);
    return a;
}

// Draws one of three faces: verify again, sign-in under way, or the choice of sign-in ways. While
// device_list_state is 3 and no sign-in is under way, just the device limit note remains.
void signin_area(Ui& ui, const AccountView& v, Color32 accent, std::optional<AccountAction>& out) {
    const auto progress = AuthProgress(v.auth_progress);
    note(ui, fmt::format("Một tài khoản dùng được trên tối đa {} thiết bị.", kAccountDeviceLimit));
    // Tested before the general progress branch, so this state gets its provider buttons and its
    // own cancel text whatever its number is.
    if (progress == AuthProgress::NeedsVerification) {
        plain(ui, "Xác minh lại tài khoản");
        note(ui, "Hãy chọn đúng cách đăng nhập bạn đã dùng cho tài khoản này.");
        if (v.google_available && google_signin_button(ui)) out = code(1);
        if (v.apple_available && apple_signin_button(ui)) out = code(2);
        if (button(ui, "Hủy xác minh", kSecondary)) out = code(7);
    } else if (v.auth_progress >= 2) {
        auth_progress_row(ui, v.auth_progress);
        // Opening has no cancel button: only the progress row is drawn for it.
        if (progress != AuthProgress::Opening && button(ui, "Hủy đăng nhập", kSecondary)) out = code(7);
    } else if (v.device_list_state != 3) {
        const State s = state_of(v);
        // Once a device link has begun (link.state not 0) it takes the whole area, hiding the
        // provider buttons so that two sign-ins are not started side by side. At state 0 the same
        // call is made further down, below those buttons.
        if (v.link_enabled && may_link(s) && v.link.state != 0) {
            device_link_signin(ui, v, accent, out);
        } else {
            // No new sign-in while the old account is being signed out or deleted. Linking a guest
            // below depends on can_link_guest instead, not on this list.
            if (!any_of(s, {State::SigningOut, State::Deleting, State::DeletionPending})) {
                if (v.google_available && google_signin_button(ui)) out = code(1);
                if (v.apple_available && apple_signin_button(ui)) out = code(2);
            }
            if (v.can_link_guest) {
                if (v.google_available && button(ui, "Liên kết khách với Google để giữ tiến độ", kSecondary))
                    out = code(3);
                if (v.apple_available && button(ui, "Liên kết khách với Apple để giữ tiến độ", kSecondary))
                    out = code(4);
            }
            if (v.link_enabled && may_link(s)) device_link_signin(ui, v, accent, out);
            if (v.can_link_guest)
                note(ui,
                     "Liên kết dành cho tài khoản nhà cung cấp chưa dùng Tarsu. Nếu đã có tài khoản, chọn Đăng nhập "
                     "bằng nhà cung cấp đó; tiến độ khách trên máy vẫn được giữ riêng.");
            // Needs both providers: the current account is verified first and the other way is
            // added after, so with one provider there would be nothing to add or nothing to verify
            // with.
            if (s == State::SignedIn && v.google_available && v.apple_available) {
                ui.add_space(6.0f);
                plain(ui, "Thêm cách đăng nhập");
                note(ui,
                     "Tài khoản hiện tại được xác minh trước, rồi cách đăng nhập kia được thêm vào; hai tài khoản "
                     "đã có sẵn không được gộp.");
                if (button(ui, "Thêm cách đăng nhập Google", kSecondary)) out = code(5);
                if (button(ui, "Thêm cách đăng nhập Apple", kSecondary)) out = code(6);
            }
        }
    }
    ui.add_space(10.0f);
}

// Draws what each account state allows. Leaving or deleting the account is offered for Guest and
// SignedIn alone; the other states explain where things stand and at most offer a page, a retry or
// a new start.
void state_tail(Ui& ui, const AccountView& v, Color32 accent, bool& delete_confirm_open,
                std::optional<AccountAction>& out) {
    // True when neither a sign-in nor device_list_state 3 is in the way; the sign-out and delete
    // buttons are hidden otherwise.
    const bool quiet = v.auth_progress == 0 && v.device_list_state != 3;
    switch (state_of(v)) {
        // The texts here must not claim that the deletion happened, nor that it failed: neither is
        // known in this state.
        case State::DeletionUnconfirmed:
            accent_text(
                ui, accent,
                "Phiên đăng nhập không còn dùng được hoặc trạng thái xóa chưa xác minh được. Chưa xác nhận tài khoản "
                "và dữ liệu máy chủ đã được xóa.");
            note(ui,
                 "Ứng dụng không tự tạo khách mới. Bạn vẫn dùng được các chức năng ngoại tuyến. Nếu đang chờ xóa, mất "
                 "phiên không có nghĩa yêu cầu đã hoàn tất.");
            if (button(ui, "Hỗ trợ xác minh tài khoản", kSecondary)) out = open_link(account_support_page());
            if (button(ui, "Hướng dẫn yêu cầu xóa ngoài ứng dụng", kSecondary))
                out = open_link(account_deletion_page());
            note(ui,
                 "Mã tài khoản riêng lẻ không đủ xác minh quyền sở hữu. Với tài khoản đã liên kết, hãy đăng nhập lại. "
                 "Hỗ trợ cần kiểm tra trước khi xử lý; trang web chưa phải xác nhận đã xóa.");
            if (v.delete_message) note(ui, *v.delete_message);
            break;
        case State::Deleted:
            accent_text(ui, accent, "Máy chủ đã xác nhận xóa tài khoản và dữ liệu thuộc phạm vi xóa.");
            note(ui, "Dịch vụ chỉ giữ lại những gì chính sách quyền riêng tư yêu cầu.");
            note(ui, "Thư viện cá nhân và thiết lập lưu trên máy này vẫn còn nguyên.");
            if (button(ui, "Phạm vi xóa và dữ liệu được giữ", kSecondary)) out = open_link(account_privacy_page());
            if (button(ui, "Dùng lại tính năng cần tài khoản", kSecondary)) out = code(22);
            break;
        case State::DeletionPending:
            accent_text(ui, accent, "Máy chủ đã nhận yêu cầu xóa nhưng chưa hoàn tất. Tài khoản chưa được xóa xong.");
            if (v.delete_message) note(ui, *v.delete_message);
            // The same code 21 that the confirmed deletion sends. The request was confirmed
            // before, so no dialog is opened again.
            if (button(ui, "Kiểm tra lại", kSecondary)) out = code(21);
            break;
        case State::Deleting: busy_row(ui, "Đang gửi yêu cầu xóa…"); break;
        case State::SignedOut:
            plain(ui, "Bạn đã đăng xuất trên máy này và có thể đăng nhập lại bất cứ lúc nào.");
            note(ui, "Đăng xuất không gỡ máy này khỏi danh sách thiết bị của tài khoản.");
            break;
        case State::SigningOut: busy_row(ui, "Đang đăng xuất trên thiết bị này…"); break;
        case State::NoGuest: note(ui, "Máy này chưa có tài khoản khách được lưu."); break;
        case State::Guest:
        case State::SignedIn:
            // A message in these states comes from an earlier delete attempt, which is also why
            // the button below then reads as a retry.
            if (v.delete_message) accent_text(ui, accent, *v.delete_message);
            // Guest shares this case but gets no sign-out button.
            if (state_of(v) == State::SignedIn && quiet && button(ui, "Đăng xuất trên thiết bị này", kSecondary))
                out = code(8);
            // Only opens the dialog and sets no action; code 21 for a first deletion is sent by
            // the dialog's own button.
            if (quiet && button(ui, v.delete_message ? "Thử lại xóa tài khoản" : "Xóa tài khoản và dữ liệu", kDanger))
                delete_confirm_open = true;
            break;
    }
}

// Runs after state_tail in the same frame, so the dialog appears with the click that opened it.
void delete_confirmation(Ui& ui, const AccountView& v, bool& open, std::optional<AccountAction>& out) {
    if (!open) return;
    // Checked again on each frame, because the view can change while the dialog is up. If a
    // sign-in starts meanwhile (auth_progress 2, say), the flag is cleared and no action is sent,
    // so the dialog does not come back by itself once things are quiet again.
    const bool allowed = any_of(state_of(v), {State::Guest, State::SignedIn}) && v.device_list_state != 3 &&
                         v.auth_progress == 0;
    if (!allowed) {
        open = false;
        return;
    }
    modal_dialog(ui.ctx(), "Xóa tài khoản?", "delete-account", false, [&](Ui& d) {
        apply_dialog_content_style(d, DialogStyle::Full);
        dialog_header(d, "Xóa tài khoản?", wide_layout());
        plain(d,
              "Máy chủ sẽ xóa tài khoản và dữ liệu học gắn với nó, chỉ giữ lại những gì chính sách quyền riêng tư "
              "yêu cầu. Việc xóa không thể hoàn tác.");
        plain(d,
              "Dữ liệu cá nhân trên máy này vẫn được giữ: thư viện ván cờ, cây khai cuộc, ván đang lưu, thiết lập và "
              "tiến độ cục bộ.");
        // Sends the request and closes in one step, so the dialog cannot send it again on the next
        // frame.
        if (button(d, "Xóa tài khoản", kDanger)) {
            out = code(21);
            open = false;
        }
        if (button(d, "Giữ lại", kSecondary)) open = false;
    });
}

// Who the sign-in opened, before anything of this machine joins it: the browser page can be
// completed with another person's account.
void progress_offer(Ui& ui, const AccountView& v, std::optional<AccountAction>& out) {
    // No open flag is kept here: the dialog is drawn on each frame in which the view carries an
    // account to offer. Answering with 23 or 24 does not hide it; it goes when the caller's view
    // no longer holds the offer.
    if (!v.progress_offer_account) return;
    modal_dialog(ui.ctx(), "Đã đăng nhập", "progress-offer", false, [&](Ui& d) {
        apply_dialog_content_style(d, DialogStyle::Full);
        dialog_header(d, "Đã đăng nhập", wide_layout());
        plain(d, "Bạn vừa đăng nhập vào tài khoản:");
        d.label(*v.progress_offer_account, FontId{18.0f}, theme_text.pick());
        plain(d, fmt::format("Máy này còn tiến độ học của {} bài ngoài tài khoản này (lúc chưa đăng nhập hoặc của "
                             "tài khoản khách). Gộp tiến độ đó vào tài khoản trên?",
                             v.progress_offer_lessons));
        note(d,
             "Chỉ gộp khi đây đúng là tài khoản của bạn. Nếu không phải, chọn Không gộp rồi đăng xuất; tiến độ trên "
             "máy vẫn được giữ riêng.");
        if (button(d, "Gộp vào tài khoản này", kPrimary)) out = code(23);
        if (button(d, "Không gộp", kSecondary)) out = code(24);
    });
}

}  // namespace

// The pages of the settings page's information rows.
std::string account_support_page() { return information_links()[1].url; }
// These indexes are tied to the order of information_links(): moving or inserting a row there
// would send the buttons above to another page.
std::string account_deletion_page() { return information_links()[4].url; }
std::string account_privacy_page() { return information_links()[2].url; }

// Any number without its own case, such as 1 or 6, reads as opening the account, so there is
// always a text to show beside the spinner.
std::string_view auth_progress_text(std::uint8_t progress) {
    switch (progress) {
        case 2: return "Đang chuẩn bị đăng nhập…";
        case 3: return "Hoàn tất đăng nhập trong trình duyệt…";
        case 4: return "Hoàn tất đăng nhập trên thiết bị…";
        case 5: return "Đang xác minh tài khoản…";
        default: return "Đang mở tài khoản…";
    }
}

void auth_progress_row(Ui& ui, std::uint8_t progress) { busy_row(ui, auth_progress_text(progress)); }

// A spinner with a text beside it. The angle comes from the context's clock, so no state is kept
// between frames and several rows turn together.
void busy_row(Ui& ui, std::string_view text) {
    ui.horizontal([&](Ui& row) {
        const Rect r = row.allocate_exact_size({18.0f, 18.0f});
        Painter p = row.painter();
        const double t = row.ctx().time();
        PathShape arc;
        const Vec2 c = r.center();
        // 17 points over 4.7 radians, about 269 degrees, which leaves a gap of a quarter turn that
        // makes the turning visible. Radius 7 plus half the 2-wide stroke reaches 8 from the
        // centre, inside the 18 by 18 cell.
        for (int i = 0; i <= 16; ++i) {
            const double a = t * 6.0 + double(i) / 16.0 * 4.7;
            arc.points.push_back({c.x + 7.0f * float(std::cos(a)), c.y + 7.0f * float(std::sin(a))});
        }
        arc.stroke = Stroke{2.0f, theme_accent.pick()};
        p.add(arc);
        row.ctx().request_repaint_after(0.5);  // the spinner turns on without drawing every frame
        row.add_space(6.0f);
        row.label(text, FontId{14.0f}, theme_text.pick());
    });
}

// Copying is done right here through the context, so this button reports no action to the caller.
void account_id_row(Ui& ui, std::string_view id) {
    ui.horizontal([&](Ui& row) {
        row.label("Mã tài khoản:", FontId{12.5f}, theme_text_muted.pick());
        row.label(id, FontId{13.0f, FontFamily::monospace()}, theme_text.pick());
        if (themed_button(row, "Sao chép mã", kSecondary, true, false)) row.ctx().copy_text(std::string(id));
    });
}

std::optional<AccountAction> account_section(Ui& ui, const AccountView& v, bool& delete_confirm_open, Color32 accent) {
    std::optional<AccountAction> out;
    // The device link is drawn inside this area too, so without any provider it is not offered
    // either.
    if (v.google_available || v.apple_available) signin_area(ui, v, accent, out);

    const State s = state_of(v);
    if (s == State::NoGuest || s == State::Guest) {
        plain(ui,
              "Ứng dụng tự tạo một tài khoản khách khi bạn vào Zuze zuv ed để đồng bộ tiến độ học. Bạn có thể xóa "
              "tài khoản này và dữ liệu gắn với nó trên máy chủ ngay tại đây.");
    } else if (s == State::SignedIn) {
        plain(ui, "Bạn đã đăng nhập. Tài khoản này giữ tiến độ học của bạn.");
        // For a signed-in account the link area is not drawn (see may_link), so the last message
        // of a finished link is shown here.
        if (v.link.message && v.link.state == 0) accent_text(ui, accent, *v.link.message);
    } else {
        plain(ui, "Quản lý tài khoản Tarsu và dữ liệu gắn với tài khoản trên máy chủ.");
    }

    ui.add_space(6.0f);
    if (v.account_id) {
        account_id_row(ui, *v.account_id);
        note(ui,
             "Mã này giúp hỗ trợ đối chiếu; không phải bằng chứng quyền sở hữu hoặc quyền xóa. Không gửi token hay "
             "tệp account.json.");
    }
    if (v.account_message) accent_text(ui, accent, *v.account_message);
    if (v.show_save_progress && button(ui, "Lưu lại tiến độ", kSecondary)) out = code(0);
    // `out` is replaced only when the device area has an action; an empty result must not wipe out
    // a click from above.
    if (s == State::SignedIn && v.devices_enabled)
        if (auto a = device_area(ui, v, accent)) out = std::move(a);
    // The order matters: state_tail may set the flag that delete_confirmation reads next, and the
    // dialogs come last so that their answer wins over anything set earlier in the frame.
    state_tail(ui, v, accent, delete_confirm_open, out);
    delete_confirmation(ui, v, delete_confirm_open, out);
    progress_offer(ui, v, out);
    return out;
}

}  // namespace velqa::ui
