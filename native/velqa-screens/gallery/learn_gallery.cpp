/*
 * Draws one fixed page of learning parts in three columns, so each part can be looked at apart
 * from the screen it belongs to. draw_learn_gallery checks the name, loads the atlases, marks one
 * section as open, and then places the columns from absolute screen points; the sheet variant adds
 * a sheet after the panel. Drawing is immediate, so whatever must outlast a frame (atlases, chosen
 * radio level, sample tree) sits in function-local statics. Values the widgets return are mostly
 * dropped, since the page has no program behind it to act on them.
 */
#include "velqa-screens/gallery/learn_gallery.hpp"

#include <imgui.h>

#include <set>
#include <string>

#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/opening/openingui_chrome.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Context;
using ui::FontId;
using ui::load_theme_atlases;
using ui::make_id;
using ui::modal_sheet;
using ui::Painter;
using ui::panel_body_label;
using ui::panel_title_label;
using ui::radio_value_button;
using ui::Rect;
using ui::sheet_title_heading;
using ui::theme_text;
using ui::ThemeTextures;
using ui::Ui;
using ui::Vec2;

namespace {

// Fills in the text and the children and leaves the id at its default, so these nodes suit drawing
// but not lookup by id.
record::RecordNode move(std::string san, std::vector<record::RecordNode> children = {}) {
    record::RecordNode n;
    n.move_san = std::move(san);
    n.children = std::move(children);
    return n;
}

// A small opening tree: a central cannon with three answers, one of them branching again.
record::RecordNode sample_tree() {
    record::RecordNode root;
    root.children = {
        move("Pháo 2 bình 5", {move("Mã 8 tiến 7", {move("Mã 2 tiến 3"), move("Xe 1 tiến 1")}),
                               move("Pháo 8 bình 5", {move("Mã 2 tiến 3")}), move("Tốt 3 tiến 1")}),
        move("Tượng 3 tiến 5", {move("Pháo 2 bình 4")}),
    };
    return root;
}

// Takes absolute screen coordinates, so a column's place does not depend on what was drawn before
// it.
void at(Vec2 p) { ImGui::SetCursorScreenPos({p.x, p.y}); }

void learning_column(Ui& ui, Vec2 origin, float width) {
    at(origin);
    ui.with_max_width(width, [&](Ui& col) {
        learn_heading(col, "Học cờ tướng", 32.0f);
        learn_heading(col, "Khóa học nổi bật", 24.0f);
        learn_heading(col, "Pháo đầu cơ bản", 21.0f);
        learn_note_line(col, "12 bài · 3 giờ 20 phút · cập nhật hôm qua");
        themed_label(col, "Nhãn theo giao diện: quân Mã đi chữ nhật.");
        panel_title_label(col, "Tiêu đề khung");
        panel_body_label(col, "Chữ thân khung, nhạt hơn tiêu đề một bậc.");
        learn_section_heading(col, "Mục lục", [](Ui& body) { learn_note_line(body, "(đóng: không thấy dòng này)"); });
        // The id "gallery-open" must match the key draw_learn_gallery marks as open. The section
        // above passes no id of its own and is there to show the closed look.
        learn_section_heading(col, "Ghi chú", [](Ui& body) { themed_label(body, "Mục đang mở, thụt vào."); },
                              "gallery-open");
        col.horizontal([](Ui& row) {
            (void)learn_chip_label(row, "‹ Của tôi");
            (void)learn_chip_label(row, "Tải lại");
        });
        // Static so the choice survives to the next frame, and so the captureless lambda below can
        // use it. The value 1 starts with the middle button chosen.
        static int level = 1;
        col.horizontal([](Ui& row) {
            radio_value_button(row, level, 0, "Dễ");
            radio_value_button(row, level, 1, "Vừa");
            radio_value_button(row, level, 2, "Khó");
        });
        hub_style(col, [](Ui& hub) {
            learn_note_line(hub, "Vùng của trang học (khoảng cách 12, nút cao 44):");
            hub.horizontal([](Ui& row) {
                row.selectable_label(true, "Đang chọn");
                row.selectable_label(false, "Chưa chọn", true);
            });
        });
    });
}

void trainer_column(Ui& ui, const ThemeTextures& textures, Vec2 o) {
    Painter p = ui.painter();
    const Rect backdrop = Rect::from_min_size(o, {400.0f, 330.0f});
    // The decoded landscape picture stands in as the scene art here.
    paint_trainer_backdrop(textures, 0.0f, textures.scene ? textures.scene : textures.scene_light, p, backdrop);
    paint_trainer_panel(p, Rect::from_min_size({o.x + 16, o.y + 16}, {140.0f, 90.0f}));
    paint_trainer_panel(p, Rect::from_min_size({o.x + 172, o.y + 16}, {212.0f, 150.0f}));
    // The captions use panel centres worked out by hand: the small panel starts at 16, 16 and
    // measures 140 by 90, so its centre is 16 + 70 = 86 and 16 + 45 = 61. A panel that moves or
    // grows needs its caption moved too.
    p.text({o.x + 86, o.y + 61}, Align2::center_center(), "khung nhỏ", FontId{14.0f}, theme_text.pick());
    p.text({o.x + 278, o.y + 91}, Align2::center_center(), "khung lớn", FontId{14.0f}, theme_text.pick());
    // Every icon kind as a header button, and the raw icons under them.
    for (int k = 0; k < 9; ++k) {
        // A step of 40 for 36-point buttons leaves gaps of 4; the last one (k = 8) runs from 336
        // to 372, inside the 400-point backdrop. Kinds are cast from the index, so the loop bound
        // has to follow the enum by hand.
        const Rect r = Rect::from_min_size({o.x + 16 + 40.0f * float(k), o.y + 184}, {36.0f, 36.0f});
        chrome_icon_button(ui, r, "Biểu tượng " + std::to_string(k), ToolbarIcon(k));
        toolbar_icon(p, ToolbarIcon(k), theme_text.pick(), {r.center().x, r.max.y + 20});
    }
    const char* labels[] = {"Lưu", "Mở rộng cây", "Ẩn mũi tên", "Thêm nhánh", "Gợi ý engine", "Kỳ phổ thiết bị", "Đóng"};
    for (int i = 0; i < 7; ++i) {
        // Three to a row, starting below the 330-point backdrop. The integer division must happen
        // before the cast to get whole rows: i = 4 gives column 1, row 1, so x + 130 and y + 394.
        const Rect r = Rect::from_min_size({o.x + float(i % 3) * 130.0f, o.y + 350 + float(i / 3) * 44.0f},
                                           {122.0f, 34.0f});
        toolbar_button(ui, r, labels[i], i == 0 || i == 4);
    }
}

void preview_column(Ui& ui, Vec2 o) {
    Painter p = ui.painter();
    const Rect panel = Rect::from_min_size(o, {360.0f, 300.0f});
    paint_trainer_panel(p, panel);
    static const record::RecordNode tree = sample_tree();
    const unsigned depth = preview_depth(tree, 3);
    // Shares the height left after 40 points above and 40 below among the levels: a depth of 3
    // gives 220 / 3, about 73 points each. The minimum of 1 avoids dividing by zero when the depth
    // is 0.
    const float step = (panel.height() - 80.0f) / float(std::max(1u, depth));
    draw_tree_preview(p, tree, 3, true, std::nullopt, panel.min.x + 20, panel.max.x - 20, panel.min.y + 40, step);
}

}  // namespace

bool draw_learn_gallery(Context& ctx, std::string_view name) {
    // False tells the caller the name belongs to some other gallery; nothing has been loaded or
    // drawn by then.
    if (name != "learning-parts" && name != "learning-parts-sheet") return false;
    static ThemeTextures textures;
    load_theme_atlases(textures, ctx);
    // The second section is shown open, as after a click.
    ctx.data().insert(make_id("learn-section", "gallery-open"), true);
    ctx.central_panel([&](Ui& ui) {
        learning_column(ui, {24, 24}, 380.0f);
        trainer_column(ui, textures, {440, 24});
        preview_column(ui, {880, 24});
    });
    // Comes after the central panel because the sheet is meant to lie over the same three columns.
    if (name == "learning-parts-sheet") {
        (void)modal_sheet(ctx, "Tùy chọn", "gallery-sheet", true, [](Ui& ui) {
            sheet_title_heading(ui, "Tùy chọn luyện tập", false);
            learn_note_line(ui, "Tấm dưới đáy: lớp phủ, cửa sổ và hoa văn theo giao diện.");
            (void)learn_chip_label(ui, "Đóng");
        });
    }
    return true;
}

}  // namespace velqa::screens
