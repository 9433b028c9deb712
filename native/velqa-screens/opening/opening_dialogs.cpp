/*
 * Draws the bodies of the opening trainer's dialogs: battle settings, engine suggestions, adding a
 * branch and tree information. The workspace comes in as const, so a click does not change it
 * here; it appends a command to the list passed in, for the caller to carry out. Text being
 * edited, marks and open flags live outside these functions and survive from one draw to the next.
 * Small functions without drawing code decide what may be applied, which moves are chosen and how
 * scores read, and the bodies call them after the widgets have taken their input.
 */
#include "velqa-screens/opening/opening_dialogs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "velqa-base/text.hpp"
#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::apply_dialog_content_style;
using ui::check_box;
using ui::dialog_button_row;
using ui::dialog_header;
using ui::dialog_scroll_body;
using ui::DialogButtonRow;
using ui::DialogStyle;
using ui::kPrimary;
using ui::kSecondary;
using ui::palette_accent_veil;
using ui::panel_body_label;
using ui::panel_title_label;
using ui::path_chip_row;
using ui::radio_option;
using ui::radio_value_button;
using ui::Rect;
using ui::scroll_area;
using ui::Stroke;
using ui::themed_button;
using ui::Ui;

// Decides whether the Apply button is live. Switching the feature off is accepted whatever else is
// set. Switched on, it needs at least one tree in the catalog, and then exactly one selection for
// Single, two or more for Merged and none in particular for All.
bool battle_apply_allowed(const app::BattleSettings& e, bool has_trees) {
    if (!e.enabled) return true;
    if (!has_trees) return false;
    switch (e.mode) {
        case app::BattleMode::Single: return e.selected.size() == 1;
        case app::BattleMode::All: return true;
        case app::BattleMode::Merged: return e.selected.size() >= 2;
    }
    // Reached only if mode holds a value outside the three cases, which is refused.
    return false;
}

// Choosing the current mode again changes nothing. Moving between Single and Merged keeps the
// selection, so a tree picked in Single is already ticked in Merged. All uses no selection and
// empties it.
void set_battle_mode(app::BattleSettings& e, app::BattleMode mode) {
    if (e.mode == mode) return;
    e.mode = mode;
    if (mode == app::BattleMode::All) e.selected.clear();
}

void set_merged_tree(app::BattleSettings& e, const std::string& id, bool checked) {
    // Erasing first means an id is held at most once, even if it is checked twice; checking it
    // again moves it to the end. The id must not refer to an element of e.selected, since the
    // erase would shift or destroy it.
    std::erase(e.selected, id);
    if (checked) e.selected.push_back(id);
}

namespace {

void dialog_separator(Ui& ui) {
    const Rect r = ui.allocate_exact_size({ui.available_width(), 1.0f});
    ui.painter().hline(r.min.x, r.max.x, r.center().y, Stroke{1.0f, palette_accent_veil()});
}

// Edits only the draft in e, which takes effect when battle_settings_body sends it. The two book
// buttons close the dialog without sending the draft.
void battle_content(Ui& ui, app::BattleSettings& e, const OpeningScreenState& state, const app::OpeningWorkspace& ws,
                    OpeningCommands& commands, bool& close) {
    (void)check_box(ui, e.enabled, "Áp dụng cây binh pháp khi đấu máy");
    ui.add_space(8.0f);
    (void)panel_body_label(ui, "CHẾ ĐỘ CÂY");
    using M = app::BattleMode;
    for (const auto& [mode, caption] : {std::pair{M::Single, "Một cây"}, {M::All, "Tất cả cây"}, {M::Merged, "Gộp nhiều cây"}})
        if (radio_option(ui, e.mode == mode, caption)) set_battle_mode(e, mode);
    ui.add_space(8.0f);
    if (ws.catalog.trees.empty())
        (void)panel_body_label(ui, "Chưa có cây. Tạo hoặc nhập cây binh pháp trước khi bật.");
    for (const app::OpeningTree& tree : ws.catalog.trees) {
        // Scoping each row by tree id keeps rows apart even when two trees share a name.
        ui.with_id(tree.id, [&](Ui& row) {
            switch (e.mode) {
                case M::Single: {
                    const bool on = !e.selected.empty() && e.selected.front() == tree.id;
                    if (radio_option(row, on, app::opening_tree_name(tree))) e.selected = {tree.id};
                    break;
                }
                case M::Merged: {
                    // A local copy rebuilt from the selection on each draw. The check box flips
                    // it, and set_merged_tree then writes the new value back.
                    bool on = std::find(e.selected.begin(), e.selected.end(), tree.id) != e.selected.end();
                    if (check_box(row, on, app::opening_tree_name(tree))) set_merged_tree(e, tree.id, on);
                    break;
                }
                case M::All: {
                    // In this mode the boxes only show that every tree is included: they are
                    // always ticked and disabled, and the selection is not touched.
                    bool on = true;
                    row.add_enabled_ui(false, [&](Ui& off) { (void)check_box(off, on, app::opening_tree_name(tree)); });
                    break;
                }
            }
        });
    }
    ui.add_space(10.0f);
    const app::BattleMoveCounts& n = ws.battle_move_counts;
    (void)panel_title_label(ui, fmt::format("Ván hiện tại · Cây {} · Sách khai cuộc {} · Engine {}", n.trees, n.book,
                                            n.engine));
    (void)panel_body_label(ui, "Chỉ tính nước máy đã đi trong phiên hiện tại; không tính gợi ý hoặc nước người chơi.");
    dialog_separator(ui);
    (void)panel_title_label(ui, "Book khai cuộc trên thiết bị");
    (void)panel_body_label(ui, "Tự nhận diện loại từ đuôi và nội dung tệp. Dùng chung book với Thư viện, không tạo "
                               "bản sao riêng.");
    if (state.book_names.empty()) (void)panel_body_label(ui, "Chưa nhập book nào.");
    for (const std::string& name : state.book_names) (void)themed_label(ui, name);
    if (themed_button(ui, "Nhập book · Tự nhận diện", kPrimary, true, true)) {
        commands.emplace_back(app::ImportBookFromTrees{});
        close = true;
    }
    if (themed_button(ui, "Quản lý book khai cuộc", kSecondary, true, true)) {
        commands.emplace_back(app::OpenBooksLibrary{});
        close = true;
    }
    (void)panel_body_label(ui, "Tra cây và book trên thiết bị, không gọi máy chủ để tìm nước.");
}

}  // namespace

void battle_settings_body(Ui& ui, bool wide, float height_limit, OpeningScreenState& state,
                          const app::OpeningWorkspace& ws, OpeningCommands& commands, bool& close) {
    // The draft is seeded only when there is none, so edits survive later draws and are not
    // overwritten from the catalog. Nothing here discards it on closing; a new dialog starts from
    // the saved settings only once the owner of the state has reset it.
    if (!state.battle_edit) state.battle_edit = ws.catalog.battle;
    app::BattleSettings& e = *state.battle_edit;
    apply_dialog_content_style(ui, DialogStyle::Full);
    dialog_header(ui, "Cây dùng khi đấu máy", wide);
    dialog_scroll_body(ui, height_limit, [&](Ui& body) { battle_content(body, e, state, ws, commands, close); });
    // Worked out after the body is drawn, so the hint and the Apply button already reflect a click
    // made in this same draw.
    const bool allowed = battle_apply_allowed(e, !ws.catalog.trees.empty());
    if (!allowed) (void)panel_body_label(ui, "Chọn một cây, hoặc ít nhất hai cây cho chế độ gộp.");
    ui.horizontal([&](Ui& row) {
        // A load error also blocks Apply, even when the selection itself is valid.
        if (themed_button(row, "Áp dụng", kPrimary, allowed && !ws.load_error, false)) {
            commands.emplace_back(app::SetBattle{e});
            close = true;
        }
        if (themed_button(row, "Đóng", kSecondary, true, false)) close = true;
    });
}

// Formats hundredths of a pawn with an explicit sign: 120 gives +1.20, -35 gives -0.35 and 0 gives
// +0.00. The sign is written separately because -35 / 100 is 0 and would lose it. Widening to 64
// bits lets the lowest 32-bit value be negated without overflow.
std::string signed_pawns(std::int32_t cp) {
    const std::int64_t v = cp;
    const std::int64_t a = v < 0 ? -v : v;
    return fmt::format("{}{}.{:02}", v < 0 ? '-' : '+', a / 100, a % 100);
}

// A mate distance takes precedence over a score. Mate 3 reads "chiếu hết 3" and mate -2 reads "bị
// chiếu hết 2"; zero falls in the second group. With neither value present, a dash is shown.
std::string engine_score_text(const app::EngineBranchSuggestion& s) {
    if (s.mate) {
        if (*s.mate > 0) return fmt::format("chiếu hết {}", *s.mate);
        return fmt::format("bị chiếu hết {}", -std::int64_t(*s.mate));
    }
    if (s.score_cp) return signed_pawns(*s.score_cp);
    return "—";
}

std::string engine_line_caption(std::size_t number, const app::EngineBranchSuggestion& s) {
    return fmt::format("{}. {}   {}{}", number, s.text, engine_score_text(s), s.in_tree ? "   · đã có" : "");
}

// Moves already in the tree are skipped without using up the count. With count 3 and the second
// suggestion already present, the result is the first, third and fourth. Fewer come back when the
// list runs out.
std::vector<std::string> first_new_suggestions(const std::vector<app::EngineBranchSuggestion>& suggestions,
                                               std::size_t count) {
    std::vector<std::string> out;
    for (const auto& s : suggestions)
        if (!s.in_tree && out.size() < count) out.push_back(s.uci);
    return out;
}

// Follows the order of the suggestions, not the sorted order of the set. Marks that match no
// current suggestion, or a move already in the tree, are left out, so stale marks never reach the
// command.
std::vector<std::string> chosen_engine_lines(const std::vector<app::EngineBranchSuggestion>& suggestions,
                                             const std::set<std::string>& marks) {
    std::vector<std::string> out;
    for (const auto& s : suggestions)
        if (!s.in_tree && marks.contains(s.uci)) out.push_back(s.uci);
    return out;
}

void engine_lines_body(Ui& ui, const std::vector<app::EngineBranchSuggestion>& suggestions,
                       std::set<std::string>& marks, OpeningCommands& commands, bool& open) {
    (void)panel_body_label(ui, "Điểm tính cho bên sắp đi. Chọn các nước muốn thêm thành nhánh.");
    // Leaves 260 units of the screen for the rest of the dialog, but never shrinks the list below
    // 160: a height of 800 gives 540, and 400 gives 160.
    const float limit = std::max(ui.ctx().screen_size().y - 260.0f, 160.0f);
    (void)scroll_area(ui, "engine-lines-list", limit, std::nullopt, [&](Ui& list) {
        for (std::size_t i = 0; i < suggestions.size(); ++i) {
            const app::EngineBranchSuggestion& s = suggestions[i];
            // A move already in the tree appears ticked but disabled, and it is not added to
            // marks.
            bool on = s.in_tree || marks.contains(s.uci);
            list.with_id(s.uci, [&](Ui& row) {
                row.add_enabled_ui(!s.in_tree, [&](Ui& box) {
                    if (check_box(box, on, engine_line_caption(i + 1, s))) {
                        if (on)
                            marks.insert(s.uci);
                        else
                            marks.erase(s.uci);
                    }
                });
            });
        }
    });
    // Replaces the marks instead of adding to them, so choosing the first three also unticks
    // anything else.
    const auto mark_first = [&](std::size_t count) {
        const std::vector<std::string> first = first_new_suggestions(suggestions, count);
        marks = std::set<std::string>(first.begin(), first.end());
    };
    dialog_button_row(ui, [&](DialogButtonRow& row) {
        if (row.button("Chọn 3 nước đầu", kSecondary)) mark_first(3);
        if (row.button("Chọn tất cả", kSecondary)) mark_first(suggestions.size());
    });
    // Computed after the rows and quick-select buttons, so it includes their changes from this
    // draw. An empty result disables the add button, so an empty AddMoves is not sent.
    const std::vector<std::string> chosen = chosen_engine_lines(suggestions, marks);
    ui.horizontal([&](Ui& row) {
        if (themed_button(row, "Thêm nhánh đã chọn", kPrimary, !chosen.empty(), false)) {
            commands.emplace_back(app::AddMoves{chosen});
            // Adding clears the marks for the next use, while the close button leaves them as they
            // are.
            marks.clear();
            open = false;
        }
        if (themed_button(row, "Đóng", kSecondary, true, false)) open = false;
    });
}

void engine_empty_body(Ui& ui, bool& open) {
    (void)panel_title_label(ui, "Engine không trả về nước nào cho thế cờ này.");
    if (themed_button(ui, "Đóng", kSecondary, true, false)) open = false;
}

// The score is preferred when the book supplies one, for example "+0.35" for 35; otherwise the
// weight is shown as a number of games.
std::string book_move_caption(const app::BookMove& m) {
    if (m.score) return fmt::format("{} · {}", m.notation, signed_pawns(*m.score));
    return fmt::format("{} · {} ván", m.notation, m.weight);
}

void add_branch_body(Ui& ui, OpeningScreenState& state, const app::OpeningWorkspace& ws, const TrainerBookLookup& books,
                     OpeningCommands& commands) {
    (void)panel_body_label(ui, "Chạm quân trên bàn để thêm nước, hoặc nhập UCI/ICCS:");
    ui.with_id("opening-add-move",
               [&](Ui& u) { (void)themed_text_field(u, state.move_input, "h2e2 hoặc Pháo 8 bình 5"); });
    // A view into state.move_input, taken after the field has handled typing. The command gets its
    // own string because the view is valid only while that text stays unchanged.
    const std::string_view typed = base::trim_white_space(state.move_input);
    if (themed_button(ui, "Thêm nước", kPrimary, !typed.empty(), true)) {
        commands.emplace_back(app::PlayMove{std::string(typed)});
        state.add_dialog_open = false;
    }
    const float limit = std::max(0.4f * ui.ctx().screen_size().y, 120.0f);
    (void)scroll_area(ui, "opening-add-rows", limit, std::nullopt, [&](Ui& list) {
        // Without a position or a lookup function the book rows are simply absent. The lookup runs
        // on every draw while the dialog is open, so a slow one would delay the screen.
        if (auto fen = app::opening_tree_node_fen(ws); fen && books) {
            const std::vector<app::BookMove> moves = books(*fen);
            for (std::size_t i = 0; i < moves.size(); ++i)
                list.with_id(fmt::format("book-{}", i), [&](Ui& row) {
                    if (path_chip_row(row, book_move_caption(moves[i]), true, false)) {
                        commands.emplace_back(app::PlayMove{moves[i].uci});
                        state.add_dialog_open = false;
                    }
                });
        }
        if (ws.engine_suggestion) {
            // Shown as written when the suggestions know the move; sent as its coordinate text.
            std::string_view shown = *ws.engine_suggestion;
            for (const app::EngineBranchSuggestion& s : ws.engine_suggestions)
                if (s.uci == *ws.engine_suggestion && !s.text.empty()) shown = s.text;
            if (path_chip_row(list, fmt::format("Thêm gợi ý engine: {}", shown), true, false)) {
                commands.emplace_back(app::PlayMove{*ws.engine_suggestion});
                state.add_dialog_open = false;
            }
        }
        if (path_chip_row(list, "Nhập kỳ phổ thiết bị", true, false)) commands.emplace_back(app::ImportDeviceRecords{});
    });
    if (themed_button(ui, "Đóng", kSecondary, true, true)) state.add_dialog_open = false;
}

// Prefers the written move, then the coordinate text. The root label covers everything else: no
// open tree, a current id that is not found, or a node that carries no move.
std::string current_move_label(const app::OpeningWorkspace& ws) {
    if (!ws.open) return "Gốc";
    const record::RecordNode* node = record::find_node_by_id(ws.open->record.root, ws.open->current);
    if (!node) return "Gốc";
    if (node->move_san && !node->move_san->empty()) return *node->move_san;
    if (!node->move_uci.empty()) return node->move_uci;
    return "Gốc";
}

void tree_information_body(Ui& ui, OpeningScreenState& state, const app::OpeningWorkspace& ws, bool engine_busy,
                           OpeningCommands& commands) {
    const float screen_h = ui.ctx().screen_size().y;
    // Never below clamp(0.6 x height, 240, 560) when it scrolls, which this limit always is.
    const float limit = std::max(0.7f * screen_h, 240.0f);
    // Only lowers the flag; the rest of the sheet is still drawn in this pass, so later rows must
    // remain valid after a click.
    const auto close = [&] { state.meta_dialog_open = false; };
    (void)scroll_area(ui, "opening-meta-sheet", limit, std::nullopt, [&](Ui& sheet) {
        if (ws.open) (void)panel_body_label(sheet, ws.open->record.meta.title);
        sheet.with_id("meta-title", [&](Ui& u) { (void)themed_text_field(u, state.title_edit, "Tên cây"); });
        if (path_chip_row(sheet, "Đổi tên cây", true, false)) commands.emplace_back(app::SetTitle{state.title_edit});
        bool red = ws.open ? ws.open->settings.human_red : true;
        sheet.horizontal([&](Ui& row) {
            // Both buttons are drawn into separate flags before the test. Calling them inside the
            // || would skip drawing the second whenever the first had changed. They write the new
            // side into red, which the command then carries.
            const bool a = radio_value_button(row, red, true, "Học phía Đỏ").changed;
            const bool b = radio_value_button(row, red, false, "Học phía Đen").changed;
            if (a || b) commands.emplace_back(app::SetHumanRed{red});
        });
        (void)panel_body_label(sheet, fmt::format("Đang chọn: {}", current_move_label(ws)));
        sheet.with_id("meta-note", [&](Ui& u) { (void)themed_text_area(u, state.note_edit, "Ghi chú cho nước này…"); });
        if (path_chip_row(sheet, "Lưu ghi chú", true, false)) commands.emplace_back(app::SetComment{state.note_edit});
        if (path_chip_row(sheet, "Thêm nhánh", true, false)) {
            state.add_dialog_open = true;
            close();
        }
        // Disabled while the engine is busy, so a second request cannot be started from here. The
        // pending flag is raised together with the command.
        if (path_chip_row(sheet, "Gợi ý engine", !engine_busy, false)) {
            commands.emplace_back(app::TreeHint{});
            state.engine_request_pending = true;
            close();
        }
        if (path_chip_row(sheet, ws.tree_view ? "Ẩn mũi tên" : "Hiện mũi tên", true, false))
            commands.emplace_back(app::SetTreeView{!ws.tree_view});
        const std::pair<const char*, app::TrainingCommand> runs[] = {
            {"Luyện tập binh pháp", {0, 1}},
            {"Ôn hôm nay (nước đến hạn)", {2, 0}},
            {"Ôn hôm nay · thế ngẫu nhiên", {2, 1}},
            {"Kiểm tra binh pháp", {1, 1}},
        };
        for (const auto& [label, command] : runs)
            if (path_chip_row(sheet, label, true, false)) {
                commands.emplace_back(command);
                close();
            }
        if (path_chip_row(sheet, "Nhập kỳ phổ thiết bị", true, false)) {
            commands.emplace_back(app::ImportDeviceRecords{});
            close();
        }
        // Undo and redo leave the sheet open, so several steps can be taken in a row.
        if (path_chip_row(sheet, "Hoàn tác", true, false)) commands.emplace_back(app::Undo{});
        if (path_chip_row(sheet, "Làm lại", true, false)) commands.emplace_back(app::Redo{});
        // With no open tree this is also true, which disables the row. The dereference of ws.open
        // below relies on that: a disabled row must not report a click.
        const bool at_root = !ws.open || ws.open->current == ws.open->record.root.id;
        if (path_chip_row(sheet, "Xóa nhánh", !at_root, true)) {
            state.delete_dialog_open = true;
            // Remembers the node that was current at the click. No delete command is sent here;
            // the delete dialog is opened instead.
            state.delete_target = ws.open->current;
            close();
        }
    });
    if (themed_button(ui, "Đóng", kSecondary, true, true)) close();
}

}  // namespace velqa::screens
