// What start-up needs of the content-service client: starting it and working
// out the store state from the disk (the service client's recovery). The client
// itself (account worker, catalog threads) is velqa-store-net's; the default
// starter builds the key provider (software keys: there is no secure element
// here) and starts it on the data directory's store folder.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-shell-desktop/startup/startup.hpp"
#include "velqa-store-net/account/recovery.hpp"
#include "velqa-store-net/service_client.hpp"
#include "velqa-store/account.hpp"
#include "velqa-store/client_link.hpp"

namespace velqa::shell {

struct ServiceClient {
    std::string base_url;  // trailing "/" removed
    std::filesystem::path state_root;
    bool keys_in_keychain = true;
    std::unique_ptr<ServiceShared> shared = std::make_unique<ServiceShared>();
    store::ClientLink link = store::new_client_link();
    // The running client, kept by the application state for its whole life; none for starters
    // that serve nothing (tests).
    std::unique_ptr<storenet::ServiceClient> client;
};

using ServiceStarter =
    std::function<ServiceClient(std::string_view base_url, const std::filesystem::path& store_dir, bool keychain)>;
using ProfileRecovery = std::function<store::AccountProfiles(const std::filesystem::path& store_dir)>;

ServiceClient start_service_client(std::string_view base_url, const std::filesystem::path& store_dir,
                                   bool keys_in_keychain);

}  // namespace velqa::shell
