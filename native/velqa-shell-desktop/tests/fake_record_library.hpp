// A record library in memory for the record-editing tests: stores sessions under keys it
// makes up (UUID texts), counts the calls, and fails the call a test names.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "velqa-shell-desktop/library/library_calls.hpp"

namespace velqa::shell::testing {

// Every method that can return an error counts the call first, then looks at its fail text, and
// only then does its work. A failed call therefore raises its counter but changes no game.
class FakeRecordLibrary final : public RecordLibrary {
public:
    // std::less<> lets find take the string_view key without building a string.
    std::map<std::string, record::Session, std::less<>> games;
    std::map<std::uint32_t, LibraryFolderState> folders;
    std::map<std::uint32_t, std::vector<std::string>> ancestry;
    // A text set here fails each later call of that kind until the test resets it.
    std::optional<std::string> fail_save, fail_move, fail_commit, fail_open, fail_export;
    // The page a bounded open returns (stands for a read page of a large tree).
    std::optional<record::Session> page;
    int saves = 0, opens = 0, moves = 0, commits = 0, exports = 0;
    std::vector<std::string> saved_with_keys;  // the key each save was asked with
    // Not advanced by the class: a second new game saved without changing it replaces the first
    // under the same key.
    std::string next_key = "0190d1a2-b3c4-7d5e-8f60-718293a4b5c6";

    std::expected<record::Session, std::string> open_library_game(std::string_view key, bool bounded,
                                                                  const record::NodeId& node) override {
        ++opens;
        if (fail_open) return std::unexpected(*fail_open);
        // The page answers a bounded open whatever the key, with current moved to the asked node.
        // A copy is changed, so the page itself stays as the test set it. Without a page the
        // lookup ignores node.
        if (bounded && page) {
            record::Session s = *page;
            s.current = node;
            return s;
        }
        auto it = games.find(key);
        if (it == games.end()) return std::unexpected(std::string("Không tìm thấy ván"));
        return it->second;
    }
    std::expected<std::string, std::string> save_session_game_to_library(std::string_view key,
                                                                         const record::Session& session) override {
        ++saves;
        saved_with_keys.emplace_back(key);
        if (fail_save) return std::unexpected(*fail_save);
        std::string k = key.empty() ? next_key : std::string(key);
        // Only a save without a key looks for an equal record; a save with a key overwrites that
        // entry, or creates it if absent.
        if (key.empty()) {
            for (const auto& [other, g] : games)
                if (g.record == session.record) return std::unexpected(std::string(kLibraryDuplicateGame));
        }
        games[k] = session;
        return k;
    }
    std::optional<LibraryFolderState> folder(std::uint32_t id) override {
        auto it = folders.find(id);
        if (it == folders.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> folder_ancestry(std::uint32_t id) override {
        auto it = ancestry.find(id);
        return it == ancestry.end() ? std::vector<std::string>{} : it->second;
    }
    std::expected<void, std::string> move_records_to_folder(std::span<const tsb::Uuid>, std::uint32_t) override {
        ++moves;
        if (fail_move) return std::unexpected(*fail_move);
        return {};
    }
    std::expected<void, std::string> commit_library_changes() override {
        ++commits;
        if (fail_commit) return std::unexpected(*fail_commit);
        return {};
    }
    std::expected<std::vector<record::CanonicalRecord>, std::string> load_games_for_export(
        std::span<const std::string> keys, bool) override {
        ++exports;
        if (fail_export) return std::unexpected(*fail_export);
        std::vector<record::CanonicalRecord> out;
        // Unknown keys are skipped without an error, so the result can be shorter than keys; its
        // order follows keys.
        for (const std::string& k : keys)
            if (auto it = games.find(k); it != games.end()) out.push_back(it->second.record);
        return out;
    }
};

}  // namespace velqa::shell::testing
