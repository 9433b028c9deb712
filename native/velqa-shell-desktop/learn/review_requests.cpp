#include "velqa-shell-desktop/learn/review_requests.hpp"

#include "velqa-shell-desktop/study/review_host.hpp"

namespace velqa::shell {

bool carry_review_action(App& app, UiShell& shell, const screens::StoreAction& action) {
    if (!action.is<screens::StoreAction::StartReview>()) return false;
    start_drill_review(app, shell);
    return true;
}

}  // namespace velqa::shell
