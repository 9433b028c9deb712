/*
 * Reads the account record through the capped private reader, parses it, then checks that its
 * refresh token and device session fit together.
 */
#include "velqa-store-net/identity/account_file.hpp"

#include "velqa-store-net/identity/store.hpp"

namespace velqa::storenet {

std::expected<std::optional<Account>, AccountError> read_account_json(const std::filesystem::path& root) {
    auto bytes = read_private_file_capped(root / std::string(kAccountFileName));
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::optional<Account>();
    auto account = deserialize_account((*bytes)->view());
    if (!account) return std::unexpected(AccountError{kAccountInvalid, 0});
    if (!account->secure) {
        if (account->refresh_token.empty()) return std::unexpected(AccountError{kAccountInvalid, 0});
    } else {
        if (!account->refresh_token.empty()) return std::unexpected(AccountError{kAccountInvalid, 0});
        // The labels are computed only to prove that the session yields a key scope. The scope is
        // dropped here, and callers that open keys derive it again.
        if (auto scope = device_session_key_labels(*account->secure, account->user_id); !scope)
            return std::unexpected(scope.error());
    }
    return std::optional<Account>(std::move(*account));
}

}  // namespace velqa::storenet
