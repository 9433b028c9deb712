/*
 * Implements the record library interface twice: one version refuses or finds nothing, the other
 * forwards to the app and tsb layers over a borrowed LibraryState that must outlive it. Opening a
 * game wraps the stored record in a fresh session; saving takes the record back out of the
 * session, unless it is only a read page. Failures travel as text, so the tsb error of a folder
 * move is converted on the way.
 */
#include "velqa-shell-desktop/library/library_calls.hpp"

#include "velqa-app/library/library.hpp"
#include "velqa-app/library/library_export.hpp"
#include "velqa-app/library/shelf.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/library2.hpp"

#include <algorithm>

namespace velqa::shell {

namespace {
// One helper serves calls with different value types, because std::unexpected<std::string>
// converts to any std::expected whose error is a string.
std::unexpected<std::string> not_open() { return std::unexpected(std::string(kLibraryNotOpen)); }
}  // namespace

std::expected<record::Session, std::string> NoRecordLibrary::open_library_game(std::string_view, bool,
                                                                               const record::NodeId&) {
    return not_open();
}
std::expected<std::string, std::string> NoRecordLibrary::save_session_game_to_library(std::string_view,
                                                                                      const record::Session&) {
    return not_open();
}
// The two folder lookups have no error channel, so a closed library looks like one that lacks the
// folder.
std::optional<LibraryFolderState> NoRecordLibrary::folder(std::uint32_t) { return std::nullopt; }
std::vector<std::string> NoRecordLibrary::folder_ancestry(std::uint32_t) { return {}; }
std::expected<void, std::string> NoRecordLibrary::move_records_to_folder(std::span<const tsb::Uuid>, std::uint32_t) {
    return not_open();
}
std::expected<void, std::string> NoRecordLibrary::commit_library_changes() { return not_open(); }
std::expected<std::vector<record::CanonicalRecord>, std::string> NoRecordLibrary::load_games_for_export(
    std::span<const std::string>, bool) {
    return not_open();
}

record::Session session_for_record(record::CanonicalRecord record, std::string_view key,
                                   const std::optional<record::NodeId>& node) {
    record::Session s;
    s.record = std::move(record);
    // The lookup runs on s.record because the parameter has just been moved from. A node the
    // record does not hold falls back to the root, so current names a node that exists in this
    // session.
    s.current = node && record::find_node_by_id(s.record.root, *node) ? *node : s.record.root.id;
    s.library_key = std::string(key);
    // Each session starts from the same fixed seed.
    s.seed = 1'234'567;
    return s;
}

std::expected<record::Session, std::string> WorkspaceRecordLibrary::open_library_game(std::string_view key,
                                                                                      bool bounded,
                                                                                      const record::NodeId& node) {
    // The node reaches the store only for a bounded read. An unbounded read asks for the record
    // without it, yet the node still selects the current position below.
    auto rec = app::open_library_game(state_, key, bounded ? std::optional<record::NodeId>(node) : std::nullopt);
    if (!rec) return std::unexpected(rec.error());
    return session_for_record(std::move(*rec), key, node);
}

std::expected<std::string, std::string> WorkspaceRecordLibrary::save_session_game_to_library(
    std::string_view key, const record::Session& session) {
    // Checked before the store is called: a page holds part of a large tree, and saving it under
    // the key would replace the whole tree with that part.
    if (record_is_paged(session.record)) return std::unexpected(std::string(kLibraryPagedSave));
    return app::save_session_game_to_library(state_, key, session.record);
}

std::optional<LibraryFolderState> WorkspaceRecordLibrary::folder(std::uint32_t id) {
    // The cache keeps live folders only: a removed one is simply absent.
    const tsb::FolderSet& set = tsb::folder_cache(state_.active);
    if (!set.folders.contains(id)) return std::nullopt;
    return LibraryFolderState{false};
}

// Keeps only the name of each pair. For folder c inside b inside a, the list arrives as a, b, c
// and leaves as c, b, a.
std::vector<std::string> WorkspaceRecordLibrary::folder_ancestry(std::uint32_t id) {
    std::vector<std::string> names;
    for (auto& [name, folder] : app::folder_ancestry(state_.active, id)) names.push_back(name);
    std::reverse(names.begin(), names.end());  // the folder first, as the caller expects
    return names;
}

std::expected<void, std::string> WorkspaceRecordLibrary::move_records_to_folder(std::span<const tsb::Uuid> games,
                                                                                std::uint32_t folder) {
    if (auto ok = tsb::set_folder_membership(state_.active, games, folder, true); !ok)
        return std::unexpected(tsb::to_text(ok.error()));
    return {};
}

std::expected<void, std::string> WorkspaceRecordLibrary::commit_library_changes() {
    return app::commit_library_changes(state_);
}

std::expected<std::vector<record::CanonicalRecord>, std::string> WorkspaceRecordLibrary::load_games_for_export(
    std::span<const std::string> keys, bool) {
    return app::load_games_for_export(state_, keys);
}

// Only a boolean true counts. A missing key, a false, or a value of another type such as the text
// "true" means the record is not a page.
bool record_is_paged(const record::CanonicalRecord& record) {
    const auto it = record.meta.extra.find(kPagedMetaKey);
    if (it == record.meta.extra.end()) return false;
    const bool* b = it->second.if_bool();
    return b && *b;
}

}  // namespace velqa::shell
