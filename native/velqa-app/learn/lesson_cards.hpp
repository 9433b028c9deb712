// Review cards from a lesson's main line: for every main-line move of the learner's side,
// one drill card (the position before the move, the move to find, the stretch of video
// that shows it) and one spaced-repetition card under the same key
// "lesson:" + lesson id + ":" + ("r" | "b") + ":" + node id. Used on the learner's
// ordinary store and deck, and on empty ones by the lesson review store to learn a
// recipe's cards. Nodes that cannot be used are skipped; nothing here fails. Caller's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velqa-app/study/drill.hpp"
#include "velqa-app/study/srs.hpp"
#include "velqa-lesson/bundle.hpp"

namespace velqa::app {

// "lesson:{lesson id}:{r|b}:".
std::string lesson_card_prefix(std::string_view lesson_id, bool learner_red);

// Puts the cards into the deck and makes their schedule cards active; earlier cards of
// this lesson and side that left the main line are retired. Returns (cards of this lesson
// and side, cards newly made active).
std::pair<std::size_t, std::size_t> add_lesson_main_line_cards(DrillDeck& deck, SrsStore& store,
                                                               std::string_view lesson_id, std::string_view title,
                                                               const lesson::LessonBundle& bundle, bool learner_red);

// Active cards of the lesson and side that are in the deck: due ones (due <= now) by due,
// more mistakes first on ties, then unscheduled ones by id; then stably by (unscheduled,
// path length) so due cards lead, each group from the shallowest position.
std::vector<std::string> lesson_due_cards(const DrillDeck& deck, const SrsStore& store, std::string_view lesson_id,
                                          bool learner_red, std::int64_t now);

}  // namespace velqa::app
