// The game review's cache of engine answers: one file per reviewed game and engine settings,
// reviews/<key>.json in the data directory, rewritten after every new answer so that an
// interrupted review resumes. A file is taken over only for the same start position and
// moves; answers of another engine identity are used until the first new answer drops them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velqa-app/books/book_sources.hpp"
#include "velqa-app/study/ecco.hpp"
#include "velqa-app/study/opening.hpp"
#include "velqa-app/study/opening_store.hpp"
#include "velqa-engine/driver_uci.hpp"
#include "velqa-engine/review.hpp"
#include "velqa-record/record.hpp"
#include "velqa-record/session.hpp"
#include "velqa-tsb/book.hpp"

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

// --- the review run --------------------------------------------------------------------------

struct ReviewLineEntry {
    std::string uci;
    std::string text;  // Vietnamese descriptive notation on the position before the move
    bool mover_red = true;
    GamePhase phase = GamePhase::Opening;
    friend bool operator==(const ReviewLineEntry&, const ReviewLineEntry&) = default;
};
// The reviewed game, shared read-only with the review workspace.
struct ReviewGameLine {
    std::vector<ReviewLineEntry> entries;
    std::vector<std::string> fens;  // the root, then after each move
    std::vector<core::Piece> final_pieces;
    core::Side final_side = core::Side::Red;
};

struct ReviewRun {
    std::string root_fen;
    std::vector<std::string> moves;
    bool from_start = true;
    std::string engine_identity;
    std::filesystem::path cache_path;
    std::set<std::uint64_t> needed;
    std::map<std::uint64_t, SavedEval> answers;
    bool answers_stale = false;
};

struct ReviewOutcome {
    bool finished = false;
    std::int8_t result = 0;  // +1 the user won, -1 lost, 0 draw
    std::optional<core::Side> user_side;
    friend bool operator==(const ReviewOutcome&, const ReviewOutcome&) = default;
};

// The review's part of the learning state.
struct ReviewState {
    std::filesystem::path data_dir;
    std::string game_key;
    std::string root_fen;
    std::vector<std::string> moves;
    std::shared_ptr<const ReviewGameLine> line;
    std::optional<TreeIndex> tree_index;
    std::optional<std::uint64_t> awaited_ply;
    std::optional<ReviewRun> run;
    std::optional<std::string> status;
    bool status_is_error = false;
    ReviewOutcome outcome;
    // Set while a drill try is being scored: the review workspace's generation when it was sent.
    std::optional<std::uint64_t> pending_verdict;
};

// The engine's answer to one review request.
struct EngineReply {
    std::optional<std::string> best;
    std::vector<engine::PvLine> lines;  // in the engine's order
};

// Where the chain finds the opening books: the active library's registered sources (probed
// by position) and the private books, which serve as the chain's opening book.
struct ReviewBooks {
    tsb::TsbLibrary* library = nullptr;
    std::vector<BookEntry> sources;  // enabled, supported, not Bookinfo
    std::vector<const tsb::BookHandle*> private_books;
};

// The enabled and supported sources that are not Bookinfo lists, in list order.
std::expected<std::vector<BookEntry>, std::string> review_book_sources(tsb::TsbLibrary& lib);
engine::ReviewBookContext review_book_context(const ReviewBooks& books);
engine::OpeningTreeIndex review_tree_positions(const std::optional<TreeIndex>& index);

// Replays the game, takes a matching cache file over and runs the chain once with empty
// answers to learn which plies need scoring. Failures land in `status`.
void start_game_review(ReviewState& state, const std::filesystem::path& data_dir, const record::Session& game,
                       std::span<const OpeningTree> trees, tsb::TsbLibrary& library,
                       std::vector<const tsb::BookHandle*> private_books = {});
// Stores one engine answer for the awaited ply and rewrites the cache file.
void review_on_engine_eval(ReviewState& state, const EngineReply& reply);

// The stored answer in the chain's form, or "thiếu kết quả engine cho thế sau {} nước".
std::expected<engine::ReviewEval, std::string> review_eval_lookup(const std::map<std::uint64_t, SavedEval>& answers,
                                                                  std::uint64_t ply);

struct NeedEval {
    std::string root_fen;
    std::vector<std::string> moves;
    bool from_start = true;
    std::uint64_t ply = 0;
};
struct ChainDone {
    engine::ReviewResult result;
};
struct ChainFailed {
    std::string message;
};
using ReviewStep = std::variant<NeedEval, ChainDone, ChainFailed>;
ReviewStep review_request_next_eval(const ReviewRun& run, const engine::OpeningTreeIndex& trees,
                                    const engine::ReviewBookContext& books);

}  // namespace velqa::app
