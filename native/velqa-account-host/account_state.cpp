#include "velqa-account-host/host.hpp"

namespace velqa::accounthost {

void continue_from_recovery(AccountHost& h, store::AccountProfiles recovered) {
    if (recovered.damaged && !h.recovery_pending) h.recovery_notice = true;
    h.recovery_pending = recovered.damaged;
    if (recovered.snapshot) {
        const store::StoreSnapshot& s = *recovered.snapshot;
        h.store_view.rev = s.rev;
        h.store_view.store_enabled = s.store_enabled;
        h.store_view.items = s.items;
        h.store_view.progress = s.progress;
        h.view_dirty = true;
    }
    h.recovered = std::move(recovered);
}

}  // namespace velqa::accounthost
