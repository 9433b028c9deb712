// The close guard's record-screen step: a record with unsaved changes keeps the window open
// once, with a notice saying that a second close throws the changes away.
#pragma once

#include <string_view>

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

}  // namespace velqa::shell
