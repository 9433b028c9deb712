#include "velqa-store/account.hpp"

#include <algorithm>

namespace velqa::store {

bool profile_ids_unsaved(const AccountProfiles& profiles) {
    if (!profiles.loaded) return true;
    return std::ranges::any_of(profiles.item_ids, [&](const std::string& id) {
        return std::ranges::find(profiles.saved_ids, id) == profiles.saved_ids.end();
    });
}

}  // namespace velqa::store
