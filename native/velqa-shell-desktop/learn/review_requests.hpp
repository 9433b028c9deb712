// The learning home's review card: StartReview starts a pass for everything due.
#pragma once

#include "velqa-screens/common/actions.hpp"

namespace velqa::shell {

struct App;
struct UiShell;

// True when the action was StartReview (carried out).
bool carry_review_action(App& app, UiShell& shell, const screens::StoreAction& action);

}  // namespace velqa::shell
