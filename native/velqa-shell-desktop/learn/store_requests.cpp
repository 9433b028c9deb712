#include "velqa-shell-desktop/learn/store_requests.hpp"

#include <fmt/format.h>

#include "velqa-shell-desktop/hosts/ui_actions.hpp"

namespace velqa::shell {

StoreOutcome record_store_action(StoreRequests& r, const screens::StoreAction& action,
                                 const std::function<void(std::string_view)>& log) {
    r.recent.push_back(action);
    while (r.recent.size() > StoreRequests::kKept) r.recent.pop_front();
    std::string text = screens::debug_text(action);
    if (r.logged.size() < 4096 && r.logged.insert(text).second && log) log(fmt::format("[learn] store: {}", text));
    StoreOutcome out;
    if (action.is<screens::StoreAction::ShowHowToPlay>())
        out.next = screens::UiAction::show_screen(screens::Screen::Help);
    else if (action.is<screens::StoreAction::OpenLibrary>())
        out.next = screens::UiAction::plain(screens::UiKind::OpenLibrary);
    return out;
}

bool expire_catalog_wait(StoreRequests& r, app::StoreView& view, std::chrono::steady_clock::time_point now) {
    if (view.catalog_loaded || view.last_error) {
        r.catalog_wait_since.reset();
        return false;
    }
    if (!r.catalog_wait_since) {
        r.catalog_wait_since = now;
        return false;
    }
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
