// How an account leaves this machine: the markers that record why. The deletion marker
// (account-deleted.json) says the account was, or may have been, deleted on the service; a
// start-up that finds one does not select the account again.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "velqa-store-net/identity_records.hpp"

namespace velqa::storenet {

// {"state":"pending"|"deleted"|"unconfirmed","at_ms":N,"confirmed":B[,"user_id":"..."]},
// written with the private state writer.
std::string deletion_marker_bytes(DeletionState state, std::uint64_t at_ms, bool confirmed,
                                  const std::optional<std::string>& user_id);
std::expected<void, std::string> write_deletion_marker(const std::filesystem::path& root, DeletionState state,
                                                       bool confirmed, const std::optional<std::string>& user_id,
                                                       std::uint64_t at_ms);
// True unless account-deleted.json is absent (an unreadable one counts).
bool deletion_marker_present(const std::filesystem::path& root);

}  // namespace velqa::storenet
