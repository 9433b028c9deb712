// How long the learning screens wait for the catalog before they offer "Thử lại".
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "velqa-app/learn/store_view.hpp"

namespace velqa::shell {

struct StoreRequests {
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

}  // namespace velqa::shell
