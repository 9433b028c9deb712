/*
 * Free functions that work on the set-up board, a record session, the library viewer or a capture
 * list handed in by the caller. Those that can fail read or replay into local values first and
 * report failure by an empty result or an error text. The two library viewer functions write to
 * the viewer, and the two set-up functions to the board.
 */
#include "velqa-shell-desktop/hosts/shell_ops.hpp"

#include <imgui.h>

#include <fmt/format.h>
#include <cstdlib>

#include "velqa-core/fen.hpp"
#include "velqa-core/move_text.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-ui/context_queries.hpp"
#include "velqa-shell-desktop/library/library_calls.hpp"
#include "velqa-shell-desktop/record/record_edit.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::shell {

void push_setup_snapshot(world::SetupBoard& b) {
    // The side to move is part of the layout, so changing the side alone makes a new entry. A
    // second push of the same layout adds none but still clears redo.
    const world::SetupLayout now{b.slots, b.side_to_move};
    if (b.history.empty() || !(b.history.back() == now)) b.history.push_back(now);
    b.redo.clear();
    b.problems.clear();
    b.changed = true;
}

std::expected<void, std::string> paste_fen_into_setup(world::SetupBoard& b, std::string_view fen) {
    // Read before the board is touched, so a bad FEN returns with the arrangement and both undo
    // lists as they were.
    auto next = world::setup_board_from_fen(fen, b.tray_layout);
    if (!next) return std::unexpected(next.error());
    world::setup_return_piece(b);
    world::setup_arrange_trays(b);
    // Taken after the trays are arranged and before the side and pieces change, so undo leads back
    // to the old arrangement with its old side.
    push_setup_snapshot(b);
    b.side_to_move = next->side_to_move;
    world::setup_move_to_layout(b, next->slots);
    return {};
}

std::optional<core::Move> move_from_uci_text(const record::Session& game, std::string_view text) {
    // The position is rebuilt by playing the line from the start FEN, since each move text is
    // resolved against the FEN the one before it left. One move that does not resolve ends the
    // attempt.
    std::string fen = game.record.start_fen;
    for (const std::string& m : record::node_path_uci_moves(game.record, game.current)) {
        auto step = core::resolve_move_text(fen, m);
        if (!step) return std::nullopt;
        fen = std::move(step->fen_after);
    }
    auto position = core::parse_fen_position(fen);
    if (!position) return std::nullopt;
    auto move = core::parse_uci_move(position->pieces, position->side_to_move, text);
    if (!move) return std::nullopt;
    return *move;
}

bool record_pointer_test(ui::Context& ctx, const RecordScreenState& state, std::uint8_t screen) {
    const screens::KifuScreenState& ui = state.ui;
    const bool covered = ui.export_menu_open || ui.confirm_delete_branch || ui.confirm_leave || ui.confirm_new_setup;
    const bool dialog = ui.info_dialog.has_value() || ui.start_fen_dialog.has_value();
    if (screen != 2 || covered || dialog) return ui::open_dialog_ids(ctx);
    // Only an area in front of the board under the pointer: the full-window panel the screens
    // draw in takes the pointer everywhere, the board's rectangle included.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    // The mouse position belongs to the current ImGui context, so this one is made current just
    // for the read and the caller's is put back.
    ImGui::SetCurrentContext(ctx.imgui());
    const ImVec2 at = ImGui::GetIO().MousePos;
    ImGui::SetCurrentContext(previous);
    return ui::front_window_at(ctx, ui::Vec2{at.x, at.y});
}

void library_breadcrumb(LibraryViewer& viewer, RecordLibrary& library, std::uint32_t folder, std::uint32_t page,
                        std::uint32_t count) {
    std::vector<std::string> names = library.folder_ancestry(folder);
    // After the reversal the root comes first: ancestry B, A becomes "Của tôi / A / B". The text
    // is built before the names are moved into the viewer.
    std::reverse(names.begin(), names.end());
    std::string text = "Của tôi";
    for (const std::string& n : names) text += " / " + n;
    viewer.breadcrumb_names = std::move(names);
    viewer.breadcrumb = std::move(text);
    viewer.breadcrumb_page = page;
    viewer.breadcrumb_count = count;
}

std::optional<world::BoardWorld> library_preview_world(LibraryViewer& viewer, RecordLibrary& library) {
    if (!viewer.preview_requested) return std::nullopt;
    // Cleared before anything can fail, so a missing key or a game that does not open is not tried
    // again until a new request.
    viewer.preview_requested = false;
    if (!viewer.pending_key) return std::nullopt;
    auto opened = library.open_library_game(*viewer.pending_key, false, record::NodeId{});
    if (!opened) return std::nullopt;
    record::Session preview;
    preview.record = std::move(opened->record);
    preview.current = preview.record.root.id;
    preview.seed = 1'234'567;
    auto world = world::world_at_record_node(preview);
    if (!world) return std::nullopt;
    return std::move(*world);
}

namespace {

std::string_view route_name(const ScreenRoute& route) {
    if (const NamedRoute* n = std::get_if<NamedRoute>(&route)) return n->name;
    switch (std::get<Screen>(route)) {
        case Screen::Menu: return "Menu";
        case Screen::Setup: return "Setup";
        case Screen::Play: return "Play";
        case Screen::Appearance: return "Appearance";
        case Screen::Settings: return "Settings";
        case Screen::Help: return "Help";
        case Screen::Learn: return "Learn";
    }
    // Reached by a byte outside the enum's values; the switch covers each named one.
    return "Menu";
}

}  // namespace

std::string capture_file_label(const std::vector<ScreenRoute>& captures, std::size_t current) {
    // An index past the end gives an empty name rather than a bad read: with 3 entries, index 3
    // yields "04-".
    const std::string_view name = current < captures.size() ? route_name(captures[current]) : std::string_view();
    return fmt::format("{:02}-{}", current + 1, name);
}

}  // namespace velqa::shell
