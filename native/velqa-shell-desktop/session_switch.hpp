// The play screen's one current game, put aside by lessons, practice boards and reviews:
// installing a session as the current game and bringing the saved main game back.
#pragma once
#include <expected>
#include <optional>
#include <string>

#include "velqa-record/session.hpp"
#include "velqa-world/world.hpp"

namespace velqa::shell {

struct Game;

inline constexpr std::string_view kInvalidSessionSettings = "Thiết lập ván không hợp lệ";

// Who the installed session belongs to: a lesson or practice activity plays at level 20;
// the user's own game keeps the level of the user's settings.
enum class SessionOwner : std::uint8_t { Activity, Personal };

// A clock of 0, 10, 20 or 30 minutes and a volume of at most 100.
bool session_settings_valid(const record::SessionSettings& s);

// Installs `session` as the current game and returns its world; the caller makes it the
// board world. Refused settings or a failed replay change nothing.
std::expected<world::BoardWorld, std::string> restore_game_session(Game& game, record::Session session,
                                                                   SessionOwner owner);
// A copy of the saved main game becomes the current game (the saved slot keeps it), its
// world settled; nothing without a saved game; a failed replay changes nothing.
std::expected<std::optional<world::BoardWorld>, std::string> take_game_session(Game& game);

}  // namespace velqa::shell
