/*
 * Matches the two review actions and passes them to the review queue; any other action returns
 * false with nothing changed, so the caller can tell it was not handled.
 */
#include "velqa-shell-desktop/learn/review_requests.hpp"

#include "velqa-shell-desktop/study/review_queue.hpp"

namespace velqa::shell {

bool carry_review_action(App& app, UiShell& shell, const screens::StoreAction& action) {
    if (const auto* cards = action.get<screens::StoreAction::ReviewCards>()) {
        review_cards_now(app, shell, cards->card_ids);
        return true;
    }
    if (!action.is<screens::StoreAction::StartReview>()) return false;
    build_review_queue(app, shell);
    return true;
}

}  // namespace velqa::shell
