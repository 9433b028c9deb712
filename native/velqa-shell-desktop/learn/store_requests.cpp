/*
 * Keeps the start time of the catalog wait and turns its expiry into the view's error.
 */
#include "velqa-shell-desktop/learn/store_requests.hpp"

namespace velqa::shell {

bool expire_catalog_wait(StoreRequests& r, app::StoreView& view, std::chrono::steady_clock::time_point now) {
    if (view.catalog_loaded || view.last_error) {
        r.catalog_wait_since.reset();
        return false;
    }
    if (!r.catalog_wait_since) {
        r.catalog_wait_since = now;
        return false;
    }
    // Reaching the limit counts as expired: 9.9 s still waits, 10 s sets the error, which also
    // stops later calls from timing again.
    if (now - *r.catalog_wait_since < kCatalogTimeout) return false;
    view.last_error = std::string(kCatalogUnreachable);
    r.catalog_wait_since.reset();
    return true;
}

void reload_catalog(StoreRequests& r, app::StoreView& view, std::chrono::steady_clock::time_point now) {
    view.last_error.reset();
    r.catalog_wait_since = now;
}

}  // namespace velqa::shell
