// Rebuilding one game from three flat versions of itself: baseline B (the earlier parser
// on the kept source, standing for the game as first imported), current C (as stored, with
// the user's changes) and proposed P (the current parser). What the parser now reads
// differently is taken where the user left it alone; what the user changed is kept; where
// both changed and disagree a conflict is listed and the user's value stays. The user's own
// node data (ids, tree shape, own comments, marks, cached evaluations) always comes from C.
#pragma once

#include "velqa-base/json.hpp"
#include "velqa-formats/artifact.hpp"
#include "velqa-record/flat.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::app {

// One outcome of parsing a kept source: a record, or an error text.
using ParsedSourceRecord = formats::RecordResult;

inline constexpr std::string_view kClaimMissingIndex = "source record index missing";
inline constexpr std::string_view kClaimOutOfRange = "source record index out of range";
inline constexpr std::string_view kClaimTaken = "source record already claimed by another game";
inline constexpr std::string_view kTreeConflictReason =
    "source topology changed or user removed/replaced source nodes; complete proposed tree retained";

inline constexpr std::array<std::string_view, 6> kNodeOverlayKeys = {"id",         "children",    "comment_mine",
                                                                     "eval_cache", "eval_engine", "marks"};

// Moves the slot's outcome out and leaves kClaimTaken in its place.
ParsedSourceRecord claim_source_record(std::vector<ParsedSourceRecord>& list, std::optional<std::uint64_t> index);

// The fifteen rules of the three-way merge; nullptr stands for an absent value, and an
// absent result means: leave the member out. Conflicts are appended as objects with
// "baseline", "current", "field", "proposed".
std::optional<base::Json> merge_json_three_way(const base::Json* baseline, const base::Json* current,
                                               const base::Json* proposed, const std::string& path,
                                               std::vector<base::Json>& conflicts);

struct RebuiltRecord {
    record::FlatRecord record;
    std::vector<base::Json> conflicts;
};

// `mark_invalid_moves` marks the merged record afresh once the old marks are cleared.
std::expected<RebuiltRecord, std::string> merge_repaired_record(
    const record::FlatRecord& baseline, const record::FlatRecord& current, const record::FlatRecord& proposed,
    const std::function<void(record::FlatRecord&)>& mark_invalid_moves);

}  // namespace velqa::app
