/*
 * Maps a gallery name to the function that draws it. Two pages, the controls and the text samples,
 * are built here from fixed strings; the other names are forwarded, and the callee's answer
 * becomes the result. Apart from this, a per-thread value carries the board's place from a gallery
 * to whoever reads it after the frame. The pages keep no state of their own, so their controls
 * show the same values on every frame.
 */
#include "velqa-screens/gallery/gallery.hpp"

#include <array>

#include "velqa-screens/gallery/collection_gallery.hpp"
#include "velqa-screens/gallery/learn_gallery.hpp"
#include "velqa-screens/gallery/movetree_gallery.hpp"
#include "velqa-screens/gallery/opening_editor_gallery.hpp"
#include "velqa-screens/gallery/opening_gallery.hpp"
#include "velqa-screens/gallery/pages_gallery.hpp"
#include "velqa-screens/gallery/review_gallery.hpp"
#include "velqa-screens/gallery/screens_gallery.hpp"
#include "velqa-screens/gallery/shelf_gallery.hpp"
#include "velqa-ui/board_gallery.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/settings_gallery.hpp"
#include "velqa-ui/skip_hint.hpp"
#include "velqa-ui/theme_gallery.hpp"

namespace velqa::screens {

using ui::Color32;
using ui::Context;
using ui::CornerRadius;
using ui::draw_board_gallery;
using ui::draw_settings_gallery;
using ui::draw_theme_gallery;
using ui::export_format_row;
using ui::FontFamily;
using ui::FontId;
using ui::FrameStyle;
using ui::is_liquid_light;
using ui::kDanger;
using ui::kGoogleSigninFamily;
using ui::kHeadingFamily;
using ui::kPrimary;
using ui::kSecondary;
using ui::make_id;
using ui::Margin;
using ui::opaque;
using ui::Order;
using ui::page_size_row;
using ui::paint_accent_chip;
using ui::paint_skip_hint;
using ui::Painter;
using ui::palette_accent_veil;
using ui::palette_accent_veil_soft;
using ui::palette_card_fill;
using ui::palette_ink_medium;
using ui::path_chip_row;
using ui::Rect;
using ui::TextWrap;
using ui::theme_gold;
using ui::theme_text;
using ui::theme_text_muted;
using ui::themed_button;
using ui::tree_row;
using ui::TreeRowKey;
using ui::Ui;
using ui::Vec2;

namespace {

// Each group is one vowel followed by its five toned forms, as in aàảãáạ, with đ at the end. A
// glyph absent from the font can thus be traced to its vowel and tone.
constexpr const char* kVietLower =
    "aàảãáạ ăằẳẵắặ âầẩẫấậ eèẻẽéẹ êềểễếệ iìỉĩíị oòỏõóọ ôồổỗốộ ơờởỡớợ uùủũúụ ưừửữứự yỳỷỹýỵ đ";
// Keeps the order of the lower-case string, so the two can be compared letter by letter.
constexpr const char* kVietUpper =
    "AÀẢÃÁẠ ĂẰẲẴẮẶ ÂẦẨẪẤẬ EÈẺẼÉẸ ÊỀỂỄẾỆ IÌỈĨÍỊ OÒỎÕÓỌ ÔỒỔỖỐỘ ƠỜỞỠỚỢ UÙỦŨÚỤ ƯỪỬỮỨỰ YỲỶỸÝỴ Đ";

// The colour is picked at the time of the call, so headings follow a change of theme on the next
// frame.
void gallery_heading(Ui& ui, std::string_view text) {
    ui.label(text, FontId{18.0f, FontFamily::named(kHeadingFamily)}, theme_gold.pick());
}

// Two columns side by side: 16 of margin, 480 for the controls, 24 between and 340 for the card,
// 860 in all before any item spacing. What the controls return is ignored, since only their look
// matters here.
void controls(Context& ctx) {
    ctx.central_panel([&](Ui& root) {
        root.add_space(12.0f);
        root.horizontal([&](Ui& row) {
            row.add_space(16.0f);
            row.with_max_width(480.0f, [&](Ui& ui) {
                gallery_heading(ui, "Nút ba sắc thái");
                ui.horizontal([&](Ui& r) {
                    themed_button(r, "Áp dụng", kPrimary, true, false);
                    themed_button(r, "Đóng", kSecondary, true, false);
                    themed_button(r, "Xóa", kDanger, true, false);
                    // In Dear ImGui labels the part from ## on belongs to the id and is not shown.
                    themed_button(r, "Tắt##disabled", kPrimary, false, false);
                });
                ui.add_space(6.0f);
                gallery_heading(ui, "Hàng thao tác");
                ui.scope([&](Ui& list) {
                    list.frame(FrameStyle{palette_ink_medium(),
                                          {1.0f, palette_accent_veil_soft()},
                                          Margin::same(6.0f),
                                          CornerRadius::same(12),
                                          {},
                                          {}},
                               [&](Ui& f) {
                                   // The three rows cover the flag combinations true/false,
                                   // true/true and false/false, so a change to the row's look can
                                   // be compared across them.
                                   path_chip_row(f, "Đổi tên", true, false);
                                   path_chip_row(f, "Xóa tập", true, true);
                                   path_chip_row(f, "Quản lý kho", false, false);
                               });
                });
                ui.add_space(6.0f);
                gallery_heading(ui, "Thẻ chọn");
                ui.horizontal([&](Ui& r) {
                    paint_accent_chip(r, "Về đầu danh sách", false);
                    paint_accent_chip(r, "Trang tiếp ›", true);
                    paint_accent_chip(r, "‹ Của tôi", false);
                });
                ui.add_space(6.0f);
                // Local, so the row starts from 50 again on each frame and a click does not last.
                int page = 50;
                ui.horizontal([&](Ui& r) {
                    r.label("Hiển thị", FontId{14.0f}, theme_text.pick());
                    page_size_row(r, page);
                    r.label("ván/trang", FontId{14.0f}, theme_text.pick());
                });
                int fmt_index = 1;
                ui.horizontal([&](Ui& r) {
                    // The array of names is a temporary that lives until the end of this
                    // statement, so the row must not keep a reference to it. Counted from zero,
                    // index 1 is pgn.
                    export_format_row(r, std::array<std::string, 5>{"cbl", "pgn", "xqf", "tsm", "txt"}, fmt_index);
                });
                // The three rows below all get f2 as their last argument, and only the third also
                // has it as its own key. The key f1 differs from f2 in the last value alone, so
                // the second row checks that near matches stay apart.
                const TreeRowKey all{0, false, 0}, f1{1, true, 1}, f2{1, true, 2};
                tree_row(ui, 0, "Tất cả ván", 128, all, f2);
                tree_row(ui, 1, "Khai cuộc", 40, f1, f2);
                tree_row(ui, 2, "Pháo đầu đối Bình phong mã", 12, f2, f2);
            });
            row.add_space(24.0f);
            row.with_max_width(340.0f, [&](Ui& ui) {
                gallery_heading(ui, "Thẻ học và chữ");
                ui.frame(palette_card_fill(), [&](Ui& card) {
                    card.label("Chọn phe của bạn", FontId{16.0f}, theme_text.pick());
                    card.horizontal([&](Ui& r) {
                        themed_button(r, "帥 Đỏ", kPrimary, true, false);
                        themed_button(r, "將 Đen", kSecondary, true, false);
                    });
                    // The words stack a tone on a vowel that already carries a mark, as in ầ, ỡ
                    // and ở, where clipped or misplaced accents show first.
                    card.label(
                        "Tiếng Việt đủ dấu: Ầm ầm, ỡm ờ, khuỷu tay, nguệch ngoạc, "
                        "thuở ấy, Đường Trường Sơn.",
                        FontId{14.0f}, theme_text_muted.pick());
                    card.label("楚河 漢界 · 帥仕相傌俥炮兵 · 將士象馬車砲卒", FontId{16.0f}, theme_text.pick());
                });
                ui.add_space(8.0f);
                themed_button(ui, "Bắt đầu ván mới", kPrimary, true, true);
            });
        });
    });
    // Painted after the panel and on a foreground layer, so the hint lies over the page. The
    // layer's id comes from constant strings and is the same on each frame.
    Painter overlay = ctx.layer_painter({Order::Foreground, make_id("gallery", "skip-hint")});
    paint_skip_hint(overlay, Rect{{0, 0}, ctx.screen_size()});
}

// Samples for judging fonts by eye: the heading, body, monospace and sign-in families, then two
// boxes that show wrapping and truncation.
void text_page(Context& ctx) {
    ctx.central_panel([&](Ui& root) {
        root.add_space(12.0f);
        root.horizontal([&](Ui& row) {
            row.add_space(16.0f);
            row.scope([&](Ui& ui) {
                const Color32 ink = theme_text.pick();
                gallery_heading(ui, "Chữ của giao diện");
                ui.label("Phông tiêu đề: Ván cờ tướng kinh điển", FontId{24.0f, FontFamily::named(kHeadingFamily)},
                         ink);
                // One string at four sizes, because small text loses its accents sooner than large
                // text.
                for (float size : {12.0f, 14.0f, 16.0f, 20.0f}) ui.label(kVietLower, FontId{size}, ink);
                ui.label(kVietUpper, FontId{16.0f}, ink);
                ui.label("Quân cờ: 帥 仕 相 傌 俥 炮 兵 — 將 士 象 馬 車 砲 卒", FontId{20.0f}, ink);
                // Uses simplified forms such as 马 and 风, while the piece names above are
                // traditional, like 馬 and 車; the fonts have to cover both.
                ui.label("Thế cờ: 中炮对屏风马 · 仙人指路 · 飞相局", FontId{16.0f}, ink);
                ui.label("mono: e2e4 h2e2 1. 炮二平五", FontId{13.0f, FontFamily::monospace()}, ink);
                ui.label("Đăng nhập bằng Google", FontId{14.0f, FontFamily::named(kGoogleSigninFamily)}, ink);
                Painter p = ui.painter();
                // Reserves the space in the layout and returns its rectangle. The painter calls
                // that follow move nothing, so without this the next box would land on the same
                // spot.
                const Rect box = ui.allocate_exact_size({360.0f, 70.0f});
                p.rect_stroke(box, CornerRadius::same(6), {1.0f, palette_accent_veil()});
                // The text starts 6 inside the box and is laid out 12 narrower than it, 348 of
                // 360, which leaves the same 6 on the right.
                p.galley(box.min + Vec2{6, 4},
                         p.layout("Đoạn văn dài được ngắt dòng theo bề rộng của khung: quân Mã đi chữ nhật, "
                                  "quân Tượng đi chữ điền và không qua sông.",
                                  FontId{14.0f}, box.width() - 12.0f, TextWrap::Wrap),
                         ink);
                // The same width as above but only one line high, so the overlong sentence has to
                // be cut instead of wrapped.
                const Rect cut = ui.allocate_exact_size({360.0f, 20.0f});
                p.rect_stroke(cut, CornerRadius::same(4), {1.0f, palette_accent_veil()});
                p.galley(cut.min + Vec2{6, 2},
                         p.layout("Một dòng quá dài sẽ bị cắt và kết thúc bằng dấu ba chấm ở cuối dòng này",
                                  FontId{14.0f}, cut.width() - 12.0f, TextWrap::Truncate),
                         ink);
            });
        });
    });
}

}  // namespace

Color32 gallery_backdrop() { return is_liquid_light() ? opaque(226, 236, 231) : opaque(10, 20, 17); }

namespace {
// One value per thread: the setter and the getter must run on the same thread to see each other.
// It starts as none.
thread_local std::optional<Rect> t_gallery_board;
}  // namespace

// The value stands until the next call; passing none returns to the whole screen.
void set_gallery_board_viewport(std::optional<Rect> fractions) { t_gallery_board = fractions; }
std::optional<Rect> gallery_board_viewport() { return t_gallery_board; }

// The order of the tests matters, as the first match decides. A matching prefix ends the search
// even when the callee does not know the full name, so the false it returns is final. Only
// draw_pages_gallery differs: it is asked first, and its false lets the search go on.
bool draw_gallery(Context& ctx, std::string_view name) {
    if (draw_pages_gallery(ctx, name)) return true;
    if (name == "controls") {
        controls(ctx);
        return true;
    }
    if (name == "text") {
        text_page(ctx);
        return true;
    }
    if (name == "panels") return draw_theme_gallery(ctx, name);
    if (name == "panels-plain") return draw_theme_gallery(ctx, name);
    if (name == "dialog") return draw_theme_gallery(ctx, name);
    if (name == "dialog-plain") return draw_theme_gallery(ctx, name);
    if (name == "dialog-sheet") return draw_theme_gallery(ctx, name);
    if (name == "dock-bar") return draw_theme_gallery(ctx, name);
    if (name == "dock-sheet") return draw_theme_gallery(ctx, name);
    if (name == "dock-hidden") return draw_theme_gallery(ctx, name);
    if (name == "footer") return draw_theme_gallery(ctx, name);
    if (name == "theme-art") return draw_theme_gallery(ctx, name);
    if (name == "board-panels") return draw_theme_gallery(ctx, name);
    if (name == "board-dock") return draw_theme_gallery(ctx, name);
    if (name == "board-glass") return draw_board_gallery(ctx, name);
    // Drops the six characters of "board-", so "board-kifu-record-1" arrives as "kifu-record-1",
    // the form the plain kifu- names have. The prefix test ensures that the name is long enough
    // for substr.
    if (name.starts_with("board-kifu-record-")) return draw_movetree_gallery(ctx, name.substr(6));
    if (name.starts_with("home-")) return draw_screens_gallery(ctx, name);
    // Has to stay ahead of the "opening-" test below, which these names match too and which would
    // send them to the other gallery.
    if (name.starts_with("opening-graph") || name.starts_with("opening-editor"))
        return draw_opening_editor_gallery(ctx, name);
    if (name.starts_with("opening-")) return draw_opening_gallery(ctx, name);
    if (name.starts_with("settings-")) return draw_settings_gallery(ctx, name);
    if (name.starts_with("kifu-")) return draw_movetree_gallery(ctx, name);
    // No trailing dash here or in "learning-parts", so the bare name matches as well as longer
    // ones.
    if (name.starts_with("shelf-widgets")) return draw_shelf_gallery(ctx, name);
    if (name.starts_with("learning-parts")) return draw_learn_gallery(ctx, name);
    if (name.starts_with("pack-")) return draw_collection_gallery(ctx, name);
    if (name.starts_with("review-")) return draw_review_gallery(ctx, name);
    // Shortened as for the kifu boards: "board-review-x" is passed on as "review-x".
    if (name.starts_with("board-review-")) return draw_review_gallery(ctx, name.substr(6));
    return false;
}

}  // namespace velqa::screens
