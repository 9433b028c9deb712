// What start-up needs of the content-service client: starting it and reading
// back the account profiles. The client itself (account worker, catalog
// fetches, events) is its own component; until it is built, the default
// starter keeps the address and the shared values and makes a link to the
// account host that no worker serves.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-shell-desktop/startup/startup.hpp"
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

// The signed-in accounts left by an earlier run.
using store::AccountProfile;
using store::AccountProfiles;

using ServiceStarter =
    std::function<ServiceClient(std::string_view base_url, const std::filesystem::path& store_dir, bool keychain)>;
using ProfileRecovery = std::function<AccountProfiles(const std::filesystem::path& store_dir)>;

ServiceClient start_service_client(std::string_view base_url, const std::filesystem::path& store_dir,
                                   bool keys_in_keychain);
// Nothing is read back until the account store exists: no profiles.
AccountProfiles recover_account_profiles(const std::filesystem::path& store_dir);

}  // namespace velqa::shell
