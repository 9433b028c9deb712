// The catalog's requests to the content service and the thread that performs them: the
// catalog worker takes one store request at a time from its queue, performs it with a new
// HTTP agent (no connection kept from one request to the next) and posts the answer as an
// account event, then wakes the window's loop. The account worker runs the same requests
// (`catalog_http_request`) with a context over its own state.
//
// Reads never fail with an error value: every GET comes back as a status (0 when nothing was
// received), a body of at most 2 MiB (empty when not UTF-8) and, below 400, a retry delay.
// A body longer than 2 MiB is kept cut and flagged, so its readers can refuse it.
//
// Nothing with a token is sent while signed out (the signed-out marker), without an account
// session or while a deletion is pending; ids and file names go into addresses and paths
// only once checked.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velqa-base/channel.hpp"
#include "velqa-base/wake_slot.hpp"
#include "velqa-store-net/service/http_agent.hpp"
#include "velqa-store/account.hpp"

namespace velqa::storenet {

// The catalog worker's agent: 4 s to connect, 8 s a read, 4 s a write, 10 s the request.
inline constexpr AgentLimits kCatalogAgentLimits{std::chrono::seconds(4), std::chrono::seconds(8),
                                                 std::chrono::seconds(4), std::chrono::seconds(10)};
inline constexpr std::uint64_t kStoreFileLimit = 64ull * 1024 * 1024;

struct FetchResult {
    std::string body;  // at most 2 MiB; empty without a reply or when not UTF-8
    std::uint16_t status = 0;
    std::optional<std::uint64_t> retry_after_s;  // only from replies below 400
    bool cut = false;  // the reply was longer than 2 MiB: `body` is its first 2 MiB
};

enum class TokenFailure : std::uint8_t {
    Refused,      // the service refused the account's refresh credential
    Unavailable,  // any other failure (network, storage, busy)
};

// The account's side of a token: the refresh of the access token and the end of the session
// on this machine when the service refused the credential (the event to post, none when the
// account could not be let go yet). The client's start-up fills them with the account
// worker's token path.
struct AccountSessionHooks {
    std::function<std::expected<std::string, TokenFailure>()> refresh_access_token;
    std::function<std::optional<store::SignOutFinished>()> end_refused_session;
};

struct CatalogHttpContext {
    std::shared_ptr<base::Channel<store::StoreRequest>> requests;  // read by the worker only
    std::shared_ptr<const std::atomic<bool>> stop;
    std::shared_ptr<HttpAgent> agent;  // the current request's; the worker makes a new one each time
    std::string base_url;              // a request address is this followed by the path
    std::filesystem::path state_root;  // holds the signed-out marker and store/
    std::optional<AccountSessionHooks> session;  // none: no account session
    bool account_selected = false;
    bool deletion_requested = false;
    std::shared_ptr<base::Channel<store::AccountEvent>> events;
    std::shared_ptr<base::WakeSlot> wake;
    std::shared_ptr<const std::atomic<std::uint64_t>> generation;  // the shared account generation
    // Set by the account worker to the command's generation: events are stamped with it and
    // dropped once the shared generation moved on. The catalog worker leaves it unset.
    std::optional<std::uint64_t> current_generation;
};

// A new agent with the catalog limits.
std::shared_ptr<HttpAgent> new_catalog_agent();

// Returns when the request queue closes, or when a request arrives after `stop` was set (that
// request is dropped unanswered).
void run_catalog_http_worker(CatalogHttpContext& context);

// Performs one request and posts its event (at most one, or one per store file).
void catalog_http_request(CatalogHttpContext& context, const store::StoreRequest& request);

// GET of base address + path. With `with_auth` and no token: nothing is sent, status 401
// without an account session, else 0.
FetchResult authorized_get(CatalogHttpContext& context, std::string_view path, bool with_auth,
                           const std::optional<std::string>& etag);

// None while signed out on this machine, without a session, or when the refresh fails; a
// refused credential ends the session here and posts it (then wakes once).
std::optional<std::string> request_bearer_token(CatalogHttpContext& context);

// Posts with the current generation, unless the shared one has moved on; wakes when sent.
bool post_catalog_event(CatalogHttpContext& context, store::AccountEventKind event);

// "/v1/catalog?client=native&scene=1", then "&since=" and "&after=" (percent-encoded).
std::string catalog_request_path(const store::FetchCatalog& request);
// A mirror of store files: a download location, or loopback http with a port when the
// service itself is the local one.
bool store_mirror_allowed(std::string_view mirror, std::string_view service_base_url);

}  // namespace velqa::storenet
