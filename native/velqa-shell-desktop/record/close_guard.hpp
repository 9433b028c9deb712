// The close guard's record-screen step: a record with unsaved changes keeps the window open
// once, with a notice saying that a second close throws the changes away. Then the shelf step:
// the shelf's pending edits are committed, and a failure with a message keeps the window open
// once; a close right after it closes, so a commit that fails every time cannot hold the
// window open for ever. An open opening tree with unsaved changes keeps it open once too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velqa-app/study/opening.hpp"
#include "velqa-record/record.hpp"

namespace velqa::shell {

struct App;
struct RecordScreenState;

inline constexpr std::string_view kUnsavedOnClose =
    "Có thay đổi chưa lưu. Bấm Lưu, hoặc đóng cửa sổ lần nữa để bỏ thay đổi.";

// Unsaved: the record is dirty, or the set-up board is open and changed.
bool record_has_unsaved_changes(const RecordScreenState& state);

// False (stay open) on the first close over unsaved changes: arms the record's leave warning
// (the one its Back uses, cleared by every change, so a later change warns again) and sets
// its notice. Once armed, the close goes on.
bool record_close_allowed(RecordScreenState* state);

// The same over the program's open record screen; a refusal is shown at the next frame.
bool record_close_allowed(App& app);

// The opening-tree step: false (stay open) on a close over an open tree with unsaved changes,
// unless the previous close warned over the same tree; `warned` keeps the tree warned over.
bool tree_close_allowed(const app::OpeningWorkspace& store, std::optional<record::CanonicalRecord>& warned);

// The same over the program's opening store; a refusal shows the warning at the next frame.
bool tree_close_allowed(App& app);

// The shelf step over a commit's outcome (its failure's message, or none): false (stay open)
// only for a failure with a message when the previous close did not already stay open on one.
bool shelf_close_allowed(const std::optional<std::string>& failure, bool& stayed_open_last);

// The same over the window's shelf commit (commit_shelf_on_close); a refusal asks a redraw.
bool shelf_close_allowed(App& app);

}  // namespace velqa::shell
