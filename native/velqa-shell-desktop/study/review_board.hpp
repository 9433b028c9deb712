// The game-review board fed with the interface's input of one frame: a click in points
// becomes a square, the listed inputs go to the board in order, the reset and close flags
// go to the dispatcher, and the drill cards the board finished are graded in the spaced-repetition store on
// days that begin at 00:00 UTC+7, then the drill files are written. Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "velqa-app/study/drill.hpp"
#include "velqa-app/study/review_workspace.hpp"
#include "velqa-app/study/srs.hpp"
#include "velqa-screens/common/actions.hpp"

namespace velqa::shell {

using ReviewBoardOutput = app::ReviewScreenOutput;

// The study files a graded card changes; they outlive the call.
struct DrillFiles {
    app::SrsStore& srs;
    app::StoreLoadState& srs_state;
    const app::DrillDeck& deck;
    app::StoreLoadState& deck_state;
    std::filesystem::path data_dir;
};

struct ReviewBoardCalls {
    // The board square under a window point in pixels, or none.
    std::function<std::optional<std::array<int, 2>>(double x, double y)> pick_square;
    // The interface actions "rescore" (ReviewReset) and "back" (CloseGameReview) go to.
    std::function<void(const screens::UiAction&)> dispatch;
    std::function<void()> request_redraw;
    std::function<std::int64_t()> now_seconds = app::srs_now_seconds;
};

// The cards graded this call (id and grade), oldest first; a save error goes to `error`.
std::vector<app::PendingGrade> apply_review_board_output(app::ReviewSession& screen, DrillFiles files, const ReviewBoardOutput& output,
                                                         float pixels_per_point, const ReviewBoardCalls& calls,
                                                         std::optional<std::string>* error = nullptr);

}  // namespace velqa::shell
