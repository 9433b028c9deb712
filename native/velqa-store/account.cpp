/*
 * Wipes the sign-in secrets when their holders are destroyed, and tells whether account state
 * exists in memory alone.
 */
#include "velqa-store/account.hpp"

#include <algorithm>

#include "velqa-base/wipe.hpp"

namespace velqa::store {

PendingSignIn::~PendingSignIn() {
    base::secure_wipe(code_verifier);
    if (access_token) base::secure_wipe(*access_token);
}

CompleteSignIn::~CompleteSignIn() {
    base::secure_wipe(access_token);
    base::secure_wipe(refresh_token);
}

bool has_unsaved_account_state(const PendingAccountState& pending) {
    if (pending.unowned) return true;
    // With A and B unmerged and only A copied, B makes this true.
    return std::ranges::any_of(pending.unmerged, [&](const auto& entry) { return !pending.copied.contains(entry.first); });
}

}  // namespace velqa::store
