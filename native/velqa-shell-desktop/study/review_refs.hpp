// The game-review view's snapshot and its reference lines: for every reviewed position, the
// user's opening trees that continue from it, the library records that pass through it and
// the lesson video segments that start from it. The lookups are costly (they build the
// lesson position index and read the learn index), so the lines are cached under the
// positions' FENs joined by "|" and computed again only when that list changes. Main thread.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velqa::shell {

// What the learning lookups found for one position.
struct PositionLookup {
    std::vector<std::pair<std::string, std::string>> tree_moves;  // (move, tree)
    std::vector<std::string> records;                             // one text per record reference
    std::size_t video_segments = 0;                               // segments starting from exactly here
};
// "Cây của bạn đi: m (tree) · …", one "Kỳ phổ (tham khảo): …" per record, "N đoạn video có nước
// từ đúng thế này"; nothing for a position without references.
std::vector<std::string> reference_lines(const PositionLookup& refs);

// The review workspace's summary as the view reads it.
struct ReviewSummary {
    std::vector<std::string> texts;
    std::vector<double> numbers;
    std::vector<std::string> labels;
    std::optional<std::string> note;
    std::vector<std::string> position_fens;
    friend bool operator==(const ReviewSummary&, const ReviewSummary&) = default;
};

struct ReviewSnapshot {
    ReviewSummary summary;
    std::vector<std::vector<std::string>> references;  // per position, only while the view is open
};

struct ReferenceCache {
    std::optional<std::string> key;
    std::vector<std::vector<std::string>> lines;
};

// The review's own learning context: the lesson position index (built from the opening trees
// when empty), the learn index opened once from the active library (a failure is kept and
// never retried), the notes stored for a position and the position lookup.
struct ReviewLearnContext {
    std::function<bool()> index_empty;
    std::function<void()> build_position_index;  // also empties the two lookup caches
    std::function<std::expected<void, std::string>()> open_learn_index;
    std::function<std::expected<std::string, std::string>(std::string_view fen)> read_notes;
    std::function<PositionLookup(std::string_view fen, std::string_view notes)> lookup;
    bool learn_index_open = false;
    bool learn_index_failed = false;
    std::optional<std::string> learn_index_error;
};
PositionLookup lookup_position_references(ReviewLearnContext& context, std::string_view fen);


// None without a review; the lines only while the view is open (the cache is not touched
// otherwise).
std::optional<ReviewSnapshot> review_view_snapshot(const std::optional<ReviewSummary>& summary, bool view_open,
                                                   ReferenceCache& cache, ReviewLearnContext& context);

}  // namespace velqa::shell
