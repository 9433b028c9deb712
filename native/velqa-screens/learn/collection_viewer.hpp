// The page of an open record pack in the learning home: a top bar back to "Của tôi", the
// reopen state when the listing's session is missing, withdrawn or another pack's, the
// opening and failed states, the pack's title and size, a paged list of its games, and a
// chosen game's board and move list. The page keeps nothing: every request leaves as a store
// action and the session, changed by the shell, shows the result on a later frame.
// Main thread, inside a frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-app/learn/pack_session.hpp"
#include "velqa-screens/common/actions.hpp"
#include "velqa-screens/learn/learn_hub.hpp"
#include "velqa-ui/context.hpp"

namespace velqa::screens {

inline constexpr std::string_view kCollectionHeading = "Tuyển tập kỳ phổ";
inline constexpr std::string_view kCollectionReopenNote = "Tuyển tập đang được mở; bấm Mở lại nếu chờ lâu.";
inline constexpr std::string_view kCollectionOpeningNote = "Đang mở tuyển tập…";
inline constexpr std::string_view kCollectionReadingNote = "Đang đọc danh sách ván…";
inline constexpr std::string_view kCollectionUntitledGame = "Ván cờ";

// A game-list row's text: the title ("Ván cờ" when empty) and, when either player is known,
// a second line "first — second".
std::string collection_row_text(const app::PackGameEntry& entry);
// "{games} ván · Phiên bản {version} · {author}".
std::string collection_summary_line(const app::PackSummary& summary);
// Game-list rows: 58 high, 64 narrow.
float collection_row_height(bool narrow);
// The pack's title: 30 points, 24 narrow.
float collection_title_size(bool narrow);

// The wide game: a board column of min(48 % of the width, 420), 16 points, the move list
// taking the rest (never negative).
struct PackColumns {
    float board = 0.0f, gap = 16.0f, list = 0.0f;
};
PackColumns pack_game_columns_layout(float available);

// The page for `pack_id`; `session` is the listing's (null when there is none).
void collection_viewer(LearnHubState& hub, ui::Ui& ui, std::string_view pack_id, const app::PackSession* session,
                       bool narrow, std::vector<StoreAction>& actions);

}  // namespace velqa::screens
