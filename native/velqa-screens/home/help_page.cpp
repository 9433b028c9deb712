/*
 * Draws the how-to-play page from two fixed tables, lessons and exercises, that share one index
 * from 0 to 5. One layout calculation serves painting, tap handling and help_board_geometry, so a
 * tap resolves to the point painted under it. A tap goes through help_tap, which judges it and
 * stores the square and a result in HomeState: 2 before an answer, 1 for right, 0 for wrong.
 * Painting then rebuilds the pieces from the exercise's FEN and that result, so no board is kept
 * between frames.
 */
#include "velqa-screens/home/help_page.hpp"

#include <imgui.h>

#include <fmt/format.h>
#include <algorithm>
#include <cmath>

#include "velqa-core/fen.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/home/pages.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::Galley;
using ui::gamma_multiply;
using ui::kTransparent;
using ui::opaque;
using ui::paint_card_panel;
using ui::Painter;
using ui::palette_accent_veil_soft;
using ui::palette_deep_accent;
using ui::palette_ink;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::Stroke;
using ui::StrokeKind;
using ui::TextWrap;
using ui::ThemePair;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;

namespace {

// The order is shared with kExercises: entry i here is explained by exercise i there, so the two
// tables must be reordered together.
constexpr std::array<HelpLesson, kHelpLessonCount> kLessons{{
    {"Mục tiêu ván cờ", "Chiếu bí Tướng đối phương để chiến thắng."},
    {"Tướng và cung",
     "Tướng đi một giao điểm ngang hoặc dọc trong cung. Hai Tướng không được đối mặt khi không có quân chắn. Không "
     "đi nước để Tướng của mình bị chiếu."},
    {"Xe và Tốt",
     "Xe đi thẳng, không nhảy qua quân. Tốt đi một giao điểm về trước; sau khi qua sông có thể đi ngang và không được "
     "lùi."},
    {"Mã, Tượng và Sĩ",
     "Mã đi chữ L và có thể bị cản chân. Tượng đi chéo hai giao điểm, không qua sông và có thể bị cản mắt. Sĩ đi chéo "
     "một giao điểm trong cung."},
    {"Pháo", "Pháo đi thẳng như Xe khi không ăn. Khi ăn, phải có đúng một quân làm ngòi giữa Pháo và quân bị ăn."},
    {"Thao tác trên bàn",
     "Nhấp quân để chọn, rồi nhấp giao điểm sáng để đi. Bàn chơi luôn nhìn thẳng, bên bạn ở dưới. Gợi ý chỉ đánh dấu "
     "nước và không đi thay bạn. Hòa khi lặp vị trí 3 lần hoặc 120 nửa nước không ăn quân/đi Tốt; chưa phân xử "
     "chiếu/đuổi dai."},
}};

// Files count from 0 at the left and ranks from 0 at the top, the first FEN row. In the first
// entry the last row "R2K5" puts the rook on file 0, rank 9, which is the piece named after the
// texts. The last two numbers are read only when the flag before them is true. A changed FEN needs
// its piece square, and any exact target, changed with it.
constexpr std::array<TryExercise, kHelpLessonCount> kExercises{{
    {"4k4/1R7/9/9/9/9/9/9/9/R2K5 w", "Chiếu bí Tướng Xanh bằng một nước Xe ở góc trái.",
     "Nước đó chưa chiếu bí. Xe đi thẳng lên tận hàng cuối của Xanh; Xe còn lại chặn đường thoát.",
     "Chiếu bí! Tướng Xanh không còn nước tránh — ván kết thúc.", 0, 9, true, 0, 0},
    {"3k5/9/9/9/9/9/9/9/9/4K4 w", "Chạm một điểm Tướng Đỏ đi được.",
     "Tướng chỉ đi một bước ngang/dọc trong cung, và không được đứng đối mặt Tướng Xanh trên cùng cột trống.",
     "Đúng. Tướng đi một bước trong cung.", 4, 9, false, 0, 0},
    {"4k4/9/9/9/9/9/2P6/9/9/R4K3 w", "Chạm một điểm Xe đi được.",
     "Xe đi thẳng theo hàng hoặc cột, không rẽ, không nhảy qua quân.",
     "Đúng. Xe đi thẳng bao xa cũng được khi đường trống.", 0, 9, false, 0, 0},
    {"3k5/9/9/9/9/9/9/9/1P7/1N2K4 w", "Mã đang bị Tốt cản chân phía trên. Chạm một điểm Mã còn đi được.",
     "Mã đi chữ L (một bước thẳng rồi một bước chéo); có quân ngay ở bước thẳng thì bị cản chân.",
     "Đúng. Hướng lên bị cản chân, Mã vẫn nhảy được sang ngang.", 1, 9, false, 0, 0},
    {"3k5/9/9/9/4r4/9/4P4/9/4C4/5K3 w", "Pháo ăn Xe Xanh — chạm Xe Xanh.",
     "Khi ăn quân, Pháo phải nhảy qua đúng một quân làm ngòi (ở đây là Tốt Đỏ).",
     "Ăn được! Tốt Đỏ làm ngòi, Pháo nhảy qua và ăn Xe.", 4, 8, true, 4, 4},
    {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w", "Pháo đã được chọn — chạm một điểm sáng để đi.",
     "Chỉ đi được tới các điểm sáng; điểm khác không hợp lệ với quân đang chọn.",
     "Đúng. Trên bàn thật: chạm quân để chọn, chạm điểm sáng để đi.", 7, 7, false, 0, 0},
}};

// Indexed by the numeric value of the piece kind, so this order and that of the black row must
// follow the enum's.
constexpr const char* kRedGlyphs[] = {"帥", "仕", "相", "傌", "俥", "炮", "兵"};
constexpr const char* kBlackGlyphs[] = {"將", "士", "象", "馬", "車", "砲", "卒"};

constexpr ThemePair kListText{opaque(24, 61, 52), opaque(239, 230, 207)};
// Plain colours, not theme pairs: the board and its pieces look the same in both themes.
constexpr Color32 kBoardFill = opaque(233, 211, 164), kBoardEdge = opaque(138, 102, 40),
                  kBoardLine = opaque(92, 64, 24), kDisc = opaque(243, 231, 200), kRedInk = opaque(180, 34, 28),
                  kBlackInk = opaque(31, 58, 90), kRight = opaque(35, 115, 91);

// The index is not checked here, so callers must pass one below kHelpLessonCount. A FEN that does
// not parse gives an empty board.
std::vector<core::Piece> exercise_pieces(std::size_t lesson) {
    auto pos = core::parse_fen_position(kExercises[lesson].fen);
    return pos ? pos->pieces : std::vector<core::Piece>{};
}

struct Card {
    Rect card, list, panel;
    float list_width = 0;
};

// Splits the content into a centred card, the lesson list and the panel to its right. For content
// 1280 by 800 at the origin with a 72 px band, the card spans x 150 to 1130 and y 112 to 784, the
// list is 250 wide, and the panel spans x 458 to 1100 and y 194 to 690. The 94 px left under the
// panel hold the bottom buttons.
Card card_layout(Rect content) {
    const float top = content.min.y + band_top();
    const float w = std::min(content.width() - 32.0f, 980.0f);
    const float left = content.center().x - w / 2.0f;
    Card c;
    c.card = {{left, top + 40.0f}, {left + w, content.max.y - 16.0f}};
    c.list_width = std::min(0.34f * (c.card.width() - 60.0f), 250.0f);
    const float list_right = c.card.min.x + 30.0f + c.list_width;
    c.panel = {{list_right + 28.0f, c.card.min.y + 82.0f}, {c.card.max.x - 30.0f, c.card.max.y - 94.0f}};
    return c;
}

// The box is the space set aside in the panel; the board is the 9 by 10 cell grid centred in it.
// The text column starts from the box's right edge, so it does not shift when the board is limited
// by height.
struct BoardBox {
    Rect box;
    HelpBoard board;
};

// The cell is the smaller of a ninth of the width and a tenth of the height, which keeps cells
// square. With the panel 458 to 1100 by 194 to 690, the box is 326.7 wide and 412 high, so the
// cell is min(36.3, 41.2) = 36.3. A panel too small for a board gives a cell of 0, not a negative
// one, and help_page then skips the board.
BoardBox board_box(Rect panel) {
    const float bx = panel.min.x + 24.0f, by = panel.min.y + 60.0f, bottom = panel.max.y - 24.0f;
    const float bw = std::max(std::min(0.9f * (bottom - by), 0.55f * (panel.max.x - 24.0f - bx)), 0.0f);
    const float c = std::max(std::min(bw / 9.0f, (bottom - by) / 10.0f), 0.0f);
    BoardBox b;
    b.box = {{bx, by}, {bx + bw, bottom}};
    b.board.cell = c;
    b.board.board = Rect::from_center_size(b.box.center(), {9.0f * c, 10.0f * c});
    return b;
}

void paint_board(Painter& p, const HelpBoard& hb) {
    const Rect b = hb.board;
    const float c = hb.cell;
    p.rect(b, CornerRadius::same(10), kBoardFill, Stroke{1.5f, kBoardEdge});
    const Stroke line{1.2f, kBoardLine};
    // Pieces stand on line crossings, and each crossing is the centre of its cell. The half-cell
    // margin this leaves keeps the edge pieces inside the board.
    auto at = [&](float f, float r) { return Vec2{b.min.x + (f + 0.5f) * c, b.min.y + (r + 0.5f) * c}; };
    for (int r = 0; r < 10; ++r) p.line_segment(at(0, float(r)), at(8, float(r)), line);
    p.line_segment(at(0, 0), at(0, 9), line);
    p.line_segment(at(8, 0), at(8, 9), line);
    // The inner files stop at ranks 4 and 5 to leave the river open; only the two outer files,
    // drawn above, run through it.
    for (int f = 1; f < 8; ++f) {
        p.line_segment(at(float(f), 0), at(float(f), 4), line);
        p.line_segment(at(float(f), 5), at(float(f), 9), line);
    }
    // The palace diagonals, over files 3 to 5: ranks 0 to 2 at the top and 7 to 9 at the bottom.
    for (float r0 : {0.0f, 7.0f}) {
        p.line_segment(at(3, r0), at(5, r0 + 2), line);
        p.line_segment(at(5, r0), at(3, r0 + 2), line);
    }
    p.text({b.center().x, b.min.y + 5.0f * c}, Align2::center_center(), "SÔNG SỞ   ·   CÕI HÁN",
           FontId{std::max(0.32f * c, 10.0f)}, kBoardLine);
}

// Reads the exercise by try_lesson without a bound, so help_page must have matched it to the
// clamped help_lesson first.
void paint_pieces(Painter& p, const HelpBoard& hb, const HomeState& s) {
    const TryExercise& ex = kExercises[s.try_lesson];
    const float c = hb.cell, r = 0.42f * c;
    auto centre = [&](int f, int rank) {
        return Vec2{hb.board.min.x + (f + 0.5f) * c, hb.board.min.y + (rank + 0.5f) * c};
    };
    const std::uint8_t px = s.try_result == 1 ? s.try_square[0] : ex.piece_file;
    const std::uint8_t pr = s.try_result == 1 ? s.try_square[1] : ex.piece_rank;
    for (const core::Piece& piece : help_board_pieces(s)) {
        const Vec2 at = centre(piece.file, piece.rank);
        if (s.try_result != 1 && piece.file == px && piece.rank == pr)
            p.circle(at, 1.25f * r, gamma_multiply(home_gold.pick(), 0.55f * 140.0f / 255.0f), {});
        p.circle({at.x, at.y + 1.5f}, r, premultiplied(0, 0, 0, 70), {});
        p.circle(at, r, kDisc, Stroke{1.4f, kBoardEdge});
        const bool red = piece.side == core::Side::Red;
        // The glyph tables have seven entries; the clamp keeps a larger kind value from reading
        // past them.
        const auto kind = std::min<std::size_t>(std::size_t(piece.kind), 6);
        p.text(at, Align2::center_center(), red ? kRedGlyphs[kind] : kBlackGlyphs[kind], FontId{1.1f * r},
               red ? kRedInk : kBlackInk);
    }
    // The last exercise asks for a tap on a lit point, so its targets show from the start. In the
    // others they would give the answer away and appear only after a wrong tap.
    if (s.try_lesson == 5 || s.try_result == 0)
        for (const core::Square& t : exercise_targets(s.try_lesson))
            p.circle(centre(t.file, t.rank), 0.32f * r, kRight, {});
    // With result 2 there is no answer yet, and try_square may still hold an old tap, so no ring
    // is drawn.
    if (s.try_result != 2)
        p.circle(centre(s.try_square[0], s.try_square[1]), 1.15f * r, kTransparent,
                 Stroke{3.0f, s.try_result == 1 ? kRight : kRedInk});
}

}  // namespace

const std::array<HelpLesson, kHelpLessonCount>& help_lessons() { return kLessons; }
const std::array<TryExercise, kHelpLessonCount>& try_exercises() { return kExercises; }

// Works from the exercise's starting position, not from the board as shown after an answer. An
// index out of range gives no targets.
std::vector<core::Square> exercise_targets(std::size_t lesson) {
    if (lesson >= kHelpLessonCount) return {};
    const TryExercise& ex = kExercises[lesson];
    world::PieceExercise pe{{ex.piece_file, ex.piece_rank}, std::nullopt};
    if (ex.exact) pe.exact_target = core::Square{ex.target_file, ex.target_rank};
    return world::selected_piece_targets(exercise_pieces(lesson), core::Side::Red, pe);
}

// A tap on the piece's own square leaves the earlier result as it was. Other squares are judged
// from the starting position, even after a right answer has moved the piece on screen, so the user
// can go on trying squares without a reset.
void help_tap(HomeState& s, std::uint8_t file, std::uint8_t rank) {
    const TryExercise& ex = kExercises[std::min<std::size_t>(s.try_lesson, 5)];
    if (file == ex.piece_file && rank == ex.piece_rank) return;
    s.try_square[0] = file;
    s.try_square[1] = rank;
    const auto targets = exercise_targets(s.try_lesson);
    s.try_result = std::find(targets.begin(), targets.end(), core::Square{file, rank}) != targets.end() ? 1 : 0;
}

std::vector<core::Piece> help_board_pieces(const HomeState& s) {
    const std::size_t lesson = std::min<std::size_t>(s.try_lesson, 5);
    std::vector<core::Piece> pieces = exercise_pieces(lesson);
    if (s.try_result != 1) return pieces;
    const TryExercise& ex = kExercises[lesson];
    // The captured piece must go before the exercise piece moves: once moved, that piece would
    // match the tapped square too and be erased with it. In the cannon exercise, a right tap on
    // (4, 4) removes the chariot there, then moves the cannon from (4, 8); the soldier on (4, 6)
    // stays.
    std::erase_if(pieces, [&](const core::Piece& p) {
        return p.file == s.try_square[0] && p.rank == s.try_square[1] &&
               !(p.file == ex.piece_file && p.rank == ex.piece_rank);
    });
    for (core::Piece& p : pieces)
        if (p.file == ex.piece_file && p.rank == ex.piece_rank) {
            p.file = s.try_square[0];
            p.rank = s.try_square[1];
            break;
        }
    return pieces;
}

// Goes through the same two layout functions as help_page, so it cannot drift from the board that
// is drawn.
HelpBoard help_board_geometry(Rect content) { return board_box(card_layout(content).panel).board; }

void help_page(Ui& ui, HomeState& s, Rect content) {
    const Card L = card_layout(content);
    const Rect card = L.card;
    Painter p = ui.painter();
    paint_card_panel(p, card, true);
    // Everything below indexes the tables with this value, so it is bounded before its first use.
    s.help_lesson = std::min<std::size_t>(s.help_lesson, 5);

    p.text({card.min.x + 30.0f, card.min.y + 46.0f}, Align2::left_center(), "Cách chơi", heading_font(30.0f),
           home_heading.pick());
    p.text({card.max.x - 30.0f, card.min.y + 46.0f}, Align2::right_center(),
           fmt::format("{} / {}", s.help_lesson + 1, kHelpLessonCount), FontId{15.0f}, home_muted.pick());

    for (std::size_t i = 0; i < kHelpLessonCount; ++i) {
        const Rect row = Rect::from_min_size({card.min.x + 30.0f, card.min.y + 82.0f + 56.0f * float(i)},
                                             {L.list_width, 48.0f});
        const std::string label = fmt::format("{}. {}", i + 1, kLessons[i].title);
        const Response r = ui.interact(row, ui.id_of(label), Sense::clicks(), label, WidgetRole::Selectable,
                                       i == s.help_lesson);
        const bool current = i == s.help_lesson;
        p.rect(row, CornerRadius::same(4),
               current     ? palette_deep_accent()
               : r.hovered ? palette_ink()
                           : kTransparent,
               Stroke{1.0f, current ? home_gold.pick() : palette_accent_veil_soft()});
        p.text({row.min.x + 14.0f, row.center().y}, Align2::left_center(), label, FontId{15.0f},
               current ? home_heading.pick() : kListText.pick());
        if (r.has_focus)
            p.rect_stroke(row, CornerRadius::same(4), Stroke{2.0f, home_heading.pick()}, StrokeKind::Outside);
        // The panel below already shows the new lesson in this frame, while the page counter above
        // was drawn with the old one.
        if (r.clicked) s.help_lesson = i;
    }

    const Rect panel = L.panel;
    p.rect(panel, CornerRadius::same(4), palette_ink(), Stroke{1.0f, palette_accent_veil_soft()});
    p.text({panel.min.x + 24.0f, panel.min.y + 34.0f}, Align2::left_center(), kLessons[s.help_lesson].title,
           heading_font(26.0f), home_heading.pick());

    // Catches a lesson change from the list, the buttons or the arrow keys in one place and drops
    // the old answer. It has to run before the board and the texts, which read try_lesson and
    // try_result.
    if (s.help_lesson != s.try_lesson) {
        s.try_lesson = s.help_lesson;
        s.try_result = 2;
    }

    const BoardBox bb = board_box(panel);
    const HelpBoard& hb = bb.board;
    // A zero cell would make the tap calculation below divide by zero.
    if (hb.cell > 0) {
        // The lesson number in the id makes each lesson's board a separate widget.
        const std::string id = fmt::format("help-try-{}", s.help_lesson);
        const Response tap = ui.interact(hb.board, ui.id_of(id), Sense::clicks());
        if (tap.clicked) {
            // ImGui reports a missing mouse as a hugely negative position, which must not be
            // turned into a square.
            if (auto at = ImGui::GetIO().MousePos; at.x > -1e30f) {
                // A cell belongs to the crossing at its centre: with the board's left edge at 482
                // and a cell of 36.3, x = 600 gives 118 / 36.3 = 3.25, so file 3. The clamp covers
                // a tap exactly on the far edge, which would give file 9 or rank 10.
                const int f = std::clamp(int(std::floor((at.x - hb.board.min.x) / hb.cell)), 0, 8);
                const int r = std::clamp(int(std::floor((at.y - hb.board.min.y) / hb.cell)), 0, 9);
                help_tap(s, std::uint8_t(f), std::uint8_t(r));
            }
        }
        // Painted after the tap is handled, so the answer shows in the same frame.
        paint_board(p, hb);
        paint_pieces(p, hb, s);
    }

    const TryExercise& ex = kExercises[s.try_lesson];
    const float tx = bb.box.max.x + 24.0f, tw = std::max(panel.max.x - 24.0f - tx, 40.0f);
    Galley text = p.layout(kLessons[s.help_lesson].text, FontId{17.0f}, tw, TextWrap::Wrap);
    // The height is read before the galley is moved into the painter; the status line is placed
    // below it.
    const float text_h = text.size.y;
    p.galley({tx, bb.box.min.y}, std::move(text), home_body.pick());
    const float hy = bb.box.min.y + text_h + 24.0f;
    const char* status = s.try_result == 2 ? "Thử ngay" : s.try_result == 1 ? "Đúng rồi" : "Chưa đúng";
    const Color32 status_colour = s.try_result == 2   ? home_heading.pick()
                                  : s.try_result == 1 ? opaque(47, 154, 106)
                                                      : opaque(208, 74, 58);
    p.text({tx, hy}, Align2::left_top(), status, heading_font(20.0f), status_colour);
    const std::string_view line = s.try_result == 2 ? ex.prompt : s.try_result == 1 ? ex.success : ex.retry_hint;
    p.galley({tx, hy + 30.0f}, p.layout(line, FontId{16.0f}, tw, TextWrap::Wrap), home_body.pick());

    // Offered only once there is an answer. The texts above are already drawn, so the prompt comes
    // back on the next frame.
    if (s.try_result != 2 &&
        round_glyph_button(ui, s.textures, Rect::from_min_size({tx, panel.max.y - 72.0f}, {150.0f, 44.0f}), "Thử lại",
                           24, 1, true)
            .clicked) {
        s.try_lesson = s.help_lesson;
        s.try_result = 2;
    }

    const float y0 = card.max.y - 78.0f;
    // Goes to the menu even when the page was opened from Learn; the breadcrumb and Escape use
    // return_screen instead.
    if (round_glyph_button(ui, s.textures, Rect::from_min_size({card.min.x + 30.0f, y0}, {150.0f, 48.0f}), "Quay về", 4,
                           1, true)
            .clicked)
        switch_screen(s, Screen::Menu);
    // The test is repeated after the click because help_lesson is unsigned: a decrement at 0 would
    // wrap to a huge index.
    if (round_glyph_button(ui, s.textures, {{card.max.x - 360.0f, y0}, {card.max.x - 200.0f, y0 + 48.0f}}, "Bài trước",
                           4, 1, s.help_lesson > 0)
            .clicked &&
        s.help_lesson > 0)
        --s.help_lesson;
    if (round_glyph_button(ui, s.textures, {{card.max.x - 190.0f, y0}, {card.max.x - 30.0f, y0 + 48.0f}}, "Bài tiếp", 5,
                           2, s.help_lesson < 5)
            .clicked &&
        s.help_lesson < 5)
        ++s.help_lesson;

    // Key repeat is off, so holding an arrow moves one lesson. The change comes after the panel is
    // drawn and shows on the next frame.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow), false) && s.help_lesson < 5) ++s.help_lesson;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow), false) && s.help_lesson > 0) --s.help_lesson;
}

}  // namespace velqa::screens
