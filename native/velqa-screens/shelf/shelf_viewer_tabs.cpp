// The three tabs of the record viewer as drawn: commentary card, move list, personal note.
#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include "velqa-record/record.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/record/movetree.hpp"
#include "velqa-screens/shelf/shelf_viewer.hpp"
#include "velqa-screens/shelf/shelf_widgets.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/text_editors.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::Id;
using ui::is_liquid_light;
using ui::make_id;
using ui::opaque;
using ui::Painter;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::text_block_editor;
using ui::TextEditorLook;
using ui::Ui;

namespace {

struct ViewerColours {
    Color32 card, editor, divider, body, heading, muted, accent, hint, error;
};
// Filled by position, so the order here must follow the field order of ViewerColours; all fields
// share one type and a swap would compile unnoticed. The error colour is the same in both themes.
ViewerColours viewer_colours() {
    const bool l = is_liquid_light();
    return {l ? opaque(250, 252, 250) : opaque(15, 29, 24),
            l ? opaque(245, 247, 244) : opaque(11, 20, 17),
            l ? premultiplied(24, 61, 52, 46) : premultiplied(197, 166, 106, 56),
            l ? opaque(24, 61, 52) : opaque(242, 234, 214),
            l ? opaque(29, 106, 84) : opaque(240, 217, 156),
            l ? opaque(61, 95, 85) : opaque(169, 184, 173),
            l ? opaque(35, 115, 91) : opaque(219, 192, 124),
            l ? opaque(70, 98, 90) : opaque(127, 147, 136),
            opaque(240, 170, 80)};
}

void commentary_heading(Ui& ui, ShelfIcon icon, std::string_view text) {
    const ViewerColours c = viewer_colours();
    const Rect row = ui.allocate_exact_size({ui.available_width(), 40.0f});
    Painter p = ui.painter();
    paint_shelf_icon(p, icon, c.accent, row.min.x + 14.0f, row.center().y, 26.0f);
    paint_shelf_text(p, Rect{{row.min.x + 42.0f, row.min.y}, row.max}, text, heading_font(20.0f), c.heading,
                     kShelfLeftCentre);
}

// Takes a row 18 high and draws through its middle, which leaves 9 of space on either side of the
// line.
void commentary_divider(Ui& ui) {
    const Rect row = ui.allocate_exact_size({ui.available_width(), 18.0f});
    ui.painter().hline(row.min.x, row.max.x, row.center().y, {1.0f, viewer_colours().divider});
}

// A scroll area filling `rect` under `id`; the content is laid out inside it.
void viewer_scroll_area(Ui& ui, std::string_view id, Rect rect, const std::function<void(Ui&)>& add,
                        std::optional<float> offset = std::nullopt, float* scroll = nullptr,
                        float* scroll_max = nullptr) {
    // The child window opens at the cursor, so the cursor is moved to the corner of `rect` first.
    ImGui::SetCursorScreenPos({rect.min.x, rect.min.y});
    // BeginChild needs a terminated string, which a string_view does not promise.
    const std::string name(id);
    // Applies to the next window begun, so it must come before BeginChild. The -1 leaves the
    // horizontal scroll as it is; without an offset the user's own scroll position stands.
    if (offset) ImGui::SetNextWindowScroll({-1.0f, *offset});
    // A size of zero or less has a special meaning to ImGui (fill or leave part of the remaining
    // space), so a collapsed rectangle is raised to 1.
    ImGui::BeginChild(name.c_str(), {std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)}, false,
                      ImGuiWindowFlags_NoBackground);
    add(ui);
    // The scroll getters read the current window, so both calls have to stay before EndChild.
    if (scroll) *scroll = ImGui::GetScrollY();
    if (scroll_max) *scroll_max = ImGui::GetScrollMaxY();
    ImGui::EndChild();
}

}  // namespace

// Draws from a single snapshot taken at the top. A bookmark click changes the state but not `v`,
// so the icon and the text show the new state from the next frame on.
void shelf_commentary_tab(ShelfState& state, Ui& ui, const ShelfLibrary& lib, Rect rect, bool with_actions,
                          std::vector<ShelfCommand>& commands) {
    if (!state.open_game) return;
    const CommentaryView v = commentary_view(state);
    const ViewerColours c = viewer_colours();
    // Set by the link inside the scroll area and acted on after it has closed, so the current node
    // does not change while the body is still being drawn.
    std::optional<std::size_t> jump;
    {
        Painter p = ui.painter();
        p.rect(rect, CornerRadius::same(12), c.card, {1.0f, c.divider});
    }
    const Rect inner{{rect.min.x + 18.0f, rect.min.y + 14.0f}, {rect.max.x - 18.0f, rect.max.y - 14.0f}};
    // The two variants use different ids, so each keeps its own scroll position.
    viewer_scroll_area(ui, with_actions ? "commentary-actions" : "commentary", inner, [&](Ui& body) {
        body.with_max_width(std::max(inner.width() - 4.0f, 40.0f), [&](Ui& u) {
            if (v.branch_error)
                u.label(fmt::format("Nhánh có lỗi: {}. Thế cờ dừng trước lỗi.", *v.branch_error), FontId{14.0f},
                        c.error);
            if (v.key_idea) {
                commentary_heading(u, ShelfIcon::Bulb, "Ý chính");
                u.label(*v.key_idea, FontId{16.5f}, c.body);
                u.add_space(10.0f);
            }
            // Shows the nearest comment on the way up to the root. At step 7 with the last comment
            // on step 4, the heading names step 4 and the link below offers to go there; on the
            // node's own comment the link is left out.
            if (v.commentary) {
                commentary_divider(u);
                commentary_heading(
                    u, ShelfIcon::ZoomIn,
                    v.commentary_step == 0 ? std::string("Đầu bài") : fmt::format("Sau bước {}", v.commentary_step));
                u.label(*v.commentary, FontId{16.5f}, c.body);
                if (!v.commentary_here) {
                    u.add_space(6.0f);
                    const std::string link = fmt::format("Xem thế cờ ở bước {}  →", v.commentary_step);
                    // The response supplies only the clickable row; the link text is painted over
                    // it by hand.
                    const Response r = u.allocate_response({u.available_width(), 24.0f}, Sense::clicks(), link);
                    u.painter().text({r.rect.min.x, r.rect.center().y}, Align2::left_center(), link, FontId{15.5f},
                                     c.accent);
                    if (r.clicked) jump = v.commentary_step;
                }
            }
            // The placeholder appears only when error, key idea and comment are all absent, so the
            // card is not left blank.
            if (!v.branch_error && !v.key_idea && !v.commentary) {
                u.label("Bài này chưa có lời giảng.", FontId{15.5f}, c.muted);
                u.label(fmt::format("Đang ở bước {}. Mở thẻ \"Nước đi\" để xem cả ván, hoặc thẻ \"Ghi chú\" để tự "
                                    "ghi lời bình.",
                                    v.step),
                        FontId{14.0f}, c.muted);
            }
            if (with_actions) {
                commentary_divider(u);
                const Rect row = u.allocate_exact_size({u.available_width(), 44.0f});
                // Both halves meet at the centre of the row, so the whole row is clickable without
                // the two areas overlapping.
                const Rect left{row.min, {row.center().x, row.max.y}}, right{{row.center().x, row.min.y}, row.max};
                // The label names what a click will do, while the painted text names the present
                // state. The id comes from the key alone, so it stays the same when the label
                // flips with the bookmark.
                const Response mark = shelf_keyed_hit_area(u, left, "mark-row",
                                                           v.bookmarked ? "Bỏ đánh dấu" : "Đánh dấu bài");
                const Response note = shelf_keyed_hit_area(u, right, "note-row", "Thêm ghi chú");
                Painter p = u.painter();
                paint_shelf_icon(p, v.bookmarked ? ShelfIcon::BookmarkFilled : ShelfIcon::Bookmark, c.accent,
                                 left.min.x + 12.0f, left.center().y, 20.0f);
                paint_shelf_text(p, Rect{{left.min.x + 34.0f, left.min.y}, left.max},
                                 v.bookmarked ? "Đã đánh dấu" : "Đánh dấu bài", FontId{15.0f}, c.muted,
                                 kShelfLeftCentre);
                // Painted before its icon because the text is right-aligned: the pencil's place
                // follows from the left edge of the returned rectangle, whatever the width of the
                // text.
                const Rect note_text = p.text({right.max.x - 4.0f, right.center().y}, Align2::right_center(),
                                              "Thêm ghi chú", FontId{15.0f}, c.accent);
                paint_shelf_icon(p, ShelfIcon::Pencil, c.accent, note_text.min.x - 18.0f, right.center().y, 20.0f);
                if (mark.clicked) shelf_toggle_bookmark(state, lib);
                if (note.clicked) state.side_tab = 2;
            }
        });
    });
    // Turns the step number back into a node by walking the path to the current node again; step 4
    // is `(*path)[4]`, since the root has index 0. The bound check drops the jump if the path no
    // longer reaches that far.
    if (jump && state.open_game) {
        const auto path = record::path_to_node(state.open_game->record.root, state.open_game->current);
        if (path && *jump < path->size()) shelf_select_node(state, lib, (*path)[*jump]->id, commands);
    }
}

// Draws the move tree and keeps the current node in view. The scroll target is worked out before
// the list is drawn, the offset really reached is compared with it afterwards, and a clicked row
// is selected last.
void shelf_moves_tab(ShelfState& state, Ui& ui, const ShelfLibrary& lib, Rect rect,
                     std::vector<ShelfCommand>& commands) {
    if (!state.open_game) return;
    const ViewerColours c = viewer_colours();
    const bool light = is_liquid_light();
    const record::CanonicalRecord& rec = state.open_game->record;
    const std::vector<MoveTreeRow> rows = move_tree_view_new(rec.root);
    const bool from_black = black_first(rec.start_fen);
    // One row takes 44 plus a gap of 2, so the pitch is 46. Heights, scroll target and list body
    // all work with this pitch, and a change to either part has to go through these constants.
    constexpr float kRowHeight = 44.0f, kSpacing = 2.0f, kPitch = kRowHeight + kSpacing;
    const std::optional<std::size_t> current = current_display_index(rows, rec.root.id, state.open_game->current);
    const float content = move_tree_content_height(kPitch, rows.size() + 1, kSpacing);
    // A list shorter than the panel counts with its own height: content of 300 in a panel of 500
    // gives 300.
    const float visible = std::min(rect.height(), content);
    const Id follow = make_id("movetree-follow", "moves");
    // Empty when there is nothing to scroll to; the area then keeps the position the user left it
    // at.
    const std::optional<float> target = move_tree_scroll_target(ui.ctx(), follow, state.open_game->current, current,
                                                                kPitch, visible);
    const MoveTreePalette palette{c.body,   c.heading,
                                  c.muted,  light ? opaque(207, 232, 221) : opaque(42, 61, 47),
                                  c.accent, light ? opaque(241, 246, 243) : opaque(22, 41, 34),
                                  c.accent, c.hint,
                                  c.divider};
    std::optional<record::NodeId> clicked;
    float offset = 0.0f, max_offset = 0.0f;
    // Sets the toolkit's vertical gap to the 2 that is part of kPitch. With another gap the drawn
    // rows would drift away from the computed offsets, further with each row. The pop below must
    // stay paired with this push.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, kSpacing});
    viewer_scroll_area(
        ui, "moves", rect,
        [&](Ui& body) {
            clicked = move_tree_list_body(body, kPitch, rows, rec.root.id, state.open_game->current, from_black,
                                          FontId{15.5f}, palette, kRowHeight);
        },
        target, &offset, &max_offset);
    ImGui::PopStyleVar();
    // The toolkit limits scrolling to the content size it has already measured, so a list just
    // opened can stop short of the target. Until the offset arrives another frame is requested and
    // the follow record is left alone; storing it early would mark an unfinished scroll as done.
    if (target && !move_tree_scroll_arrived(*target, offset, content, visible))
        ui.ctx().request_repaint();
    else
        store_move_tree_follow(ui.ctx(), follow, state.open_game->current, offset, visible);
    // Comes after the follow record is stored, so that record names the node this frame was drawn
    // with and not the one just clicked.
    if (clicked) shelf_select_node(state, lib, *clicked, commands);
}

// Edits `state.note_text` in place and only passes on what happened to it; storing the note is not
// done here.
void shelf_note_editor(ShelfState& state, Ui& ui, Rect rect, double now) {
    const ViewerColours c = viewer_colours();
    ui.painter().rect(rect, CornerRadius::same(8), c.editor, {1.0f, c.divider});
    const Rect inner = rect.shrink(10.0f);
    TextEditorLook look;
    look.text_size = 16.0f;
    look.text = c.body;
    look.hint = c.hint;
    // Matches the width of `inner`, which loses 10 on both sides; the two numbers have to change
    // together.
    look.desired_width = rect.width() - 20.0f;
    const Response r = text_block_editor(ui, state.note_text, "shelf-note-editor", inner, "Ghi chú riêng cho nước này…",
                                         look);
    // Called every frame. With neither flag set it leaves `note_dirty` untouched, so the time of
    // the last edit stands while the user pauses.
    note_editor_timing(state, r.changed, r.lost_focus, now);
}

// The card is painted first and the icon, title and editor go on top of it, so the order of the
// calls matters.
void shelf_notes_tab(ShelfState& state, Ui& ui, Rect rect, double now) {
    if (!state.open_game) return;
    const ViewerColours c = viewer_colours();
    Painter p = ui.painter();
    paint_shelf_card(p, rect, 12.0f);
    paint_shelf_icon(p, ShelfIcon::Pencil, c.accent, rect.min.x + 26.0f, rect.min.y + 26.0f, 22.0f);
    const auto path = record::path_to_node(state.open_game->record.root, state.open_game->current);
    // The step is the node's index on the path: four nodes from the root give step 3. Without a
    // path the title falls back to step 0.
    const std::size_t step = path && !path->empty() ? path->size() - 1 : 0;
    paint_shelf_text(p, Rect{{rect.min.x + 50.0f, rect.min.y + 6.0f}, {rect.max.x - 10.0f, rect.min.y + 46.0f}},
                     fmt::format("Ghi chú của tôi · bước {}", step), heading_font(19.0f), c.body, kShelfLeftCentre);
    // The title band ends 46 below the top of the card and the editor starts at 52, so they stay 6
    // apart.
    shelf_note_editor(state, ui,
                      Rect{{rect.min.x + 14.0f, rect.min.y + 52.0f}, {rect.max.x - 14.0f, rect.max.y - 14.0f}}, now);
}

}  // namespace velqa::screens
