// What a game row shows (check box, title, players, result, stars, duplicate warning, tags),
// the "Gỡ tag" entries, the line over the rows and the preview of the game last opened.
#include "velqa-screens/library/library_narrow.hpp"

#include "velqa-base/text.hpp"
#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/library/library_widgets.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"

#include <fmt/format.h>

namespace velqa::screens {

using ui::Align2;
using ui::check_box;
using ui::Color32;
using ui::FontId;
using ui::hover_text;
using ui::kDanger;
using ui::menu_item;
using ui::Response;
using ui::Sense;
using ui::TextWrap;
using ui::theme_text;
using ui::theme_text_muted;
using ui::themed_button;
using ui::Ui;
using ui::wrap_line;
using ui::WrapLine;

namespace {

constexpr FontId kTitleFont{15.0f};
constexpr FontId kSmallFont{14.0f};

// Only an exactly empty name becomes "?"; a name of blanks is kept, since nothing is trimmed here.
std::string name_or_question(const std::string& name) { return name.empty() ? std::string("?") : name; }

}  // namespace

// Any value above 2 reads as unknown, so an unexpected number from the library still gives a
// label. The views point at string literals and stay valid after the call.
std::string_view result_text(std::uint8_t result) {
    switch (result) {
        case 0: return "Đỏ thắng";
        case 1: return "Đen thắng";
        case 2: return "Hòa";
        default: return "Chưa rõ";
    }
}

// Trimming comes before the empty test, so a title made of blanks also gets the placeholder. The
// trimmed text is a view into row.title, hence the copy on return.
std::string row_title(const GameRow& row) {
    const std::string_view t = base::trim_white_space(row.title);
    return t.empty() ? std::string("(không tên)") : std::string(t);
}

// The separator dot belongs to the date and goes with it: red "An", an empty black and no date
// give "An – ?".
std::string players_line(const GameRow& row) {
    return fmt::format("{} – {}{}", name_or_question(row.red), name_or_question(row.black),
                       row.date.empty() ? std::string() : fmt::format(" · {}", row.date));
}

// The text is five glyphs long whatever the rating: 3 gives "★★★☆☆", 0 gives five hollow stars and
// a value above 5 gives five filled ones.
std::string star_text(std::uint8_t stars) {
    std::string out;
    for (std::uint8_t i = 1; i <= 5; ++i) out += i <= stars ? "★" : "☆";
    return out;
}

// Clicking the star that equals the present rating clears it. With 3 stars, a click on the third
// gives 0 and a click on the second gives 2.
std::uint8_t star_click_value(std::uint8_t current, std::uint8_t i) { return i == current ? 0 : i; }

// Takes the moves two at a time, one number for each pair. An odd count leaves the last number
// with a single move: a, b, c gives "1. a b   2. c".
std::string preview_moves_text(const std::vector<std::string>& moves) {
    if (moves.empty()) return "(chưa có nước)";
    std::string out;
    for (std::size_t i = 0; i < moves.size(); i += 2) {
        if (i > 0) out += "   ";
        out += fmt::format("{}. {}", i / 2 + 1, moves[i]);
        if (i + 1 < moves.size()) out += " " + moves[i + 1];
    }
    return out;
}

// The values are matched by position, so this order has to agree with that of Info.
Info clone_library_record_row(const record::RecordMeta& meta) {
    return {meta.red, meta.black, meta.event, meta.date, meta.site, meta.round, meta.author, meta.annotator,
            meta.result};
}

// Builds one entry per tag. The index in the label keeps the strings different when a row holds
// the same tag twice, while the command carries the tag's text and not its index.
void remove_tag_menu(Ui& ui, const GameRow& row, LibraryScreenState& state, Commands& commands) {
    for (std::size_t i = 0; i < row.tags.size(); ++i)
        if (menu_item(ui, fmt::format("{}##remove-tag-{}", row.tags[i], i)))
            commands.push_back(LibraryCommand::RemoveTag{action_targets(state.selected, row.key), row.tags[i]});
}

void game_row_details(Ui& ui, const GameRow& row, LibraryScreenState& state, Commands& commands) {
    wrap_line(ui, [&](WrapLine& line) {
        // The wrapping line needs an item's width before the item is drawn, so the text is first
        // measured unwrapped in the font it is then drawn with.
        const auto label = [&](std::string text, FontId font, Color32 colour) {
            const float w = ui.painter().layout(text, font, 0.0f, TextWrap::None).size.x;
            line.item(w, [&](Ui& u) { u.label(text, font, colour); });
        };
        label(fmt::format("{} · {} nước", result_text(row.result), row.plies), kSmallFont, theme_text.pick());
        // A game in the trash shows its stars without taking clicks.
        if (row.in_trash) label(star_text(row.stars), FontId{16.0f}, row.stars > 0 ? kLibraryGold : kLibraryMuted);
        // The trash test sits in the loop condition, so a trashed row makes no pass at all and its
        // stars are not drawn a second time after the plain label.
        for (std::uint8_t i = 1; i <= 5 && !row.in_trash; ++i) {
            const bool filled = i <= row.stars;
            const Color32 colour = filled ? kLibraryGold : kLibraryMuted;
            const std::string_view glyph = filled ? "★" : "☆";
            line.item(20.0f, [&](Ui& u) {
                // The identifier holds both the star's number and the row's key, so the five stars
                // of a row and those of other rows stay distinct.
                const Response r = u.allocate_response({20.0f, 22.0f}, Sense::clicks(),
                                                       fmt::format("{} sao##star-{}", i, row.key));
                u.painter().text(r.rect.center(), Align2::center_center(), glyph, FontId{16.0f},
                                 colour);
                hover_text(u, r, fmt::format("{} sao", i));
                // The new rating is worked out from this row alone and sent for whatever
                // action_targets returns. On a row with 3 stars, clicking the third sends 0 for
                // all those targets, whatever their own ratings. The row itself is const and does
                // not change here.
                if (r.clicked)
                    commands.push_back(LibraryCommand::SetStars{action_targets(state.selected, row.key),
                                                                star_click_value(row.stars, i)});
            });
        }
        if (row.suspected) label("⚠ nghi trùng", kSmallFont, kLibraryWarning);
        for (const std::string& tag : row.tags) label(fmt::format("#{}", tag), kSmallFont, kLibraryMuted);
    });
}

void game_row_summary(Ui& ui, const GameRow& row, LibraryScreenState& state, Commands& commands) {
    ui.scope([&](Ui& col) {
        col.label(row_title(row), kTitleFont, theme_text.pick());
        col.label(players_line(row), kSmallFont, theme_text_muted.pick());
        game_row_details(col, row, state, commands);
    });
}

void game_row_line(LibraryScreenState& state, Ui& ui, const GameRow& row, const LibraryFilter& filter, bool narrow,
                   Commands& commands, const LibraryView& view) {
    ui.horizontal([&](Ui& line) {
        // The box edits a local copy, and the selection changes only when check_box reports a
        // change. Picks are stored by game key and not by position, so a reordered list keeps
        // them.
        bool ticked = state.selected.contains(row.key);
        if (check_box(line, ticked, fmt::format("##pick-{}", row.key))) {
            if (ticked)
                state.selected.insert(row.key);
            else
                state.selected.erase(row.key);
        }
        // The wide page keeps 150 points at the right for the action buttons: with 700 left the
        // summary gets 550. Below 150 the width stops at 0 and does not turn negative. The narrow
        // page draws no buttons here and gives the summary all the room.
        const float actions = narrow ? 0.0f : 150.0f;
        line.with_max_width(std::max(0.0f, line.available_width() - actions),
                            [&](Ui& col) { game_row_summary(col, row, state, commands); });
        if (!narrow) game_row_actions(state, line, filter, row, commands, view);
    });
}

void game_list_header(Ui& ui, const LibraryView& view, const LibraryFilter& filter, LibraryScreenState& state) {
    ui.horizontal([&](Ui& line) {
        small_label(line, fmt::format("{} ván", view.total));
        // The button appears only in the trash scope and while the trash holds something. It opens
        // the confirmation dialog and sends no command itself.
        if (filter.scope.kind == kScopeTrash && view.count_trash > 0 &&
            themed_button(line, "Dọn sạch Thùng rác", kDanger, true, false))
            state.dialog = LibraryDialog::EmptyTrash{};
        // Adds just the rows in view.rows to the selection; earlier picks stay, and a row already
        // picked changes nothing because the selection is a set.
        if (!view.rows.empty() && learn_chip_label(line, "Chọn cả trang").clicked)
            for (const GameRow& row : view.rows) state.selected.insert(row.key);
    });
}

// Closing only appends a command. The panel draws whatever preview it is given and keeps no state
// of its own.
void game_preview_panel(Ui& ui, const GamePreview& preview, Commands& commands) {
    ui.horizontal([&](Ui& line) {
        line.label(preview.caption, kTitleFont, kLibraryGold);
        if (learn_chip_label(line, "Đóng##close-preview").clicked) commands.push_back(LibraryCommand::ClosePreview{});
    });
    ui.label(preview_moves_text(preview.moves), kSmallFont, theme_text.pick());
}

}  // namespace velqa::screens
