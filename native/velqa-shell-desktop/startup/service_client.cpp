#include "velqa-shell-desktop/startup/service_client.hpp"

namespace velqa::shell {

ServiceClient start_service_client(std::string_view base_url, const std::filesystem::path& store_dir,
                                   bool keys_in_keychain) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    ServiceClient client;
    client.base_url = std::string(base_url);
    client.state_root = store_dir;
    client.keys_in_keychain = keys_in_keychain;
    return client;
}

}  // namespace velqa::shell
