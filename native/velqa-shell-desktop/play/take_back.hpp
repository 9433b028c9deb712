// The play screen's take-back: one move back, or two against the engine (the
// engine's reply and the user's move), then the board rebuilt and the game saved.
//
// The work is done on a copy of the session: when the board cannot be rebuilt
// the session, its take-back count and its saved state stay exactly as they were.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include "velqa-record/session.hpp"
#include "velqa-shell-desktop/startup/session_file.hpp"
#include "velqa-world/world.hpp"

namespace velqa::base {
class FsWriter;
}

namespace velqa::shell {

inline constexpr std::string_view kTakebacksKey = "learn.takebacks";

// Rebuilds the board world of a session by replaying its moves to the current node.
using SessionReplay = std::function<std::expected<world::BoardWorld, std::string>(const record::Session&)>;

struct NothingToTakeBack {};
// The new, settled world; nothing to take back; or the replay's error text.
using TakeBackResult = std::variant<world::BoardWorld, NothingToTakeBack, std::string>;

// Moves the current node back one or two plies, counts the take-back in the record's
// metadata, rebuilds and settles the world and saves the session with flag 0 (a save
// error is not reported here). The caller copies the world's pieces into its play state.
TakeBackResult take_back(record::Session& session, SessionSaveState& save, bool against_engine,
                         const SessionReplay& replay, const std::filesystem::path& data_dir, base::FsWriter& writer);

}  // namespace velqa::shell
