// UCI command handling: one command line at a time on an EngineSession. The
// handler parses, prepares, starts, stops and joins; the search itself runs
// on the thread that `go` starts (driver.hpp). All answers go to the sink.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ab-search/clock.hpp"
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
// The limits of a `go` line's tokens (tokens[0] is "go"), clock rule applied
// with `overhead_ms` as the time a move costs besides its search and
// `clock_base_ms` as the largest clock seen before in the game.
GoLimits parse_go_limits(const std::vector<std::string_view>& tokens, uint8_t side_to_move, uint64_t overhead_ms = 0,
                         uint64_t clock_base_ms = 0);

}  // namespace absearch
