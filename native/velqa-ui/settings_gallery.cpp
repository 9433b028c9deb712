/*
 * Draws the settings page with fixed sample data, in a state picked by name. draw_settings_gallery
 * maps the name to a scroll position, an account focus or an open engine dialog, then `page`
 * paints the card and runs the real settings_dialog in it. What the page writes to its slots is
 * dropped, so clicks change no setting.
 */
#include "velqa-ui/settings_gallery.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "velqa-record/session_settings.hpp"
#include "velqa-ui/context_queries.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-ui/settings_dialog.hpp"

namespace velqa::ui {
namespace {

record::SessionSettings gallery_settings() {
    record::SessionSettings s;
    s.sound = true;
    s.music = false;
    s.volume = 70;
    s.search_custom = true;
    s.search_threads = 6;
    s.search_hash_mb = 256;
    s.search_time_s = 90;
    return s;
}

SettingsShellView gallery_view() {
    SettingsShellView v;
    v.engine_label = "Mạng tích hợp";
    v.machine = {8, 4, 256};
    return v;
}

void page(Context& ctx, float scroll, bool focus_account) {
    const Vec2 screen = ctx.screen_size();
    // At most 760 wide with 24-point margins: a screen 1000 wide gives a card from 120 to 880.
    const float w = std::min(760.0f, screen.x - 48.0f);
    const Rect card{{(screen.x - w) * 0.5f, 24.0f}, {(screen.x + w) * 0.5f, screen.y - 24.0f}};
    static const record::SessionSettings settings = gallery_settings();
    static const SettingsShellView view = gallery_view();
    ctx.central_panel([&](Ui& ui) {
        Painter p = ui.painter();
        paint_card_panel(p, card, false);
        SettingsSlots slots;
        slots.account_focus = focus_account;
        // This applies to the next window begun, which is the child inside settings_dialog, so it
        // must come before that call.
        if (scroll > 0.0f) ImGui::SetNextWindowScroll({0.0f, scroll});
        settings_dialog(ui, card.shrink(18.0f), settings, view, slots);
    });
}

}  // namespace

bool draw_settings_gallery(Context& ctx, std::string_view name) {
    if (name == "settings-top")
        page(ctx, 0.0f, false);
    else if (name == "settings-middle")
        page(ctx, 640.0f, false);
    else if (name == "settings-end")
        page(ctx, 0.0f, true);
    else if (name == "settings-level20" || name == "settings-level20-custom") {
        const bool custom = name.ends_with("custom");
        // Opened only when closed, as this runs each frame and a repeated open could discard
        // changes made in the dialog.
        if (!engine_tuning_state(ctx).open)
            open_engine_tuning_dialog(ctx, custom ? 0x1'0804'005a'0100ull : kDefaultSearchWord);
        page(ctx, 0.0f, false);
    } else {
        return false;
    }
    return true;
}

}  // namespace velqa::ui
