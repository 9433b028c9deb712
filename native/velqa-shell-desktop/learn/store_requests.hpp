// The store seam's stand-in until the account host and the catalog service are built: it
// records every StoreAction of the learning screens (the last 256, in order) and logs each
// distinct one once, since covers and download checks repeat every frame while in view.
// What the shell can already do itself it hands on: the how-to-play guide and the library.
#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "velqa-app/learn/store_view.hpp"
#include "velqa-screens/common/actions.hpp"

namespace velqa::shell {

struct StoreOutcome;

struct StoreRequests {
    static constexpr std::size_t kKept = 256;
    std::deque<screens::StoreAction> recent;
    std::set<std::string> logged;  // debug texts already written to the log
    // Since when the catalog has been awaited; none once it came or failed.
    std::optional<std::chrono::steady_clock::time_point> catalog_wait_since;
};

// The service client's whole-call time-out: a catalog not had by then has failed.
inline constexpr std::chrono::seconds kCatalogTimeout{10};
inline constexpr std::string_view kCatalogUnreachable = "Không kết nối được máy chủ bài học.";

// Starts the wait on its first call; once the time-out passes with no catalog and no error,
// the view takes the error (the listing fails and offers "Thử lại"). True when it changed.
bool expire_catalog_wait(StoreRequests& requests, app::StoreView& view, std::chrono::steady_clock::time_point now);
// "Thử lại": the stored error is cleared and the wait starts again.
void reload_catalog(StoreRequests& requests, app::StoreView& view, std::chrono::steady_clock::time_point now);

// Records `action`; a new one is logged as "[learn] store: {debug text}" through `log`.
StoreOutcome record_store_action(StoreRequests& requests, const screens::StoreAction& action,
                                 const std::function<void(std::string_view)>& log);

}  // namespace velqa::shell
