// The tree editor: the open tree over the 3D board, its branch graph, the next moves, the
// note, the tree list and the editor's dialogs.
#include "velqa-screens/opening/opening_editor.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "velqa-base/text.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/opening/opening_dialogs.hpp"
#include "velqa-screens/opening/opening_editor_layout.hpp"
#include "velqa-screens/opening/opening_graph.hpp"
#include "velqa-screens/opening/opening_lists.hpp"
#include "velqa-screens/opening/openingui_chrome.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::align_rect;
using ui::Color32;
using ui::CornerRadius;
using ui::dialog_beside;
using ui::FontId;
using ui::Galley;
using ui::is_liquid_light;
using ui::kDanger;
using ui::kPrimary;
using ui::kSecondary;
using ui::ModalSheetOutput;
using ui::opaque;
using ui::Painter;
using ui::panel_title_label;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::scroll_area;
using ui::Sense;
using ui::StrokeKind;
using ui::themed_button;
using ui::TextWrap;
using ui::Ui;
using ui::Vec2;
using ui::white_alpha;

namespace {

// Returns a reference, so the empty case needs a string that outlives the call; hence the static.
// A null node and a node without a comment both read as "", which lets callers compare the text
// box with the stored note without testing for either.
const std::string& note_of(const record::RecordNode* n) {
    static const std::string none;
    return n && n->comment_mine ? *n->comment_mine : none;
}

// Cuts the text at `right` by narrowing the clip, not by laying it out again, so no "…" appears.
// Intersecting with the current clip means `right` can only shrink the drawable area, even when it
// lies beyond the painter's edge.
void editor_text(Painter& p, Vec2 at, Align2 align, std::string_view text, FontId font, Color32 colour, float right) {
    Painter clipped = p.with_clip_rect(Rect{{p.clip_rect().min.x, p.clip_rect().min.y}, {right, p.clip_rect().max.y}}
                                           .intersect(p.clip_rect()));
    clipped.text(at, align, text, font, colour);
}

// The leave question, or leaving at once without changes.
void ask_or_leave(OpeningScreenState& s, const app::OpeningWorkspace& ws, OpeningCommands& commands) {
    // Only the flag is raised here. The command that closes the tree is then appended by
    // leave_editor_body, once the user has answered.
    if (editor_has_unsaved(s, ws))
        s.leave_editor_dialog_open = true;
    else
        commands.emplace_back(app::CloseTrees{});
}

// Eight dots an eighth of a turn (0.785398 rad) apart, turning at 6 rad/s, a little under one turn
// a second. The alpha climbs from 60 for the first dot to 60 + 24 * 7 = 228 for the last, which
// gives the tail and still fits in a byte.
void busy_spinner(Ui& ui, Rect rect) {
    Painter p = ui.painter();
    const double t = ui.ctx().time();
    const Vec2 c = rect.center();
    for (int i = 0; i < 8; ++i) {
        const float a = float(i) * 0.785398f + float(t) * 6.0f;
        const auto alpha = std::uint8_t(60 + 24 * i);
        const Color32 accent = trainer_accent.pick();
        p.circle({c.x + 9.0f * std::cos(a), c.y + 9.0f * std::sin(a)}, 2.0f, premultiplied(accent.r, accent.g, accent.b, alpha), {});
    }
    // The angle comes from the clock, so the dots move only when a frame is drawn; this asks for
    // the next one even if no input arrives.
    ui.ctx().request_repaint_after(1.0 / 30.0);
}

// The two widths share only Back and Information at the top. The wide page then draws title, Save
// and the training menu and returns; the rest is the narrow header, which also carries the
// position, the unsaved dot, the expand toggle and the engine button.
void editor_header_controls(Ui& ui, OpeningScreenState& s, const app::OpeningWorkspace& ws, const EditorLayout& l,
                            bool wide, bool busy, OpeningCommands& commands) {
    const EditorHeader& h = l.header;
    if (chrome_icon_button(ui, h.back, "Về thư viện", ToolbarIcon::Back)) {
        // Back undoes one layer at a time: an expanded graph is first folded back, and only the
        // next press leaves the tree.
        if (s.tree_expanded)
            s.tree_expanded = false;
        else
            ask_or_leave(s, ws, commands);
    }
    if (chrome_icon_button(ui, h.info, "Thông tin cây", ToolbarIcon::More)) s.meta_dialog_open = true;
    Painter p = ui.painter();
    const std::string title = editor_tree_title(ws);
    const record::RecordNode* current = editor_current_node(ws);
    if (wide) {
        const float y = h.band.min.y + 27.0f;
        // The tree's name beside "Chỉnh cây" where both fit; else the name alone takes the room,
        // cut with "…" only where even that is short.
        const float caption_w = p.layout("Chỉnh cây", heading_font(20.0f), 0.0f, TextWrap::None).size.x;
        const float name_w = p.layout(title, FontId{16.0f}, 0.0f, TextWrap::None).size.x;
        // Both widths are measured unwrapped, with 12 between them. With title_left 100, a caption
        // 90 wide and a name 200 wide, the pair needs title_right to be at least 402.
        if (h.title_left + caption_w + 12.0f + name_w <= h.title_right) {
            const Rect caption = p.text({h.title_left, y}, Align2::left_center(), "Chỉnh cây", heading_font(20.0f),
                                        trainer_heading_ink.pick());
            p.text({caption.max.x + 12.0f, y}, Align2::left_center(), title, FontId{16.0f}, trainer_accent.pick());
        } else if (h.title_right > h.title_left) {
            // Reached only with a positive width, as the branch condition ensures. The galley is
            // drawn from its top left corner, so align_rect turns the left-centre anchor into that
            // corner using the size after truncation.
            Galley name = p.layout(title, FontId{16.0f}, h.title_right - h.title_left, TextWrap::Truncate);
            const Vec2 at = align_rect(Align2::left_center(), {h.title_left, y}, name.size).min;
            p.galley(at, std::move(name), trainer_accent.pick());
        }
        if (toolbar_button(ui, h.save, "Lưu", false)) commands.emplace_back(app::Save{});
        training_mode_menu(ui, h.practice, h.test, commands);
        return;
    }
    editor_text(p, {h.title_left, h.band.min.y + 14.0f}, Align2::left_center(), title, FontId{15.0f},
                trainer_heading_ink.pick(), h.title_right);
    editor_text(p, {h.title_left, h.band.min.y + 33.0f}, Align2::left_center(), editor_position_caption(current),
                FontId{12.0f}, trainer_accent.pick(), h.title_right);
    if (chrome_icon_button(ui, h.save, "Lưu", ToolbarIcon::Save)) commands.emplace_back(app::Save{});
    // Uses the same test as the leave question, so the dot shows exactly when leaving would ask.
    // It is painted after the button to lie on top of it.
    if (editor_has_unsaved(s, ws)) ui.painter().circle(h.save.center() + Vec2{12.0f, -11.0f}, 4.0f, trainer_unsaved_mark, {});
    const bool expanded = s.tree_expanded;
    if (chrome_icon_button(ui, h.toggle, expanded ? "Xem trên bàn" : "Mở rộng cây",
                           expanded ? ToolbarIcon::Collapse : ToolbarIcon::Expand))
        s.tree_expanded = !s.tree_expanded;
    // While the engine works, the spinner takes the button's place, so this header cannot queue a
    // second request.
    if (busy) {
        busy_spinner(ui, h.engine);
    } else if (chrome_icon_button(ui, h.engine, "Gợi ý engine", ToolbarIcon::Bulb)) {
        commands.emplace_back(app::TreeHint{});
        // Remembers that the user asked, so that engine_suggestion_step can open either the
        // suggestions or the "nothing found" dialog in a later frame.
        s.engine_request_pending = true;
    }
}

void tree_list_panel(Ui& ui, OpeningScreenState& s, const app::OpeningWorkspace& ws, Rect panel,
                     OpeningCommands& commands) {
    Painter p = ui.painter();
    paint_trainer_panel(p, panel);
    p.text({panel.min.x + 14.0f, panel.min.y + 24.0f}, Align2::left_center(), "Cây Binh Pháp", heading_font(20.0f),
           trainer_heading_ink.pick());
    trainer_region(ui, "tree-search", Rect{{panel.min.x + 10.0f, panel.min.y + 44.0f}, {panel.max.x - 10.0f, panel.min.y + 92.0f}},
                   [&](Ui& u) { (void)themed_text_field(u, s.tree_search, "Tìm trong cây binh pháp…"); });
    // Indexes into the whole catalogue, not copies of trees: `i` below is a screen row, and
    // rows[i] is the tree it shows. With trees 1 and 4 matching the search, row 0 shows tree 1 and
    // row 1 shows tree 4.
    const std::vector<std::size_t> rows = editor_tree_rows(ws.catalog.trees, s.tree_search);
    // The list does not scroll; matches beyond the rows that fit are not drawn, and are reached by
    // narrowing the search.
    const std::size_t shown = std::min(rows.size(), tree_list_rows_fitting(panel));
    const bool light = is_liquid_light();
    for (std::size_t i = 0; i < shown; ++i) {
        const app::OpeningTree& tree = ws.catalog.trees[rows[i]];
        const Rect row = tree_list_row(panel, i);
        const std::string label = "▤  " + app::opening_tree_name(tree);
        // The id is built from the tree's id and not from the row number, so a row keeps its
        // identity when the search moves it up or down.
        const Response r = ui.interact(row, ui.id_of("opening-tree-row/" + tree.id), Sense::clicks(), label);
        const bool open = ws.open_tree_id == tree.id;
        if (open)
            p.rect(row, CornerRadius::same(6), light ? opaque(0xcf, 0xe8, 0xdd) : opaque(0x1f, 0x4a, 0x3a),
                   {1.0f, trainer_accent.pick()}, StrokeKind::Inside);
        else if (r.hovered)
            p.rect_filled(row, CornerRadius::same(6), light ? premultiplied(35, 115, 91, 30) : white_alpha(18));
        Painter clipped = p.with_clip_rect(row.intersect(p.clip_rect()));
        clipped.text({row.min.x + 10.0f, row.center().y}, Align2::left_center(), label, FontId{14.0f},
                     trainer_heading_ink.pick());
        // A click on the tree that is already open does nothing. Sending OpenTree for it would
        // also make commit_note_before drop the edit buffers.
        if (r.clicked && !open) {
            if (editor_has_unsaved(s, ws)) {
                // The choice is parked until the question is answered; leave_editor_body opens
                // this tree instead of closing to another page.
                s.deferred_tree = tree.id;
                s.leave_editor_dialog_open = true;
            } else {
                commands.emplace_back(app::OpenTree{tree.id});
            }
        }
    }
}

// Reads ws.open without a test, so it may be called only with a tree open; tree_editor_view
// returns early otherwise.
void graph_panel(Ui& ui, OpeningScreenState& s, const app::OpeningWorkspace& ws, const EditorLayout& l, bool wide,
                 OpeningCommands& commands) {
    const Rect panel = l.graph_panel;
    Painter p = ui.painter();
    paint_trainer_panel(p, panel);
    const record::RecordNode* current = editor_current_node(ws);
    if (l.graph_heading) {
        const Rect title = p.text({panel.min.x + 14.0f, panel.min.y + 24.0f}, Align2::left_center(),
                                  wide && s.tree_expanded ? "Sơ đồ nhánh" : "Cây Binh Pháp", heading_font(20.0f),
                                  trainer_heading_ink.pick());
        // A zoom of zero or less stands for "not set" and shows as 100%, the same reading that
        // editor_zoom_in and editor_zoom_out use.
        const float zoom = s.graph_zoom > 0.0f ? s.graph_zoom : 1.0f;
        p.text({panel.max.x - 70.0f, panel.min.y + 24.0f}, Align2::right_center(),
               std::to_string(int(std::lround(zoom * 100.0f))) + "%", FontId{14.0f}, trainer_muted_ink.pick());
        if (l.path_line) {
            // The path starts at its own slot or 12 past the heading, whichever is further right.
            // A slot from 150 with a heading ending at 180 starts the path at 192; if that leaves
            // no room, the path is left out.
            const float from = std::max(l.path_line->min.x, title.max.x + 12.0f);
            if (const float room = l.path_line->max.x - from; room > 0.0f) {
                const Galley path = p.layout(editor_path_line(current), FontId{12.0f}, room, TextWrap::Truncate);
                p.galley({from, l.path_line->center().y - path.size.y * 0.5f}, path, trainer_accent.pick());
            }
        }
    }
    if (l.expand_toggle && chrome_icon_button(ui, *l.expand_toggle, "Mở rộng cây", ToolbarIcon::Expand))
        s.tree_expanded = true;
    // Drawn before the zoom buttons, so a press on them changes the percentage and the graph from
    // the next frame on. The buttons also come out on top of the graph.
    show_opening_graph(s, ui, l.graph, ws.open->record.root, ws.open->current, wide || s.tree_expanded, commands);
    if (l.zoom_buttons) {
        const auto& z = *l.zoom_buttons;
        if (toolbar_button(ui, z[0], "+", false)) s.graph_zoom = editor_zoom_in(s.graph_zoom);
        if (toolbar_button(ui, z[1], "−", false)) s.graph_zoom = editor_zoom_out(s.graph_zoom);
        // Drops the pan and asks for recentring, but keeps the zoom as it is.
        if (toolbar_button(ui, z[2], "◎", false)) {
            s.graph_recenter = true;
            s.graph_pan = {};
        }
    }
    // The right click is read straight from ImGui, since it may fall anywhere on the panel, graph
    // included. The hover test keeps clicks in a window lying on top from counting; the flag lets
    // it succeed while another item, such as a text box being typed in, is still active.
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && panel.contains({io.MousePos.x, io.MousePos.y}) &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
        s.add_dialog_open = true;
}

void next_moves_band(Ui& ui, const app::OpeningWorkspace& ws, Rect band, OpeningCommands& commands) {
    Painter p = ui.painter();
    paint_trainer_panel(p, band);
    p.text({band.min.x + 12.0f, band.min.y + 12.0f}, Align2::left_center(), "Nước đi kế tiếp", FontId{13.0f},
           trainer_muted_ink.pick());
    const record::RecordNode* current = editor_current_node(ws);
    // The current id may match no node of the record. The panel and its heading are then still
    // drawn, with no moves under them.
    if (!current) return;
    trainer_region(ui, "next-moves", Rect{{band.min.x + 10.0f, band.min.y + 22.0f}, {band.max.x - 10.0f, band.max.y - 2.0f}},
                   [&](Ui& u) {
                       (void)scroll_area(u, "opening-next-moves", 64.0f, std::nullopt,
                                         [&](Ui& rows) { next_moves_row(rows, *current, commands); });
                   });
}

// The narrow and wide pages reach the same engine request through different buttons: this one sets
// the same pending flag as the header's, so the result is handled in one place. While busy, plain
// text replaces the button.
void action_row(Ui& ui, OpeningScreenState& s, const std::array<Rect, 3>& row, bool busy, OpeningCommands& commands) {
    if (toolbar_button(ui, row[0], "Thêm nhánh", false)) s.add_dialog_open = true;
    if (busy) {
        ui.painter().text(row[1].center(), Align2::center_center(), "Đang tìm…", FontId{13.0f}, trainer_muted_ink.pick());
    } else if (toolbar_button(ui, row[1], "Gợi ý engine", false)) {
        commands.emplace_back(app::TreeHint{});
        s.engine_request_pending = true;
    }
    if (toolbar_button(ui, row[2], "Kỳ phổ thiết bị", false)) commands.emplace_back(app::ImportDeviceRecords{});
}

// Typing changes only `note_edit`. The note reaches the tree when commit_note_before finds a
// command that needs it written first.
void notes_panel(Ui& ui, OpeningScreenState& s, Rect notes) {
    Painter p = ui.painter();
    paint_trainer_panel(p, notes);
    p.text({notes.min.x + 14.0f, notes.min.y + 20.0f}, Align2::left_center(), "Ghi chú", FontId{15.0f},
           trainer_accent.pick());
    trainer_region(ui, "note", Rect{{notes.min.x + 100.0f, notes.min.y + 4.0f}, {notes.max.x - 10.0f, notes.max.y - 4.0f}},
                   [&](Ui& u) { (void)themed_text_area(u, s.note_edit, "Nhập ghi chú về thế cờ này…"); });
}

// The buttons get an id scope of their own, because captions such as "Lưu" are used elsewhere on
// the same page.
void bottom_toolbar(Ui& ui, OpeningScreenState& s, const app::OpeningWorkspace& ws, const std::array<Rect, 3>& bar,
                    OpeningCommands& commands) {
    ui.with_id("opening-bottom-toolbar", [&](Ui& u) {
        if (toolbar_button(u, bar[0], s.tree_expanded ? "Xem trên bàn" : "Mở rộng cây", false)) {
            s.tree_expanded = !s.tree_expanded;
            s.graph_pan = {};
        }
        // Sends the wanted state, not "toggle". The caption follows the workspace, so it changes
        // once the command has been carried out.
        if (toolbar_button(u, bar[1], ws.tree_view ? "Ẩn mũi tên" : "Hiện mũi tên", false))
            commands.emplace_back(app::SetTreeView{!ws.tree_view});
        if (toolbar_button(u, bar[2], "Lưu", false)) commands.emplace_back(app::Save{});
    });
}

// Where the add-branch dialog sits: beside the board (the wide page's column, else from the
// board's lower edge down), so the board stays free to take the move.
Rect add_branch_place(const EditorLayout& l) {
    // With both a board and a next-moves band, the place runs from the band's top left corner to
    // the graph's right edge and the page's bottom. With a board alone it starts 6 below the
    // board. With no board there is nothing to keep free, and the graph's panel serves.
    if (l.board && l.next_moves) return Rect{l.next_moves->min, {l.graph_panel.max.x, l.page.max.y}};
    if (l.board) return Rect{{l.page.min.x, l.board->max.y + 6.0f}, l.page.max};
    return l.graph_panel;
}

// The flags are tested independently, so more than one dialog may be drawn in a frame. A click on
// the scrim counts as cancelling: it clears the dialog's flag and sends no command.
void editor_dialogs(Ui& ui, OpeningScreenState& s, const app::OpeningWorkspace& ws, const TrainerPage& page,
                    const EditorLayout& l, OpeningCommands& commands) {
    if (s.meta_dialog_open) {
        const ModalSheetOutput o = trainer_dialog(ui, "opening-meta", "Cây và nước đang chọn", [&](Ui& body) {
            tree_information_body(body, s, ws, page.engine_busy, commands);
        });
        if (o.scrim_clicked) s.meta_dialog_open = false;
    }
    if (s.add_dialog_open) {
        // No outside click is checked for this dialog, so closing it is left to add_branch_body
        // through `s`. Without a next-moves band the body scrolls: a place 300 high leaves it 204,
        // while one 150 high gets the floor of 80 instead of 54.
        const Rect place = add_branch_place(l);
        (void)dialog_beside(ui.ctx(), "Thêm nhánh", "opening-add", place, [&](Ui& body) {
            apply_trainer_dialog_style(body, "Thêm nhánh");
            // Under a narrow board the place is short: the body scrolls inside it (less the
            // frame's margins and the header).
            if (l.next_moves)
                add_branch_body(body, s, ws, page.books, commands);
            else
                ui::dialog_scroll_body(body, std::max(place.height() - 96.0f, 80.0f),
                                       [&](Ui& rows) { add_branch_body(rows, s, ws, page.books, commands); });
        });
    }
    if (s.delete_dialog_open) {
        const ModalSheetOutput o =
            trainer_dialog(ui, "opening-delete", "Xóa nhánh?", [&](Ui& body) { delete_branch_body(body, s, commands); });
        if (o.scrim_clicked) s.delete_dialog_open = false;
    }
    if (s.leave_editor_dialog_open) {
        const ModalSheetOutput o = trainer_dialog(ui, "opening-exit", "Rời trình chỉnh cây?",
                                                  [&](Ui& body) { leave_editor_body(body, s, commands); });
        // Same effect as "Tiếp tục chỉnh". Both parked targets must go, or the next leave question
        // would carry the user to a place chosen earlier and then abandoned.
        if (o.scrim_clicked) {
            s.leave_editor_dialog_open = false;
            s.deferred_route.reset();
            s.deferred_tree.reset();
        }
    }
    if (s.engine_empty_open) {
        const ModalSheetOutput o =
            trainer_dialog(ui, "engine-empty", "Gợi ý engine", [&](Ui& body) { engine_empty_body(body, s.engine_empty_open); });
        if (o.scrim_clicked) s.engine_empty_open = false;
    }
    // The flag alone is not enough: the sheet is not drawn over an empty list, even while its flag
    // is set.
    if (s.engine_lines_open && !ws.engine_suggestions.empty()) {
        const ModalSheetOutput o = trainer_dialog(ui, "engine-lines", "Gợi ý Tarsu B", [&](Ui& body) {
            engine_lines_body(body, ws.engine_suggestions, s.engine_line_marks, commands, s.engine_lines_open);
        });
        if (o.scrim_clicked) s.engine_lines_open = false;
    }
}

}  // namespace

// Null without an open tree, or when the search finds no node. The pointer leads into the
// workspace's own record, so it must not be kept once the tree may have changed.
const record::RecordNode* editor_current_node(const app::OpeningWorkspace& ws) {
    if (!ws.open) return nullptr;
    const record::RecordNode& root = ws.open->record.root;
    if (ws.open->current == root.id) return &root;
    return record::find_node_by_id(root, ws.open->current);
}

// Takes the record's title unless it is blank, then the catalogue's name for the open tree, then
// "". Trimming serves only the test; a title with spaces around it is returned with them.
std::string editor_tree_title(const app::OpeningWorkspace& ws) {
    if (!ws.open) return {};
    if (!base::trim_white_space(ws.open->record.meta.title).empty()) return ws.open->record.meta.title;
    for (const app::OpeningTree& t : ws.catalog.trees)
        if (ws.open_tree_id == t.id) return app::opening_tree_name(t);
    return {};
}

// Prefers the written move and falls back to the coordinate move. The root, a null node and a node
// with neither all read "Gốc".
std::string editor_position_caption(const record::RecordNode* n) {
    if (n && n->move_san && !n->move_san->empty()) return *n->move_san;
    if (n && !n->move_uci.empty()) return n->move_uci;
    return "Gốc";
}

// Shows the start and the current move only, not the moves between: "h2e2" without a written form
// gives "Gốc → h2e2". The test mirrors editor_position_caption's fallback, which would otherwise
// yield "Gốc → Gốc".
std::string editor_path_line(const record::RecordNode* n) {
    const std::string caption = editor_position_caption(n);
    if (!n || (n->move_uci.empty() && (!n->move_san || n->move_san->empty()))) return "Gốc";
    return "Gốc → " + caption;
}

// Steps multiply: 1.0 goes to 1.2, then 1.44, and 2.8 stops at 3.0 instead of 3.36. An unset zoom
// of 0 counts as 1.0 and so becomes 1.2.
float editor_zoom_in(float z) { return std::min((z > 0.0f ? z : 1.0f) * 1.2f, 3.0f); }
// The inverse step, down to a quarter: 0.28 would give 0.233 and stops at 0.25. After either limit
// has cut a step short, one step back does not return to the earlier zoom.
float editor_zoom_out(float z) { return std::max((z > 0.0f ? z : 1.0f) / 1.2f, 0.25f); }

std::vector<std::size_t> editor_tree_rows(const std::vector<app::OpeningTree>& trees, std::string_view search) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < trees.size(); ++i)
        if (app::opening_tree_matches(trees[i], search)) out.push_back(i);
    return out;
}

// Called each frame, yet fills the buffers only when the node or tree differs from the one they
// were loaded for, or when they were marked invalid. Without the early return, the stored text
// would overwrite the user's typing on every frame.
void load_edit_buffers(OpeningScreenState& s, const app::OpeningWorkspace& ws) {
    if (!ws.open) return;
    if (s.edits_valid && s.edits_node == ws.open->current && s.edits_tree == ws.open_tree_id) return;
    s.edits_valid = true;
    s.edits_node = ws.open->current;
    s.edits_tree = ws.open_tree_id;
    s.title_edit = editor_tree_title(ws);
    s.note_edit = note_of(editor_current_node(ws));
}

// Buffers loaded for another node or tree count as unchanged; comparing them would set one node's
// text against another's note. The comparison is exact, so added spaces or an emptied note are
// changes.
bool editor_note_changed(const OpeningScreenState& s, const app::OpeningWorkspace& ws) {
    if (!ws.open || !s.edits_valid || s.edits_node != ws.open->current || s.edits_tree != ws.open_tree_id) return false;
    return s.note_edit != note_of(editor_current_node(ws));
}

// `dirty` covers what the workspace already knows; the second half covers a note still sitting in
// the text box.
bool editor_has_unsaved(const OpeningScreenState& s, const app::OpeningWorkspace& ws) {
    return ws.dirty || editor_note_changed(s, ws);
}

// Commands before which a typed note must be written: they change the current node, alter the
// tree, save it or leave it. Requests such as TreeHint or SetTreeView are not among them, so the
// note stays in its box.
bool commits_note(const app::OpeningTreeCommand& c) {
    return std::holds_alternative<app::GoToNode>(c) || std::holds_alternative<app::Save>(c) ||
           std::holds_alternative<app::PlayMove>(c) || std::holds_alternative<app::AddMoves>(c) ||
           std::holds_alternative<app::DeleteBranch>(c) || std::holds_alternative<app::OpenTree>(c) ||
           std::holds_alternative<app::CloseTrees>(c);
}

// The note goes in front of everything, because SetComment carries no node id and has to run
// before the current node changes. With "abc" typed, a list holding GoToNode becomes SetComment
// "abc", then GoToNode.
void commit_note_before(OpeningScreenState& s, const app::OpeningWorkspace& ws, OpeningCommands& commands) {
    const bool commit = std::any_of(commands.begin(), commands.end(), commits_note);
    // A list that already begins with SetComment is left alone, so the note is not sent twice.
    const bool already = !commands.empty() && std::holds_alternative<app::SetComment>(commands.front());
    if (commit && !already && editor_note_changed(s, ws)) commands.insert(commands.begin(), app::SetComment{s.note_edit});
    const bool other_tree = std::any_of(commands.begin(), commands.end(), [](const app::OpeningTreeCommand& c) {
        return std::holds_alternative<app::NewTree>(c) || std::holds_alternative<app::OpenTree>(c) ||
               std::holds_alternative<app::CloseTrees>(c);
    });
    // Makes load_edit_buffers read afresh. Reopening the same tree at the same node would match
    // the remembered ids, and the old text would stay in the boxes.
    if (other_tree) s.edits_valid = false;
}

// The same test as in commit_note_before, but the command is handed to the caller, who has to run
// it ahead of the move. `s` is left untouched, so the result is empty again only once the stored
// note matches the box or the buffers no longer belong to the current node.
std::optional<app::OpeningTreeCommand> board_move_note_commit(const OpeningScreenState& s, const app::OpeningWorkspace& ws) {
    if (!editor_note_changed(s, ws)) return std::nullopt;
    return app::OpeningTreeCommand{app::SetComment{s.note_edit}};
}

// Waits for the engine to go from busy to idle before reporting nothing found. On the frame after
// the click the engine may not be busy yet; without `engine_was_busy`, the empty dialog would open
// at once. Pending with busy false, true, false and no suggestions opens it on the third frame.
void engine_suggestion_step(OpeningScreenState& s, bool have, bool busy) {
    if (s.engine_request_pending && have) {
        s.engine_request_pending = false;
        s.engine_lines_open = true;
        // Marks are kept by move, so those left from an earlier list could tick moves in the new
        // one.
        s.engine_line_marks.clear();
    } else if (s.engine_request_pending && !busy && s.engine_was_busy) {
        s.engine_request_pending = false;
        s.engine_empty_open = true;
    }
    // Stored last, since the test above needs the value from the previous frame.
    s.engine_was_busy = busy;
}

void leave_editor_body(Ui& ui, OpeningScreenState& s, OpeningCommands& commands) {
    (void)panel_title_label(ui, "Lưu bản nháp trước khi rời Binh pháp?");
    // A parked tree wins over a parked route. Otherwise the tree is closed and the route passed
    // on; it is empty when the question came from the Back button, and then no page is requested.
    auto leave = [&] {
        if (s.deferred_tree) {
            commands.emplace_back(app::OpenTree{*s.deferred_tree});
        } else {
            commands.emplace_back(app::CloseTrees{});
            s.requested_route = s.deferred_route;
        }
        // Cleared only after the targets have been used above, so that a later question starts
        // with none.
        s.deferred_route.reset();
        s.deferred_tree.reset();
        s.leave_editor_dialog_open = false;
    };
    if (themed_button(ui, "Lưu và rời đi", kPrimary, true, true)) {
        // Save has to be queued before leave() adds OpenTree or CloseTrees, or the tree would be
        // gone when it ran. With a changed note the final order is SetComment, Save, CloseTrees.
        commands.emplace_back(app::Save{});
        leave();
    }
    if (themed_button(ui, "Không lưu bản nháp", kDanger, true, true)) leave();
    if (themed_button(ui, "Tiếp tục chỉnh", kSecondary, true, true)) {
        s.deferred_route.reset();
        s.deferred_tree.reset();
        s.leave_editor_dialog_open = false;
    }
}

// Acts on `delete_target`, which must be set by whoever opens the dialog; it need not be the
// current node. Cancelling leaves the target in place and only closes the dialog.
void delete_branch_body(Ui& ui, OpeningScreenState& s, OpeningCommands& commands) {
    (void)panel_title_label(ui, "Xóa nước này và các nhánh con trong bản nháp. Có thể hoàn tác.");
    ui.horizontal([&](Ui& row) {
        if (themed_button(row, "Xóa nhánh", kDanger, true, false)) {
            commands.emplace_back(app::DeleteBranch{s.delete_target});
            s.delete_dialog_open = false;
        }
        if (themed_button(row, "Hủy", kSecondary, true, false)) s.delete_dialog_open = false;
    });
}

// Draws one frame of the editor. The steps run in a fixed order: buffers and engine state first,
// then background, panels and footer, then dialogs, and last the note commit over all commands
// gathered on the way.
void tree_editor_view(Ui& ui, OpeningScreenState& s, const app::OpeningWorkspace& ws, const TrainerPage& page,
                      OpeningCommands& commands) {
    if (!ws.open) return;
    const bool wide = page.frame.wide;
    // Must come before the note box is drawn and before any test for unsaved changes, as both rely
    // on buffers that belong to the current node.
    load_edit_buffers(s, ws);
    // Runs ahead of editor_dialogs, so a result that has just arrived opens its dialog in this
    // same frame.
    engine_suggestion_step(s, !ws.engine_suggestions.empty(), page.engine_busy);
    const EditorLayout l = editor_layout(page.frame.content, wide, s.tree_expanded, s.board_aspect);
    // Painted before the panels, which lie on top. The layout decides whether there is a board at
    // all; without one, a backdrop fills the page.
    if (l.board)
        trainer_board_hole(ui, s, page.window, *l.board);
    else
        trainer_backdrop(ui, s, page.window);

    editor_header_controls(ui, s, ws, l, wide, page.engine_busy, commands);
    if (l.next_moves) next_moves_band(ui, ws, *l.next_moves, commands);
    if (l.tree_list) tree_list_panel(ui, s, ws, *l.tree_list, commands);
    graph_panel(ui, s, ws, l, wide, commands);
    if (l.bottom_toolbar) bottom_toolbar(ui, s, ws, *l.bottom_toolbar, commands);
    if (l.action_row) action_row(ui, s, *l.action_row, page.engine_busy, commands);
    if (l.notes) notes_panel(ui, s, *l.notes);

    // A footer choice is another way out of the tree, so it asks the same question. The route is
    // parked with the question, or requested together with CloseTrees when nothing would be lost.
    if (const std::optional<std::string> route = trainer_footer(ui, s, page.frame, page.window)) {
        if (editor_has_unsaved(s, ws)) {
            s.deferred_route = route;
            s.leave_editor_dialog_open = true;
        } else {
            commands.emplace_back(app::CloseTrees{});
            s.requested_route = route;
        }
    }
    // After the panels and footer, so that a flag raised by any of them shows its dialog without a
    // frame's delay.
    editor_dialogs(ui, s, ws, page, l, commands);
    // Has to be last: it looks through the whole list, including commands added by the dialogs, to
    // decide whether the note goes in front.
    commit_note_before(s, ws, commands);
}

}  // namespace velqa::screens
