// Which account this machine holds: the one reader of account.json under the state root.
// Takes no lock: callers that must see the account together with the other identity files
// hold identity/account.lock around it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "velqa-store-net/identity/records.hpp"
#include "velqa-store-net/service/error.hpp"

namespace velqa::storenet {

// None when account.json is absent; the capped reader's kind 10 when it cannot be read;
// kind 11 when it does not parse, a plain account has no refresh token or a device-bound one
// has one; the device session checks' error when its session gives no key scope. The
// file's bytes are wiped whatever the outcome.
std::expected<std::optional<Account>, AccountError> read_account_json(const std::filesystem::path& root);

}  // namespace velqa::storenet
