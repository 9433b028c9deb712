/*
 * Draws the page of one open record pack out of the session it is handed and turns clicks into
 * StoreActions. collection_viewer is a chain of early returns: no usable session, still opening,
 * and any state but open end the page in turn, so the code below them can rely on an open pack.
 * After that a chosen game takes the whole rest of the page, otherwise the current page of games
 * and its footer are drawn. The footer deals in text cursors and the session in numeric offsets,
 * so the offset is written as text for the footer and pack_page_offset reads it back.
 */
#include "velqa-screens/learn/collection_viewer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "velqa-app/learn/learn_listing.hpp"
#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/learn/pack_actions.hpp"
#include "velqa-screens/learn/pack_board.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/painter.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::align_rect;
using ui::collection_header_row;
using ui::collection_list_footer;
using ui::CollectionBackToMine;
using ui::CollectionShowPage;
using ui::CornerRadius;
using ui::FontId;
using ui::Galley;
using ui::paint_accent_chip;
using ui::Painter;
using ui::PathShape;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::Stroke;
using ui::StrokeKind;
using ui::TextWrap;
using ui::theme_accent;
using ui::ToolkitVisuals;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;
using ui::WidgetVisuals;

namespace {

constexpr FontId kGameRowFont{16.0f};

// Two digits per byte with zero padding keep different ids apart: without it the bytes 01 23 and
// 12 03 would both read "123".
std::string pack_game_hex(const app::PackGameId& id) {
    std::string s;
    for (std::uint8_t b : id) s += fmt::format("{:02x}", b);
    return s;
}

// A spinner and a muted note on one line.
void pack_busy_note(Ui& ui, std::string_view text) {
    ui.horizontal([&](Ui& row) {
        const Rect r = row.allocate_exact_size({18.0f, 18.0f});
        Painter p = row.painter();
        const double t = row.ctx().time();
        PathShape arc;
        const Vec2 c = r.center();
        for (int i = 0; i <= 16; ++i) {
            // The 17 points span 4.7 of a full turn's 6.28 radians, about three quarters, and the
            // gap makes the turning visible. The angle comes from the context's clock alone, so
            // the spinner stores nothing between frames.
            const double a = t * 6.0 + double(i) / 16.0 * 4.7;
            arc.points.push_back({c.x + 7.0f * float(std::cos(a)), c.y + 7.0f * float(std::sin(a))});
        }
        arc.stroke = Stroke{2.0f, theme_accent.pick()};
        p.add(arc);
        // The arc moves only when a frame is drawn, so the note asks for another one itself
        // instead of relying on input to cause it.
        row.ctx().request_repaint_after(0.5);
        learn_note_line(row, text);
    });
}

void pack_game_row(Ui& ui, const app::PackGameEntry& entry, bool narrow, std::vector<StoreAction>& actions) {
    const std::string text = collection_row_text(entry);
    // Two games can share title and players, so the game id after "##" tells their rows apart.
    const std::string label = fmt::format("{}##pack-game-{}", text, pack_game_hex(entry.game_id));
    const Response r = ui.allocate_response({ui.available_width(), collection_row_height(narrow)}, Sense::clicks(),
                                            label, WidgetRole::Button);
    const ToolkitVisuals& v = ui.visuals();
    const WidgetVisuals& look = r.hovered ? v.hovered : v.inactive;
    Painter p = ui.painter();
    p.rect(r.rect, CornerRadius::same(10), look.weak_bg_fill, look.bg_stroke, StrokeKind::Inside);
    // 32 is the 16 points of padding on both sides: a row 300 wide wraps its text at 268. The
    // floor of 1 keeps the wrap width positive in a very small window.
    Galley g = p.layout(text, kGameRowFont, std::max(1.0f, r.rect.width() - 32.0f), TextWrap::Wrap);
    p.galley(align_rect(Align2::left_center(), {r.rect.min.x + 16.0f, r.rect.center().y}, g.size).min, std::move(g),
             kPackInk.pick());
    if (r.clicked) actions.push_back(pack_open_game_action(entry.game_id));
}

// Both layouts call the same two drawing functions. Narrow stacks the board above the moves; wide
// puts them side by side in the widths of pack_game_columns_layout.
void pack_show_game(Ui& ui, const app::PackSession& session, const app::PackGameView& game, bool narrow,
                    std::vector<StoreAction>& actions) {
    if (paint_accent_chip(ui, "‹ Danh sách ván", false)) actions.push_back(pack_show_games_action());
    learn_heading(ui, game.title, 22.0f);
    if (narrow) {
        pack_board(ui, session, game, true, actions);
        pack_move_tree(ui, session, game, true, actions);
        return;
    }
    const PackColumns cols = pack_game_columns_layout(ui.available_width());
    ui.horizontal([&](Ui& row) {
        row.scope([&](Ui& column) {
            column.with_max_width(cols.board, [&](Ui& c) { pack_board(c, session, game, false, actions); });
        });
        // The row's own item spacing counts towards the gap: with a spacing of 8, only 8 more are
        // added to reach the 16 of cols.gap.
        row.add_space(cols.gap - row.item_spacing().x);
        row.scope([&](Ui& column) {
            column.with_max_width(cols.list, [&](Ui& c) { pack_move_tree(c, session, game, false, actions); });
        });
    });
}

// No cursor means the first page, offset 0. The text must be a number from its first character to
// its last: "40" gives 40, while "40x", "-1", an empty text or a number too big for 64 bits give
// none, and the caller then sends no action.
std::optional<std::uint64_t> pack_page_offset(const std::optional<std::string>& cursor) {
    if (!cursor) return 0;
    std::uint64_t v = 0;
    const char* end = cursor->data() + cursor->size();
    const auto [ptr, ec] = std::from_chars(cursor->data(), end, v);
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return v;
}

}  // namespace

// One known player is enough for the second line, and the dash stays: with only a second player B
// the line reads " — B".
std::string collection_row_text(const app::PackGameEntry& e) {
    std::string text = e.title.empty() ? std::string(kCollectionUntitledGame) : e.title;
    if (!e.first_player.empty() || !e.second_player.empty())
        text += fmt::format("\n{} — {}", e.first_player, e.second_player);
    return text;
}

std::string collection_summary_line(const app::PackSummary& s) {
    return fmt::format("{} ván · Phiên bản {} · {}", s.game_count, s.version, app::listing_author_name);
}

float collection_row_height(bool narrow) { return narrow ? 64.0f : 58.0f; }

float collection_title_size(bool narrow) { return narrow ? 24.0f : 30.0f; }

// The cap of 420 takes hold from a width of 875. A width of 800 gives a board of 384 and a list of
// 400; 1000 gives 420 and 564. At 20 the board gets 9.6 and the list, which would come out at
// -5.6, is held at 0.
PackColumns pack_game_columns_layout(float available) {
    PackColumns c;
    const float w = std::max(0.0f, available);
    c.board = std::min(0.48f * w, 420.0f);
    c.list = std::max(0.0f, w - c.board - c.gap);
    return c;
}

void collection_viewer(LearnHubState& hub, Ui& ui, std::string_view pack_id, const app::PackSession* session,
                       bool narrow, std::vector<StoreAction>& actions) {
    std::optional<std::string> open{std::string(pack_id)};
    // Going back changes the tab and also asks for the pack to be closed. There is no return here,
    // so the rest of the page is still drawn in this frame from the session as it stands.
    if (auto a = collection_header_row(ui, open); a && std::holds_alternative<CollectionBackToMine>(*a)) {
        hub.tab = LearnTab::Owned{};
        actions.push_back(pack_close_action());
    }

    // The null test has to come first, since the others call into the session. The id test keeps
    // another pack's games from showing under this pack_id.
    if (!session || !session->is_valid() || session->item_id() != pack_id) {
        learn_heading(ui, kCollectionHeading, 24.0f);
        learn_note_line(ui, kCollectionReopenNote);
        if (paint_accent_chip(ui, "Mở lại", true)) actions.push_back(pack_open_action(pack_id));
        return;
    }
    // Placed ahead of the state tests so that the status shows while opening, after a failure and
    // on an open pack alike.
    if (const auto status = session->status_text()) learn_note_line(ui, *status);
    const std::uint8_t state = session->state();
    if (state == app::kPackOpening) {
        pack_busy_note(ui, kCollectionOpeningNote);
        return;
    }
    // Whatever is neither opening nor open ends here, and the retry sends the same action as the
    // reopen chip above.
    if (state != app::kPackOpen) {
        if (paint_accent_chip(ui, "Thử lại", true)) actions.push_back(pack_open_action(pack_id));
        return;
    }
    if (const auto summary = session->summary()) {
        learn_heading(ui, summary->title, collection_title_size(narrow));
        learn_note_line(ui, collection_summary_line(*summary));
    }
    if (const app::PackGameView* game = session->open_game()) {
        pack_show_game(ui, *session, *game, narrow, actions);
        return;
    }

    // An empty page is taken as one still being read, so it shows the spinner and not an empty
    // list.
    const auto page = session->games_page();
    if (page.empty()) {
        pack_busy_note(ui, kCollectionReadingNote);
    } else {
        for (const app::PackGameEntry& entry : page) {
            // Validity is asked again ahead of each row; once the session is withdrawn the page
            // stops, without further rows or the footer.
            if (!session->is_valid()) return;
            pack_game_row(ui, entry, narrow, actions);
        }
    }
    std::optional<std::string> next;
    if (const auto offset = session->next_page()) next = std::to_string(*offset);
    if (auto a = collection_list_footer(ui, next))
        if (auto* show = std::get_if<CollectionShowPage>(&*a))
            if (const auto offset = pack_page_offset(show->cursor)) actions.push_back(pack_show_page_action(*offset));
}

}  // namespace velqa::screens
