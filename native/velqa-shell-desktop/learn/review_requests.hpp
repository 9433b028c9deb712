// The learning home's review card: StartReview starts a pass for everything due; "Học liệu của
// tôi"'s ReviewCards one over the cards it names.
#pragma once

#include "velqa-screens/common/actions.hpp"

namespace velqa::shell {

struct App;
struct UiShell;

// True when the action was StartReview or ReviewCards (carried out).
bool carry_review_action(App& app, UiShell& shell, const screens::StoreAction& action);

}  // namespace velqa::shell
