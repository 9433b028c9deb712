// The study session's events on screen, and the lesson boards made ready written into the
// learning index. The lesson poll takes the host's queued events once per pass: a presented
// card goes onto the board (the lesson, if one is open, held behind it), a confirmed grade
// may bring the next card, the end of a lesson opens the next one of a pass for everything
// due, and every failure becomes one line for the learner. A lesson whose board became ready
// gets one note per position of its timeline, so the learner's own positions lead back to
// the moment of the video that shows them; index failures are only logged. Main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "velqa-account-host/study/study_events.hpp"
#include "velqa-app/learn/learn_index.hpp"
#include "velqa-app/learn/store_view.hpp"
#include "velqa-content/session_guard.hpp"
#include "velqa-shell-desktop/study/lesson_review_state.hpp"

namespace velqa::shell {

struct App;
struct UiShell;

inline constexpr std::string_view kPendingGradesNotice =
    "Một số lượt ôn chưa lưu được. Hãy giữ ứng dụng mở và thử lưu lại; lịch đã lưu vẫn được giữ.";
inline constexpr std::string_view kLessonReviewDone = "Đã hoàn thành lượt ôn. Lịch ôn đã được lưu.";
inline constexpr std::string_view kLessonNotListedNotice =
    "Bài này chưa có dữ liệu ôn tập trên thiết bị này. Hãy mở bài để kiểm tra lại; lịch ôn trước đó vẫn được giữ.";
inline constexpr std::string_view kRetryGradeSuffix = " Bấm Thẻ tiếp theo để thử lưu lại.";

// What the events do to the program beyond App's fields.
struct StudyEventCalls {
    std::function<bool()> record_shown;
    // Leaves the record screen for a card, the lesson kept open behind it.
    std::function<void()> leave_record_for_card;
    // Puts the card on the board; true when a card stands there after it.
    std::function<bool(app::DrillExercise)> present_card;
    // Ends a review without a queue: the learner's game back, the learning hub shown.
    std::function<void()> finish;
    std::function<content::Instant()> now = content::monotonic_now;
    // Runs the handling with the window's pages in the shell (the program lends them per call),
    // so a card put on the board or a finished review switches the page the window shows.
    std::function<void(const std::function<void()>&)> with_pages;
};
StudyEventCalls program_study_event_calls(App& app, UiShell& shell);

// The learner's line for a code (none for SessionChanged).
std::optional<std::string> study_code_notice(const LessonReviewState& review, std::uint8_t code);
// The lesson notice, replaced; none clears it, and the window's line with it while it shows it.
void set_lesson_notice(App& app, std::optional<std::string> text);

// A card's guard and media binding still hold at `now`.
bool lesson_review_guard_holds(const accounthost::StudyContext& guard,
                               const std::optional<content::MediaSessionSnapshot>& binding, content::Instant now);

void handle_study_event(App& app, UiShell& shell, const StudyEventCalls& calls, accounthost::StudyEvent event);
// An open review whose card's guard or binding stopped holding ends (the pass with it).
void end_lapsed_lesson_review(App& app, const StudyEventCalls& calls);

// Each ready lesson board, in queue order, indexed once (the queue is emptied); the number
// taken.
std::size_t index_ready_lesson_boards(app::LearnContext& learn, const app::LearnLibraries& libraries,
                                      app::StoreView& view);

// The host's one-shot request taken: the learning index drops the video segments of every
// lesson the saved catalog no longer holds. True when a request was there.
bool prune_left_lesson_segments(app::LearnContext& learn, bool& request, const app::StoreView& view);

// The lesson poll's study part: the host's queued events taken, a lapsed review ended, the
// events handled in order, the ready boards indexed.
void poll_study_events(App& app, UiShell& shell, const StudyEventCalls& calls);

}  // namespace velqa::shell
