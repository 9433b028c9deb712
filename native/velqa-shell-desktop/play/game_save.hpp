// Saving the current game into the active library: its date (today in UTC+7 when empty),
// its default title and player names, the "Của tôi" tag, and one key for every later save.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "velqa-record/session.hpp"

namespace velqa::shell {

class RecordLibrary;

inline constexpr std::string_view kDefaultGameTitle = "Ván của tôi";
inline constexpr std::string_view kMyGamesTag = "Của tôi";
inline constexpr std::string_view kLibrarySaveErrorPrefix = "Không lưu được ván vào thư viện: ";

// The civil date of a moment in UTC+7, "yyyy.mm.dd".
std::string civil_date_utc7(std::int64_t unix_seconds);
// Steps 1 to 4: date, title, the engine game's empty player names, the tag.
void fill_game_defaults(record::Session& session, std::int64_t unix_seconds);

struct GameSaveCalls {
    std::function<std::int64_t()> now_s;   // seconds since 1970
    std::function<void()> drop_game_list;  // the library's cached list is read again
    // session.json with the board world's pause flag; an error text on failure.
    std::function<std::expected<void, std::string>()> write_session;
};

// Fills the defaults, saves under `game_key` (else the root node's id) and keeps the
// returned key in the session and in `game_key`; the failure texts are the user's.
std::expected<void, std::string> save_game_to_library(record::Session& session, std::optional<std::string>& game_key,
                                                      RecordLibrary& library, const GameSaveCalls& calls);

}  // namespace velqa::shell
