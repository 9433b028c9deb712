// Writing the learner's study files back: the drill deck, the review schedule and the weakness
// profile, each on its own, after a lesson's cards were added, after a drill or review answer
// and after a reviewed game. Nothing in memory changes, so a failed write is tried again with
// the next change. Main thread.
#pragma once

#include <chrono>

namespace velqa::shell {

struct App;
struct ReviewStudyFiles;

// The three files of `files`; the first failure becomes the lesson notice "Không lưu được thẻ
// ôn: …", success leaves the notice as it was. `now` names the copy of a corrupt old file
// (0 for a clock before 1970).
void save_learn_drills(App& app, ReviewStudyFiles& files,
                       std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// The window's study files (read from the data directory the first time); without a window
// the schedule with the deck and profile as the data directory holds them.
void save_learn_drills(App& app);

}  // namespace velqa::shell
