/*
 * Draws the account, appearance, help and carousel pages from made-up data. draw_pages_gallery
 * checks the name, fetches the kept GalleryPage, and then either hands over to account_gallery or
 * fills a HomeState and HomeView for the home code. Views are rebuilt on every call, while
 * HomeState and the delete dialog's flag live in the kept page until the name or the context's
 * serial changes. Fields set here before drawing therefore override what the user did in the last
 * frame.
 */
#include "velqa-screens/gallery/pages_gallery.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "velqa-screens/home/featured_carousel.hpp"
#include "velqa-screens/home/help_page.hpp"
#include "velqa-screens/home/home.hpp"
#include "velqa-ui/account_section.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"

namespace velqa::screens {

using ui::account_section;
using ui::AccountState;
using ui::AccountView;
using ui::AuthProgress;
using ui::Context;
using ui::FontId;
using ui::icon_texture_cache;
using ui::is_liquid_light;
using ui::load_theme_atlases;
using ui::opaque;
using ui::paint_card_panel;
using ui::Painter;
using ui::Rect;
using ui::set_pending_device_change;
using ui::set_wide_layout;
using ui::theme_accent;
using ui::Ui;

namespace {

// What one page keeps between frames, with the serial and name it was made for.
struct GalleryPage {
    std::uint64_t serial = 0;
    std::string name;
    HomeState state;
    bool delete_open = false;
};

// Holds one page per thread and starts a fresh one when the name or the serial differs, so neither
// state nor textures carry over to another page or context. The reference is good until a later
// call replaces the page.
GalleryPage& page_for(Context& ctx, std::string_view name) {
    thread_local std::unique_ptr<GalleryPage> g;
    const std::uint64_t serial = icon_texture_cache(ctx);
    if (!g || g->serial != serial || g->name != name) {
        g = std::make_unique<GalleryPage>();
        g->serial = serial;
        g->name = std::string(name);
        g->state.instant_switch = true;
    }
    return *g;
}

// Serves both as the list offered to callers and as the test for accepted names. A name added here
// also needs a case in account_fixture, or it shows the plain guest view; the size must be raised
// with it.
constexpr std::array<std::string_view, 17> kAccountCases{
    "account-noguest",      "account-guest",    "account-signedin", "account-signingout",
    "account-signedout",    "account-deleting", "account-pending",  "account-deleted",
    "account-unconfirmed",  "account-opening",  "account-verify",   "account-link-waiting",
    "account-link-expired", "account-devices",  "account-approval", "account-delete-dialog",
    "account-progress-offer",
};

// Starts from a guest and lets separate tests change it, so several can apply to one name and
// later ones win.
AccountView account_fixture(std::string_view name) {
    AccountView v;
    v.google_available = true;
    v.apple_available = true;  // the gallery shows the Apple button; the program has none on Linux
    v.account_id = "01J9Z5W3K7Q4M2X8R6T0B1C5DE";
    // The view stores the state as a plain byte, hence the cast.
    auto state = [&](AccountState s) { v.account_state = std::uint8_t(s); };
    state(AccountState::Guest);
    // The comma keeps both changes under the one condition; a semicolon there would clear the
    // account id for every case.
    if (name == "account-noguest") state(AccountState::NoGuest), v.account_id.reset();
    if (name == "account-guest") v.can_link_guest = true, v.show_save_progress = true;
    if (name == "account-signingout") state(AccountState::SigningOut);
    if (name == "account-signedout") state(AccountState::SignedOut), v.link_enabled = true;
    if (name == "account-deleting") state(AccountState::Deleting);
    if (name == "account-pending")
        state(AccountState::DeletionPending), v.delete_message = "Máy chủ trả lời: đang xử lý.";
    if (name == "account-deleted") state(AccountState::Deleted), v.account_id.reset();
    if (name == "account-unconfirmed") state(AccountState::DeletionUnconfirmed);
    if (name == "account-opening") v.auth_progress = std::uint8_t(AuthProgress::Opening);
    if (name == "account-verify") v.auth_progress = std::uint8_t(AuthProgress::NeedsVerification);
    // Covers both link cases, which differ only in the final state number.
    if (name.starts_with("account-link")) {
        state(AccountState::Guest);
        v.link_enabled = true;
        v.link.user_code = "ABCD-EFGH";
        v.link.qr_text = "tarsu://link?code=ABCD-EFGH";
        v.link.remaining_s = 125;
        v.link.devices_in_use = {"MacBook của Lan", "iPad"};
        v.link.state = name == "account-link-waiting" ? 2 : 3;
    }
    // These five cases share a signed-in account. The blocks further down add the offer and the
    // approval, so they must come after this one.
    if (name == "account-signedin" || name == "account-devices" || name == "account-approval" ||
        name == "account-delete-dialog" || name == "account-progress-offer") {
        state(AccountState::SignedIn);
        v.devices_enabled = true;
        v.link_enabled = true;
        v.device_list_state = name == "account-signedin" ? 0 : 2;
        v.device_list_version = 7;
        // The numbers 11 and 12 and the second row's 2 come back in account_gallery's call to
        // set_pending_device_change; change them together.
        v.device_rows = {{"Máy bàn ở nhà", 11, true, 1}, {"Điện thoại cũ", 12, false, 2}};
        v.device_message = name == "account-devices" ? std::optional<std::string>("Đã tải danh sách thiết bị.")
                                                     : std::nullopt;
    }
    if (name == "account-progress-offer") {
        v.progress_offer_account = "Học viên Lan";
        v.progress_offer_lessons = 1;
    }
    if (name == "account-approval") {
        v.approval.state = 3;
        v.approval.code = "ABCD-EFGH";
        v.approval.machine_label = "Máy tính bảng";
        v.approval.machine_detail = "Linux · Tarsu 1.0";
        // The age and the time left add up to 600 seconds; keep the sum if either is changed.
        v.approval.age_s = 125;
        v.approval.remaining_s = 475;
        v.approval.request = 3;
    }
    return v;
}

void account_gallery(Context& ctx, GalleryPage& g, std::string_view name) {
    const AccountView v = account_fixture(name);
    // Set on every call before drawing, so the dialog is open again in the next frame even if it
    // was closed in this one.
    if (name == "account-delete-dialog") g.delete_open = true;
    ctx.central_panel([&](Ui& ui) {
        Painter p = ui.painter();
        const Rect screen{{0, 0}, ctx.screen_size()};
        p.rect_filled(screen, {}, is_liquid_light() ? opaque(226, 236, 231) : opaque(10, 20, 17));
        // Leaves 20 points on each side up to a width of 620: a 500-point screen gives 460, a
        // 1000-point one gives 620.
        const float w = std::min(screen.width() - 40.0f, 620.0f);
        const Rect card = Rect::from_min_size({20.0f, 20.0f}, {w, screen.height() - 40.0f});
        paint_card_panel(p, card, true);
        ImGui::SetCursorScreenPos({card.min.x + 24.0f, card.min.y + 20.0f});
        // The child window clips the section to the card and scrolls it when it is taller. ImGui
        // requires the EndChild below whatever BeginChild returns.
        ImGui::BeginChild("account-gallery", {w - 48.0f, card.height() - 40.0f}, false, ImGuiWindowFlags_NoBackground);
        Ui inner(ctx);
        inner.label("TÀI KHOẢN VÀ DỮ LIỆU", FontId{13.0f}, theme_accent.pick());
        inner.add_space(8.0f);
        if (name == "account-devices") set_pending_device_change(ctx, v, 11, 2, 12);  // a removal awaiting its answer
        (void)account_section(inner, v, g.delete_open, theme_accent.pick());
        ImGui::EndChild();
    });
}

}  // namespace

// The span points at a constant with static storage, so it stays valid for the whole program.
std::span<const std::string_view> account_gallery_names() { return kAccountCases; }

bool draw_pages_gallery(Context& ctx, std::string_view name) {
    const bool account = std::find(kAccountCases.begin(), kAccountCases.end(), name) != kAccountCases.end();
    // Each page name handled below must also be listed here, or it is turned away. The check
    // precedes set_wide_layout, so a foreign name leaves the layout setting alone.
    if (!account && name != "appearance" && name != "help" && name != "help-right" && name != "carousel" &&
        name != "carousel-narrow")
        return false;
    set_wide_layout(true);
    GalleryPage& g = page_for(ctx, name);
    if (account) {
        account_gallery(ctx, g, name);
        return true;
    }
    HomeState& s = g.state;
    HomeView view;
    view.settings.moss_board = true;
    view.board_style_index = 5;
    view.piece_style_index = 7;
    if (name == "appearance") s.screen = Screen::Appearance;
    if (name.starts_with("help")) {
        // Switches only on arrival; without the test the switch would be repeated in every frame.
        if (s.screen != Screen::Help) switch_screen(s, Screen::Help);
        if (name == "help-right") {
            s.help_lesson = 4;
            s.try_lesson = 4;
            help_tap(s, 4, 4);
        }
    }
    if (name.starts_with("carousel")) {
        view.featured.ready = true;
        CatalogEntry e;
        e.id = "course-phao-dau";
        e.title = "Pháo đầu đối Bình phong mã: trọn bộ khai cuộc";
        e.author = "Đại kiện tướng Lê Văn An";
        e.lesson_rows = 24;
        e.complete = true;
        e.description =
            "Từ những nước đầu tiên tới trung cuộc: các phương án chính của Pháo đầu, cách Đen phản "
            "công bằng Bình phong mã, và các thế cờ mẫu để luyện.";
        view.featured.video_courses = {e};
        // Repeats the id of the entry in the view, so the carousel's own list and the view name
        // the same course.
        s.carousel.featured_ids = {e.id};
        s.carousel.index = 1;
        s.carousel.next_at = 1e9;  // keep the slide still
    }
    ctx.central_panel([&](Ui& ui) {
        if (name.starts_with("carousel")) {
            // This branch draws the carousel by itself instead of through home_screen, so it loads
            // the atlases first.
            load_theme_atlases(s.textures, ctx);
            Painter p = ui.painter();
            const Rect screen{{0, 0}, ctx.screen_size()};
            p.rect_filled(screen, {}, is_liquid_light() ? opaque(226, 236, 231) : opaque(10, 20, 17));
            std::vector<UiAction> actions;
            // The wide case fills the screen less 40 points on each side; the narrow one is a
            // fixed 420 by 180 whatever the screen size.
            const Rect region = name == "carousel" ? Rect{{40.0f, 40.0f}, {screen.max.x - 40.0f, screen.max.y - 40.0f}}
                                                   : Rect{{40.0f, 40.0f}, {460.0f, 220.0f}};
            featured_carousel(ui, s, view, region, actions);
            // Leaves the panel's lambda only; the function still returns true.
            return;
        }
        (void)home_screen(ui, s, view, 16.0);
    });
    return true;
}

}  // namespace velqa::screens
