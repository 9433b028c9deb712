// UCI command handling: one command line at a time on an EngineSession. The
// handler parses, prepares, starts, stops and joins; the search itself runs
// on the thread that `go` starts (driver.hpp). All answers go to the sink.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ab-search/driver.hpp"
#include "ab-search/engine_session.hpp"

namespace absearch {

// Never entered twice at once for one session.
void uci_handle_line(EngineSession& session, std::string_view line);

// Split at Unicode white space; views into `line`.
std::vector<std::string_view> split_uci_tokens(std::string_view line);
// Trims Unicode white space at both ends.
std::string_view trim_uci(std::string_view line);
// Unsigned decimal with an optional "+"; none on anything else or overflow.
std::optional<uint64_t> parse_uci_number(std::string_view text);
// The limits of a `go` line's tokens (tokens[0] is "go"), clock rule applied.
GoLimits parse_go_limits(const std::vector<std::string_view>& tokens, uint8_t side_to_move);

struct ClockTimes {
    std::optional<uint64_t> time;  // the side to move's
    uint64_t inc = 0;
    std::optional<uint64_t> movestogo;
};
struct ClockBudget {
    uint64_t movetime = 0;
    uint64_t soft_time = 0;
};
// What a clock budget leaves unspent for the time around the search itself.
inline constexpr uint64_t CLOCK_RESERVE_MS = 50;
// What the clock rule counts for each move to come besides the search.
inline constexpr uint64_t CLOCK_MOVE_OVERHEAD_MS = 10;
// The clock the rule tends to keep in hand on an increment.
inline constexpr uint64_t CLOCK_LOW_MS = 500;
// The side to move's time must be present.
ClockBudget clock_budget(uint64_t time, uint64_t inc, std::optional<uint64_t> movestogo);

}  // namespace absearch
