// What start-up needs of the content-service client: starting it and working
// out the store state from the disk (the service client's recovery). The client
// itself (account worker, catalog fetches, events) is its own component; until
// it is built, the default starter keeps the address and the shared values and
// makes a link to the account host that no worker serves.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-shell-desktop/startup/startup.hpp"
#include "velqa-store-net/recovery.hpp"
#include "velqa-store/account.hpp"
#include "velqa-store/client_link.hpp"

namespace velqa::shell {

struct ServiceClient {
    std::string base_url;  // trailing "/" removed
    std::filesystem::path state_root;
    bool keys_in_keychain = true;
    std::unique_ptr<ServiceShared> shared = std::make_unique<ServiceShared>();
    store::ClientLink link = store::new_client_link();
};

using ServiceStarter =
    std::function<ServiceClient(std::string_view base_url, const std::filesystem::path& store_dir, bool keychain)>;
using ProfileRecovery = std::function<store::AccountProfiles(const std::filesystem::path& store_dir)>;

ServiceClient start_service_client(std::string_view base_url, const std::filesystem::path& store_dir,
                                   bool keys_in_keychain);

}  // namespace velqa::shell
