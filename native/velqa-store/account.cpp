#include "velqa-store/account.hpp"

#include <algorithm>

namespace velqa::store {

bool has_unsaved_account_state(const PendingAccountState& pending) {
    if (pending.unowned) return true;
    return std::ranges::any_of(pending.unmerged, [&](const auto& entry) { return !pending.copied.contains(entry.first); });
}

}  // namespace velqa::store
