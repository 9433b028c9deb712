// The finished game's one automatic save into the library: the game's recorded result
// follows the board's, then the game goes to the active library under its own key.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velqa-record/record.hpp"
#include "velqa-record/session.hpp"
#include "velqa-world/board_result.hpp"

namespace velqa::shell {

struct App;
class RecordLibrary;

inline constexpr std::string_view kFinishedGameSaved = "Đã lưu ván vào Thư viện · Của tôi";

// A side's win stays that side's; both draws are a draw. A loss on time is the other side's
// win; an ongoing board changes nothing.
record::GameResult finished_game_result(world::BoardResult board, const record::Session& game);

// Sets the result and saves the game as the save button does (its defaults, the "Của tôi"
// tag, its library key kept); the message to show: the success text or the error.
std::string save_finished_game(record::Session& game, world::BoardResult board, RecordLibrary& library);

// The play screen's save button: the current game into the program's library.
std::expected<void, std::string> save_current_game(App& app);

// The window's hook for a finished game: saves app.game.session into the record screen's
// library and shows the message as the notice.
std::function<void(const record::Session&)> finished_game_saver(App& app);

}  // namespace velqa::shell
