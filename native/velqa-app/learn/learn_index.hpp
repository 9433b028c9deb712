// The learning index and the learning context. "learn-index.tsb" (beside the library
// catalog) is a paged library titled "Chỉ mục học liệu" holding the notes of library games
// and the segments of lesson videos by position (learn_notes.hpp), plus what lets it be
// brought up to date a few games at a time:
//   "meta"  / "format"           -> "1" (any other value: the file is not ours to touch)
//   "meta"  / "cursor:" lib-id   -> ordinal of the last record of the unfinished pass
//   "meta"  / "pass:" lib-id     -> library revision at which the current pass started
//   "libs"  / lib-id             -> revision at which the last completed pass started
// The `LearnContext` holds, besides the open index (or why it would not open), the opening
// trees' positions in memory and learning mode's panel cache.
//
// UI thread only; the index file is held with an exclusive advisory lock. A failed update,
// segment write or prune drops the index handle without committing and opens the file
// again, so no half-done writes ride along with a later commit.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velqa-app/learn/learn_notes.hpp"
#include "velqa-app/learn/store_view.hpp"
#include "velqa-app/study/opening_store.hpp"

namespace velqa::app {

inline constexpr std::string_view kLearnIndexFile = "learn-index.tsb";
inline constexpr std::string_view kLearnIndexName = "Chỉ mục học liệu";
inline constexpr std::size_t kLearnGamesPerUpdate = 4;

struct LibraryState;

// The opening trees' positions: every reference is of kind tree.
struct TreePositionIndex {
    std::vector<PositionRef> refs;
    std::unordered_map<std::string, std::vector<std::size_t>> by_after;
    std::unordered_map<std::string, std::vector<std::size_t>> by_before;
};

// Learning mode's panel (learn_mode.hpp builds it; the context caches it).
struct LearnPanelChip {
    struct Video {
        std::string lesson_id, parent_id;
        std::uint64_t t_shown_ms = 0, t_move_end_ms = 0;
        friend bool operator==(const Video&, const Video&) = default;
    };
    std::string caption;
    std::string move_text;
    std::optional<std::string> note;
    std::optional<Video> video;
    std::optional<std::string> tag;
    friend bool operator==(const LearnPanelChip&, const LearnPanelChip&) = default;
};

struct LearnPanelLine {
    static constexpr std::uint8_t kTrees = 0, kReferences = 1, kVideos = 2;
    std::string text;
    std::vector<LearnPanelChip> chips;
    std::uint8_t kind = kTrees;
    friend bool operator==(const LearnPanelLine&, const LearnPanelLine&) = default;
};

struct LearnPanel {
    std::vector<std::string> header_lines;
    std::vector<LearnPanelLine> lines;  // trees, references, videos
    std::size_t continuation_count = 0;
    bool has_videos = false;
    bool learner_has_moved = false;
    friend bool operator==(const LearnPanel&, const LearnPanel&) = default;
};

struct LearnContext {
    TreePositionIndex tree_index;
    std::optional<tsb::TsbLibrary> index;
    std::optional<std::string> open_error;  // while set, no further attempt is made
    bool error_pending = false;             // open_error not yet reported
    bool index_finished = false;
    // Where the index was opened from, to open it again after a failed write.
    std::optional<std::filesystem::path> index_dir;
    // Learning mode's caches.
    std::optional<std::string> panel_key;
    std::optional<LearnPanel> panel;
    std::size_t machine_move_ply = 0;
    std::optional<std::string> machine_move_text;
};

// The libraries the index covers, used and not owned: the active one first, then the other
// open libraries of the catalog in their order; `dir` holds the catalog.
struct LearnLibraries {
    std::filesystem::path dir;
    tsb::TsbLibrary* active = nullptr;
    std::vector<tsb::TsbLibrary*> others;
};
LearnLibraries learn_libraries(LibraryState& state);

struct UpdateBudget {
    std::uint64_t reindexed = 0;
    std::uint64_t removed = 0;
};

// Opens the index in `dir`, or creates it (0600 in a 0700 folder) when missing.
std::expected<tsb::TsbLibrary, std::string> open_learn_index(const std::filesystem::path& dir);

void reload_learn_context(LearnContext& context, std::span<const OpeningTree> trees, const LearnLibraries& libraries);
// One step: at most four games re-indexed; a message for the user, once, on failure.
std::optional<std::string> update_learn_index(LearnContext& context, const LearnLibraries& libraries);
// Goes on with the pass over one library; true once the pass is complete.
std::expected<bool, std::string> learn_index_pass_library(tsb::TsbLibrary& index, tsb::TsbLibrary& library,
                                                          UpdateBudget& budget);

TreePositionIndex build_tree_position_index(std::span<const OpeningTree> trees);

struct LookupFilter {
    enum class Kind : std::uint8_t { CountOnly, MatchMove, All };
    Kind kind = Kind::All;
    std::string move;  // MatchMove
    static LookupFilter count_only() { return {Kind::CountOnly, {}}; }
    static LookupFilter match_move(std::string m) { return {Kind::MatchMove, std::move(m)}; }
    static LookupFilter all() { return {Kind::All, {}}; }
};

// References into the tree index or the caller's extra references, which must outlive it.
struct PositionLookup {
    std::vector<const PositionRef*> here;
    std::vector<const PositionRef*> next;
    std::vector<const PositionRef*> videos;
    std::size_t skipped = 0;
};

PositionLookup learn_index_lookup_position(const TreePositionIndex& tree_index, std::string_view fen,
                                           const LookupFilter& filter, std::span<const PositionRef> extra);
std::vector<const PositionRef*> lookup_refs_by_position(
    const std::unordered_map<std::string, std::vector<std::size_t>>& map, const std::vector<PositionRef>& refs,
    std::string_view position);

// The opening book's moves for a position: (move, selected by the book) in its order, or
// none when the book cannot answer.
using LearnBookSource = std::function<std::optional<std::vector<std::pair<std::string, bool>>>(std::string_view fen)>;
// The labels a source move carries; callers tell a tree's move by the first.
inline constexpr std::string_view kTreeSourceLabel = "cây binh pháp";
inline constexpr std::string_view kBookSourceLabel = "book khai cuộc";

struct SourceMove {
    std::string move;
    std::string label;  // kTreeSourceLabel or kBookSourceLabel
    friend bool operator==(const SourceMove&, const SourceMove&) = default;
};
// The move the learning sources offer at the record's current node: a tree's first, else
// the book's first selected one.
std::optional<SourceMove> learning_source_move(const LearnContext& context, const record::CanonicalRecord& record,
                                               const record::NodeId& current, const LearnBookSource& book);

// The references the index holds for a position; empty when it is not open or fails.
std::vector<PositionRef> learn_index_references(LearnContext& context, std::string_view fen);

void index_lesson_segments(LearnContext& context, const LearnLibraries& libraries, const LessonIndexJob& job);
// Removes the segments of every lesson that the saved catalog no longer holds.
void prune_lesson_segments(LearnContext& context, const StoreView& catalog);

}  // namespace velqa::app
