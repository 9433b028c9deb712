// The game review's cache of engine answers: one file per reviewed game and engine settings,
// reviews/<key>.json in the data directory, rewritten after every new answer so that an
// interrupted review resumes. A file is taken over only for the same start position and
// moves; answers of another engine identity are used until the first new answer drops them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-record/record.hpp"

namespace velqa::app {

// One principal variation of an answer.
struct SavedLine {
    std::vector<std::string> pv;
    std::optional<std::int32_t> cp;
    std::optional<std::int32_t> mate;
    std::optional<std::uint32_t> depth;
    friend bool operator==(const SavedLine&, const SavedLine&) = default;
};

// The engine's answer for one position, from the side to move.
struct SavedEval {
    std::optional<std::int32_t> cp;
    std::optional<std::int32_t> mate;
    std::optional<std::string> best;
    std::vector<SavedLine> lines;
    friend bool operator==(const SavedEval&, const SavedEval&) = default;
};

struct ReviewFile {
    std::uint32_t version = 1;
    std::string engine;  // the identity text of the writer's engine
    std::string root_fen;
    bool from_start = true;
    std::vector<std::string> moves;
    std::map<std::uint64_t, SavedEval> evals;  // by ply, 0 = the root position
    friend bool operator==(const ReviewFile&, const ReviewFile&) = default;
};

inline constexpr std::string_view kReviewSettingsKey = "learning-l20-auto-1900ms-pv4";
std::string review_settings_key(int level, int auto_ms, int pv);

// "NodeId([97, 98, ...])".
std::string node_id_debug_text(const record::NodeId& id);
// The session's library key when it has one (even empty), else the root id's debug text.
std::string review_game_key(const std::optional<std::string>& library_key, const record::NodeId& root_id);
// The first 32 hex digits of SHA-256("{game key}|{settings key}").
std::string review_cache_key(std::string_view game_key, std::string_view settings_key);
std::filesystem::path review_file_path(const std::filesystem::path& data_dir, std::string_view file_key);

// {"engine":"Tarsu B","nnue_sha256":...,"policy_architecture":"global-attention-v1","policy_sha256":...}
// with the digests of the networks the built-in engine loads.
std::string review_engine_identity();

// Compact JSON, absent values as null.
std::string review_file_json(const ReviewFile& file);
// Objects (keys in any order, unknown ones skipped) or arrays in field order.
std::expected<ReviewFile, std::string> parse_review_file(std::string_view text);
// Nothing for an absent, unreadable or unparsable file.
std::optional<ReviewFile> read_review_file(const std::filesystem::path& path);
// Folder 0700, file 0600, written whole through a temporary renamed over it.
std::expected<void, std::string> write_review_file(const std::filesystem::path& path, const ReviewFile& file);

// The answers a stored file gives a review of (root FEN, moves, from_start), and whether they
// come from another engine identity (used until the first new answer, then all dropped).
struct ReviewTakeOver {
    std::map<std::uint64_t, SavedEval> evals;
    bool stale = false;
};
std::optional<ReviewTakeOver> take_over_review_file(const std::optional<ReviewFile>& stored, std::string_view root_fen,
                                                    const std::vector<std::string>& moves, bool from_start,
                                                    std::string_view identity);

}  // namespace velqa::app
