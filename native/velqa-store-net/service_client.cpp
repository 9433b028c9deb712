/*
 * Starts the background side of the service client and settles which account it opens with.
 * `start_service_client` builds the shared link, spawns the catalog threads, reads the account
 * state from disk, publishes phase and sign-in, and last hands the account to its own worker
 * thread. The threads are detached and work on handles copied from the link, so the destructor
 * only signals them and does not wait. The cache context functions tie offline cache work to one
 * user id and to a job token.
 */
#include "velqa-store-net/service_client.hpp"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <system_error>
#include <thread>

#include "velqa-base/thread_name.hpp"
#include "velqa-base/unix_time.hpp"
#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/account/removal.hpp"
#include "velqa-store-net/catalog/events.hpp"
#include "velqa-store-net/catalog/http.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/identity/store.hpp"

namespace velqa::storenet {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void client_fatal(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

// The detached threads may still be inside OpenSSL when the process exits: its clean-up at exit
// must not pull the library from under them. Only OpenSSL's first initialisation in a process can
// say so, and a hash may come before the first client: it is said before main.
[[maybe_unused]] const bool g_openssl_kept_at_exit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// The six ASCII white-space characters, tested without the locale.
bool client_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A thread named `name` running `body`; none when it could not be made. Returns once the
// thread has its name, so the one line that names a cut name is written during the start,
// not at some later moment.
template <class Body>
std::optional<std::thread> start_named(const char* name, Body body) {
    // Shared by the new thread and this function. The wait below also means `name` need only stay
    // valid until this function returns.
    auto named = std::make_shared<std::promise<void>>();
    auto ready = named->get_future();
    std::optional<std::thread> out;
    try {
        out.emplace([name, named, body = std::move(body)]() mutable {
            base::name_this_thread(name);
            named->set_value();
            // Lets go of the promise before `body`, which may run as long as the process.
            named.reset();
            body();
        });
    } catch (const std::system_error&) {
        // The thread was never made, so waiting on `ready` here would block for good.
        return std::nullopt;
    }
    ready.wait();
    return out;
}

// Nobody can join the thread afterwards, so `body` must own or share all it uses.
template <class Body>
bool spawn_named(const char* name, Body body) {
    auto t = start_named(name, std::move(body));
    if (!t) return false;
    t->detach();
    return true;
}

}  // namespace

bool spawn_named_thread(const char* name, std::function<void()> body) { return spawn_named(name, std::move(body)); }

// The caller must join or detach the returned thread; destroying it while joinable ends the
// process.
std::optional<std::thread> start_named_thread(const char* name, std::function<void()> body) {
    return start_named(name, std::move(body));
}

// The catalog event address for a base address: https becomes wss, while plain http becomes ws for
// a loopback host only. The scheme is matched in lower case only.
std::optional<std::string> catalog_event_url(std::string_view base_url) {
    while (!base_url.empty() && client_space(base_url.front())) base_url.remove_prefix(1);
    while (!base_url.empty() && client_space(base_url.back())) base_url.remove_suffix(1);
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    constexpr std::string_view kEvents = "/v1/catalog/events";
    if (base_url.starts_with("https://")) return "wss://" + std::string(base_url.substr(8)) + std::string(kEvents);
    if (base_url.starts_with("http://")) {
        const std::string_view rest = base_url.substr(7);
        // Both prefixes are 10 characters with the colon, so a port separator is required:
        // "localhost:8080" passes, while "localhost" alone and "localhost.example:80" give none.
        if (rest.size() >= 10 && (rest.starts_with("127.0.0.1:") || rest.starts_with("localhost:")))
            return "ws://" + std::string(rest) + std::string(kEvents);
    }
    return std::nullopt;
}

// Null when the state root is empty or not absolute, or when the base address names no known
// endpoint. The service id is copied out of the endpoint, which ends with this function.
std::shared_ptr<const CredentialContext> credential_context_for(std::string_view base_url, const fs::path& state_root,
                                                                std::shared_ptr<DeviceKeyProvider> key_provider) {
    if (state_root.empty() || !state_root.string().starts_with('/')) return nullptr;
    const auto endpoint = service_endpoint_for_base_url(base_url);
    if (!endpoint) return nullptr;
    return std::make_shared<const CredentialContext>(
        CredentialContext{state_root, std::string(endpoint->service_id), std::move(key_provider)});
}

// Settles the start phase from account.json and the deletion marker under the account lock, then
// fills in the user id and account as far as that phase allows. With an ended session and a
// readable account.json for "u1", `user_id` is "u1" but `account` stays empty.
StartupAccount read_startup_account(const fs::path& root, std::uint64_t now_ms) {
    StartupAccount out;
    {
        // The scope holds the lock across both reads and any marker write or file removal, so the
        // decision and its result on disk belong together. If the lock is refused, nothing is
        // written and the session counts as ended.
        auto lock = open_account_lock(root);
        if (!lock) {
            out.phase = kPhaseSessionEnded;
        } else {
            const auto account = read_account_json(root);
            const auto marker = read_account_deleted_marker(root);
            // `account` has two layers: the outer one fails when the file could not be read, the
            // inner one is empty when there is no account. Only an account actually read counts as
            // present.
            const bool present = account && *account;
            // An unconfirmed marker records a state that cannot be trusted; a user id the old
            // marker named is kept in it, so it still says whose account it was.
            const auto unconfirmed = [&] {
                (void)write_deletion_marker(root, DeletionState::Unconfirmed, false,
                                            marker ? marker->user_id : std::nullopt, now_ms);
                out.phase = kPhaseSessionEnded;
            };
            if (!marker) {
                // No account at all is still a normal start; only a failed read is treated as
                // unconfirmed.
                if (account)
                    out.phase = kPhaseNormal;
                else
                    unconfirmed();
            } else if (marker->state == DeletionState::Pending && present) {
                out.phase = kPhaseDeletionPending;
                out.deletion_requested = 1;
            } else if (marker->state == DeletionState::Deleted && marker->confirmed) {
                // Clears an account file left after a confirmed deletion, also one that cannot be
                // read. A file that still holds a `secure` session is left in place.
                if (!present || !(*account)->secure) (void)remove_file_synced(root / std::string(kAccountFileName));
                out.phase = kPhaseDeleted;
            } else {
                unconfirmed();
            }
        }
    }
    // Only a normal start can turn into signed out, so this marker never hides a pending deletion
    // or an ended session.
    if (out.phase == kPhaseNormal && signed_out_marker_exists(root)) out.phase = kPhaseSignedOut;
    // These two phases return with neither user id nor account.
    if (out.phase == kPhaseDeleted || out.phase == kPhaseSignedOut) return out;
    auto account = read_account_json(root);
    if (account && *account) {
        // The user id is copied first because the next line may move the account away.
        out.user_id = (*account)->user_id;
        if (out.phase == kPhaseNormal || out.phase == kPhaseDeletionPending) out.account = std::move(**account);
    } else if (const auto marker = read_account_deleted_marker(root); marker && marker->user_id) {
        out.user_id = marker->user_id;
    }
    return out;
}

// The order matters: the account is read and its phase stored before the account worker is
// spawned, so the worker never starts on the link's initial values. A thread that cannot be made
// aborts the process, except the event thread.
std::unique_ptr<ServiceClient> start_service_client(std::string_view base_url, const fs::path& state_root,
                                                    std::shared_ptr<DeviceKeyProvider> key_provider,
                                                    const ServiceThreads& threads) {
    std::unique_ptr<ServiceClient> c(new ServiceClient());
    c->credentials_ = credential_context_for(base_url, state_root, std::move(key_provider));
    c->link_ = store::new_client_link();
    const store::ClientLink& link = c->link_;
    std::string_view b = base_url;
    while (!b.empty() && b.back() == '/') b.remove_suffix(1);
    c->base_url_ = std::string(b);
    c->state_root_ = state_root;

    c->event_url_ = catalog_event_url(base_url);
    // No event address means no event thread, and a failed spawn is ignored; start goes on without
    // events.
    if (c->event_url_)
        (void)spawn_named("tarsu-catalog-events", [url = *c->event_url_, repaint = link.repaint,
                                                   control = link.catalog_events]() mutable {
            run_catalog_events(std::move(url), std::move(control), std::move(repaint));
        });

    // The catalog thread serves no account: what it is sent needs no token.
    CatalogHttpContext catalog;
    catalog.requests = link.catalog;
    catalog.stop = link.shutdown;
    catalog.base_url = c->base_url_;
    catalog.state_root = state_root;
    catalog.events = link.events;
    catalog.wake = link.repaint;
    catalog.generation = link.generation;
    if (!spawn_named("tarsu-catalog-http",
                     [catalog = std::move(catalog)]() mutable { run_catalog_http_worker(catalog); }))
        client_fatal("spawn catalog thread");

    StartupAccount start = read_startup_account(state_root, base::now_unix_ms());
    // From here on, fields are copied out of `start.account`, which is moved into the worker
    // further down.
    link.account_phase->store(start.phase);
    c->user_id_ = start.user_id;
    if (start.account) {
        c->account_loaded_ = true;
        c->display_name_ = std::make_shared<const std::string>(start.account->display_name);
        c->device_session_ = start.account->secure;
    }
    // An account without a `secure` session is loaded but does not count as signed in.
    link.signed_in->store(c->device_session_.has_value());
    // The offline view of the loaded account (a guest has no cache); a failed open leaves it
    // empty and start goes on.
    if (c->account_loaded_ && c->user_id_ && c->device_session_)
        (void)open_offline_cache(account_cache_context(link, state_root, *c->user_id_, c->offline_view_));

    AccountWorker worker = new_account_worker(link, c->base_url_, state_root, c->credentials_);
    if (start.account) worker.account.emplace(std::move(*start.account));
    worker.deletion_requested = start.deletion_requested;
    // The worker function is copied into the thread, so `threads` need not outlive this call.
    if (!spawn_named("tarsu-store-net", [body = threads.account_worker, worker = std::move(worker)]() mutable {
            body(std::move(worker));
        }))
        client_fatal("spawn net thread");
    return c;
}

// One folder per user: state root "/s" and user "u1" give "/s/media-cache/u1".
fs::path account_cache_root(const fs::path& state_root, std::string_view user_id) {
    return state_root / "media-cache" / std::string(user_id);
}

// Makes a fresh job token from the link and counts pending changes in the link's `blocking_work`.
CacheContext account_cache_context(const store::ClientLink& link, const fs::path& state_root, const std::string& user_id,
                                   std::shared_ptr<SharedOfflineView> view) {
    return account_cache_context(store::new_job_token(link), link.blocking_work, state_root, user_id, std::move(view));
}

CacheContext account_cache_context(base::JobToken token, std::shared_ptr<std::atomic<std::uint64_t>> pending_changes,
                                   const fs::path& state_root, const std::string& user_id,
                                   std::shared_ptr<SharedOfflineView> view) {
    CacheContext c;
    c.base = state_root;
    c.root = account_cache_root(state_root, user_id);
    c.token = std::move(token);
    c.pending_changes = std::move(pending_changes);
    c.account.identity_root = state_root;
    // Read from `c.token`, because the parameter `token` was moved from above.
    c.account.generation = c.token.generation;
    c.account.captured_generation = c.token.snapshot;
    // Captures its own copies, so it can run long after this call. It reads account.json anew each
    // time: an unreadable file gives `Storage`, a missing account or another user's gives `Stale`.
    c.account.verify_selection = [state_root, user_id]() -> std::expected<void, IdentityError> {
        const auto account = read_account_json(state_root);
        if (!account) return std::unexpected(IdentityError::Storage);
        if (!*account || (*account)->user_id != user_id) return std::unexpected(IdentityError::Stale);
        return {};
    };
    c.view = std::move(view);
    return c;
}

ServiceClient::~ServiceClient() {
    // The flag is set before the command and the close that follow, so a worker woken by either
    // one already finds it true.
    link_.shutdown->store(true, std::memory_order_release);
    (void)link_.commands->send(store::Shutdown{});
    // A channel does not close when its senders drop: the catalog thread is told here.
    link_.catalog->close();
    base_url_.clear();
    link_.repaint.reset();
    link_.catalog_events->stop.store(true, std::memory_order_release);
}

}  // namespace velqa::storenet
