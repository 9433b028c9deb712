/*
 * Builds the catalog state the screens draw and passes cover addresses on to the cover worker.
 * catalog_view_state assembles a new value from the app on each call, while request_cover writes
 * to the host, keeping in covers_requested the time each address was sent. Both read the host's
 * service address: one for the Google sign-in settings, the other to decide whether plain http is
 * acceptable.
 */
#include "velqa-shell-desktop/learn/catalog_view.hpp"

#include <string>

#include "velqa-shell-desktop/hosts/home_view.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-store-net/service/address_rule.hpp"
#include "velqa-store-net/service/environment.hpp"

namespace velqa::shell {

bool catalog_signed_in(const accounthost::AccountHost& host) {
    const store::ClientLink& link = host.service;
    storenet::ServiceClientState state{link.generation,    link.shutdown,  link.running,   link.blocking_work,
                                       link.account_phase, link.signed_in, host.owner_known, host.owner_id,
                                       host.service_address};
    // A link with any of these pieces unset counts as signed out, and no context is attempted from
    // it.
    if (!state.generation || !state.shutdown || !state.running || !state.blocking_work || !state.account_phase ||
        !state.signed_in)
        return false;
    return signed_in_service_context(state).has_value();
}

CatalogViewState catalog_view_state(const App& app, std::int64_t now_s) {
    CatalogViewState v;
    v.listing = frame_catalog_listing(app, now_s);
    v.cover_cache = app.host.cover_cache;
    v.signed_in = catalog_signed_in(app.host);
    const auto google = storenet::parse_google_client_config(app.host.service_address);
    v.google_sign_in_offered = google && google->production_login_enabled;
    v.account_ready = accounthost::account_ready(app.host);
    return v;
}

bool request_cover(accounthost::AccountHost& host, std::string_view url, std::chrono::steady_clock::time_point now) {
    const auto plain = storenet::service_on_loopback(host.service_address) ? storenet::PlainHttp::Loopback
                                                                          : storenet::PlainHttp::Refused;
    if (url.size() < 8 || !storenet::address_acceptable(url, plain)) return false;
    if (host.cover_cache && host.cover_cache->images.contains(std::string(url))) return false;
    // The later-than-now test comes first, so the subtraction is only made for times that are not
    // ahead. An entry 59 s old still refuses the address; at exactly 60 s it may be sent again.
    if (const auto it = host.covers_requested.find(url); it != host.covers_requested.end())
        if (it->second > now || now - it->second < kCoverAskAgainAfter) return false;
    if (!host.covers || !host.covers->requests) return false;
    if (host.covers->requests->try_send(std::string(url)) != base::SendStatus::Sent) return false;
    host.covers_requested.insert_or_assign(std::string(url), now);
    return true;
}

}  // namespace velqa::shell
