// The frame's view of the application: build_home_view condenses App into the HomeView the
// home and play screens read, once per frame before the interface runs. The texts are
// plain functions of small inputs so that each rule can be checked on its own.
#pragma once

#include "velqa-app/learn/learn_index.hpp"
#include "velqa-app/learn/learn_listing.hpp"
#include "velqa-app/study/drill.hpp"
#include "velqa-app/study/srs.hpp"
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-screens/home/home.hpp"

namespace velqa::shell {

struct App;

// The world's result byte: 0 Red won, 1 Black won, 2 in progress, 4 repetition, 5+ the
// 120-ply rule.
struct TurnFacts {
    std::uint8_t result = 2;
    bool red_to_move = true;
    bool vs_ai = false;
    bool human_red = true;
    bool engine_turn = false;  // the engine is to move or thinking
};
std::string status_line(const TurnFacts& facts);
// "{side} hết giờ · {other} thắng" on a loss on time, else the result line once over.
std::optional<std::string> result_text(std::uint8_t result, std::optional<bool> timeout_red);
// Time left: minutes x 60 - spent, never negative or NaN.
double clock_left(std::uint32_t clock_minutes, double spent_s);
// The application notice as a toast; the 3D failure notice is shown elsewhere.
std::optional<std::string> toast_of(const std::optional<std::string>& notice);
// "Đang giảm chất lượng để giữ mượt" while the frame governor holds any lever above level 0.
std::optional<std::string> quality_notice(std::span<const std::uint8_t> governor_levels);
// 2 without a launch intro; with one, 1 until it has finished, then 0.
std::uint8_t play_hidden(bool has_intro, bool intro_finished);
// The learning-mode hint at stage 1 names only the piece: "đi " and the notation cut
// before its first " tiến ", else " thoái ", else " bình ".
std::string hint_text(std::string_view notation, bool learning_mode, std::uint8_t hint_stage);

// The weakness profile's games as the summary needs them.
struct ProfileGame {
    std::string ecco;  // may be empty
    std::string opening_name;
    std::optional<bool> human_red;
    std::optional<int> result;              // -1 lost
    std::vector<std::uint32_t> departures;  // move numbers where the game left the book or tree
    std::uint32_t poor_book_moves = 0;
    std::uint32_t turning_points[3] = {0, 0, 0};  // opening, middle game, endgame
};
using EccoNames = std::function<std::optional<std::string>(std::string_view key)>;
std::vector<std::string> profile_lines(const std::vector<ProfileGame>& games, const EccoNames& names);
// The same of a stored weakness profile, its groups named from the ECCO table.
std::vector<std::string> profile_lines(const app::Profile& profile);

struct StorageFacts {
    bool unsaved_progress = false;  // or the store check answered true
    bool unread_progress = false;   // or the store's first id map is not empty
    std::optional<std::string> message;
};
std::optional<std::string> storage_warning(const StorageFacts& facts);

struct DueCardFacts {
    std::string id;
    std::optional<std::int64_t> due_s;  // none: no schedule
    bool retired = false;
    std::uint32_t mistakes = 0;
    bool lesson_usable = true;  // the id names a usable lesson
};
// At most ten cards due by `now_s`, earliest first, ties by more mistakes first.
std::vector<DueCardFacts> due_cards(std::vector<DueCardFacts> cards, std::int64_t now_s);

// Learning mode's panel of a game (none outside learning mode against the machine) with
// `moves` moves on its line: the learning panel of the position when there is one (its
// header lines, then a row per line of trees, references and videos with their chips), and
// the take-back of the move just played, offered once the learner has moved and while the game
// is not `finished`.
std::optional<screens::LearnPanel> learn_mode_panel(const record::SessionSettings& game, std::size_t moves,
                                                    const std::optional<app::LearnPanel>& learned = std::nullopt,
                                                    bool finished = false);

// Cards of the schedule due by `now_s`: active ones with a due time not after it.
std::uint64_t srs_due_count(const app::SrsStore& store, std::int64_t now_s);
// The learning listing of the frame: the host's catalog state grouped for the learning home,
// with the application's covers, today's review and the weakness lines.
app::CatalogListing frame_catalog_listing(const App& app, std::int64_t now_s);

// `hint_stage` is the interface shell's learning-mode hint stage (0, 1 or 2).
screens::HomeView build_home_view(const App& app, std::uint8_t hint_stage = 0);

}  // namespace velqa::shell
