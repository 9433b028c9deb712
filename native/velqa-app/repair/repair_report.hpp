// The repair report and the per-game repair state a run leaves in a library.
//
// "repair_reports" holds one report under "formats-v2.1": compact JSON with the members
// revision, repaired, skipped, conflicts, books, completed in that order (the counts are
// decimal texts). "repair_state" holds one object per game under "formats-v2.1/<game id>",
// members in key order: conflicts, options, source, status. load_repair_report is the check
// that says a library is repaired: a completed report of this revision, every record's tree
// sound, every kept source whole.
#pragma once

#include "velqa-app/repair/repair_services.hpp"
#include "velqa-base/json.hpp"
#include "velqa-tsb/library_info.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::app {

inline constexpr std::string_view kRepairReportsTree = "repair_reports";
inline constexpr std::string_view kRepairStateTree = "repair_state";

struct RepairReport {
    std::string revision;
    std::string repaired;
    std::string skipped;
    std::vector<base::Json> conflicts;
    std::vector<base::Json> books;
    bool completed = false;
    friend bool operator==(const RepairReport&, const RepairReport&) = default;
};

std::string repair_report_text(const RepairReport& report);
// Object form (any member order, unknown members skipped) or the six values as an array;
// errors in the JSON reader's words with line and column.
std::expected<RepairReport, std::string> decode_repair_report(std::string_view bytes);
std::expected<void, std::string> write_repair_report(tsb::TsbLibrary& lib, const RepairReport& report);

// "formats-v2.1/" followed by the game id as stored.
std::string repair_state_key(std::string_view game_id);
std::expected<void, std::string> write_repair_state(tsb::TsbLibrary& lib, std::string_view key,
                                                    const base::Json& entry);

std::expected<RepairReport, std::string> load_repair_report(tsb::TsbLibrary& lib, const RepairServices& services);

// An unsigned 64-bit decimal: an optional "+", then digits only, no overflow.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

}  // namespace velqa::app
