// Small operations the shell's window events, interface actions, record editing and lesson
// code hand around: pasting a FEN onto the set-up board, reading a typed move, who owns the
// pointer on the record screen, the library viewer's breadcrumb and preview board, capture file labels
// and the public account record of a sign-in reply. None keeps state of its own.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-app/study/opening.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-record/session.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-shell-desktop/hosts/route.hpp"
#include "velqa-world/setup_board.hpp"
#include "velqa-world/world.hpp"

namespace velqa::shell {

struct RecordScreenState;
class RecordLibrary;

// Pushes the board's arrangement onto its undo list unless it equals the last entry; clears
// redo and the problems and marks the board changed.
void push_setup_snapshot(world::SetupBoard& board);

// The FEN's arrangement on the board, pieces hopping there; undoable. On a FEN that does not
// read, its error text and nothing changed.
std::expected<void, std::string> paste_fen_into_setup(world::SetupBoard& board, std::string_view fen);

// The coordinate move for the side to move at the session's current node; none when it does
// not parse or is not legal there.
std::optional<core::Move> move_from_uci_text(const record::Session& game, std::string_view text);

// Whether the interface owns the pointer on the record screen. `screen` is the shell's
// screen byte (2: the record screen).
inline constexpr std::uint8_t kRecordScreenByte = 2;
bool record_pointer_test(ui::Context& ctx, const RecordScreenState& state, std::uint8_t screen);

struct LibraryViewer {
    bool preview_requested = false;
    std::optional<std::string> pending_key;
    std::vector<std::string> breadcrumb_names;  // root first
    std::string breadcrumb;
    std::uint32_t breadcrumb_page = 0, breadcrumb_count = 0;
};

// "Của tôi" then " / name" for each folder from the root down to `folder`.
void library_breadcrumb(LibraryViewer& viewer, RecordLibrary& library, std::uint32_t folder, std::uint32_t page,
                        std::uint32_t count);
// The board at the root of the pending game when a preview was requested (the request is
// taken); none without a request, a key, or when the game does not open.
std::optional<world::BoardWorld> library_preview_world(LibraryViewer& viewer, RecordLibrary& library);

// "NN-name": the entry's place counted from 1, at least two digits, and its name: a named
// entry's own, else its screen's ("01-Menu", "12-library").
std::string capture_file_label(const std::vector<ScreenRoute>& captures, std::size_t current);

}  // namespace velqa::shell
