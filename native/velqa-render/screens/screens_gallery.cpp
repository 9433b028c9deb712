/*
 * Draws one named sample of the home screens, filled with fixed data. draw_screens_gallery rejects
 * unknown names, fetches the state kept for the name, sets the fields that the sample is about,
 * and passes state and view to the drawing functions. The state lasts from frame to frame, while
 * the view is made anew on each call.
 */
#include "velqa-render/screens/screens_gallery.hpp"

#include <memory>
#include <string>

#include "velqa-render/screens/home.hpp"
#include "velqa-render/screens/pages.hpp"
#include "velqa-render/screens/record_info.hpp"
#include "velqa-render/ui/modal_dialog.hpp"

namespace velqa::render {
namespace {

// What has to survive between frames; `serial` and `name` tell for which icon cache and which
// sample it was made.
struct GalleryHome {
    std::uint64_t serial = 0;
    std::string name;
    HomeState state;
    std::optional<Info> info;
};

GalleryHome& home_for(Context& ctx, std::string_view name) {
    thread_local std::unique_ptr<GalleryHome> g;
    const std::uint64_t serial = icon_texture_cache(ctx);
    // Another sample or a changed cache serial starts from fresh state, so nothing set for one
    // name shows up under the next.
    if (!g || g->serial != serial || g->name != name) {
        g = std::make_unique<GalleryHome>();
        g->serial = serial;
        g->name = std::string(name);
    }
    return *g;
}

HomeView sample_view() {
    HomeView v;
    v.settings.vs_ai = true;
    v.settings.human_red = true;
    v.settings.level = 8;
    v.settings.clock_minutes = 10;
    v.saved_game = true;
    v.saved_game_moves = 42;
    v.network.label = "Mạng của Tarsu B (có sẵn)";
    return v;
}

}  // namespace

bool draw_screens_gallery(Context& ctx, std::string_view name) {
    static constexpr std::string_view kNames[] = {"home-menu", "home-setup", "home-confirm", "home-failure",
                                                  "home-loading", "home-network", "home-record-info"};
    if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) return false;
    set_wide_layout(true);
    GalleryHome& g = home_for(ctx, name);
    HomeState& s = g.state;
    HomeView view = sample_view();
    if (name == "home-setup" || name == "home-confirm") s.screen = Screen::Setup;
    // The pending replacement is put back on each frame until `setup_settings` is set.
    if (name == "home-confirm" && !s.setup_settings) s.replace_pending = view.settings;
    if (name == "home-failure") {
        s.screen = Screen::Play;
        view.scene_failure_detail = "Không đọc được tệp mô hình bàn cờ: assets/approved/mobile1024/stone-board-mobile.glb";
    }
    if (name == "home-network") {
        s.screen = Screen::Settings;
        s.network_dialog_open = true;
        view.network.failure = "Tự kiểm thất bại: tệp không phải mạng NNUE";
    }
    // Refilled whenever it is empty, so if the dialog clears it, the sample shows again on the
    // next frame.
    if (name == "home-record-info" && !g.info)
        g.info = Info{"Lý Lai Quần", "Hồ Vinh Hoa", "Giải vô địch toàn quốc", "1982.05.10", "Hà Nội", "3", "", "",
                      record::GameResult::Draw};
    ctx.central_panel([&](Ui& ui) {
        if (name == "home-loading") {
            // The loading picture is drawn alone: the return below skips home_screen.
            load_theme_atlases(s.textures, ctx);
            Painter p = ui.painter();
            loading_screen(s.textures, p, {{0.0f, 0.0f}, ctx.screen_size()});
            return;
        }
        if (name == "home-record-info") s.screen = Screen::Menu;
        (void)home_screen(ui, s, view, 16.0);
    });
    if (name == "home-record-info") (void)record_info_dialog(ctx, g.info);
    return true;
}

}  // namespace velqa::render
