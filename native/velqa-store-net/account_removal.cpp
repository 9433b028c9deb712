/*
 * Builds the deletion marker's JSON, writes it under the state root through the private state
 * writer, and reports whether a marker can be found there.
 */
#include "velqa-store-net/account_removal.hpp"

#include "velqa-base/json_writer.hpp"
#include "velqa-store-net/identity_store.hpp"

namespace velqa::storenet {

std::string deletion_marker_bytes(DeletionState state, std::uint64_t at_ms, bool confirmed,
                                  const std::optional<std::string>& user_id) {
    // The enum's value picks the word without a bounds check, so value 2 writes "unconfirmed" and
    // the order must stay in step with DeletionState.
    static constexpr std::string_view kStates[] = {"pending", "deleted", "unconfirmed"};
    std::string out = "{\"state\":\"";
    out += kStates[std::size_t(state)];
    out += "\",\"at_ms\":" + std::to_string(at_ms) + ",\"confirmed\":" + (confirmed ? "true" : "false");
    // The id goes through the JSON writer for escaping, and its key is omitted when no id is
    // given.
    if (user_id) {
        out += ",\"user_id\":";
        base::append_json_string(out, *user_id);
    }
    out += '}';
    return out;
}

std::expected<void, std::string> write_deletion_marker(const std::filesystem::path& root, DeletionState state,
                                                       bool confirmed, const std::optional<std::string>& user_id,
                                                       std::uint64_t at_ms) {
    return write_private_state_file(root / std::string(kDeletedMarkerName),
                                    deletion_marker_bytes(state, at_ms, confirmed, user_id));
}

bool deletion_marker_present(const std::filesystem::path& root) { return read_account_deleted_marker(root).has_value(); }

}  // namespace velqa::storenet
