// session.json in the data directory: the writer of the current game.
//
// The file is the compact object of record::write_session_json (record, current,
// settings, elapsed_s, clock_spent_s, timeout_red, paused, library_key when set,
// seed). The bytes go through the background writer, which replaces the file
// whole, so a failed write leaves the previous file in place. Main thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velqa-record/session.hpp"

namespace velqa::base {
class FsWriter;
}

namespace velqa::shell {

inline constexpr std::string_view kSessionFileName = "session.json";

// What the writer keeps beside a game session. A session that is not to be
// persisted (a practice or lesson game) is never written, and saving it succeeds.
struct SessionSaveState {
    std::uint8_t flag = 0;  // the caller's flag byte of the latest save
    bool persist = true;
    // What the latest successful save wrote, with empty undo and redo stacks.
    std::optional<record::Session> saved;
};

// The session without its undo and redo history.
record::Session session_saved_copy(const record::Session& session);

// Stores `flag`, then queues data_dir/session.json unless the session is not
// persisted, and on success replaces the saved copy. The error is the
// serialiser's text (with " at line L column C" when it has a position).
std::expected<void, std::string> save_game_session(const record::Session& session, SessionSaveState& state,
                                                   std::uint8_t flag, const std::filesystem::path& data_dir,
                                                   base::FsWriter& writer);

}  // namespace velqa::shell
