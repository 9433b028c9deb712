// Guarding state files that hold the learner's work (review schedule, drill decks, the
// weakness profile) against being overwritten after a failed load.
//
// The loader records how the file went in a StateFileLoad and keeps it beside the data.
// Before every save the caller runs back_up_corrupt_before_write: a file that was read but
// did not parse is first copied aside, byte for byte, as "<name>.corrupt-<stamp>"; a file
// that could not be read at all is never overwritten during the run. Only on success does
// the caller go on to write_file_atomic. Runs on the caller's thread and takes no lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace velqa::base {

struct StateLoaded {};  // absent, or read and parsed: nothing to guard
struct StateCorrupt {
    std::string bytes;  // the whole old file
};
struct StateUnreadable {
    std::string error;  // the read error (not "not found")
};
using StateFileLoad = std::variant<StateLoaded, StateCorrupt, StateUnreadable>;

// The number of ".corrupt-<stamp>-<n>" alternatives tried after the plain name.
inline constexpr unsigned kCorruptCopyAlternatives = 10000;

// Success lets the caller write; on failure nothing was written and `state` is unchanged.
// A successful copy turns `Corrupt` into `Loaded`, so a run copies a file at most once.
// `stamp` is the wall-clock time in whole seconds since the epoch (0 before it).
std::expected<void, std::string> back_up_corrupt_before_write(StateFileLoad& state, const std::filesystem::path& folder,
                                                              std::string_view file_name, std::string_view label,
                                                              std::uint64_t stamp);

// The caller's stamp: whole seconds since the epoch at `t` (or now), 0 when it is before it.
std::uint64_t state_file_stamp(std::chrono::system_clock::time_point t);
std::uint64_t state_file_stamp_now();

}  // namespace velqa::base
