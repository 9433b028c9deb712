// The service client: built once at start-up from the base address, the state root and the
// key provider. It reads what the last run left under the identity lock (which account is
// selected, and in which phase), starts its three detached threads (the account worker
// "tarsu-store-net", the catalog requests "tarsu-catalog-http" and, for an address that has
// one, the catalog events "tarsu-catalog-events") and serves the account host's link.
// Dropping it sets `shutdown`, sends Shutdown, stops the event thread and lets go; the threads
// end by themselves and nobody waits for them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "velqa-store-net/account/worker.hpp"
#include "velqa-store-net/identity/device_keys.hpp"
#include "velqa-store-net/identity/checks.hpp"
#include "velqa-store-net/media/offline_cache.hpp"
#include "velqa-store/client_link.hpp"

namespace velqa::storenet {

// "wss://host/v1/catalog/events" for an https address, "ws://" for 127.0.0.1 or localhost
// with a port; none otherwise. White space around the address and trailing "/" are dropped.
std::optional<std::string> catalog_event_url(std::string_view base_url);

// The credential context when the state root is absolute and the untrimmed address names an
// environment; none otherwise.
std::shared_ptr<const CredentialContext> credential_context_for(std::string_view base_url,
                                                                const std::filesystem::path& state_root,
                                                                std::shared_ptr<DeviceKeyProvider> key_provider);

// What the last run left, read under the identity lock (start-up step 5) and then outside it.
struct StartupAccount {
    std::uint8_t phase = 0;
    std::uint8_t deletion_requested = 0;
    std::optional<Account> account;   // selected: phases 0 and 2 only
    std::optional<std::string> user_id;
};
StartupAccount read_startup_account(const std::filesystem::path& state_root, std::uint64_t now_ms);

// A detached thread named `name` (a string literal) running `body`; false when it could not
// be made.
bool spawn_named_thread(const char* name, std::function<void()> body);
// The same thread, left to the caller to join.
std::optional<std::thread> start_named_thread(const char* name, std::function<void()> body);

// Which thread bodies the client starts; tests replace them.
struct ServiceThreads {
    std::function<void(AccountWorker)> account_worker = run_account_worker;
};

class ServiceClient {
public:
    ServiceClient(ServiceClient&&) = delete;
    ServiceClient& operator=(ServiceClient&&) = delete;
    ~ServiceClient();

    // The host's side: channels and shared members.
    const store::ClientLink& link() const { return link_; }
    const std::string& base_url() const { return base_url_; }
    const std::filesystem::path& state_root() const { return state_root_; }
    const std::optional<std::string>& event_url() const { return event_url_; }
    const std::optional<std::string>& user_id() const { return user_id_; }
    bool account_loaded() const { return account_loaded_; }
    const std::optional<DeviceSession>& device_session() const { return device_session_; }
    std::shared_ptr<const std::string> display_name() const { return display_name_; }
    std::shared_ptr<const CredentialContext> credentials() const { return credentials_; }
    // The signed-in account's offline view, opened once at start (empty when the open failed
    // or no account is loaded).
    const std::shared_ptr<SharedOfflineView>& offline_view() const { return offline_view_; }

private:
    friend std::unique_ptr<ServiceClient> start_service_client(std::string_view, const std::filesystem::path&,
                                                               std::shared_ptr<DeviceKeyProvider>,
                                                               const ServiceThreads&);
    ServiceClient() = default;

    store::ClientLink link_;
    std::string base_url_;
    std::filesystem::path state_root_;
    std::optional<std::string> event_url_;
    std::optional<std::string> user_id_;
    bool account_loaded_ = false;
    std::optional<DeviceSession> device_session_;
    std::shared_ptr<const std::string> display_name_;
    std::shared_ptr<const CredentialContext> credentials_;
    std::shared_ptr<SharedOfflineView> offline_view_ = std::make_shared<SharedOfflineView>();
};

// The object cache of an account under a state root: "<root>/media-cache/<user id>".
std::filesystem::path account_cache_root(const std::filesystem::path& state_root, std::string_view user_id);
// The cache context of the account the link serves now: its generation and stop flags, the
// link's blocking work as the pending changes, the identity lock of the state root with the
// selected account on disk checked to be `user_id`.
CacheContext account_cache_context(const store::ClientLink& link, const std::filesystem::path& state_root,
                                   const std::string& user_id, std::shared_ptr<SharedOfflineView> view);
// The same for a job: its token (generation and stop flags) and the pending changes it was given.
CacheContext account_cache_context(base::JobToken token, std::shared_ptr<std::atomic<std::uint64_t>> pending_changes,
                                   const std::filesystem::path& state_root, const std::string& user_id,
                                   std::shared_ptr<SharedOfflineView> view);

// Stops the program ("spawn catalog thread", "spawn net thread") when a thread it needs cannot
// be made; otherwise always gives a client.
std::unique_ptr<ServiceClient> start_service_client(std::string_view base_url, const std::filesystem::path& state_root,
                                                    std::shared_ptr<DeviceKeyProvider> key_provider,
                                                    const ServiceThreads& threads = {});

}  // namespace velqa::storenet
