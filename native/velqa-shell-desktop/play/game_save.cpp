/*
 * Prepares a game for the library and stores it under a stable key. save_game_to_library fills the
 * defaults on a copy, hands it to the library, and only then replaces the live session and runs
 * the callbacks. The date default goes through civil_date_utc7, which shifts to local time and
 * converts a day count to a calendar date.
 */
#include "velqa-shell-desktop/play/game_save.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "velqa-shell-desktop/library/library_calls.hpp"

namespace velqa::shell {
namespace {

// Days since 1970-01-01 to (year, month, day) in the proleptic Gregorian calendar.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // Counts from 1 March of year 0, which puts the leap day at the end of each counted year. Day
    // 0 becomes 719468: era 4, yoe 369, doy 306, mp 10, so day 1, month 1, and the year moves from
    // 1969 to 1970.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = std::int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) y += 1;
}

bool blank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

}  // namespace

std::string civil_date_utc7(std::int64_t unix_seconds) {
    const std::int64_t local = unix_seconds + 25200;
    // Rounds down rather than toward zero, so local = -1 falls on day -1, not day 0.
    const std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(days, y, m, d);
    return fmt::format("{:04}.{:02}.{:02}", y, m, d);
}

void fill_game_defaults(record::Session& s, std::int64_t now) {
    record::RecordMeta& meta = s.record.meta;
    const record::SessionSettings& g = s.settings;
    if (meta.date.empty()) meta.date = civil_date_utc7(now);
    // Only the untouched default title is replaced, so a title the user typed stays, and a second
    // save finds nothing to change.
    if (meta.title == kDefaultGameTitle)
        meta.title = g.vs_ai ? fmt::format("Đấu Tarsu · bậc {} · cầm {}", g.level, g.human_red ? "Đỏ" : "Đen")
                             : std::string("Ván hai người");
    if (g.vs_ai) {
        const std::string engine = fmt::format("Tarsu · bậc {}", g.level);
        if (blank(meta.red)) meta.red = g.human_red ? std::string("Bạn") : engine;
        if (blank(meta.black)) meta.black = g.human_red ? engine : std::string("Bạn");
    }
    if (std::find(meta.tags.begin(), meta.tags.end(), kMyGamesTag) == meta.tags.end())
        meta.tags.emplace_back(kMyGamesTag);
}

std::expected<void, std::string> save_game_to_library(record::Session& s, std::optional<std::string>& game_key,
                                                      RecordLibrary& library, const GameSaveCalls& calls) {
    // The defaults go on a copy first: a failed save leaves the game as it was.
    record::Session filled = s;
    // Without a clock the time is 0, which dates an undated game 1970.01.01.
    fill_game_defaults(filled, calls.now_s ? calls.now_s() : 0);
    const std::string key = game_key ? *game_key : std::string(record::node_id_as_str(filled.record.root.id));
    auto stored = library.save_session_game_to_library(key, filled);
    if (!stored) return std::unexpected(std::string(kLibrarySaveErrorPrefix) + stored.error());
    filled.library_key = *stored;
    // From here the game counts as saved. A session write that fails below still returns an error,
    // but the library entry and the new key remain, so the next save reuses that key.
    s = std::move(filled);
    game_key = *stored;
    if (calls.drop_game_list) calls.drop_game_list();
    if (calls.write_session)
        if (auto w = calls.write_session(); !w) return std::unexpected("Không lưu được ván: " + w.error());
    return {};
}

}  // namespace velqa::shell
