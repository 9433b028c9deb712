// A review pass from the learning home: first the drill part (cards due now, earliest first,
// then at most 10 new ones; a lesson's card only while its lesson is listed) one after another
// on the review board, then the lesson part, which only an account with a study session has:
// a guest's pass ends with the drill part's own line. Main thread.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "velqa-app/learn/store_view.hpp"
#include "velqa-app/study/drill.hpp"
#include "velqa-app/study/srs.hpp"

namespace velqa::shell {

struct App;
struct UiShell;

// The drill part's card ids in presentation order.
std::deque<std::string> review_queue_cards(const app::SrsStore& srs, const app::DrillDeck& deck,
                                           const app::StoreView& catalog, std::int64_t now_s);
// Starts a pass for everything due.
void build_review_queue(App& app, UiShell& shell);
// The lesson part, after `drill_cards` drill cards were reviewed.
void start_lesson_review_check(App& app, std::uint32_t drill_cards);

}  // namespace velqa::shell
