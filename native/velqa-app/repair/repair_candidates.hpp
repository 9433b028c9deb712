// Repair candidates: the records the current parser proposed for games the repair kept as
// they were or merged with conflicts, stored whole as flat-record JSON under
// "repair_candidates" / "formats-v2.1/<game id>", and read back for inspection one page of
// at most 100 nodes at a time. Reading never writes.
#pragma once

#include "velqa-base/json.hpp"
#include "velqa-record/flat.hpp"
#include "velqa-tsb/library_info.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velqa::app {

inline constexpr std::string_view kRepairCandidatesTree = "repair_candidates";
inline constexpr std::uint64_t kCandidatePageNodes = 100;

// Replaces any candidate under the key.
std::expected<void, std::string> write_repair_candidate(tsb::TsbLibrary& lib, std::string_view key,
                                                        const record::FlatRecord& record);

// The page object ("after", "candidate_id", "extra", "fen", "meta", "node_count", "nodes")
// for the nodes from `start`; JSON null when there is no such candidate. The id must be 32
// hex digits once its hyphens are dropped, and is looked up exactly as given.
std::expected<base::Json, std::string> load_repair_candidates(tsb::TsbLibrary& lib, std::string_view candidate_id,
                                                              std::uint64_t start);

}  // namespace velqa::app
