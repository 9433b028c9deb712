/*
 * Draws named sample pictures of the interface root, with fixed content in place of real data. The
 * entry point checks the name, fetches or builds the app prepared for it, and runs ui_root on it
 * inside the context's central panel. Each name keeps its own app between calls, so whatever one
 * frame changes in it is still there for the next.
 */
#include "velqa-shell-desktop/shell_gallery.hpp"

#include <map>
#include <memory>
#include <string>

#include "velqa-render/screens/home.hpp"
#include "velqa-render/ui/modal_dialog.hpp"
#include "velqa-render/ui/palette.hpp"
#include "velqa-render/ui/panels.hpp"
#include "velqa-shell-desktop/app.hpp"
#include "velqa-shell-desktop/ui_root.hpp"
#include "velqa-world/cinematics.hpp"

namespace velqa::shell {
namespace {

struct GalleryApp {
    App app;
    render::HomeState home;
    render::HomeView status;
};

// A record screen stand-in: a card with a title and a few move lines.
std::vector<render::KifuAction> record_screen_double(render::Ui& ui, RecordHostState&, render::Rect area, bool, bool,
                                                     const std::optional<std::string>&) {
    render::Painter p = ui.painter();
    p.rect_filled(area, {}, render::is_liquid_light() ? render::opaque(236, 242, 238) : render::opaque(11, 20, 17));
    // The card hangs from the right edge at a fixed width of 396: in an area from (0, 0) to (1280,
    // 800) it spans x 860 to 1256 and y 96 to 776.
    const render::Rect card{{area.max.x - 420.0f, area.min.y + 96.0f}, {area.max.x - 24.0f, area.max.y - 24.0f}};
    render::paint_card_panel(p, card, false);
    const render::Color32 ink = render::theme_dialog_text.pick();
    p.text({card.min.x + 24.0f, card.min.y + 36.0f}, render::Align2::left_center(), "Ván mẫu · Pháo đầu",
           render::FontId{20.0f}, ink);
    const char* lines[] = {"1. Pháo 2 bình 5   Mã 8 tiến 7", "2. Mã 2 tiến 3   Xe 9 bình 8",
                           "3. Xe 1 bình 2   Mã 2 tiến 3"};
    float y = card.min.y + 80.0f;
    for (const char* l : lines) {
        p.text({card.min.x + 24.0f, y}, render::Align2::left_center(), l, render::FontId{16.0f}, ink);
        y += 32.0f;
    }
    // No record actions are ever reported, so the root has none to handle from this screen.
    return {};
}

// The setup below runs once per name; later calls return the stored app as the previous frames
// left it.
GalleryApp& gallery_app(std::string_view name) {
    static std::map<std::string, std::unique_ptr<GalleryApp>, std::less<>> apps;
    auto it = apps.find(name);
    if (it != apps.end()) return *it->second;
    auto g = std::make_unique<GalleryApp>();
    g->home.instant_switch = true;
    // This reference outlasts the move into the map at the end, because only the owning pointer
    // moves and the app stays at its address.
    RootState& root = root_of(g->app);
    if (name == "root-notice" || name == "root-review-offer") {
        root.record.emplace();
        root.record->panel_height = 1.0f;
        root.screens.record_screen = record_screen_double;
        if (name == "root-notice")
            g->app.notice = "Đã lưu vào thư viện";
        else
            root.review_offer = ReviewOffer{"Bài 4: Pháo đầu đối Bình phong mã",
                                            std::pair<std::string, std::uint8_t>{"lesson-4", 1}};
    } else if (name == "shelf-narrow") {
        g->app.library_screen_open = true;
        LibraryHost& lib = root.library;
        lib.shelf.model.collections = {"Khai cuộc", "Trung cuộc", "Tàn cuộc"};
        // The same three rows come back whatever shelf is asked for.
        lib.shelf_screens.list_shelf_items = [](ShelfModel&, std::uint32_t, std::uint8_t) {
            return std::vector<std::string>{"Giải vô địch 2024 · 48 ván", "Pháo đầu đối Bình phong mã · 12 ván",
                                            "Ván của tôi · 7 ván"};
        };
        lib.shelf.dialog = ShelfDialog{ShelfDialog::Kind::AddToLibrary, {}};
        // The body only draws: it adds no action and leaves the dialog it is given unchanged.
        lib.shelf_screens.dialog_body = [](render::Ui& ui, std::string_view title, bool wide, ShelfDialog&, ShelfModel&,
                                           render::Rect, std::vector<ShelfAction>&, std::optional<ShelfDialog>&,
                                           bool&) {
            render::apply_dialog_content_style(ui, render::DialogStyle::Basic);
            render::dialog_header(ui, title, wide);
            for (const char* row : {"Nhập tập kỳ phổ", "Nhập thư mục kỳ phổ", "Soạn ván mới"})
                ui.label(row, render::FontId{16.0f}, render::theme_dialog_text.pick());
        };
    } else {
        // Reached by every name not matched above; through draw_shell_gallery that is
        // root-skip-hint alone.
        g->app.world.launch_cine.emplace();
        g->app.world.launch_cine->clock = 1.0;
    }
    return *apps.emplace(std::string(name), std::move(g)).first->second;
}

}  // namespace

bool draw_shell_gallery(render::Context& ctx, std::string_view name) {
    // An unknown name returns before the layout or the context is touched. A name added here also
    // needs its branch in gallery_app, or it gets the launch cinematic.
    if (name != "root-notice" && name != "root-review-offer" && name != "root-skip-hint" && name != "shelf-narrow")
        return false;
    render::set_wide_layout(true);
    GalleryApp& g = gallery_app(name);
    RootInputs in = root_inputs(g.app, g.status, 16.0);
    if (name == "shelf-narrow") in.navigation_bar = false;  // the narrow home has its footer
    // Filled by the root and then dropped: nothing it asks for is carried out.
    RootOutputs out;
    ctx.central_panel([&](render::Ui& ui) { ui_root(ui, g.app, g.home, in, out); });
    return true;
}

}  // namespace velqa::shell
