#include "velqa-shell-desktop/startup/service_client.hpp"

#include "velqa-store-net/identity/key_bridge_linux.hpp"

namespace velqa::shell {

ServiceClient start_service_client(std::string_view base_url, const std::filesystem::path& store_dir,
                                   bool keys_in_keychain) {
    ServiceClient client;
    // Keys in the key store (software keys) is all this platform has; without it no provider.
    auto provider = keys_in_keychain ? storenet::new_linux_key_provider(store_dir) : nullptr;
    client.client = storenet::start_service_client(base_url, store_dir, std::move(provider));
    client.base_url = client.client->base_url();
    client.state_root = store_dir;
    client.keys_in_keychain = keys_in_keychain;
    client.link = client.client->link();
    return client;
}

}  // namespace velqa::shell
