// A review pass: first the drill part (cards due now, earliest first, then at most 10 new ones;
// a lesson's card only while its lesson is listed) one after another on the review board, then
// the lesson part, which only an account with a study session has: the lessons whose recipes
// report due cards, opened one after the other through the study worker. A guest's pass ends
// with the drill part's own line. One lesson can also be reviewed at once ("Ôn ngay"). Every
// study code the study session answers becomes one notice line. Main thread.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-app/learn/store_view.hpp"
#include "velqa-app/study/drill.hpp"
#include "velqa-app/study/srs.hpp"

namespace velqa::shell {

struct App;
struct UiShell;

inline constexpr std::string_view kNothingDueLine = "Hôm nay không còn thẻ nào đến hạn ôn.";
inline constexpr std::string_view kLessonSkippedLine =
    "Đã kết thúc lượt ôn. Một số bài cần mở lại trên máy này để ôn tiếp; lịch ôn vẫn được lưu.";
inline constexpr std::string_view kReviewPassFailedLine =
    "Không mở được lượt ôn bài học. Lịch ôn vẫn được lưu, hãy thử lại.";
inline constexpr std::string_view kNoLessonCardDueLine = "Bài này chưa có thẻ nào đến hạn ôn.";

// The line of a study code; none for SessionChanged (the notice is cleared) and for success.
std::optional<std::string> study_code_message(std::uint8_t code);

// The drill part's card ids in presentation order.
std::deque<std::string> review_queue_cards(const app::SrsStore& srs, const app::DrillDeck& deck,
                                           const app::StoreView& catalog, std::int64_t now_s);
// A catalog lesson whose review runs through the study session (a video lesson of the
// service); the others are reviewed from the learner's own drill cards.
bool lesson_reviewed_by_study(const app::StoreView& catalog, std::string_view item_id);

// Starts a pass for everything due.
void build_review_queue(App& app, UiShell& shell);
// The lesson part, after `drill_cards` drill cards were reviewed.
void start_lesson_review_check(App& app, UiShell& shell, std::uint32_t drill_cards);
// Opens the next lesson of the pass's queue; a lesson that does not open is skipped. Once the
// queue is used up the pass ends with its closing line.
void open_next_due_recipe(App& app, UiShell& shell);
// A pass for one lesson and side.
void review_lesson_now(App& app, UiShell& shell, const std::string& item_id, bool learner_red);
// A pass over these drill cards, in this order, due or not; `none_line` is the notice when
// none of them opens.
inline constexpr std::string_view kNoCardOpensLine = "Không mở được thẻ ôn này: thẻ không còn trong bộ thẻ.";
void review_cards_now(App& app, UiShell& shell, std::vector<std::string> card_ids,
                      std::string_view none_line = kNoCardOpensLine);
// Asks the study worker for the next lesson card once (or retries a grade that did not get
// through).
void request_next_review_card(App& app, UiShell& shell);

}  // namespace velqa::shell
