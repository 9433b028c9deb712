// The catalog as the learning and store screens see it, built fresh on the UI thread each
// time it is needed, and the one way a cover is asked of the cover worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "velqa-account-host/host.hpp"
#include "velqa-app/learn/learn_listing.hpp"

namespace velqa::shell {

struct App;

inline constexpr std::chrono::seconds kCoverAskAgainAfter{60};

struct CatalogViewState {
    app::CatalogListing listing;
    std::shared_ptr<const app::CoverCache> cover_cache;  // shared, never copied
    bool signed_in = false;
    bool google_sign_in_offered = false;
    bool account_ready = false;
};

// Changes nothing in the shell's state.
CatalogViewState catalog_view_state(const App& app, std::int64_t now_s);
// The view's "signed in": the service client can build a signed-in service context for the
// account the host knows (`signed_in_service_context`).
bool catalog_signed_in(const accounthost::AccountHost& host);

// Hands `url` to the cover worker unless the address rule refuses it (plain http only from
// loopback and only while the service is there), its cover is loaded, or it was handed over
// less than 60 s before `now` (or at a time after it). A full queue records no time, so the
// next frame asks again. True when it was sent.
bool request_cover(accounthost::AccountHost& host, std::string_view url, std::chrono::steady_clock::time_point now);

}  // namespace velqa::shell
