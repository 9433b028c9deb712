// The manager page's game-information panel: the focused game's title, line, marks and
// tags above the board preview's hole, its note and buttons below it.
#include "velqa-screens/library/library_wide_parts.hpp"

#include "velqa-screens/common/widgets.hpp"
#include "velqa-ui/palette.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::FontId;
using ui::Galley;
using ui::Painter;
using ui::Rect;
using ui::TextWrap;
using ui::theme_focus;
using ui::theme_gold;
using ui::Ui;

namespace {

// The separator depends on whether anything has been written yet, so {"a", "b"} gives "a, b" and
// an empty list gives an empty string.
std::string joined_tags(const std::vector<std::string>& tags) {
    std::string out;
    for (const std::string& t : tags) out += (out.empty() ? "" : ", ") + t;
    return out;
}

// The left button's width of a pair sharing `room`: halves where both labels fit inside the
// frame (its 10-point border and 8 beside the label), else the room left over shared out
// after each label's need, so that a long label ("Đưa vào Thùng rác") clears the frame.
float info_button_width(Ui& ui, float room, std::string_view a, std::string_view b) {
    const auto need = [&](std::string_view l) {
        // The 36 points are the border and the space beside the label, 18 on each side. An empty
        // label stands for a missing partner and needs no room.
        return l.empty() ? 0.0f : ui::text_size(ui.ctx().fonts(), l, FontId{glyph_button_font_size(38.0f)}).x + 36.0f;
    };
    const float na = need(a), nb = need(b), half = room / 2.0f;
    // With room 300 and needs of 100 and 180, the second label overflows its half of 150, so the
    // spare 20 is split: the left button gets 110 and the right keeps 190. When the needs add up
    // to more than the room, no split fits both and halves are used.
    if ((na <= half && nb <= half) || na + nb > room) return half;
    return na + (room - na - nb) / 2.0f;
}

// Draws `text` wrapped to `width` at (x, y) and returns the y below it.
float info_wrapped(Painter& p, float x, float y, float width, std::string_view text, FontId font, Color32 colour) {
    const Galley g = p.layout(text, font, std::max(width, 20.0f), TextWrap::Wrap);
    p.galley({x, y}, g, colour);
    return y + g.size.y;
}

// The label is both the text shown and the key by which the click handler picks the action. It is
// a view, so it must refer to text that outlives the button, as the literals below do.
struct InfoButton {
    std::string_view label;
    GlyphTone tone;
};

}  // namespace

// Lays the panel out from top to bottom with y as the running position, which each block moves
// down by what it used. Clicks change nothing in the library here: they either push a command or
// open a dialog in state.dialog.
void manager_info_panel(LibraryScreenState& state, Ui& ui, const LibraryView& view, Commands& commands,
                        const ManagerGeometry& g, std::optional<Rect> preview) {
    const Rect& c = g.info;
    Painter p = ui.painter();
    const float x = c.min.x + 22.0f, width = c.width() - 44.0f;
    p.text({x, c.min.y + 34.0f}, Align2::left_center(), "Thông tin ván", wide_heading_font(23.0f), theme_focus.pick());
    // With no row for the focused game the panel shows a hint and stops, so none of the buttons
    // below are drawn either, including the one that empties the trash.
    const GameRow* row = find_row(view, state.focused_game);
    if (!row) {
        wide_text(p, c.center(), Align2::center_center(), "Chọn một ván để xem thông tin.", 15.0f, wide_muted());
        return;
    }
    // What sits above the hole stays above it.
    Painter top = preview ? p.with_clip_rect(Rect{c.min, {c.max.x, preview->min.y - 4.0f}}.intersect(p.clip_rect())) : p;
    // Text down to the tags is drawn with the clipped painter, so a long title is cut 4 points
    // above the preview instead of running over it.
    float y = c.min.y + 60.0f;
    y = info_wrapped(top, x, y, width, row_title(*row), wide_heading_font(20.0f), wide_ink());
    y += 6.0f;
    y = info_wrapped(top, x, y, width,
                fmt::format("{} nước  ·  {}  ·  {} – {}", row->plies, result_text(row->result), row->red, row->black),
                FontId{14.0f}, wide_muted());
    if (row->suspected) {
        y += 18.0f;
        wide_badge(top, x, y, "Nghi trùng", theme_gold.pick());
        y += 14.0f;
    }
    if (!row->tags.empty()) {
        y += 6.0f;
        y = info_wrapped(top, x, y, width, fmt::format("Tag: {}", joined_tags(row->tags)), FontId{14.0f}, wide_ink());
    }
    // With a preview, y jumps to just below the hole however long the text above was. Without one,
    // the buttons simply follow the text.
    y = preview ? preview->max.y + 10.0f : y + 12.0f;
    if (row->suspected) {
        p.text({x, y + 10.0f}, Align2::left_center(), "Ghi chú", wide_heading_font(18.0f), wide_ink());
        y = info_wrapped(p, x, y + 24.0f, width, "Có thể trùng với ván khác trong kho. Cần kiểm tra kỹ trước khi xử lý.",
                    FontId{14.0f}, wide_muted());
        y += 10.0f;
    }

    // The order sets the layout, since entries 0 and 1 share the first line and 2 and 3 the
    // second. A game in the trash can only be restored or purged from here.
    const std::vector<InfoButton> buttons =
        row->in_trash ? std::vector<InfoButton>{{"Khôi phục", 0}, {"Xóa vĩnh viễn", 3}}
                      : std::vector<InfoButton>{{"Mở", 0}, {"Soạn", 1}, {"Gắn thẻ", 1}, {"Đưa vào Thùng rác", 3}};
    const float h = 38.0f, gap = 8.0f;
    const GameKeys key{row->key};
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // Index of the left button on this line, so both buttons of a pair compute the same split.
        // Button 3 gives first = 2 and sits on the second line, 44 points down.
        const std::size_t first = i - i % 2;
        const float left = info_button_width(ui, width - gap, buttons[first].label,
                                             first + 1 < buttons.size() ? buttons[first + 1].label : "");
        const Rect r = i % 2 == 0 ? Rect::from_min_size({x, y + float(i / 2) * (h + 6.0f)}, {left, h})
                                  : Rect{{x + left + gap, y + float(i / 2) * (h + 6.0f)}, {x + width, y + float(i / 2) * (h + 6.0f) + h}};
        if (!round_glyph_button(ui, state.atlases, r, buttons[i].label, kNoIcon, buttons[i].tone, true).clicked)
            continue;
        // The action is chosen by label text, so the list above and these comparisons must change
        // together. The last branch takes every label not named before it and sends TrashGames.
        const std::string_view l = buttons[i].label;
        if (l == "Khôi phục") {
            commands.push_back(LibraryCommand::RestoreGames{key});
        } else if (l == "Xóa vĩnh viễn") {
            state.dialog.reset();
            // Purging passes through a dialog, while restoring and moving to the trash are sent at
            // once.
            state.dialog = LibraryDialog::PurgeGames{key};
        } else if (l == "Mở") {
            commands.push_back(LibraryCommand::OpenGame{row->key});
        } else if (l == "Soạn") {
            commands.push_back(LibraryCommand::EditGame{row->key});
        } else if (l == "Gắn thẻ") {
            state.dialog.reset();
            state.dialog = LibraryDialog::TagGames{key, ""};
        } else {
            commands.push_back(LibraryCommand::TrashGames{key});
        }
    }
    // Rounds the number of lines up, so an odd button would still get its own: four buttons take
    // two lines, or 88 points.
    y += float((buttons.size() + 1) / 2) * (h + 6.0f);
    if (round_glyph_button(ui, state.atlases, Rect::from_min_size({x, y}, {width, h}), "Dọn sạch Thùng rác", kNoIcon, 4,
                           true)
            .clicked) {
        state.dialog.reset();
        state.dialog = LibraryDialog::EmptyTrash{};
    }
}

}  // namespace velqa::screens
