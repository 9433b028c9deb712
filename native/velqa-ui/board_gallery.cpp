/*
 * Draws a single demo page: a glass panel on the right of the screen with a heading and two lines
 * of text, the last telling whether a backdrop image exists. Any other name returns false with
 * nothing drawn.
 */
#include "velqa-ui/board_gallery.hpp"

#include "velqa-ui/fonts.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"

namespace velqa::ui {

bool draw_board_gallery(Context& ctx, std::string_view name) {
    if (name != "board-glass") return false;
    const Vec2 screen = ctx.screen_size();
    // On a screen 1000 points wide the panel spans x 580 to 976, so 396 points, of which the text
    // gets 356.
    const Rect panel{{screen.x * 0.58f, 24.0f}, {screen.x - 24.0f, screen.y - 24.0f}};
    Painter p = ctx.layer_painter({Order::Background, make_id("gallery", "glass-panel")});
    paint_glass_panel(p, panel, std::nullopt, 18.0f);
    ctx.central_panel([&](Ui& root) {
        // The panel is painted on a separate layer and takes no layout space, so the cursor is
        // moved by the distance still missing to reach it.
        root.add_space(panel.min.y + 18.0f - root.cursor().y);
        root.horizontal([&](Ui& row) {
            row.add_space(panel.min.x + 20.0f - row.cursor().x);
            row.with_max_width(panel.width() - 40.0f, [&](Ui& ui) {
                ui.label("Bảng kính trên bàn cờ", FontId{18.0f, FontFamily::named(kHeadingFamily)}, theme_gold.pick());
                ui.label("Bàn cờ phía sau nhìn qua lớp kính mờ.", FontId{14.0f}, theme_text.pick());
                ui.label(glass_backdrop() ? "Có ảnh nền mờ" : "Không có ảnh nền mờ", FontId{14.0f},
                         theme_text_muted.pick());
            });
        });
    });
    return true;
}

}  // namespace velqa::ui
